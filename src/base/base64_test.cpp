#include "base/base64.h"

#include <gtest/gtest.h>

namespace orvane::base64 {
namespace {

TEST(Base64, VectorsOfBothAlphabets) {
  struct Case {
    std::string_view in, standard, url;
  };
  // RFC 4648's vectors, and bytes that fall on the two alphabets' differing letters.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string_view("\0\xff", 2), "AP8=", "AP8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.in), c.standard) << c.in;
    EXPECT_EQ(EncodeURL(c.in), c.url) << c.in;
  }
}

}  // namespace
}  // namespace orvane::base64
