#include "model/report.h"

namespace orvane::model {

Report CloneReport(const Report& report) { return json::Clone(report); }

std::string MarshalReport(const Report& report) {
  // About 1.6 KB of text per plain element: most reports are written into one buffer, without
  // copying it each time it would double.
  json::Writer w("  ");
  w.out().reserve((size_t{1} << 16) + report.elements.size() * 2048);
  json::Write(w, report);
  return w.Take();
}

Result<Report> UnmarshalReport(std::string_view data) { return json::UnmarshalAs<Report>(data); }

}  // namespace orvane::model
