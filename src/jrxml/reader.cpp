#include "jrxml/reader.h"

#include <iconv.h>

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "base/url.h"
#include "jrxml/records.h"
#include "jrxml/writer.h"
#include "model/bands.h"

namespace orvane::jrxml {
namespace {

// Root-level pieces of a design that the parser refuses: the start tags and bodies of the root's
// own <query>, <queryString> and <property> children. Everything nested deeper (datasets,
// sub-datasets, fields, parameters, bands, components) is stepped over, so a sub-dataset's query
// or a field's property never passes for the report's.
struct RootScan {
  struct Query {
    std::string attrs, body;
  };
  std::optional<Query> query, queryString;
  std::vector<std::pair<std::string, std::string>> properties;  // name, value (else body)
};

bool TagIs(std::string_view tag, std::string_view name) {
  return strings::EqualFold(tag, name);
}

bool IsNameChar(char c) {
  return c != '>' && c != '/' && c != '=' && !strings::IsSpaceRune(static_cast<unsigned char>(c));
}

// The value of a double-quoted attribute in a start tag's attribute text (name matched in any
// case, as the older patterns did).
std::optional<std::string> Attribute(std::string_view attrs, std::string_view name) {
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && !IsNameChar(attrs[i])) i++;
    size_t nameStart = i;
    while (i < attrs.size() && IsNameChar(attrs[i])) i++;
    std::string_view attrName = attrs.substr(nameStart, i - nameStart);
    while (i < attrs.size() && strings::IsSpaceRune(static_cast<unsigned char>(attrs[i]))) i++;
    if (i >= attrs.size() || attrs[i] != '=') continue;
    i++;
    while (i < attrs.size() && strings::IsSpaceRune(static_cast<unsigned char>(attrs[i]))) i++;
    if (i >= attrs.size()) break;
    char quote = attrs[i];
    if (quote != '"') {
      if (quote == '\'') {
        size_t skip = attrs.find(quote, i + 1);
        if (skip == std::string_view::npos) break;
        i = skip + 1;
      }
      continue;
    }
    size_t close = attrs.find(quote, i + 1);
    if (close == std::string_view::npos) break;
    if (strings::EqualFold(attrName, name)) return std::string(attrs.substr(i + 1, close - i - 1));
    i = close + 1;
  }
  return std::nullopt;
}

// A body taken as written: one CDATA section around it is removed, entities are not decoded.
std::string BodyText(std::string_view body) {
  std::string_view t = body;
  while (!t.empty() && strings::IsSpaceRune(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && strings::IsSpaceRune(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  constexpr std::string_view kOpen = "<![CDATA[", kClose = "]]>";
  if (t.size() >= kOpen.size() + kClose.size() && strings::HasPrefix(t, kOpen) &&
      strings::HasSuffix(t, kClose)) {
    return strings::TrimSpace(t.substr(kOpen.size(), t.size() - kOpen.size() - kClose.size()));
  }
  return strings::TrimSpace(body);
}

// Finds the end tag of `name` at or after `from`, ignoring case; npos when there is none.
size_t FindEndTag(std::string_view text, size_t from, std::string_view name) {
  while (true) {
    size_t at = text.find("</", from);
    if (at == std::string_view::npos) return at;
    size_t nameEnd = at + 2;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) nameEnd++;
    if (TagIs(text.substr(at + 2, nameEnd - at - 2), name)) return at;
    from = at + 2;
  }
}

RootScan ScanRoot(std::string_view text) {
  RootScan scan;
  std::vector<std::string_view> open;  // element names from the root down
  size_t pos = 0;
  auto skipTo = [&](std::string_view end) {
    size_t at = text.find(end, pos);
    pos = at == std::string_view::npos ? text.size() : at + end.size();
  };
  while (pos < text.size()) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    pos = lt;
    std::string_view rest = text.substr(pos);
    if (strings::HasPrefix(rest, "<!--")) {
      skipTo("-->");
      continue;
    }
    if (strings::HasPrefix(rest, "<![CDATA[")) {
      skipTo("]]>");
      continue;
    }
    if (strings::HasPrefix(rest, "<?")) {
      skipTo("?>");
      continue;
    }
    if (strings::HasPrefix(rest, "<!")) {
      size_t gt = text.find('>', pos);
      size_t bracket = text.find('[', pos);
      if (bracket != std::string_view::npos && (gt == std::string_view::npos || bracket < gt)) {
        skipTo("]>");
      } else {
        skipTo(">");
      }
      continue;
    }
    bool closing = strings::HasPrefix(rest, "</");
    size_t nameStart = pos + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) nameEnd++;
    std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    // The start tag's end, with quoted attribute values stepped over.
    size_t end = nameEnd;
    char quote = 0;
    while (end < text.size() && (quote != 0 || text[end] != '>')) {
      char c = text[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      }
      end++;
    }
    if (end >= text.size()) break;
    pos = end + 1;
    if (name.empty()) continue;
    if (closing) {
      for (size_t i = open.size(); i > 0; i--) {
        if (open[i - 1] == name) {
          open.resize(i - 1);
          break;
        }
      }
      continue;
    }
    bool selfClosing = text[end - 1] == '/';
    std::string_view attrs = text.substr(nameEnd, end - nameEnd - (selfClosing ? 1 : 0));
    if (open.size() != 1) {
      if (!selfClosing) open.push_back(name);
      continue;
    }
    bool isQuery = TagIs(name, "query"), isQueryString = TagIs(name, "queryString");
    bool isProperty = TagIs(name, "property");
    if (!isQuery && !isQueryString && !isProperty) {
      if (!selfClosing) open.push_back(name);
      continue;
    }
    std::string body;
    if (!selfClosing) {
      // An unclosed one still gives its attributes; what follows it stays at the root's level.
      size_t close = FindEndTag(text, pos, name);
      if (close != std::string_view::npos) {
        body = BodyText(text.substr(pos, close - pos));
        pos = close;
      }
    }
    if (isProperty) {
      auto propertyName = Attribute(attrs, "name");
      if (!propertyName) continue;
      std::string value = strings::TrimSpace(Attribute(attrs, "value").value_or(""));
      scan.properties.emplace_back(strings::TrimSpace(*propertyName),
                                   value.empty() ? body : value);
    } else {
      auto& slot = isQuery ? scan.query : scan.queryString;
      if (!slot) slot = RootScan::Query{std::string(attrs), body};
    }
  }
  return scan;
}

