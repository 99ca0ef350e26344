/*
 * Builds the session a preview opens DuckDB from: the mode is written first, then either the
 * database path or the file list with its login. The extension is checked last, so a failure there
 * leaves a session already partly filled, which the caller should not use.
 */
#include "provider/duckdb/preview.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/strings.h"
#include "provider/duckdb/auth.h"
#include "provider/duckdb/files.h"

namespace orvane::provider::duckdb {

std::string HttpfsExtensionPath(const jasper::Runtime& runtime) {
  return (std::filesystem::path(runtime.LibDir).parent_path() / "extensions" / "duckdb" /
          "httpfs.duckdb_extension")
      .lexically_normal()
      .string();
}

Status EnrichPreviewSession(const jasper::Runtime& runtime, json::Value* session,
                            const ConnectionConfig& config) {
  if (session == nullptr) return Fail("duckdb session map is required");
  // Any other kind of value is replaced, while an object keeps the keys it already has.
  if (!session->is_object()) *session = json::Value::object();
  std::string mode = ConnectionMode(config);
  (*session)["mode"] = mode;
  if (mode != ModeFiles) {
    (*session)["databasePath"] = DatabasePath(config);
    return Ok();
  }
  json::Value files = json::Value::array();
  for (const auto& entry : FileEntries(config)) {
    files.push_back({{"alias", entry.alias}, {"format", entry.ResolvedFormat()},
                     {"source", entry.RemoteSource()}});
  }
  (*session)["files"] = std::move(files);
  std::string auth = AuthType(config);
  (*session)["authType"] = auth;
  (*session)["username"] = config.username;
  (*session)["password"] = config.password;
  if (auth == "headers") {
    // No names are sent as null, not as an empty list.
    auto names = HTTPHeaderKeys(config);
    (*session)["httpHeaderKeys"] = names.empty() ? json::Value(nullptr) : json::Value(names);
  }
  std::string ext = HttpfsExtensionPath(runtime);
  struct stat st {};
  // stat follows links, so a link to a file passes; a directory of that name does not.
  if (::stat(ext.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return Failf("httpfs extension missing at {} — {}", ext, kHttpfsHint);
  }
  (*session)["httpfsExtensionPath"] = ext;
  return Ok();
}

}  // namespace orvane::provider::duckdb
