// DuckDB connection modes and the remote data files of a "files" connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "provider/provider.h"

namespace orvane::provider::duckdb {

inline constexpr std::string_view ModeFiles = "files";
inline constexpr std::string_view ModeDatabase = "database";

// One remote data file, queried under its alias.
struct FileEntry {
  std::string alias;
  std::string source;
  std::string path;  // read as the source when that is blank; never written
  std::string format;

  // Source trimmed, else path trimmed.
  std::string RemoteSource() const;
  std::string ResolvedFormat() const;

  template <class V>
  void Describe(V& v) {
    v("alias", alias);
    v("source", source, json::Omit);
    v("path", path, json::Omit);
    v("format", format, json::Omit);
  }
};

// "files" or "database".
std::string ConnectionMode(const ConnectionConfig& config);
// The database file path, trimmed.
std::string DatabasePath(const ConnectionConfig& config);
// The normalised entries of the option "files", else "fileAliases".
std::vector<FileEntry> FileEntries(const ConnectionConfig& config);
// The stored JSON form of the normalised entries; "[]" when none is left.
std::string EncodeFileEntries(const std::vector<FileEntry>& entries);
std::vector<std::string> LogicalFileNames(const ConnectionConfig& config);
// The first entry whose alias equals the trimmed name without regard to case.
std::optional<FileEntry> FindFileEntry(std::string_view name, const ConnectionConfig& config);

std::string NormalizeFormat(std::string_view format);
Result<std::string> DetectFormatFromSource(std::string_view source);
bool IsRemoteHTTPSource(std::string_view source);
Status ValidateRemoteSource(std::string_view source);
// The reader function and the format word of an entry.
Result<std::pair<std::string, std::string>> ReaderFunctionForEntry(const FileEntry& entry);
// "read_parquet('…') AS \"alias\"" and the like.
Result<std::string> ExternalFromRelation(const FileEntry& entry);
Result<std::string> TableFunctionSQL(std::string_view alias, std::string_view source,
                                     std::string_view format);

// A URL without its user information, query and fragment, for messages.
std::string RedactURL(std::string_view text);

std::string quoteIdent(std::string_view name);
std::string defaultAlias(std::string_view source);
std::string sourceBaseName(std::string_view source);
std::string stripDataFileExt(std::string_view name);
std::string sanitizeAlias(std::string_view name);

}  // namespace orvane::provider::duckdb
