#include "provider/wms/version.h"

#include "model/maps.h"

namespace orvane::provider::wms {

// One rule for the stored option and the map element's own version.
std::string NormalizeVersion(std::string_view version) { return model::NormalizeWMSVersion(version); }

}  // namespace orvane::provider::wms
