// The sqlserver driver without a server: addresses that would write settings into the client
// configuration are refused, and an unreachable port fails at once with the socket's reason.
#include <gtest/gtest.h>

#include "platform/sqldb/sqldb.h"

namespace orvane::platform::sqldb {
namespace {

Status Ping(const Params& params) {
  auto db = DB::Open("sqlserver", params, Options{});
  EXPECT_TRUE(db);
  return (*db)->Ping(Context::Background().WithTimeout(std::chrono::seconds(20)));
}

TEST(SQLServerDriver, AddressesThatCouldAddSettingsAreRefused) {
  for (const char* host : {"db\n\tencryption = off", "db]", "db ; x", "", "db#1", "db\\in stance"}) {
    auto r = Ping({{"host", host}, {"port", "1433"}});
    ASSERT_FALSE(r) << host;
    EXPECT_EQ(r.error().message(), "sqlserver: invalid server address") << host;
  }
  auto r = Ping({{"host", "127.0.0.1"}, {"port", "1433\n\tca file = /tmp/x"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sqlserver: invalid server address");
}

TEST(SQLServerDriver, UnreachablePortNamesTheAddress) {
  // Port 1 on the loopback address has no listener.
  auto r = Ping({{"host", "127.0.0.1"}, {"port", "1"}, {"user", "u"}, {"password", "secret-pw"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("127.0.0.1:1"), std::string::npos) << r.error().message();
  EXPECT_EQ(r.error().message().find("orvane-target"), std::string::npos) << r.error().message();
  EXPECT_EQ(r.error().message().find("secret-pw"), std::string::npos);
}

}  // namespace
}  // namespace orvane::platform::sqldb
