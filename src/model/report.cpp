#include "model/report.h"

namespace orvane::model {

Report CloneReport(const Report& report) { return json::Clone(report); }

std::string MarshalReport(const Report& report) { return json::MarshalIndent(report); }

Result<Report> UnmarshalReport(std::string_view data) { return json::UnmarshalAs<Report>(data); }

}  // namespace orvane::model
