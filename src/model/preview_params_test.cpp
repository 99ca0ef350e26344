/*
 * Tests the merging of defaults, the conversion by provider and type, and the literal and number
 * parsing beneath them. Most tests run a table of inputs against expected values and compare whole
 * maps or variants, so an extra entry or a wrong alternative fails as surely as a wrong value.
 * Values that must stay unconverted are listed beside those that convert, because passing them
 * through unchanged is part of the contract.
 */
#include "model/preview_params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/parameters.h"

namespace orvane::model {
namespace {

// Builds a parameter with only the fields these tests vary. An empty selection stands for single
// selection, and the single default and the default list are separate arguments.
Parameter Param(std::string name, std::string type, std::string selection = "",
                std::string defaultValue = "", std::vector<std::string> defaults = {}) {
  Parameter p;
  p.name = std::move(name);
  p.type = std::move(type);
  p.selection = std::move(selection);
  p.defaultValue = std::move(defaultValue);
  p.defaultValues = std::move(defaults);
  return p;
}

using S = std::string;
using List = std::vector<std::string>;

// Each parameter covers one way an entry arises or fails to: a supplied value, a plain default, a
// list, a blank, or an expression.
TEST(PreviewParams, MergeDefaults) {
  const std::vector<Parameter> params = {
      Param("region", "Text", "", "north"),
      Param("note", "Text"),
      Param("count", "Integer"),
      Param("limit", "Integer", "", " 10 "),
      Param("tags", "Text", "multiple", "", {" ", ""}),
      Param("ids", "Long", "multiple", "", {" 1", "2 "}),
      Param("legacy", "Text", "", "", {}),
      Param("  ", "Text", "", "x"),
      // Expressions are the report engine's to work out, but for the current day or moment,
      // which the prompt starts at today or now.
      Param("today", "Date", "", "new java.util.Date()"),
      Param("stamp", "DateTime", "", " new java.sql.Timestamp(System.currentTimeMillis()) "),
      Param("later", "Date", "", "new java.util.Date(System.currentTimeMillis() + 86400000L)"),
      Param("label", "Text", "", "$P{region}"),
      Param("unit", "Text", "", "Sales (EUR)"),
      Param("offer", "Text", "", "\"Best\" offers"),
  };
  // The keys and nulls are awkward on purpose. " region " must be trimmed and beat the default
  // "north", the null for "note" must give way to the empty text, and "extra" must survive
  // although no parameter has that name.
  PreviewValues supplied;
  supplied[" region "] = S("south");
  supplied["note"] = std::monostate{};
  supplied["x"] = OtherPreviewValue{nullptr};
  supplied["  "] = S("dropped");
  supplied["extra"] = int64_t{3};

  PreviewValues got = MergePreviewDefaults(params, supplied);
  // Index 8 is the "today" parameter, so an entry inserted before it in the list means changing
  // this number.
  const std::string today = CurrentTimeValue(params[8]);
  ASSERT_TRUE(got.contains("stamp"));
  const std::string stamp = std::get<std::string>(got["stamp"]);
  // A moment is the ten characters of the day, a space and eight for the time: 10 + 1 + 8 = 19.
  EXPECT_TRUE(stamp.starts_with(today + " ") && stamp.size() == 19) << stamp;
  // The time of day differs from run to run, so this entry is checked by its shape and removed
  // before the exact comparison.
  got.erase("stamp");
  const PreviewValues want = {
      {"region", S("south")},  {"note", S("")},   {"limit", S("10")},
      {"ids", List{"1", "2"}}, {"legacy", S("")}, {"extra", int64_t{3}},
      {"unit", S("Sales (EUR)")}, {"today", today}, {"offer", S("\"Best\" offers")},
  };
  // Comparing the whole map also proves what is absent: "count" and "tags" have no usable default,
  // "later" and "label" are expressions, and "x" and the blank names are dropped.
  EXPECT_EQ(got, want);
  EXPECT_EQ(today.size(), 10u);
  EXPECT_TRUE(MergePreviewDefaults({}, {}).empty());
}

TEST(PreviewParams, ProvidersThatCoerce) {
  const std::vector<Parameter> params = {Param("n", "Integer"), Param("m", "Integer")};
  // One value converts and one does not, so a provider that coerces shows both outcomes at once.
  const PreviewValues values = {{"n", S("42")}, {"m", S("4.5")}};
  const PreviewValues coerced = {{"n", int64_t{42}}, {"m", S("4.5")}};
  for (const char* provider : {" PostGIS ", "postgis", "POSTGRES", "postgresql", "SQLite"}) {
    EXPECT_TRUE(previewLiteralTypes(provider)) << provider;
    EXPECT_EQ(CoercePreviewParams(provider, params, values), coerced) << provider;
  }
  // "postgis2" shows that the provider's whole name must match, not just its beginning.
  for (const char* provider : {"mysql", "", "gpkg", "postgis2", "oracle"}) {
    EXPECT_FALSE(previewLiteralTypes(provider)) << provider;
    EXPECT_EQ(CoercePreviewParams(provider, params, values), values) << provider;
  }
}

// Covers each branch of coercePreviewScalar. Where "want" equals "in", the conversion was refused
// and the value must come back with its kind intact.
TEST(PreviewParams, CoerceByType) {
  struct Case {
    const char* what;
    std::string type;
    PreviewValue in;
    PreviewValue want;
  };
  const Case cases[] = {
      {"int text", "Integer", S("42"), int64_t{42}},
      {"int fraction text", "Integer", S("4.5"), S("4.5")},
      {"int signed text", "Long", S(" +7 "), int64_t{7}},
      {"int quoted text", "Integer", S("\"12\""), int64_t{12}},
      {"int overflow", "Long", S("9223372036854775808"), S("9223372036854775808")},
      {"int whole decimal", "Integer", 7.0, int64_t{7}},
      {"int fraction decimal", "Integer", 7.5, 7.5},
      {"int 2^63", "Long", 9223372036854775808.0, 9223372036854775808.0},
      {"int -2^63", "Long", -9223372036854775808.0, int64_t{INT64_MIN}},
      {"int float32", "Integer", 3.0f, 3.0f},
      {"int int32", "Integer", int32_t{5}, int64_t{5}},
      {"int bool", "Integer", true, true},
      {"dec exponent", "Decimal", S("1e3"), 1000.0},
      {"dec bool", "Decimal", true, true},
      {"dec int64", "Decimal", int64_t{2}, 2.0},
      {"dec int32 stays", "Decimal", int32_t{2}, int32_t{2}},
      {"dec float32", "Double", 0.5f, 0.5},
      {"dec out of range", "Decimal", S("1e400"), S("1e400")},
      {"dec junk", "Decimal", S("abc"), S("abc")},
      {"bool Yes", "Boolean", S("Yes"), true},
      {"bool 0", "Boolean", S(" 0 "), false},
      {"bool FALSE", "Boolean", S("FALSE"), false},
      {"bool on", "Boolean", S("on"), S("on")},
      {"bool number", "Boolean", int64_t{1}, int64_t{1}},
      {"text escaped quote", "Text", S("\"a\\\"b\""), S("a\"b")},
      {"text inner quote", "Text", S(" \"a\"b\" "), S("\"a\"b\"")},
      {"text backslash n", "Text", S("\"a\\nb\""), S("a\\nb")},
      {"text trimmed", "Date", S(" 2024-01-02 "), S("2024-01-02")},
      {"text number stays", "DateTime", int64_t{1}, int64_t{1}},
  };
  for (const auto& c : cases) {
    const PreviewValue got = coercePreviewScalar(c.in, Param("p", c.type));
    // Variants holding different alternatives are unequal anyway; checking the index separately
    // shows in a failure whether the kind or only the value is wrong, as with 7.0 against the
    // integer 7.
    EXPECT_EQ(got.index(), c.want.index()) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
  }
  // These stand outside the table because NaN is not equal to itself, so an equality check on it
  // could not pass.
  EXPECT_TRUE(std::isinf(*decimalValue(S("-Infinity"))));
  EXPECT_TRUE(std::isnan(*decimalValue(S("NaN"))));
}

TEST(PreviewParams, CoerceLeavesListsAndUnknownKeys) {
  const std::vector<Parameter> params = {
      Param("ids", "Integer", "multiple"), Param("n", "Text"),
      Param("n", "Integer"),  // a later duplicate wins
  };
  const PreviewValues values = {
      {"ids", List{"1", "2"}}, {"n", S("5")}, {"other", S("6")}, {" n", S("7")}};
  // "n" turns into a number only because the later Integer parameter replaces the Text one. " n"
  // keeps its text since keys are not trimmed at this stage, and the list stays a list of texts
  // although its parameter is an Integer.
  const PreviewValues want = {
      {"ids", List{"1", "2"}}, {"n", int64_t{5}}, {"other", S("6")}, {" n", S("7")}};
  EXPECT_EQ(CoercePreviewParams("sqlite", params, values), want);
}

// SQLite compares dates as texts: its Date and Date & Time values become the texts SQLite writes;
// other providers and values that are no date keep theirs.
TEST(PreviewParams, SQLiteDatesAsSQLiteWritesThem) {
  const std::vector<Parameter> params = {Param("d", "Date"), Param("t", "DateTime")};
  // Each pair holds the input and the expected result. Between them they cover a T separator,
  // missing seconds, a missing time, a time dropped from a day, literal quoting, a padded
  // fraction, a fraction too small to show, a day that does not exist, and a number.
  const std::pair<PreviewValues, PreviewValues> cases[] = {
      {{{"d", S("2025-01-31")}, {"t", S("2025-01-31T10:00")}},
       {{"d", S("2025-01-31")}, {"t", S("2025-01-31 10:00:00")}}},
      {{{"d", S(" 2025-01-31 10:00 ")}, {"t", S("2025-01-31")}},
       {{"d", S("2025-01-31")}, {"t", S("2025-01-31 00:00:00")}}},
      {{{"d", S("\"2025-01-31\"")}, {"t", S("2025-01-31 10:00:00.5")}},
       {{"d", S("2025-01-31")}, {"t", S("2025-01-31 10:00:00.500")}}},
      {{{"d", S("2025-02-30")}, {"t", S("2025-01-31 10:00:00.0001")}},
       {{"d", S("2025-02-30")}, {"t", S("2025-01-31 10:00:00")}}},
      {{{"d", S("31/01/2025")}, {"t", int64_t{5}}}, {{"d", S("31/01/2025")}, {"t", int64_t{5}}}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CoercePreviewParams("sqlite", params, in), want);
  // The same text keeps its T for PostGIS, which shows that the rewriting of dates belongs to
  // SQLite alone.
  const PreviewValues t = {{"t", S("2025-01-31T10:00")}};
  EXPECT_EQ(CoercePreviewParams("postgis", params, t), t);
}

TEST(PreviewParams, UnwrapJavaLiteral) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The edge cases are a lone quote, which is left alone, an empty literal, which gives an empty
  // text, and a closing quote that follows a backslash: there the backslash is kept as text.
  const Case cases[] = {
      {" plain ", "plain"},   {"\"", "\""},         {"\"\"", ""},
      {"\"a\\\\b\"", "a\\b"}, {"\"ab\\\"", "ab\\"}, {"\"a\"b\"", "\"a\"b\""},
      {"\"x\\ty\"", "x\\ty"},
  };
  for (const auto& c : cases) EXPECT_EQ(unwrapJavaLiteral(c.in), c.want) << c.in;
}

TEST(PreviewParams, OnlyPlainNumbersAreDecimals) {
  // Hexadecimal floats and digit separators are texts to a person, not numbers.
  for (const char* text : {"0x1p3", "1_0", "0x10", "1e", ".", "+-1", "1.2.3"}) {
    EXPECT_FALSE(decimalValue(S(text)).has_value()) << text;
  }
  // A leading plus, an exponent, and digits missing on one side of the point are all accepted; the
  // lone point above is not.
  EXPECT_EQ(decimalValue(S("+1.5e2")), 150.0);
  EXPECT_EQ(decimalValue(S(".5")), 0.5);
  EXPECT_EQ(decimalValue(S("5.")), 5.0);
  EXPECT_TRUE(std::isinf(*decimalValue(S("+inf"))));
  // The second argument decides whether infinity is admitted. decimalValue passes true, so "+inf"
  // is read above, while the same kind of word is refused here.
  EXPECT_FALSE(ParsePlainDecimal("Infinity", false).has_value());
  // Even with infinity admitted, a number too large for a double is refused rather than turned
  // into infinity.
  EXPECT_FALSE(ParsePlainDecimal("1e400", true).has_value());
}

}  // namespace
}  // namespace orvane::model
