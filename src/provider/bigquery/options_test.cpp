#include "provider/bigquery/options.h"

#include <gtest/gtest.h>

namespace orvane::provider::bigquery {
namespace {

TEST(BigQueryOptions, ProjectAndCredentials) {
  ConnectionConfig c;
  c.database = "  sales  ";
  EXPECT_EQ(ProjectID(c), "sales");
  c.options["projectId"] = " other ";
  EXPECT_EQ(ProjectID(c), "other");

  const std::string good =
      R"({"type":"service_account","private_key":"-----BEGIN PRIVATE KEY-----\nx\n","client_email":"a@b"})";
  EXPECT_TRUE(ValidateServiceAccountJSON(good));
  for (const std::string& bad : {
           std::string(""),
           std::string(R"({"type":"service_account"})"),
           std::string(R"({"type":"x","private_key":5,"client_email":"a@b"})"),
           std::string(R"({"private_key":"-----BEGIN PRIVATE KEY-----","client_email":"  "})"),
           std::string(R"({"private_key":"secret","client_email":"a@b"})"),
           std::string(R"(["private_key","client_email"])"),
       }) {
    auto st = ValidateServiceAccountJSON(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "service account JSON credentials are required");
  }
}

}  // namespace
}  // namespace orvane::provider::bigquery
