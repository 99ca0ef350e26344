/*
 * Checks the session in both modes, and that files mode is refused until the extension file
 * exists, using a temporary folder as the runtime.
 */
#include "provider/duckdb/preview.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/test_files.h"

namespace orvane::provider::duckdb {
namespace {

TEST(DuckDBPreview, SessionByMode) {
  testfiles::TempDir dir;
  // The lib folder is never created: its path serves just to find the extensions folder beside it.
  jasper::Runtime rt{.LibDir = dir.path() + "/lib"};

  json::Value db = json::Value::object();
  ASSERT_TRUE(EnrichPreviewSession(rt, &db, ConnectionConfig{.database = " /d/a.db ", .username = "u"}));
  // Comparing the whole object shows that the path was trimmed and the username left out.
  EXPECT_EQ(db, json::Value::parse(R"({"mode":"database","databasePath":"/d/a.db"})"));

  ConnectionConfig files{.username = "u", .password = "{\"X-Key\":\"s\"}"};
  files.options = {{"mode", "files"},
                   {"files", R"([{"alias":"s","source":"https://h/s.csv"}])"},
                   {"authType", "headers"}};
  json::Value s = json::Value::object();
  auto missing = EnrichPreviewSession(rt, &s, files);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "httpfs extension missing at " + dir.path() +
                "/extensions/duckdb/httpfs.duckdb_extension — " + std::string(kHttpfsHint));

  ASSERT_TRUE(fs::MkdirAll(dir.path() + "/extensions/duckdb", 0700));
  ASSERT_TRUE(fs::WriteFileAtomic(HttpfsExtensionPath(rt), "x"));
  // The refused call had already written keys, so the next one starts from an empty object.
  s = json::Value::object();
  ASSERT_TRUE(EnrichPreviewSession(rt, &s, files));
  EXPECT_EQ(s["mode"], "files");
  // The entry named no format, so the session carries "auto".
  EXPECT_EQ(s["files"], json::Value::parse(R"([{"alias":"s","format":"auto","source":"https://h/s.csv"}])"));
  EXPECT_EQ(s["authType"], "headers");
  EXPECT_EQ(s["password"], files.password);
  EXPECT_TRUE(s["httpHeaderKeys"].is_null());  // header login without names
  EXPECT_EQ(s["httpfsExtensionPath"], HttpfsExtensionPath(rt));

  EXPECT_EQ(EnrichPreviewSession(rt, nullptr, files).error().message(), "duckdb session map is required");
}

}  // namespace
}  // namespace orvane::provider::duckdb
