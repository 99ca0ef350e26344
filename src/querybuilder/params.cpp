/*
 * Collects the parameter names a query refers to and brings a report's parameter list and filters
 * in line with them. Names come from the filter clauses and from three marker forms in the active
 * SQL; ExtractParameters merges them through NameList, and SyncParameters can then append the ones
 * a report lacks. MarkMultiValueParams carries the choice of single or multiple from the query to
 * the parameters, NormalizeFiltersForParams from the parameters to the filters. Inputs are left
 * unchanged and results are returned as new lists.
 */
#include "querybuilder/params.h"

#include <re2/re2.h>

#include <set>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/constants.h"
#include "querybuilder/builder.h"
#include "sqldialect/scan.h"

namespace orvane::querybuilder {
namespace {

bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool identCont(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// Latin1 makes RE2 match byte by byte, so text that is not valid UTF-8 can still be searched.
const RE2& valueParamPattern() {
  static const RE2* re = new RE2(R"(\$P\{([A-Za-z_][A-Za-z0-9_]*)\})", RE2::Latin1);
  return *re;
}

// The column part takes text without a comma, and only the name after it is captured: $X{NOTIN,
// o.status, st} gives st.
const RE2& collectionPattern() {
  static const RE2* re =
      new RE2(R"(\$X\{(?:IN|NOTIN)\s*,\s*[^,]+,\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})", RE2::Latin1);
  return *re;
}

// Each match moves input past itself, so names come out in text order with repeats kept. The
// pattern needs a capturing group to fill name.
std::vector<std::string> captures(std::string_view text, const RE2& re) {
  std::vector<std::string> out;
  re2::StringPiece input(text.data(), text.size());
  std::string name;
  while (RE2::FindAndConsume(&input, re, &name)) out.push_back(name);
  return out;
}

class NameList {
 public:
  void add(std::string_view x) {
    std::string name = strings::TrimPrefix(strings::TrimSpace(x), ":");
    // A text that is no parameter name can never be referred to; listing it would only add a
    // parameter that no query uses.
    if (!IsParamName(name) || !seen_.insert(name).second) return;
    names_.push_back(std::move(name));
  }
  void addAll(const std::vector<std::string>& names) {
    for (const auto& n : names) add(n);
  }
  // Leaves seen_ filled, so a name added again after this call would be dropped as a repeat; call
  // it last.
  std::vector<std::string> take() { return std::move(names_); }

 private:
  std::vector<std::string> names_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace

std::vector<std::string> namedMarkers(std::string_view text) {
  std::vector<std::string> out;
  for (const sqldialect::Span& span : sqldialect::ScanSQL(text)) {
    if (span.kind != sqldialect::SpanKind::kCode) continue;
    for (size_t i = span.begin; i < span.end; ++i) {
      if (text[i] != ':') continue;
      if (i > 0 && text[i - 1] == ':') continue;  // x::type
      // The first colon of a cast fails here because a colon follows it, and so does 10:30, as no
      // name starts with a digit.
      if (i + 1 >= span.end || !identStart(text[i + 1])) continue;
      size_t end = i + 2;
      while (end < span.end && identCont(text[end])) ++end;
      out.emplace_back(text.substr(i + 1, end - i - 1));
      // The loop's own ++i then lands on end, so ":a:b" yields both a and b.
      i = end - 1;
    }
  }
  return out;
}

std::vector<std::string> valueParameters(std::string_view text) {
  return captures(text, valueParamPattern());
}

std::vector<std::string> collectionClauses(std::string_view text) {
  return captures(text, collectionPattern());
}

std::vector<model::FilterClause> NormalizeFiltersForParams(
    const std::vector<model::FilterClause>& filters,
    const std::vector<model::Parameter>& parameters) {
  if (filters.empty() || parameters.empty()) return filters;
  ParamIndex index = indexParams(parameters);
  std::vector<model::FilterClause> out = filters;
  for (auto& f : out) {
    if (!f.isParam) continue;
    auto it = index.find(resolveParamName(f));
    if (it == index.end()) continue;
    // A multiple parameter overrides whatever operator the filter had. For a single one only IN is
    // replaced, so LIKE or BETWEEN stays.
    if (it->second.selection == model::ParamSelectionMultiple) {
      f.operator_ = "IN";
    } else if (f.operator_ == "IN") {
      f.operator_ = "=";
    }
  }
  return out;
}

std::vector<std::string> ExtractParameters(const model::QueryDefinition& definition) {
  NameList names;
  for (const auto& f : definition.filters) {
    if (f.isParam && f.operator_ == "BETWEEN") {
      // A range needs two names: the value ":from", an empty value2 and the paramName "period"
      // give from and period_END.
      names.add(firstNonEmpty(f.value, f.paramName));
      names.add(firstNonEmpty(f.value2, f.paramName + "_END"));
    } else if (f.isParam) {
      names.add(firstNonEmpty(f.paramName, f.value));
    } else {
      names.addAll(namedMarkers(f.value));
      names.addAll(namedMarkers(f.value2));
    }
  }
  std::string sql = model::ActiveSQL(definition);
  names.addAll(namedMarkers(sql));
  names.addAll(valueParameters(sql));
  names.addAll(collectionClauses(sql));
  return names.take();
}

std::vector<model::Parameter> SyncParameters(const std::vector<model::Parameter>& parameters,
                                             const std::vector<std::string>& names) {
  std::set<std::string, std::less<>> known;
  for (const auto& p : parameters) known.insert(p.name);
  std::vector<model::Parameter> out = parameters;
  for (const auto& name : names) {
    // Inserting while checking also drops repeats within names.
    if (!known.insert(name).second) continue;
    model::Parameter p;
    p.id = uuid::NewString();
    p.name = name;
    p.type = std::string(model::ParamText);
    p.selection = std::string(model::ParamSelectionSingle);
    p.prompt = name;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<model::Parameter> MarkMultiValueParams(const std::vector<model::Parameter>& parameters,
                                                   const model::QueryDefinition& definition) {
  std::set<std::string, std::less<>> collections;
  for (const auto& f : definition.filters) {
    if (!f.isParam || f.operator_ != "IN") continue;
    std::string name = resolveParamName(f);
    if (!name.empty()) collections.insert(name);
  }
  // NOTIN clauses count too. Parameters outside the set keep their selection, so a multiple one is
  // never turned back to single.
  for (auto& name : collectionClauses(model::ActiveSQL(definition))) collections.insert(name);
  if (collections.empty()) return parameters;
  std::vector<model::Parameter> out = parameters;
  for (auto& p : out) {
    if (collections.contains(p.name)) p.selection = std::string(model::ParamSelectionMultiple);
  }
  return out;
}

}  // namespace orvane::querybuilder