std::optional<ExtractedQuery> ScannedQuery(const std::optional<RootScan::Query>& q) {
  if (!q) return std::nullopt;
  ExtractedQuery out;
  out.text = q->body;
  auto language = Attribute(q->attrs, "language");
  out.language = language ? strings::TrimSpace(*language) : "SQL";
  return out;
}

// A design declaring another encoding than UTF-8 (ISO-8859-1, windows-1252, …) as UTF-8 text
// with a UTF-8 declaration, so that the parser reads it as the library would; empty when the
// declaration names UTF-8, none, or an encoding that cannot be converted.
std::optional<std::string> AsUTF8(std::string_view data) {
  if (!strings::HasPrefix(data, "<?xml")) return std::nullopt;
  size_t declEnd = data.find("?>");
  if (declEnd == std::string_view::npos) return std::nullopt;
  std::string_view decl = data.substr(0, declEnd);
  auto encoding = Attribute(decl.substr(5), "encoding");
  if (!encoding) return std::nullopt;
  std::string enc = strings::TrimSpace(*encoding);
  if (enc.empty() || strings::EqualFold(enc, "utf-8") || strings::EqualFold(enc, "utf8")) {
    return std::nullopt;
  }
  for (char c : enc) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return std::nullopt;
  }
  iconv_t cd = iconv_open("UTF-8", enc.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string_view body = data.substr(declEnd + 2);
  std::string out = std::string(kXMLDeclaration);
  size_t head = out.size();
  out.resize(head + body.size() * 4 + 16);
  char* in = const_cast<char*>(body.data());
  size_t inLeft = body.size();
  char* dst = out.data() + head;
  size_t outLeft = out.size() - head;
  size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// One structured parse of a design. Only when the parser refuses the file are its root-level
// pieces found by the tag scanner instead.
class DesignText {
 public:
  explicit DesignText(std::string_view data) : data_(data) {
    converted_ = AsUTF8(data);
    if (converted_) data_ = *converted_;
    auto parsed = UnmarshalDesign(stripJRXMLPreamble(data_));
    if (parsed) design_ = std::move(*parsed);
  }

  const std::optional<Design>& design() const { return design_; }

  const RootScan& Scan() {
    if (!scan_) scan_ = ScanRoot(data_);
    return *scan_;
  }

  // Property names are matched exactly, as the library does.
  std::string Property(std::string_view rawName) {
    std::string name = strings::TrimSpace(rawName);
    if (name.empty() || data_.empty()) return {};
    if (design_) {
      for (const auto& p : design_->properties) {
        if (p.name != name) continue;
        std::string value = strings::TrimSpace(p.value);
        return value.empty() ? strings::TrimSpace(p.body) : value;
      }
      return {};
    }
    for (const auto& [n, v] : Scan().properties) {
      if (n == name) return v;
    }
    return {};
  }

 private:
  std::string_view data_;
  std::optional<std::string> converted_;
  std::optional<Design> design_;
  std::optional<RootScan> scan_;
};

// A DuckDB file list whose every entry names only project-relative files under "data/". Keys are
// read without regard to case, so each one is checked, and a key the entry does not have is
// refused.
bool PortableFileList(std::string_view files) {
  nlohmann::json list = nlohmann::json::parse(files, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return false;
  for (const auto& item : list) {
    if (!item.is_object()) return false;
    bool named = false;
    for (const auto& [key, value] : item.items()) {
      const std::string k = strings::ToLower(key);
      if (k != "source" && k != "path" && k != "alias" && k != "format") return false;
      if (!value.is_string()) return false;
      if (k == "source" || k == "path") {
        const auto text = value.get<std::string>();
        if (strings::TrimSpace(text).empty()) continue;
        if (portableJSONResource(text).empty()) return false;
        named = true;
      }
    }
    if (!named) return false;
  }
  return true;
}

bool WebAddress(std::string_view url) {
  std::string lower = strings::ToLower(strings::TrimSpace(url));
  return strings::HasPrefix(lower, "http://") || strings::HasPrefix(lower, "https://");
}

}  // namespace

std::string_view stripJRXMLPreamble(std::string_view text) {
  std::string decl = std::string(kXMLDeclaration) + "\n";
  if (strings::HasPrefix(text, decl)) text.remove_prefix(decl.size());
  std::string comment(kGeneratorComment);
  if (strings::HasPrefix(text, comment + "\n")) {
    text.remove_prefix(comment.size() + 1);
  } else if (strings::HasPrefix(text, comment + "\r\n")) {
    text.remove_prefix(comment.size() + 2);
  }
  return text;
}

ExtractedQuery ExtractQuery(std::string_view data) {
  if (data.empty()) return {};
  DesignText design(data);
  // A design the parser reads answers with its own query, blank or not; only the older
  // queryString form (which the records do not hold) is looked for among the root's children.
  if (design.design() && design.design()->query) {
    const Query& q = *design.design()->query;
    std::string text = strings::TrimSpace(q.text);
    if (text.empty()) return {};
    return ExtractedQuery{strings::TrimSpace(q.language), text};
  }
  const RootScan& scan = design.Scan();
  if (!design.design()) {
    auto found = ScannedQuery(scan.query);
    if (found && !found->text.empty()) return *found;
  }
  auto found = ScannedQuery(scan.queryString);
  return found ? *found : ExtractedQuery{};
}

std::string ExtractPropertyValue(std::string_view data, std::string_view name) {
  if (strings::TrimSpace(name).empty() || data.empty()) return {};
  DesignText design(data);
  return design.Property(name);
}

void ApplyQueryToReport(model::Report* report, std::string_view language, std::string_view text) {
  if (report == nullptr) return;
  std::string sql = strings::TrimSpace(text);
  if (sql.empty()) return;
  report->query.mode = "sql";
  report->query.manualSql = sql;
  report->query.generatedSql = sql;
  report->queryString = model::ActiveSQL(report->query);
  std::string lang = strings::ToLower(strings::TrimSpace(language));
  auto& provider = report->dataSource.provider;
  if (lang == "duckdb" || lang == "bigquery" || lang == "cassandra") {
    provider = lang;
  } else if (lang == "collection" && strings::TrimSpace(provider).empty()) {
    provider = "arcgis";
  }
}

void ApplyDataSourcePropertiesToReport(model::Report* report, std::string_view data) {
  if (report == nullptr || data.empty()) return;
  DesignText design(data);
  auto& ds = report->dataSource;
  auto take = [&](std::string_view property, std::string& field) {
    std::string value = design.Property(property);
    if (!value.empty()) field = std::move(value);
  };
  take("orvane.datasource.provider", ds.provider);
  take("orvane.datasource.connection", ds.connectionName);
  take("orvane.datasource.connection.method", ds.connectionMethod);
  take("orvane.datasource.keyspace", ds.keyspace);
  // A saved connection keeps its own host: its stored secret goes only there.
  bool savedConnection = !strings::TrimSpace(ds.connectionId).empty() ||
                         !strings::TrimSpace(ds.connectionName).empty();
  if (!savedConnection) take("orvane.datasource.host", ds.host);
  take("orvane.datasource.project", ds.project);
  take("orvane.datasource.dataset", ds.dataset);
  std::string files = design.Property("orvane.datasource.files");
  if (!files.empty() && PortableFileList(files)) ds.files = std::move(files);

  auto takeResource = [&]() {
    std::string resource = portableJSONResource(design.Property("orvane.datasource.resource"));
    if (!resource.empty()) ds.resourceFile = std::move(resource);
  };
  std::string provider = strings::TrimSpace(ds.provider);
  if (strings::EqualFold(provider, "json")) {
    take("orvane.datasource.json.source", ds.jsonSource);
    // A saved connection keeps its own address too, and a design names only web addresses.
    std::string url = url::StripURLCredentials(design.Property("orvane.datasource.json.url"));
    if (!url.empty() && !savedConnection && WebAddress(url)) ds.jsonUrl = std::move(url);
    take("orvane.datasource.json.collection", ds.jsonCollection);
    takeResource();
  } else if (strings::EqualFold(provider, "excel")) {
    take("orvane.datasource.excel.sheet", ds.excelSheet);
    takeResource();
  } else if (strings::EqualFold(provider, "xml")) {
    take("orvane.datasource.xml.collection", ds.xmlCollection);
    takeResource();
  }
}

}  // namespace orvane::jrxml
