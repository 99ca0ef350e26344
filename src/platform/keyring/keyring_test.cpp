#include "platform/keyring/keyring.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "platform/keyring/testenv.h"

namespace orvane::platform::keyring {
namespace {

TEST(SecretService, StoresFindsReplacesAndDeletes) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  auto kr = SecretService();
  const std::string service = "Orvane Keyring Test";
  const std::string account = "connection:" + uuid::NewString();

  auto missing = kr->Get(service, account);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error()));
  auto del = kr->Delete(service, account);
  ASSERT_FALSE(del);
  EXPECT_TRUE(IsNotFound(del.error()));

  ASSERT_TRUE(kr->Set(service, account, "first"));
  // JSON secrets hold escapes such as \n; they come back byte for byte.
  const std::string secret = "{\"k\":\"s3:cr;et \\n \\\"ü\\\"\"}";
  ASSERT_TRUE(kr->Set(service, account, secret));
  auto got = kr->Get(service, account);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, secret);
  // Other tools find the entry by its two attributes.
  EXPECT_EQ(testenv::SecretToolLookup(service, account), secret);

  ASSERT_TRUE(kr->Delete(service, account));
  EXPECT_TRUE(IsNotFound(kr->Get(service, account).error()));
}

}  // namespace
}  // namespace orvane::platform::keyring
