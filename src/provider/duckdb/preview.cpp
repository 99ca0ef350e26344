#include "provider/duckdb/preview.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/strings.h"
#include "provider/duckdb/auth.h"
#include "provider/duckdb/files.h"

namespace orvane::provider::duckdb {

namespace {

// Line comments first ("--" to the line end, inside quotes too), then every "/* … */" removed
// with nothing in its place; an unclosed "/*" cuts the rest.
std::string WithoutComments(std::string_view sql) {
  std::string text;
  for (const auto& line : strings::Split(sql, "\n")) {
    size_t dash = line.find("--");
    text += dash == std::string::npos ? line : line.substr(0, dash);
    text += '\n';
  }
  for (size_t open; (open = text.find("/*")) != std::string::npos;) {
    size_t close = text.find("*/", open + 1);
    if (close == std::string::npos) {
      text.resize(open);
      break;
    }
    text.erase(open, close + 2 - open);
  }
  return text;
}

}  // namespace

std::string WrapSQLLimit(std::string_view sql, int limit) {
  if (limit <= 0) return std::string(sql);
  std::string upper = strings::ToUpper(WithoutComments(sql));
  if (strings::Contains(upper, " LIMIT ") || strings::TrimSpace(upper).ends_with("LIMIT")) {
    return std::string(sql);
  }
  std::string body = strings::TrimRight(strings::TrimSpace(sql), ";");
  return body + " LIMIT " + std::to_string(limit);
}

std::string HttpfsExtensionPath(const jasper::Runtime& runtime) {
  return (std::filesystem::path(runtime.LibDir).parent_path() / "extensions" / "duckdb" /
          "httpfs.duckdb_extension")
      .lexically_normal()
      .string();
}

Status EnrichPreviewSession(const jasper::Runtime& runtime, json::Value* session,
                            const ConnectionConfig& config) {
  if (session == nullptr) return Fail("duckdb session map is required");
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
    auto names = HTTPHeaderKeys(config);
    (*session)["httpHeaderKeys"] = names.empty() ? json::Value(nullptr) : json::Value(names);
  }
  std::string ext = HttpfsExtensionPath(runtime);
  struct stat st {};
  if (::stat(ext.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return Failf("httpfs extension missing at {} — run tools/jasper-preview/sync-libs.ps1", ext);
  }
  (*session)["httpfsExtensionPath"] = ext;
  return Ok();
}

}  // namespace orvane::provider::duckdb
