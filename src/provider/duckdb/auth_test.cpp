/*
 * Checks the rules that decide what a DuckDB connection keeps about HTTP authentication: type
 * words folded to a few names, header names cleaned, newly submitted secrets laid over stored
 * ones, and options rewritten for saving. The tests build their input in memory and compare exact
 * strings, so the order of keys in the encoded JSON is checked too.
 */
#include "provider/duckdb/auth.h"

#include <gtest/gtest.h>

namespace orvane::provider::duckdb {
namespace {

TEST(DuckDBAuth, TypesAndHeaderNames) {
  EXPECT_EQ(NormalizeAuthType(" Bearer_Token "), "bearer");
  EXPECT_EQ(NormalizeAuthType("BasicAuth"), "basic");
  EXPECT_EQ(NormalizeAuthType("custom_headers"), "headers");
  for (const char* none : {"anonymous", "oauth", ""}) EXPECT_EQ(NormalizeAuthType(none), "none");

  ConnectionConfig c;
  // The blank entry goes, and x-api-key goes as a repeat of X-Api-Key, whose spelling wins by
  // coming first.
  c.options["httpHeaderKeys"] = R"(["X-Api-Key"," ","x-api-key","Accept"])";
  EXPECT_EQ(HTTPHeaderKeys(c), (std::vector<std::string>{"X-Api-Key", "Accept"}));
  // A bare word is not a JSON list, so it gives no names rather than one.
  c.options["httpHeaderKeys"] = "X-Api-Key";
  EXPECT_TRUE(HTTPHeaderKeys(c).empty());
  EXPECT_EQ(EncodeHTTPHeaderKeys({}), "[]");
}

TEST(DuckDBAuth, MergesHeaderSecrets) {
  const std::string stored = R"({"X-Api-Key":"old","Accept":"json","Gone":"x"})";
  // The new value lands under the listed spelling X-Api-Key, the blank Accept keeps the stored
  // "json", and Gone is dropped.
  EXPECT_EQ(MergeHeaderSecretJSON(stored, R"({"x-api-key":"new","Accept":"  "})",
                                  {"X-Api-Key", "Accept"}),
            R"({"Accept":"json","X-Api-Key":"new"})");
  // Stored names match exactly first, then without case.
  EXPECT_EQ(MergeHeaderSecretJSON(R"({"token":"t"})", "{}", {"Token"}), R"({"Token":"t"})");
  EXPECT_EQ(MergeHeaderSecretJSON("", "", {"A"}), "{}");
}

TEST(DuckDBAuth, NormalisesOptionsForSaving) {
  ConnectionConfig files;
  files.username = "u";
  files.options = {{"mode", "files"}, {"authType", "token"}};
  NormalizeAuthOptions(&files);
  EXPECT_EQ(files.options.at("authType"), "bearer");
  EXPECT_EQ(files.options.at("httpHeaderKeys"), "[]");
  EXPECT_EQ(files.options.at("sourceType"), "http");
  EXPECT_EQ(files.username, "");

  // Starts from the options already normalised above, so this also runs the rewrite a second time.
  ConnectionConfig basic = files;
  basic.username = "u";
  basic.options["authType"] = "basic";
  NormalizeAuthOptions(&basic);
  EXPECT_EQ(basic.username, "u");

  ConnectionConfig db;
  db.database = "w.duckdb";
  db.username = "u";
  // Database mode drops the authentication options even though authType is basic.
  db.options = {{"mode", "database"},
                {"authType", "basic"},
                {"sourceType", "http"},
                {"httpHeaderKeys", "[]"}};
  NormalizeAuthOptions(&db);
  EXPECT_EQ(db.options, (std::map<std::string, std::string>{{"mode", "database"}}));
  EXPECT_EQ(db.username, "");
  NormalizeAuthOptions(nullptr);
}

}  // namespace
}  // namespace orvane::provider::duckdb
