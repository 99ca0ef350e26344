/*
 * Pins down the edge behaviour of the text helpers: Unicode white space and case, quoting,
 * splitting, searching, decoding and number parsing. Tests with many inputs walk a table of
 * literal inputs and expected results, while the rest call the helpers directly; no state passes
 * from one test to another. Quote also serves as a diagnostic, making control characters and
 * invalid bytes readable in failure messages. Much of the coverage concerns malformed UTF-8, where
 * some helpers keep the raw bytes and others write U+FFFD.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::strings {
namespace {

using Strings = std::vector<std::string>;

TEST(StringsTest, SpaceAndCase) {
  struct Case {
    std::string in, trimmed, lower, upper;
  };
  // TrimSpace returns the stray byte 0xff untouched, but ToLower and ToUpper decode and re-encode,
  // so it comes back as three-byte U+FFFD. That literal is written in two pieces because a
  // hexadecimal escape would otherwise take the following b as another digit.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\n\v\f\r", "", " \t\n\v\f\r", " \t\n\v\f\r"},
      {"  Hello World\n", "Hello World", "  hello world\n", "  HELLO WORLD\n"},
      {"\u00a0caf\u00e9\u00a0", "caf\u00e9", "\u00a0caf\u00e9\u00a0", "\u00a0CAF\u00c9\u00a0"},
      {"\u2028x\u2029\u3000\u0085", "x", "\u2028x\u2029\u3000\u0085", "\u2028X\u2029\u3000\u0085"},
      {"\u200bx", "\u200bx", "\u200bx", "\u200bX"},  // zero width space is not white space
      {"\u212a\u00c5\u00df", "\u212a\u00c5\u00df", "k\u00e5\u00df", "\u212a\u00c5\u00df"},
      {"\u01c5", "\u01c5", "\u01c6", "\u01c4"},
      {"a\xff"
       "b",
       "a\xff"
       "b",
       "a\uFFFDb", "A\uFFFDB"},  // invalid bytes become U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(TrimSpace(c.in), c.trimmed);
    EXPECT_EQ(ToLower(c.in), c.lower);
    EXPECT_EQ(ToUpper(c.in), c.upper);
  }
  EXPECT_EQ(TrimLeftSpace("\u00a0 a \u2028"), "a \u2028");
  EXPECT_EQ(TrimRightSpace("\u00a0 a \u2028"), "\u00a0 a");
  // The two bytes begin the encoding of U+2028, which is white space when complete. Cut short,
  // each decodes as U+FFFD, so trimming stops there.
  EXPECT_EQ(TrimSpace(" \xe2\x80"), "\xe2\x80");  // a cut sequence is not space
}

TEST(StringsTest, EqualFold) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Go", "GO", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are not letters
      {"caf\u00e9", "CAF\u00c9", true},
      {"k", "\u212a", true},
      {"K", "\u212a", true},
      {"s", "\u017f", true},
      {"S", "\u017f", true},
      {"\u03c3", "\u03c2", true},
      {"\u03a3", "\u03c2", true},
      {"\u00df", "SS", false},  // simple folding only
      {"\u00df", "\u1e9e", true},
      {"\u0130", "i", false},
      {"\u0131", "I", false},
      {"\u01c4", "\u01c5", true},
      {"\xff", "\xfe", true},  // both decode as U+FFFD
      {"a\u00e9", "A\u00c9x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.a) + " " + Quote(c.b));
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    // Folding must not depend on argument order; swapping also makes the shorter text run out on
    // either side.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
  }
}

TEST(StringsTest, Quote) {
  struct Case {
    std::string in, out;
  };
  // Quote has to tell a genuine U+FFFD, printed as it is, from an invalid byte that merely decodes
  // to it, printed as \xff. The control character case passes its length of 4 explicitly, since
  // its leading NUL would otherwise end the string at once.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"l1\nl2\tx\r", R"("l1\nl2\tx\r")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u00ad", R"("\u00ad")"},
      {"\u2028", R"("\u2028")"},
      {"\U000e0001", R"("\U000e0001")"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      {"\uFFFD", "\"\uFFFD\""},
      {"\xff", R"("\xff")"},
      {"a\xe2\x80z", R"("a\xe2\x80z")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is invalid
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.out;
}

TEST(StringsTest, SplitAndFields) {
  EXPECT_EQ(Split("a,b,,c", ","), (Strings{"a", "b", "", "c"}));
  EXPECT_EQ(Split("", ","), (Strings{""}));
  EXPECT_EQ(Split("abc", ""), (Strings{"a", "b", "c"}));
  // With an empty separator, empty text has no sequences to return; with a real separator, as
  // above, it yields one empty part.
  EXPECT_EQ(Split("", ""), Strings{});
  EXPECT_EQ(Split("\u00e9\xff", ""), (Strings{"\u00e9", "\xff"}));
  EXPECT_EQ(Split("a--b--", "--"), (Strings{"a", "b", ""}));
  EXPECT_EQ(SplitN("a,b,c", ",", 2), (Strings{"a", "b,c"}));
  EXPECT_EQ(SplitN("a,b,c", ",", 0), Strings{});
  EXPECT_EQ(SplitN("a,b,c", ",", 1), (Strings{"a,b,c"}));
  EXPECT_EQ(SplitN("a,b", ",", 10), (Strings{"a", "b"}));
  // The last part takes the unsplit remainder, so a limit of 2 stops after "a".
  EXPECT_EQ(SplitN("abc", "", 2), (Strings{"a", "bc"}));

  EXPECT_EQ(Fields(""), Strings{});
  EXPECT_EQ(Fields(" \t\n "), Strings{});
  EXPECT_EQ(Fields("  a b\t\tc \n"), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Fields("x\u00a0y\u2028z\u200bw"), (Strings{"x", "y", "z\u200bw"}));

  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(Join({"a", "", "b"}, ", "), "a, , b");
}

TEST(StringsTest, SearchTrimReplace) {
  EXPECT_EQ(Index("chicken", "ken"), 4);
  EXPECT_EQ(Index("chicken", "dmr"), -1);
  EXPECT_EQ(Index("abc", ""), 0);
  EXPECT_EQ(LastIndex("go gopher", "go"), 3);
  EXPECT_EQ(LastIndex("abc", ""), 3);
  EXPECT_EQ(Count("cheese", "e"), 3);
  EXPECT_EQ(Count("five", ""), 5);
  // An empty pattern matches before each rune and at the end, so two runes give 3, although they
  // occupy four bytes.
  EXPECT_EQ(Count("\u00e9\u00e9", ""), 3);
  // Matches do not overlap: after the one at offset 0 the search resumes at offset 2.
  EXPECT_EQ(Count("aaaa", "aa"), 2);
  EXPECT_TRUE(ContainsAny("failure", "ui"));
  EXPECT_FALSE(ContainsAny("failure", ""));
  EXPECT_TRUE(ContainsAny("a\u00e9", "\u00e9x"));
  // Matching is by decoded rune, so U+FFFD in the set matches any invalid byte.
  EXPECT_TRUE(ContainsAny("a\xff", "\uFFFD"));

  EXPECT_EQ(Trim("xxhixyx", "xy"), "hi");
  EXPECT_EQ(Trim("\u00e9a\u00e9", "\u00e9"), "a");
  EXPECT_EQ(Trim("abc", ""), "abc");
  EXPECT_EQ(TrimLeft("--a--", "-"), "a--");
  EXPECT_EQ(TrimRight("--a--", "-"), "--a");
  EXPECT_EQ(TrimRight("a\xff\xfe", "\uFFFD"), "a");
  EXPECT_EQ(TrimPrefix("prefix-x", "prefix-"), "x");
  EXPECT_EQ(TrimPrefix("x", "prefix-"), "x");
  EXPECT_EQ(TrimSuffix("a.jrxml", ".jrxml"), "a");

  EXPECT_EQ(Replace("oink oink oink", "k", "ky", 2), "oinky oinky oink");
  EXPECT_EQ(Replace("oink oink oink", "oink", "moo", -1), "moo moo moo");
  EXPECT_EQ(ReplaceAll("ab", "", "-"), "-a-b-");
  EXPECT_EQ(Replace("\u00e9b", "", "-", 2), "-\u00e9-b");
  EXPECT_EQ(Repeat("ab", 3), "ababab");
  EXPECT_EQ(Repeat("ab", 0), "");
}

TEST(StringsTest, Utf8) {
  EXPECT_TRUE(ValidUTF8("caf\u00e9 \U0001F600"));
  EXPECT_FALSE(ValidUTF8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(ValidUTF8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // The cut sequence gives one replacement for each of its two bytes, and the z after it survives.
  EXPECT_EQ(ToValidUTF8("a\xe2\x80z\xff"), "a\uFFFD\uFFFDz\uFFFD");
  EXPECT_EQ(RuneCount("a\u00e9\xff\U0001F600"), 4u);

  const std::string s = "\u00e9\xff";
  size_t pos = 0;
  EXPECT_EQ(DecodeRune(s, pos), U'\u00e9');
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(DecodeRune(s, pos), U'\uFFFD');
  EXPECT_EQ(pos, 3u);
  // At the end of the text the result is U+FFFD and pos stays put, so a decoding loop must stop on
  // pos, not on the returned rune.
  EXPECT_EQ(DecodeRune(s, pos), U'\uFFFD');
  EXPECT_EQ(pos, 3u);

  std::string out;
  // The last two values, a surrogate and one past U+10FFFF, cannot be written as character
  // literals, hence the braces. Both are appended as U+FFFD.
  for (char32_t r :
       {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    AppendRune(out, r);
  }
  EXPECT_EQ(out, "a\u00e9\u20ac\U0001F600\uFFFD\uFFFD");
}

TEST(StringsTest, ParseInt) {
  // The negative limit is one larger in magnitude than the positive one, so a parser that builds
  // the positive value first and then negates it must allow for that.
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+42", 42},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseInt(in), want) << Quote(in);
}

TEST(StringsTest, ParseFloat) {
  const double inf = std::numeric_limits<double>::infinity();
  // Overflow and underflow differ: 1e400 is rejected, while 1e-400 becomes zero. In the
  // hexadecimal forms the exponent is a power of two, so 0x1.8p1 is 1.5 times 2, or 3. A sign is
  // accepted before inf but not before nan.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"-2.25e2", -225.0},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"1E-2", 0.01},
      {"00012", 12.0},
      {"1_000.5", 1000.5},  // strconv accepts underscores between digits
      {"0.1", 0.1},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"5e-324", 5e-324},
      {"1e-400", 0.0},  // underflow is no error
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"0x1.8p1", 3.0},
      {"0X1P-2", 0.25},
      {"1e400", std::nullopt},
      {"0x1p1024", std::nullopt},
      {"0x1", std::nullopt},  // a hexadecimal mantissa needs an exponent
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"+nan", std::nullopt},
      {"infin", std::nullopt},
      {" 1", std::nullopt},
      {"1,5", std::nullopt},
      {"0b101", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseFloat(in), want) << Quote(in);
  // NaN never compares equal, even to itself, so it cannot go through the table's equality check.
  for (const char* nan : {"nan", "NaN", "NAN"}) {
    const auto v = ParseFloat(nan);
    ASSERT_TRUE(v.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*v));
  }
  // Negative zero equals positive zero, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(*ParseFloat("-0")));
}

TEST(StringsTest, ParseBool) {
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(s), true) << s;
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_EQ(ParseBool(s), false) << s;
  // Rejected text gives an empty optional, which is distinct from a parsed false. "tRUE" fails
  // because only the listed spellings count, not every mix of case.
  for (const char* s : {"", "yes", "tRUE", " true", "2"})
    EXPECT_EQ(ParseBool(s), std::nullopt) << s;
}

}  // namespace
}  // namespace orvane::strings
