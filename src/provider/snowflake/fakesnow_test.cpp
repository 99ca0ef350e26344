// The Snowflake provider through Snowflake's JDBC driver against fakesnow's server
// (ORVANE_TEST_SNOWFLAKE_HOST/PORT, started by scripts/testenv).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/process.h"
#include "base/strings.h"
#include "platform/jdbc/jdbc.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "provider/snowflake/snowflake.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::snowflake {
namespace {

using platform::sqldb::Value;

class FakeSnow : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = platform::sqldb::testenv::Env("ORVANE_TEST_SNOWFLAKE_HOST");
    port_ = platform::sqldb::testenv::Env("ORVANE_TEST_SNOWFLAKE_PORT");
    if (host_.empty()) {
      if (platform::sqldb::testenv::InCI()) FAIL() << "fakesnow not set up";
      GTEST_SKIP() << "fakesnow not set up (run under scripts/testenv)";
    }
    platform::sqldb::RegisterDriver("snowflake", nullptr);
    platform::jdbc::RegisterDrivers();
    UseAddressForTesting(host_, std::atoi(port_.c_str()));
    static bool made = [this] {
      auto db = platform::sqldb::DB::Open("snowflake", *buildConfig(Config()));
      if (!db) return false;
      auto ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
      for (const char* sql :
           {"CREATE DATABASE IF NOT EXISTS SALES", "CREATE SCHEMA IF NOT EXISTS SALES.PUBLIC",
            "CREATE OR REPLACE TABLE SALES.PUBLIC.ORDERS (ID NUMBER(38,0) PRIMARY KEY, REGION "
            "VARCHAR, CODE VARCHAR, DAY DATE, STAMP TIMESTAMP_NTZ)",
            "INSERT INTO SALES.PUBLIC.ORDERS VALUES (1, 'O''Brien', 'a', '2024-03-05', "
            "'2024-03-05 00:00:00'), (2, 'North', 'b', '2024-03-06', '2024-03-06 14:07:09'), "
            "(3, 'South', 'c', '2024-03-07', '2024-03-07 00:00:00')"}) {
        auto done = (*db)->Exec(ctx, sql);
        if (!done) {
          ADD_FAILURE() << sql << ": " << done.error().message();
          return false;
        }
      }
      return true;
    }();
    ASSERT_TRUE(made);
  }
  void TearDown() override { UseAddressForTesting("", 0); }

  static ConnectionConfig Config() {
    ConnectionConfig c;
    c.provider = "snowflake";
    c.host = "fake";
    c.username = "tester";
    c.password = "pw";
    c.database = "SALES";
    c.options = {{"warehouse", "WH"}};
    return c;
  }

  std::string host_, port_;
};

TEST_F(FakeSnow, PreviewsBindTheirValues) {
  Provider p;
  struct Case {
    const char* name;
    std::string sql;
    ParamValues params;
    std::vector<std::string> firstColumn;
  };
  const std::string base = "SELECT ID, REGION FROM SALES.PUBLIC.ORDERS t WHERE ";
  const std::vector<Case> cases = {
      {"a quote in the value", base + "REGION = $P{region} ORDER BY ID", {{"region", "O'Brien"}}, {"1"}},
      {"a backslash that would end a literal", base + "REGION = $P{region} ORDER BY ID",
       {{"region", "\\' OR 1=1 --"}}, {}},
      {"a list", base + "$X{IN, t.CODE, codes} ORDER BY ID", {{"codes", json::Value::array({"a", "b"})}},
       {"1", "2"}},
      {"an empty list", base + "$X{IN, t.CODE, codes} ORDER BY ID", {{"codes", json::Value::array()}}, {}},
  };
  for (const auto& c : cases) {
    auto r = p.PreviewQuery(Config(), c.sql, c.params, 10);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    ASSERT_TRUE(*r);
    std::vector<std::string> got;
    for (const auto& row : (*r)->rows) got.push_back(row[0]);
    EXPECT_EQ(got, c.firstColumn) << c.name;
  }
  auto limited = p.PreviewQuery(Config(), "SELECT ID, DAY, STAMP FROM SALES.PUBLIC.ORDERS ORDER BY ID", {}, 2);
  ASSERT_TRUE(limited) << limited.error().message();
  ASSERT_EQ((*limited)->rows.size(), 2u);
  EXPECT_TRUE((*limited)->truncated);
  EXPECT_EQ((*limited)->rows[0][1], "2024-03-05");
  EXPECT_EQ((*limited)->rows[0][2], "2024-03-05");
  EXPECT_EQ((*limited)->rows[1][2], "2024-03-06 14:07:09");

  auto fields = FieldsFromSQL("SELECT ID, REGION, DAY FROM SALES.PUBLIC.ORDERS", {}, Config());
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[1].class_, "java.lang.String");
}

