#include "credentials/store.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "platform/keyring/fake.h"
#include "platform/keyring/testenv.h"

namespace orvane::credentials {
namespace {

using platform::keyring::FakeKeyring;

TEST(Store, RealKeyringRoundTrip) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  Store store;
  const std::string id = uuid::NewString();

  // Nothing stored: empty, false, and deleting or clearing succeeds.
  auto none = store.Get(id);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, "");
  EXPECT_EQ(store.Has(id), Result<bool>(false));
  EXPECT_TRUE(store.Delete(id));
  EXPECT_TRUE(store.Set(id, ""));

  ASSERT_TRUE(store.Set(id, "s3:cr;et"));
  EXPECT_EQ(store.Get(id), Result<std::string>("s3:cr;et"));
  EXPECT_EQ(store.Has(id), Result<bool>(true));
  EXPECT_EQ(
      platform::keyring::testenv::SecretToolLookup("Orvane Report Studio", "connection:" + id),
      "s3:cr;et");

  // An empty secret removes the entry.
  ASSERT_TRUE(store.Set(id, ""));
  EXPECT_EQ(store.Get(id), Result<std::string>(""));
}

TEST(Store, EmptyIdentifier) {
  auto kr = std::make_shared<FakeKeyring>();
  Store store(kr);
  EXPECT_EQ(store.Set("", "x").error().message(), "connection id required");
  // Get and Delete go to the keyring with the bare account prefix.
  ASSERT_TRUE(kr->Set(kService, "connection:", "bare"));
  EXPECT_EQ(store.Get(""), Result<std::string>("bare"));
  EXPECT_TRUE(store.Delete(""));
  EXPECT_EQ(kr->Size(), 0u);
}

TEST(Store, FailuresOtherThanNotFoundAreReported) {
  auto kr = std::make_shared<FakeKeyring>();
  Store store(kr);
  ASSERT_TRUE(store.Set("a", "secret"));
  kr->failDelete = "access denied";
  // Both a delete and an empty Set must report that the old secret is still there.
  EXPECT_EQ(store.Delete("a").error().message(), "access denied");
  EXPECT_EQ(store.Set("a", "").error().message(), "access denied");
  kr->failDelete.reset();
  EXPECT_EQ(store.Get("a"), Result<std::string>("secret"));

  kr->failGet = "store unavailable";
  EXPECT_EQ(store.Get("a").error().message(), "store unavailable");
  EXPECT_EQ(store.Has("a").error().message(), "store unavailable");
  kr->failGet.reset();
  kr->failSet = "locked";
  EXPECT_EQ(store.Set("a", "new").error().message(), "locked");
}

}  // namespace
}  // namespace orvane::credentials
