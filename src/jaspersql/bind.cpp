#include "jaspersql/bind.h"

#include "base/strings.h"
#include "jaspersql/promote.h"

namespace orvane::jaspersql {
namespace {

using platform::sqldb::Value;

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The end of a parameter name starting at pos, or pos when none starts there.
size_t NameEnd(std::string_view s, size_t pos) {
  if (pos >= s.size() || !IsNameStart(s[pos])) return pos;
  size_t i = pos + 1;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  return i;
}

class Binder {
 public:
  Binder(const std::map<std::string, json::Value>* params, PlaceholderStyle style)
      : params_(params), style_(style) {}

  const json::Value* Find(std::string_view name) const {
    if (!params_) return nullptr;
    auto it = params_->find(std::string(name));
    if (it == params_->end() || it->second.is_null()) return nullptr;
    return &it->second;
  }

  // nullTest: the placeholder is the operand of IS [NOT] NULL, where PostgreSQL has nothing to
  // infer an untyped text from.
  void Placeholder(std::string& out, Value v, bool nullTest = false) {
    const char* cast = style_ == PlaceholderStyle::kDollar ? PostgresCast(v, nullTest) : "";
    args_.push_back(std::move(v));
    if (style_ == PlaceholderStyle::kDollar) {
      out += '$';
      out += std::to_string(args_.size());
      out += cast;
    } else if (style_ == PlaceholderStyle::kAtP) {
      out += "@p";
      out += std::to_string(args_.size());
    } else {
      out += '?';
    }
  }

  void Single(std::string& out, std::string_view name, bool nullTest) {
    const json::Value* v = Find(name);
    if (!v) {
      out += "NULL";
    } else if (v->is_array()) {
      List(out, *v);
    } else {
      Placeholder(out, ToSQLValue(*v), nullTest);
    }
  }

  // Each value goes with the type its parameter's class binds as in the report's fill, so a
  // placeholder means the same wherever it stands. A text keeps the server's inference (a date
  // parameter's value is text too) except where nothing can be inferred.
  static const char* PostgresCast(const Value& v, bool nullTest) {
    if (std::holds_alternative<bool>(v)) return "::boolean";
    if (std::holds_alternative<int64_t>(v)) return "::bigint";
    if (std::holds_alternative<double>(v)) return "::numeric";
    if (nullTest && std::holds_alternative<std::string>(v)) return "::text";
    return "";
  }

  void List(std::string& out, const json::Value& v) {
    auto items = CollectionItems(v);
    if (items.empty()) {
      out += "NULL";
      return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      if (items[i].is_null()) {
        out += "NULL";
      } else {
        Placeholder(out, ToSQLValue(items[i]));
      }
    }
  }

  std::vector<Value> TakeArgs() { return std::move(args_); }

 private:
  const std::map<std::string, json::Value>* params_;
  PlaceholderStyle style_;
  std::vector<Value> args_;
};

// Whether IS [NOT] NULL follows pos (white space and case aside).
bool NullTestAt(std::string_view s, size_t pos) {
  auto word = [&](std::string_view w) {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
    if (s.size() - pos < w.size() || !strings::EqualFold(s.substr(pos, w.size()), w)) return false;
    if (pos + w.size() < s.size() && IsNameChar(s[pos + w.size()])) return false;
    pos += w.size();
    return true;
  };
  if (!word("IS")) return false;
  const size_t afterIs = pos;
  if (word("NULL")) return true;
  pos = afterIs;
  return word("NOT") && word("NULL");
}

// $X{IN|NOTIN , column , name} at pos; the column may hold quoted parts, so it runs to the last
// comma before the closing brace. Gives the end of the marker, or npos.
size_t MatchCollection(std::string_view s, size_t pos, bool& notIn, std::string& column,
                       std::string& name) {
  if (s.substr(pos, 3) != "$X{") return std::string_view::npos;
  size_t i = pos + 3;
  if (s.substr(i, 5) == "NOTIN") {
    notIn = true;
    i += 5;
  } else if (s.substr(i, 2) == "IN") {
    notIn = false;
    i += 2;
  } else {
    return std::string_view::npos;
  }
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i >= s.size() || s[i] != ',') return std::string_view::npos;
  ++i;
  size_t close = s.find('}', i);
  if (close == std::string_view::npos) return std::string_view::npos;
  size_t comma = s.rfind(',', close);
  if (comma == std::string_view::npos || comma < i) return std::string_view::npos;
  column = strings::TrimSpace(s.substr(i, comma - i));
  std::string last = strings::TrimSpace(s.substr(comma + 1, close - comma - 1));
  if (column.empty() || NameEnd(last, 0) != last.size() || last.empty()) {
    return std::string_view::npos;
  }
  name = std::move(last);
  return close + 1;
}

}  // namespace

