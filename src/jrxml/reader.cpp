#include "jrxml/reader.h"

#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/strings.h"
#include "jrxml/records.h"
#include "jrxml/writer.h"
#include "model/bands.h"

namespace orvane::jrxml {
namespace {

// Byte-wise patterns: a file that is not valid UTF-8 is searched all the same.
RE2::Options PatternOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

const RE2& QueryPattern() {
  static const RE2 re(R"((?is)<query\b([^>]*)>(?:\s*<!\[CDATA\[(.*?)\]\]>\s*|(.*?))</query>)",
                      PatternOptions());
  return re;
}

const RE2& QueryStringPattern() {
  static const RE2 re(
      R"((?is)<queryString\b([^>]*)>(?:\s*<!\[CDATA\[(.*?)\]\]>\s*|(.*?))</queryString>)",
      PatternOptions());
  return re;
}

const RE2& LanguagePattern() {
  static const RE2 re(R"x((?i)\blanguage\s*=\s*"([^"]*)")x", PatternOptions());
  return re;
}

// Every property written name first, then value, in the order found.
const RE2& PropertyPattern() {
  static const RE2 re(R"x((?i)<property\s+name="([^"]*)"\s+value="([^"]*)")x", PatternOptions());
  return re;
}

std::string_view View(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<ExtractedQuery> MatchQuery(const RE2& pattern, std::string_view data) {
  re2::StringPiece attrs, cdata, plain;
  if (!RE2::PartialMatch(re2::StringPiece(data.data(), data.size()), pattern, &attrs, &cdata,
                         &plain)) {
    return std::nullopt;
  }
  ExtractedQuery q;
  q.text = strings::TrimSpace(View(cdata));
  if (q.text.empty()) q.text = strings::TrimSpace(View(plain));
  re2::StringPiece language;
  if (RE2::PartialMatch(attrs, LanguagePattern(), &language)) {
    q.language = strings::TrimSpace(View(language));
  } else {
    q.language = "SQL";
  }
  return q;
}

// One structured parse of a design, with the pattern search behind it for what the parse does
// not give.
class DesignText {
 public:
  explicit DesignText(std::string_view data) : data_(data) {
    auto parsed = UnmarshalDesign(stripJRXMLPreamble(data));
    if (parsed) design_ = std::move(*parsed);
  }

  const std::optional<Design>& design() const { return design_; }

  std::string Property(std::string_view rawName) {
    std::string name = strings::TrimSpace(rawName);
    if (name.empty() || data_.empty()) return {};
    if (design_) {
      for (const auto& p : design_->properties) {
        if (p.name != name) continue;
        std::string value = strings::TrimSpace(p.value);
        return value.empty() ? strings::TrimSpace(p.body) : value;
      }
    }
    if (name.find('"') != std::string::npos) return {};
    if (!indexed_) IndexProperties();
    auto it = index_.find(AsciiLower(name));
    return it == index_.end() ? std::string() : it->second;
  }

 private:
  void IndexProperties() {
    indexed_ = true;
    re2::StringPiece rest(data_.data(), data_.size());
    re2::StringPiece name, value;
    while (RE2::FindAndConsume(&rest, PropertyPattern(), &name, &value)) {
      index_.emplace(AsciiLower(View(name)), strings::TrimSpace(View(value)));
    }
  }

  std::string_view data_;
  std::optional<Design> design_;
  bool indexed_ = false;
  std::unordered_map<std::string, std::string> index_;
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
      const std::string k = AsciiLower(key);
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
  std::string lower = AsciiLower(strings::TrimSpace(url));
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
  if (design.design() && design.design()->query) {
    const Query& q = *design.design()->query;
    std::string text = strings::TrimSpace(q.text);
    if (!text.empty()) return ExtractedQuery{strings::TrimSpace(q.language), text};
  }
  auto found = MatchQuery(QueryPattern(), data);
  if (found && !found->text.empty()) return *found;
  found = MatchQuery(QueryStringPattern(), data);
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
    std::string url = StripURLCredentials(design.Property("orvane.datasource.json.url"));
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