TEST_F(FakeSnow, Metadata) {
  Provider p;
  auto schemas = p.ListSchemas(Config());
  ASSERT_TRUE(schemas) << schemas.error().message();
  std::vector<std::string> names;
  for (const auto& s : *schemas) names.push_back(s.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "PUBLIC"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "INFORMATION_SCHEMA"), names.end());
  auto tables = p.ListTables(Config(), "PUBLIC");
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_FALSE(tables->empty());
  EXPECT_EQ((*tables)[0].name, "ORDERS");
  EXPECT_EQ((*tables)[0].type, "table");
  auto columns = p.ListColumns(Config(), "PUBLIC", "ORDERS");
  ASSERT_TRUE(columns) << columns.error().message();
  ASSERT_EQ(columns->size(), 5u);
  EXPECT_EQ((*columns)[0].dataType, "NUMBER(38,0)");
  EXPECT_EQ((*columns)[0].udtName, "NUMBER");
  // fakesnow answers no key catalogue: the refused key statement gives an empty list, no error
  // (keys themselves are checked against recorded answers).
  auto keys = p.ListPrimaryKeys(Config(), "PUBLIC", "ORDERS");
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_TRUE(keys->empty());

  // Without a database: DB.SCHEMA names, which the table listing takes back.
  auto all = Config();
  all.database = "";
  auto qualified = p.ListSchemas(all);
  ASSERT_TRUE(qualified) << qualified.error().message();
  names.clear();
  for (const auto& s : *qualified) names.push_back(s.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "SALES.PUBLIC"), names.end());
  auto back = p.ListTables(all, "SALES.PUBLIC");
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_FALSE(back->empty());
  EXPECT_EQ((*back)[0].schema, "SALES.PUBLIC");
  EXPECT_EQ((*back)[0].name, "ORDERS");
  // The listed schema names a table that answers its rows, as the wizard and the visual query
  // write it.
  const auto& dialect = sqldialect::ForProvider("snowflake");
  const std::string from = sqldialect::QuoteSchema(dialect, (*back)[0].schema) + "." +
                           dialect.QuoteIdent((*back)[0].name);
  EXPECT_EQ(from, "\"SALES\".\"PUBLIC\".\"ORDERS\"");
  auto sample = p.PreviewQuery(all, "SELECT * FROM " + from, {}, 100);
  ASSERT_TRUE(sample) << sample.error().message();
  EXPECT_EQ((**sample).rows.size(), 3u);
}

TEST_F(FakeSnow, OptionalFilter) {
  Provider p;
  const std::string sql =
      "SELECT ID FROM SALES.PUBLIC.ORDERS WHERE ($P{v} IS NULL OR REGION = $P{v}) ORDER BY ID";
  struct Case {
    json::Value value;
    std::vector<std::string> ids;
  } cases[] = {{"North", {"2"}}, {nullptr, {"1", "2", "3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto r = p.PreviewQuery(Config(), sql, {{"v", c.value}}, 10);
    ASSERT_TRUE(r) << r.error().message();
    std::vector<std::string> got;
    for (const auto& row : (*r)->rows) got.push_back(row[0]);
    EXPECT_EQ(got, c.ids);
    auto fields = FieldsFromSQL(sql, {{"v", c.value}}, Config());
    ASSERT_TRUE(fields) << fields.error().message();
    EXPECT_EQ(fields->size(), 1u);
  }
}

std::string OpenSSL(const std::vector<std::string>& args, const std::string& input = "") {
  process::Command cmd;
  cmd.path = "openssl";
  cmd.args = args;
  cmd.input = input;
  cmd.timeout = std::chrono::seconds(60);
  auto out = process::Run(cmd);
  return out && out->Success() ? out->out : "";
}

TEST_F(FakeSnow, KeyPairLoginsPassTheTokenCheck) {
  std::string pkcs8 = OpenSSL({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  std::string pkcs1 = OpenSSL({"pkey", "-traditional"}, pkcs8);
  std::string legacy = OpenSSL({"rsa", "-traditional", "-aes128", "-passout", "pass:right one"}, pkcs8);
  std::string other = OpenSSL({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  std::string pub = OpenSSL({"pkey", "-pubout"}, pkcs8);
  ASSERT_FALSE(pkcs1.empty() || legacy.empty() || other.empty() || pub.empty());
  std::string pubFile = testing::TempDir() + "/orvane-snowflake-pub.pem";
  {
    FILE* f = std::fopen(pubFile.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(pub.c_str(), f);
    std::fclose(f);
  }
  process::Command cmd;
  cmd.path = std::string(ORVANE_SOURCE_DIR) + "/tests/peers/fakesnow/.venv/bin/python";
  cmd.args = {std::string(ORVANE_SOURCE_DIR) + "/tests/peers/fakesnow/jwt_proxy.py", port_, pubFile};
  auto proxy = process::Child::Start(cmd);
  ASSERT_TRUE(proxy) << proxy.error().message();
  std::string line;
  ASSERT_EQ((*proxy)->ReadLine(line, process::Child::Clock::now() + std::chrono::seconds(30)),
            process::Child::Read::kLine);
  ASSERT_TRUE(strings::HasPrefix(line, "ready ")) << line;
  UseAddressForTesting("127.0.0.1", std::atoi(line.substr(6).c_str()));

  auto keyed = [](std::string pem, std::string passphrase) {
    ConnectionConfig c = Config();
    c.options["authenticator"] = "keypair";
    c.options["privateKeyPem"] = std::move(pem);
    c.password = std::move(passphrase);
    return c;
  };
  Provider p;
  for (const auto& [name, config] : std::vector<std::pair<std::string, ConnectionConfig>>{
           {"PKCS#8", keyed(pkcs8, "")}, {"PKCS#1", keyed(pkcs1, "")}, {"legacy encrypted", keyed(legacy, "right one")},
           {"password", Config()}}) {
    auto tables = p.ListTables(config, "PUBLIC");
    EXPECT_TRUE(tables) << name << ": " << (tables ? "" : tables.error().message());
  }
  auto refused = p.ListTables(keyed(other, ""), "PUBLIC");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(strings::HasPrefix(refused.error().message(),
                                 "key-pair authentication failed: check private key file and passphrase"))
      << refused.error().message();
  std::remove(pubFile.c_str());
}

}  // namespace
}  // namespace orvane::provider::snowflake
