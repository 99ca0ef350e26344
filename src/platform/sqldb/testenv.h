// For tests: the servers that scripts/testenv starts. In CI a missing server is a failure;
// elsewhere the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqldb/driver.h"
#include "platform/sqldb/sqldb.h"

namespace orvane::platform::sqldb::testenv {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline bool InCI() { return Env("CI") == "true"; }

struct Server {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string database;
};

// prefix: "ORVANE_TEST_PG" or "ORVANE_TEST_MYSQL".
inline std::optional<Server> Find(const std::string& prefix) {
  Server s{Env((prefix + "_HOST").c_str()), Env((prefix + "_PORT").c_str()),
           Env((prefix + "_USER").c_str()), Env((prefix + "_PASSWORD").c_str()),
           Env((prefix + "_DATABASE").c_str())};
  if (s.host.empty() || s.port.empty()) return std::nullopt;
  return s;
}

inline Params PostgresParams(const Server& s) {
  return {{"host", s.host},         {"port", s.port},       {"user", s.user},
          {"password", s.password}, {"dbname", s.database}, {"sslmode", "disable"}};
}

inline Params MySQLParams(const Server& s) {
  return {{"host", s.host},
          {"port", s.port},
          {"user", s.user},
          {"password", s.password},
          {"database", s.database}};
}

// Every row of a result, failing the test on an error.
inline std::vector<std::vector<Value>> All(Result<Rows> rows) {
  std::vector<std::vector<Value>> out;
  EXPECT_TRUE(rows) << rows.error().message();
  if (!rows) return out;
  while (true) {
    auto more = rows->Next();
    EXPECT_TRUE(more) << more.error().message();
    if (!more || !*more) break;
    out.push_back(rows->Values());
  }
  return out;
}

}  // namespace orvane::platform::sqldb::testenv

// Declares `server` from the environment, or skips (fails in CI) when it is absent.
#define ORVANE_REQUIRE_SERVER(server, prefix)                                              \
  auto server##_found = ::orvane::platform::sqldb::testenv::Find(prefix);                  \
  if (!server##_found) {                                                                   \
    if (::orvane::platform::sqldb::testenv::InCI()) FAIL() << prefix " server not set up"; \
    GTEST_SKIP() << prefix " server not set up (run under scripts/testenv)";               \
  }                                                                                        \
  const auto& server = *server##_found
