// Reading a design back: its query and its data-source properties, which override what the
// project beside it holds. Tolerant: a file the parser refuses is searched with patterns.
#pragma once

#include <string>
#include <string_view>

#include "model/report.h"

namespace orvane::jrxml {

struct ExtractedQuery {
  std::string language;
  std::string text;
};

// The query's language and text, both trimmed; both empty when nothing is found.
ExtractedQuery ExtractQuery(std::string_view data);
// The trimmed value (else the body) of a design-level property, or empty.
std::string ExtractPropertyValue(std::string_view data, std::string_view name);
// Puts a non-blank query into the report as hand-written SQL; the language may set the
// provider.
void ApplyQueryToReport(model::Report* report, std::string_view language, std::string_view text);
// Copies the data-source properties of the design into the report's data source. Resource
// references and DuckDB file lists are taken only as project-relative paths under "data/", and
// the host only while the data source names no saved connection.
void ApplyDataSourcePropertiesToReport(model::Report* report, std::string_view data);
// The text without the generator's preamble.
std::string_view stripJRXMLPreamble(std::string_view text);

}  // namespace orvane::jrxml
