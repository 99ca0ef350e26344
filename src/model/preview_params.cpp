/*
 * Prepares the parameter values of a preview for binding. MergePreviewDefaults builds a map under
 * trimmed names and fills the gaps from the parameter list; CoercePreviewParams takes such a map
 * and converts its single values, but only for the providers previewLiteralTypes accepts. The
 * scalar conversions read text through unwrapJavaLiteral, so a quoted number counts as a number. A
 * conversion that fails yields the value as it came, so nothing is dropped on that path. The
 * functions share no state.
 */
#include "model/preview_params.h"

#include <cmath>
#include <unordered_map>

#include "base/strings.h"
#include "model/constants.h"
#include "model/parameters.h"

namespace orvane::model {
namespace {

// Null comes in two forms, the empty variant and a JSON null wrapped as an other value; both must
// count as absent, or the wrapped one would block a default.
bool IsNull(const PreviewValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return true;
  if (const auto* other = std::get_if<OtherPreviewValue>(&v)) return other->value.is_null();
  return false;
}

// The text SQLite writes for a date (date()) or a date and time (datetime(), milliseconds only
// when there are some): SQLite compares dates as texts, and the report runtime binds these same
// texts.
PreviewValue SQLiteDateText(const PreviewValue& value, bool withTime) {
  // A value that is no text, or a text that is no date, goes back exactly as given, with its
  // quotes and spaces.
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return value;
  auto stamp = ParseDateStamp(strings::TrimSpace(unwrapJavaLiteral(*text)));
  if (!stamp) return value;
  if (!withTime) return stamp->day;
  // A stamp without a time becomes midnight. Otherwise the first eight characters are hh:mm:ss,
  // and the fraction starts at index 9, after the separator.
  std::string time = stamp->time.empty() ? "00:00:00" : stamp->time.substr(0, 8);
  std::string millis = stamp->time.size() > 9 ? stamp->time.substr(9, 3) : "";
  // Pads on the right because these are decimals: ".5" gives "5", then "500". Longer fractions are
  // cut, not rounded, so ".0001" gives "000" and no milliseconds are written.
  millis.resize(3, '0');
  if (millis != "000") time += "." + millis;
  return stamp->day + " " + time;
}

}  // namespace

PreviewValues MergePreviewDefaults(const std::vector<Parameter>& params,
                                   const PreviewValues& supplied) {
  PreviewValues out;
  for (const auto& [key, value] : supplied) {
    std::string k = strings::TrimSpace(key);
    // A skipped null leaves its name free for the default below. An empty text is not null: it is
    // kept and suppresses the default.
    if (k.empty() || IsNull(value)) continue;
    out[std::move(k)] = value;
  }
  for (const auto& raw : params) {
    const Parameter p = NormalizeParameter(raw);
    std::string name = strings::TrimSpace(p.name);
    // Supplied values win over defaults, and among parameters of the same name the first that
    // yields an entry wins.
    if (name.empty() || out.contains(name)) continue;
    // A default written as an expression is the report engine's to work out: only the current
    // day or moment is a value here, as the prompt starts it.
    if (DefaultIsExpression(p)) {
      if (DefaultIsNow(p)) out[std::move(name)] = CurrentTimeValue(p);
      continue;
    }
    if (IsMultiple(p)) {
      std::vector<std::string> defaults = EffectiveDefaults(p);
      // A list default with nothing left in it gives no entry at all, not an empty list.
      if (!defaults.empty()) out[std::move(name)] = std::move(defaults);
      continue;
    }
    std::string single = strings::TrimSpace(p.defaultValue);
    if (!single.empty()) {
      out[std::move(name)] = std::move(single);
    } else if (p.type == ParamText) {
      // Only a text parameter can start as an empty text; for other types a blank default leaves
      // the name out of the map.
      out[std::move(name)] = std::string();
    }
  }
  return out;
}

bool previewLiteralTypes(std::string_view provider) {
  const std::string id = strings::ToLower(strings::TrimSpace(provider));
  return id == "sqlite" || id == "postgis" || id == "postgres" || id == "postgresql";
}

PreviewValues CoercePreviewParams(std::string_view provider, const std::vector<Parameter>& params,
                                  PreviewValues values) {
  if (!previewLiteralTypes(provider)) return values;
  const bool sqlite = strings::ToLower(strings::TrimSpace(provider)) == "sqlite";
  std::unordered_map<std::string, Parameter> byName;
  // A later parameter of the same name replaces an earlier one. Names are compared as they stand,
  // so the key " n" does not find the parameter "n" and its value passes through.
  for (const auto& p : params) byName.insert_or_assign(p.name, NormalizeParameter(p));
  PreviewValues out;
  for (auto& [key, value] : values) {
    auto it = byName.find(key);
    if (it != byName.end() && !IsMultiple(it->second)) {
      const std::string_view type = Normalized(ParamType{it->second.type});
      if (sqlite && (type == ParamDate || type == ParamDateTime)) {
        // SQLite dates must branch off here, since coercePreviewScalar would only strip the
        // quoting and leave the date's spelling as typed.
        out[key] = SQLiteDateText(value, type == ParamDateTime);
      } else {
        out[key] = coercePreviewScalar(value, it->second);
      }
    } else {
      out[key] = std::move(value);
    }
  }
  return out;
}

// Numbers and booleans that do not convert keep their original form: "4.5" for an integer stays
// that text. For the remaining types a text loses its literal quoting and outer spaces, and any
// other kind is returned as is.
PreviewValue coercePreviewScalar(const PreviewValue& value, const Parameter& param) {
  const std::string_view type = Normalized(ParamType{param.type});
  if (type == ParamLong || type == ParamInteger) {
    if (auto v = integerValue(value)) return *v;
    return value;
  }
  if (type == ParamDecimal) {
    if (auto v = decimalValue(value)) return *v;
    return value;
  }
  if (type == ParamBoolean) {
    if (auto v = boolValue(value)) return *v;
    return value;
  }
  if (const auto* text = std::get_if<std::string>(&value)) return unwrapJavaLiteral(*text);
  return value;
}

// Accepts both integer widths, whole doubles and texts; a float or a bool gives none. 7.0 becomes
// 7, while 7.5 is refused rather than rounded.
std::optional<int64_t> integerValue(const PreviewValue& value) {
  if (const auto* v = std::get_if<int64_t>(&value)) return *v;
  if (const auto* v = std::get_if<int32_t>(&value)) return *v;
  if (const auto* v = std::get_if<double>(&value)) {
    const double d = *v;
    // 2^63 itself is out of range; -2^63 is in.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    // The cast is defined only because NaN, infinities and out-of-range values were turned away
    // above.
    return static_cast<int64_t>(d);
  }
  if (const auto* v = std::get_if<std::string>(&value)) {
    const std::string t = strings::TrimSpace(unwrapJavaLiteral(*v));
    if (t.empty()) return std::nullopt;
    return strings::ParseInt(t);
  }
  return std::nullopt;
}

// A 32-bit integer gives none here, so coercePreviewScalar leaves it an integer.
std::optional<double> decimalValue(const PreviewValue& value) {
  if (const auto* v = std::get_if<std::string>(&value)) {
    return ParsePlainDecimal(strings::TrimSpace(unwrapJavaLiteral(*v)), true);
  }
  if (const auto* v = std::get_if<int64_t>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<float>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<double>(&value)) return *v;
  return std::nullopt;
}

std::optional<bool> boolValue(const PreviewValue& value) {
  if (const auto* v = std::get_if<bool>(&value)) return *v;
  if (const auto* v = std::get_if<std::string>(&value)) {
    const std::string t = strings::ToLower(strings::TrimSpace(unwrapJavaLiteral(*v)));
    if (t == "true" || t == "1" || t == "yes") return true;
    if (t == "false" || t == "0" || t == "no") return false;
  }
  return std::nullopt;
}

std::string unwrapJavaLiteral(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
  std::string out;
  const std::string_view inner = std::string_view(t).substr(1, t.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // A backslash at the very end of the inner text has no partner and is kept, so "ab\" gives
    // ab\.
    if (c == '\\' && i + 1 < inner.size() && (inner[i + 1] == '"' || inner[i + 1] == '\\')) {
      out.push_back(inner[i + 1]);
      ++i;
    } else if (c == '"') {
      // An unescaped quote inside means the text is not one literal, so what was built so far is
      // discarded.
      return t;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

json::Value PreviewValueJSON(const PreviewValue& value) {
  // Only the branch for each alternative's own type is instantiated. A kind added to PreviewValue
  // falls to the last branch and needs a json::Value that can be built from it.
  return std::visit(
      [](const auto& x) -> json::Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, OtherPreviewValue>) {
          return x.value;
        } else if constexpr (std::is_same_v<T, float>) {
          return static_cast<double>(x);
        } else {
          return json::Value(x);
        }
      },
      value);
}

}  // namespace orvane::model
