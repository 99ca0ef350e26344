/*
 * Reads a connection's data-file list, decides whether the connection is in files or database
 * mode, and turns one file into a DuckDB reader call. Entries pass through one normalising step
 * both when read and when encoded, so callers see a trimmed source, an identifier-like alias and a
 * folded format word. The SQL path then validates the source, picks the reader from the format or
 * the file ending, and quotes both strings. Nothing is cached: lookups parse the option text
 * again.
 */
#include "provider/duckdb/files.h"

#include "base/strings.h"
#include "base/url.h"

namespace orvane::provider::duckdb {
namespace {

// Folds only the text, and only ASCII letters, so the suffix must be given in lower case.
bool EndsWithFold(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  std::string_view tail = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// The path is folded into source and left empty. A second pass changes nothing: " 2024 sales "
// becomes _2024_sales, which then stays as it is.
FileEntry Normalized(const FileEntry& e) {
  FileEntry out;
  out.source = e.RemoteSource();
  std::string alias = strings::TrimSpace(e.alias);
  if (alias.empty()) alias = defaultAlias(out.source);
  out.alias = sanitizeAlias(alias);
  out.format = NormalizeFormat(e.format);
  return out;
}

// Entries with neither source nor path are dropped, even when they have an alias. Repeated aliases
// are kept, which is why lookup order matters in FindFileEntry.
std::vector<FileEntry> NormalizeAll(const std::vector<FileEntry>& entries) {
  std::vector<FileEntry> out;
  for (const auto& e : entries) {
    if (e.RemoteSource().empty()) continue;
    out.push_back(Normalized(e));
  }
  return out;
}

// Cuts at whichever of ? or # comes first, without needing a URL that parses.
std::string CutQueryAndFragment(std::string_view s) {
  size_t cut = s.find_first_of("?#");
  return std::string(cut == std::string_view::npos ? s : s.substr(0, cut));
}

}  // namespace

std::string FileEntry::RemoteSource() const {
  std::string s = strings::TrimSpace(source);
  if (!s.empty()) return s;
  return strings::TrimSpace(path);
}

std::string FileEntry::ResolvedFormat() const { return NormalizeFormat(format); }

// Only the files words settle the mode by themselves. Other text, "database" included, is ignored
// in favour of the content: with files listed and a blank database path, the mode is files even if
// the option says "database".
std::string ConnectionMode(const ConnectionConfig& config) {
  std::string mode = strings::ToLower(strings::TrimSpace(Option(config, "mode")));
  if (mode == "files" || mode == "file" || mode == "datafiles" || mode == "data_files") {
    return std::string(ModeFiles);
  }
  if (FileEntries(config).empty()) return std::string(ModeDatabase);
  if (!strings::TrimSpace(config.database).empty()) return std::string(ModeDatabase);
  return std::string(ModeFiles);
}

std::string DatabasePath(const ConnectionConfig& config) {
  return strings::TrimSpace(config.database);
}

std::vector<FileEntry> FileEntries(const ConnectionConfig& config) {
  std::string text = strings::TrimSpace(Option(config, "files"));
  // The second option is read only when the first is blank; the two lists are not merged.
  if (text.empty()) text = strings::TrimSpace(Option(config, "fileAliases"));
  if (text.empty()) return {};
  std::vector<FileEntry> entries;
  // Text that does not parse as JSON is taken as sources separated by semicolons. The list is
  // cleared first so that entries from a half-read JSON text cannot remain.
  if (!json::Unmarshal(text, entries)) {
    entries.clear();
    for (const auto& piece : strings::Split(text, ";")) {
      std::string source = strings::TrimSpace(piece);
      if (source.empty()) continue;
      entries.push_back(FileEntry{defaultAlias(source), source, "", "auto"});
    }
  }
  return NormalizeAll(entries);
}

std::string EncodeFileEntries(const std::vector<FileEntry>& entries) {
  return json::Marshal(NormalizeAll(entries));
}

std::vector<std::string> LogicalFileNames(const ConnectionConfig& config) {
  std::vector<std::string> names;
  for (const auto& e : FileEntries(config)) names.push_back(e.alias);
  return names;
}

std::optional<FileEntry> FindFileEntry(std::string_view name, const ConnectionConfig& config) {
  std::string want = strings::TrimSpace(name);
  for (const auto& e : FileEntries(config)) {
    if (strings::EqualFold(e.alias, want)) return e;
  }
  return std::nullopt;
}

// Unknown words come back trimmed and in lower case instead of failing, so " Excel" gives "excel".
// ReaderFunctionForEntry is where they are refused.
std::string NormalizeFormat(std::string_view format) {
  std::string f = strings::ToLower(strings::TrimSpace(format));
  if (f.empty() || f == "auto" || f == "detect" || f == "autodetect" || f == "auto_detect") {
    return "auto";
  }
  if (f == "parquet" || f == "parq" || f == "pq") return "parquet";
  if (f == "csv" || f == "tsv" || f == "txt" || f == "text") return "csv";
  if (f == "json" || f == "jsonl" || f == "ndjson") return "json";
  return f;
}

Result<std::string> DetectFormatFromSource(std::string_view source) {
  // Query and fragment go before the ending is tested: f.CSV.GZ?x=.parquet is seen as f.csv.gz and
  // gives csv, not parquet.
  std::string s = CutQueryAndFragment(strings::ToLower(strings::TrimSpace(source)));
  auto ends = [&](std::string_view suffix) { return strings::HasSuffix(s, suffix); };
  if (ends(".parquet") || ends(".parq")) return std::string("parquet");
  for (std::string_view suffix : {".csv", ".csv.gz", ".tsv", ".tsv.gz", ".txt", ".txt.gz"}) {
    if (ends(suffix)) return std::string("csv");
  }
  for (std::string_view suffix :
       {".json", ".json.gz", ".jsonl", ".jsonl.gz", ".ndjson", ".ndjson.gz"}) {
    if (ends(suffix)) return std::string("json");
  }
  // The source goes through RedactURL because its query or user part may hold credentials and this
  // text is shown in a message.
  return Failf("cannot auto-detect format from URL {} — select Parquet, CSV, or JSON explicitly",
               strings::Quote(RedactURL(source)));
}

// Looks at the scheme alone; ValidateRemoteSource adds the check that the address parses and has a
// host.
bool IsRemoteHTTPSource(std::string_view source) {
  std::string s = strings::ToLower(strings::TrimSpace(source));
  return strings::HasPrefix(s, "http://") || strings::HasPrefix(s, "https://");
}

Status ValidateRemoteSource(std::string_view source) {
  std::string s = strings::TrimSpace(source);
  if (s.empty()) return Fail("remote source URL is required");
  if (IsRemoteHTTPSource(s)) {
    auto u = url::ParseURL(s);
    if (u && !u->host.empty()) return Ok();
    return Failf("invalid remote source URL: {}", RedactURL(s));
  }
  return Failf(
      "Data Files requires an HTTP or HTTPS URL (local paths are not supported in this phase): {}",
      RedactURL(s));
}

// A stated format beats the file ending, so "csv" on a .parquet source gives read_csv_auto. The
// ending is consulted only for "auto".
Result<std::pair<std::string, std::string>> ReaderFunctionForEntry(const FileEntry& entry) {
  std::string source = entry.RemoteSource();
  if (source.empty()) return Fail("remote source URL is required");
  std::string format = NormalizeFormat(entry.format);
  if (format == "auto") {
    ORVANE_ASSIGN(format, DetectFormatFromSource(source));
  }
  if (format == "parquet") return std::pair<std::string, std::string>("read_parquet", format);
  if (format == "csv") return std::pair<std::string, std::string>("read_csv_auto", format);
  if (format == "json") return std::pair<std::string, std::string>("read_json_auto", format);
  return Failf("unsupported format {} (use auto, parquet, csv, or json)",
               strings::Quote(entry.format));
}

Result<std::string> ExternalFromRelation(const FileEntry& entry) {
  std::string source = entry.RemoteSource();
  // Validated before the format is looked at, so a local file is reported as a bad source and not
  // as a format problem.
  ORVANE_TRY(ValidateRemoteSource(source));
  ORVANE_ASSIGN(auto reader, ReaderFunctionForEntry(entry));
  // The alias is quoted but not sanitised here: a"b stays usable as "a""b". Only entries that came
  // through FileEntries have been reduced to letters, digits and underscores.
  std::string alias = strings::TrimSpace(entry.alias);
  if (alias.empty()) alias = defaultAlias(source);
  // Doubling the quote keeps the source inside its SQL literal: it's.csv is written 'it''s.csv'.
  std::string literal = "'" + strings::ReplaceAll(source, "'", "''") + "'";
  return reader.first + "(" + literal + ") AS " + quoteIdent(alias);
}

Result<std::string> TableFunctionSQL(std::string_view alias, std::string_view source,
                                     std::string_view format) {
  return ExternalFromRelation(
      FileEntry{std::string(alias), std::string(source), "", std::string(format)});
}

std::string RedactURL(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return s;
  auto u = url::ParseURL(s);
  if (u && !u->scheme.empty()) {
    u->user.clear();
    u->hasUser = false;
    // Must be worked out before the fields are cleared. It covers a bare ? or # as well, and
    // leaves out user information, whose removal adds no mark.
    bool cut = !u->rawQuery.empty() || u->forceQuery || u->hasFragment;
    u->rawQuery.clear();
    u->forceQuery = false;
    u->fragment.clear();
    u->hasFragment = false;
    return cut ? u->String() + "?\u2026" : u->String();
  }
  size_t cut = s.find_first_of("?#");
  if (cut != std::string::npos) return s.substr(0, cut) + "?\u2026";
  return s;
}

// A blank name gives an empty string, not a pair of quotes.
std::string quoteIdent(std::string_view name) {
  std::string n = strings::TrimSpace(name);
  if (n.empty()) return n;
  return "\"" + strings::ReplaceAll(n, "\"", "\"\"") + "\"";
}

std::string defaultAlias(std::string_view source) {
  return sanitizeAlias(stripDataFileExt(sourceBaseName(source)));
}

std::string sourceBaseName(std::string_view source) {
  std::string s = strings::TrimSpace(source);
  if (s.empty()) return s;
  if (IsRemoteHTTPSource(s)) {
    auto u = url::ParseURL(s);
    if (u && !u->path.empty()) {
      std::string p = u->path;
      while (!p.empty() && p.back() == '/') p.pop_back();
      std::string base = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
      if (!base.empty() && base != "." && base != "/") return base;
    }
  }
  // Backslashes become slashes first, so that C:\data\x.csv also splits into directories.
  std::string t = CutQueryAndFragment(strings::ReplaceAll(s, "\\", "/"));
  size_t slash = t.rfind('/');
  return slash == std::string::npos ? t : t.substr(slash + 1);
}

std::string stripDataFileExt(std::string_view name) {
  for (std::string_view ext :
       {".csv.gz", ".tsv.gz", ".txt.gz", ".json.gz", ".jsonl.gz", ".ndjson.gz", ".parquet", ".parq",
        ".csv", ".tsv", ".txt", ".jsonl", ".ndjson", ".json"}) {
    if (EndsWithFold(name, ext)) return std::string(name.substr(0, name.size() - ext.size()));
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// Keeps ASCII letters, digits and underscores and replaces other characters, so "Sales 2024" gives
// Sales_2024. Different names can end up equal, as a-b and a b both give a_b.
std::string sanitizeAlias(std::string_view name) {
  std::string trimmed = strings::TrimSpace(name);
  std::string out;
  size_t pos = 0;
  while (pos < trimmed.size()) {
    char c = trimmed[pos];
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (ok) {
      out.push_back(c);
      ++pos;
    } else {
      strings::DecodeRune(trimmed, pos);  // one "_" per character, not per byte
      out.push_back('_');
    }
  }
  // An identifier may not start with a digit, so 2023_Q1 becomes _2023_Q1.
  if (!out.empty() && out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
  if (out.empty()) return "data";
  return out;
}

}  // namespace orvane::provider::duckdb
