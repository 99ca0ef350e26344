#include "model/parameters.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

std::vector<std::string> NormalizeDependsOn(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& name : names) {
    std::string trimmed = strings::TrimSpace(name);
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

}  // namespace

std::string_view Normalized(ParamType type) {
  const std::string_view t = type.value;
  for (std::string_view canonical :
       {ParamInteger, ParamLong, ParamDecimal, ParamBoolean, ParamDate, ParamDateTime}) {
    if (t == canonical) return canonical;
  }
  if (t == ParamDouble) return ParamDecimal;
  return ParamText;
}

std::string_view DisplayLabel(ParamType type) {
  const std::string_view t = Normalized(type);
  if (t == ParamDateTime) return "Date & Time";
  return t;
}

std::string_view JavaClass(ParamType type) {
  const std::string_view t = Normalized(type);
  if (t == ParamInteger) return "java.lang.Integer";
  if (t == ParamLong) return "java.lang.Long";
  if (t == ParamDecimal) return "java.lang.Double";
  if (t == ParamBoolean) return "java.lang.Boolean";
  if (t == ParamDate) return "java.util.Date";
  if (t == ParamDateTime) return "java.sql.Timestamp";
  return "java.lang.String";
}

std::string_view EffectiveSelection(const Parameter& p) {
  return p.selection == ParamSelectionMultiple ? ParamSelectionMultiple : ParamSelectionSingle;
}

bool IsMultiple(const Parameter& p) { return EffectiveSelection(p) == ParamSelectionMultiple; }

std::string_view SelectionLabel(const Parameter& p) {
  return IsMultiple(p) ? "Multiple" : "Single";
}

std::string ResolveJavaClass(const Parameter& p) {
  if (p.overrideJava) {
    std::string cls = strings::TrimSpace(p.javaClass);
    if (!cls.empty()) return cls;
  }
  if (IsMultiple(p)) return "java.util.Collection";
  return std::string(JavaClass(ParamType{p.type}));
}

bool HasLookup(const Parameter& p) {
  return p.lookup && p.lookup->enabled && !strings::TrimSpace(p.lookup->sql).empty();
}

std::string EffectiveLookupDatasource(const Parameter& p) {
  if (!p.lookup) return std::string(LookupDatasourceCurrentReport);
  std::string ds = strings::TrimSpace(p.lookup->datasource);
  if (ds.empty()) return std::string(LookupDatasourceCurrentReport);
  return ds;
}

std::string DependsOnCSV(const std::optional<ParameterLookup>& lookup) {
  if (!lookup) return "";
  return strings::Join(lookup->dependsOn, ",");
}

std::string LookupPropertyKey(std::string_view parameterName, std::string_view setting) {
  return fmt::format("orvane.parameter.{}.lookup.{}", strings::TrimSpace(parameterName), setting);
}

Parameter NormalizeParameter(Parameter p) {
  p.type = std::string(Normalized(ParamType{p.type}));
  p.selection = std::string(EffectiveSelection(p));
  if (!p.overrideJava &&
      (p.javaClass == "java.util.Collection" || p.javaClass == "java.util.List")) {
    p.selection = std::string(ParamSelectionMultiple);
    p.javaClass.clear();
  }
  const bool multiple = IsMultiple(p);
  if (multiple && p.defaultValues.empty()) {
    std::string single = strings::TrimSpace(p.defaultValue);
    if (!single.empty()) p.defaultValues = {std::move(single)};
  }
  if (multiple && !p.defaultValues.empty()) p.defaultValue.clear();
  if (!multiple && !p.defaultValues.empty() && strings::TrimSpace(p.defaultValue).empty()) {
    p.defaultValue = p.defaultValues.front();
  }
  if (p.lookup) {
    ParameterLookup& l = *p.lookup;
    l.datasource = strings::TrimSpace(l.datasource);
    l.sql = strings::TrimSpace(l.sql);
    l.displayField = strings::TrimSpace(l.displayField);
    l.valueField = strings::TrimSpace(l.valueField);
    l.dependsOn = NormalizeDependsOn(l.dependsOn);
    if (l.datasource.empty()) l.datasource = std::string(LookupDatasourceCurrentReport);
  }
  return p;
}

std::vector<Parameter> EnsureLookupParents(const std::vector<Parameter>& params) {
  std::vector<Parameter> out = params;
  // Indices, not pointers: appending moves the records.
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < out.size(); ++i) byName[out[i].name] = i;
  for (const auto& p : params) {
    if (!p.lookup) continue;
    for (const auto& entry : p.lookup->dependsOn) {
      std::string name = strings::TrimSpace(entry);
      if (name.empty() || name == p.name) continue;
      if (auto it = byName.find(name); it != byName.end()) {
        out[it->second].hidden = false;
        continue;
      }
      Parameter parent;
      parent.id = uuid::NewString();
      parent.name = name;
      parent.prompt = name;
      parent.type = std::string(ParamText);
      parent.selection = std::string(ParamSelectionSingle);
      byName[name] = out.size();
      out.push_back(std::move(parent));
    }
  }
  return out;
}

std::vector<std::string> EffectiveDefaults(const Parameter& p) {
  std::vector<std::string> out;
  if (IsMultiple(p) && !p.defaultValues.empty()) {
    for (const auto& v : p.defaultValues) {
      std::string t = strings::TrimSpace(v);
      if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
  }
  std::string single = strings::TrimSpace(p.defaultValue);
  if (!single.empty()) out.push_back(std::move(single));
  return out;
}

}  // namespace orvane::model
