#include "netsafe/netsafe.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace orvane::netsafe {
namespace {

bool Public(const char* text) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return IsPublicAddress(reinterpret_cast<sockaddr*>(&v4));
  }
  EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
  v6.sin6_family = AF_INET6;
  return IsPublicAddress(reinterpret_cast<sockaddr*>(&v6));
}

TEST(Netsafe, OnlyPublicAddressesAreAllowed) {
  // Loopback, private, link-local (cloud metadata), shared, multicast, documentation, reserved.
  for (const char* refused :
       {"127.0.0.1", "127.9.9.9", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
        "169.254.169.254", "100.64.0.1", "0.0.0.0", "224.0.0.1", "240.0.0.1", "255.255.255.255",
        "192.0.2.1", "198.18.0.1", "::1", "::", "fe80::1", "fc00::1", "fd12::1", "ff02::1",
        "2001:db8::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "64:ff9b::a00:1"}) {
    EXPECT_FALSE(Public(refused)) << refused;
  }
  for (const char* allowed : {"8.8.8.8", "1.1.1.1", "172.32.0.1", "93.184.216.34",
                              "2606:4700:4700::1111", "::ffff:8.8.8.8"}) {
    EXPECT_TRUE(Public(allowed)) << allowed;
  }
}

TEST(Netsafe, OnlyWebSchemesAreFetched) {
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/x.png", "gopher://x/"}) {
    EXPECT_FALSE(Get(url)) << url;
  }
}

}  // namespace
}  // namespace orvane::netsafe
