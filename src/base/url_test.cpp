#include "base/url.h"

#include <gtest/gtest.h>

namespace orvane::url {
namespace {

TEST(StripURLCredentials, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://api.example.com/rows.json", "https://api.example.com/rows.json"},
      {"https://user:secret@api.example.com/rows?x=1", "https://api.example.com/rows?x=1"},
      {"https://api.example.com/rows?token=abc&page=2", "https://api.example.com/rows?page=2"},
      {"https://h/p?api_key=1&Access-Token=2&apiKey=3&password=4&sig=5",
       "https://h/p"},
      {"https://h/p?X-Amz-Signature=a&X-Amz-Credential=b&region=eu", "https://h/p?region=eu"},
      {"https://h/p?%74oken=1&q=%40#frag", "https://h/p?q=%40#frag"},
      {"https://h/p#a@b", "https://h/p#a@b"},
      {"https://u@h:8443", "https://h:8443"},
      {"data/file.json", "data/file.json"},
      {"not a url?token=1", "not a url?token=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripURLCredentials(c.in), c.want) << c.in;
}

TEST(QueryEscape, FormsAndQueries) {
  EXPECT_EQ(QueryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(EncodeQuery({{"where", "name = 'x'"}, {"f", "json"}, {"outFields", "*"}}),
            "f=json&outFields=%2A&where=name+%3D+%27x%27");
}

}  // namespace
}  // namespace orvane::url