Value ToSQLValue(const json::Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) {
      return v.get<double>();
    }
    return v.get<int64_t>();
  }
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return std::monostate{};
}

std::vector<json::Value> CollectionItems(const json::Value& v) {
  std::vector<json::Value> out;
  if (v.is_array()) {
    for (const auto& item : v) out.push_back(item);
  } else if (v.is_string()) {
    for (const auto& piece : strings::Split(v.get<std::string>(), ",")) {
      std::string t = strings::TrimSpace(piece);
      if (!t.empty()) out.emplace_back(std::move(t));
    }
  } else if (!v.is_null()) {
    out.push_back(v);
  }
  return out;
}

BoundSQL BindPreviewParams(std::string_view input, const std::map<std::string, json::Value>* params,
                           const sqldialect::Lexis& lexis, PlaceholderStyle style,
                           bool colonMarkers) {
  std::string sql = PromoteFromParamValues(input, params);
  Binder binder(params, style);
  std::string out;
  out.reserve(sql.size());
  std::string_view s = sql;
  size_t skipTo = 0;  // a collection marker may run over several spans
  for (const auto& span : sqldialect::ScanSQL(s, lexis)) {
    if (span.end <= skipTo) continue;
    size_t i = std::max(span.begin, skipTo);
    if (span.kind != sqldialect::SpanKind::kCode) {
      out.append(s.substr(i, span.end - i));
      continue;
    }
    while (i < span.end) {
      char c = s[i];
      if (c == '$' && s.substr(i, 3) == "$P{") {
        size_t end = NameEnd(s, i + 3);
        if (end > i + 3 && end < s.size() && s[end] == '}') {
          binder.Single(out, s.substr(i + 3, end - i - 3), NullTestAt(s, end + 1));
          i = end + 1;
          continue;
        }
      } else if (c == '$' && s.substr(i, 3) == "$X{") {
        bool notIn = false;
        std::string column, name;
        size_t end = MatchCollection(s, i, notIn, column, name);
        if (end != std::string_view::npos) {
          out += column;
          out += notIn ? " NOT IN (" : " IN (";
          const json::Value* v = binder.Find(name);
          if (v) {
            binder.List(out, *v);
          } else {
            out += "NULL";
          }
          out += ')';
          i = end;
          continue;
        }
      } else if (c == ':' && colonMarkers) {
        bool cast = (i > 0 && s[i - 1] == ':') || (i + 1 < s.size() && s[i + 1] == ':');
        size_t end = NameEnd(s, i + 1);
        // A colon inside a word (a:b) or after a cast belongs to the text.
        bool afterWord = i > 0 && (IsNameChar(s[i - 1]) || s[i - 1] == '$');
        if (!cast && !afterWord && end > i + 1) {
          binder.Single(out, s.substr(i + 1, end - i - 1), NullTestAt(s, end));
          i = end;
          continue;
        }
      }
      out += c;
      ++i;
    }
    skipTo = std::max(skipTo, i);
  }
  return {std::move(out), binder.TakeArgs()};
}

}  // namespace orvane::jaspersql
