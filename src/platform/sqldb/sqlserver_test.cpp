// The sqlserver driver without a server: addresses that would write settings into the client
// configuration are refused, and an unreachable port fails at once with the socket's reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

TEST(SQLServerDriver, ASilentServerEndsTheLoginAtTheContextDeadline) {
  // Accepts connections (the kernel does, from the backlog) and never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  auto db = DB::Open("sqlserver",
                     {{"host", "127.0.0.1"}, {"port", std::to_string(ntohs(a.sin_port))}},
                     Options{});
  ASSERT_TRUE(db);
  auto start = std::chrono::steady_clock::now();
  auto r = (*db)->Ping(Context::Background().WithTimeout(std::chrono::seconds(2)));
  auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  ASSERT_FALSE(r);
  // Well before the driver's own 30-second connect limit.
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace orvane::platform::sqldb
