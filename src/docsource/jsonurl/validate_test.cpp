#include "docsource/jsonurl/validate.h"

#include <gtest/gtest.h>

namespace orvane::docsource::jsonurl {
namespace {

TEST(Validate, ScreensAddressesWithoutLookingThemUp) {
  // The error texts are written out instead of taken from kNotValid and kNotAllowed, so a change
  // to either constant makes rows fail.
  struct Case {
    const char* url;
    const char* want;  // "" accepted
  } cases[] = {
      {"https://data.example.com/orders.json", ""},
      {" http://93.184.216.34/x ", ""},
      {"https://[2606:4700::1111]/x", ""},
      // Loopback, private and link-local literals, also IPv4-mapped.
      {"http://127.0.0.1/x", "JSON URL is not allowed"},
      {"http://[::1]/x", "JSON URL is not allowed"},
      {"http://10.1.2.3/x", "JSON URL is not allowed"},
      {"http://169.254.169.254/latest", "JSON URL is not allowed"},
      {"http://[::ffff:127.0.0.1]/x", "JSON URL is not allowed"},
      {"http://[fd00::1]/x", "JSON URL is not allowed"},
      {"http://100.64.0.1/x", "JSON URL is not allowed"},
      // IPv6 forms carrying an IPv4 address are judged by it; Teredo is refused.
      {"http://[64:ff9b::7f00:1]/x", "JSON URL is not allowed"},
      {"http://[64:ff9b::a00:5]/x", "JSON URL is not allowed"},
      {"http://[2002:7f00:1::]/x", "JSON URL is not allowed"},
      {"http://[::127.0.0.1]/x", "JSON URL is not allowed"},
      {"http://[::10.0.0.1]/x", "JSON URL is not allowed"},
      {"http://[2001::1]/x", "JSON URL is not allowed"},
      {"http://[64:ff9b::5db8:d822]/x", ""},
      {"http://[2002:5db8:d822::1]/x", ""},
      {"http://0177.0.0.1/x", "JSON URL is not allowed"},
      // Numeric forms that could be read as addresses.
      {"http://2130706433/x", "JSON URL is not allowed"},
      {"http://127.000.000.001/x", "JSON URL is not allowed"},
      {"http://1.2.3.256/x", "JSON URL is not allowed"},
      // Names of local and internal services.
      {"http://LOCALHOST/x", "JSON URL is not allowed"},
      {"http://localhost./x", "JSON URL is not allowed"},
      {"http://metadata.google.internal/x", "JSON URL is not allowed"},
      {"http://printer.local/x", "JSON URL is not allowed"},
      {"http://kubernetes.default.svc/x", "JSON URL is not allowed"},
      // Form.
      {"ftp://example.com/x.json", "JSON URL is not allowed"},
      {"https://user:pw@example.com/x", "JSON URL is not allowed"},
      {"https://example.com/a b", "JSON URL is not valid"},
      {"", "JSON URL is not valid"},
      {"https:///x", "JSON URL is not valid"},
      {"example.com/x.json", "JSON URL is not valid"},
      {"http://[fe80::1%25eth0]/x", "JSON URL is not valid"},
  };
  for (const auto& c : cases) {
    auto st = Validate(c.url);
    if (*c.want == 0) {
      // gtest evaluates the streamed message only when the check fails, so error() is read only
      // from a status that holds one.
      EXPECT_TRUE(st) << c.url << ": " << st.error().message();
    } else {
      // ASSERT ends the test if the address was accepted, because the next line needs an error to
      // read. A wrong text only fails an EXPECT, so the remaining rows still run.
      ASSERT_FALSE(st) << c.url;
      EXPECT_EQ(st.error().message(), c.want) << c.url;
    }
  }
}

}  // namespace
}  // namespace orvane::docsource::jsonurl
