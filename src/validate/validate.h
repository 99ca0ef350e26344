// Report validation: the warnings of the designer's validation panel, and the report digest
// shown beside them. Validation only reads the report and never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "model/report.h"

namespace orvane::fonts {
class Catalog;
}

namespace orvane::validate {

using Severity = std::string;
inline constexpr std::string_view SeverityWarning = "warning";
// What Save, Compile and Preview refuse (the design generator's refusal).
inline constexpr std::string_view SeverityError = "error";

struct Issue {
  Severity severity;
  std::string code;
  std::string message;
  std::string elementId;

  template <class V>
  void Describe(V& v) {
    v("severity", severity);
    v("code", code);
    v("message", message);
    v("elementId", elementId, json::Omit);
  }
};

struct Summary {
  std::string reportName;
  double pageWidth = 0;
  double pageHeight = 0;
  std::string orientation;
  int64_t bandCount = 0;
  int64_t objectCount = 0;
  int64_t fieldCount = 0;
  int64_t parameterCount = 0;
  int64_t imageCount = 0;

  template <class V>
  void Describe(V& v) {
    v("reportName", reportName);
    v("pageWidth", pageWidth);
    v("pageHeight", pageHeight);
    v("orientation", orientation);
    v("bandCount", bandCount);
    v("objectCount", objectCount);
    v("fieldCount", fieldCount);
    v("parameterCount", parameterCount);
    v("imageCount", imageCount);
  }
};

// The findings of the report checks, in check order, then what the design generator refuses
// (none for a missing report).
std::vector<Issue> Report(const model::Report* report);
// Whether a saved connection of that identifier exists.
using ConnectionExists = std::function<bool(const std::string& id)>;

// Report's findings (with fonts, also the text elements holding a literal their font cannot
// print), the elements whose own saved connection no longer exists (when exists is given), then
// the broken sub-report references against the project folder (skipped when the trimmed path
// is empty).
std::vector<Issue> ReportWithProject(const model::Report* report, std::string_view projectPath,
                                     const ConnectionExists& exists = nullptr,
                                     const fonts::Catalog* fonts = nullptr);
// The digest of the report (all empty for a missing report).
Summary Summarize(const model::Report* report);

// The parameter names a query refers to, in order of first appearance: $P{name}, the parameter
// of $X{IN|NOTIN|EQUAL|…, column, name} and both of $X{BETWEEN, column, from, to}.
std::vector<std::string> extractParamRefs(std::string_view sql);

}  // namespace orvane::validate
