/*
 * Pins the behaviour of the report parameter functions with tables of small cases: type and class
 * mapping, the normal form, lookups and their parents, validation, and the Java source written for
 * defaults. Inputs come from JSON through Param or from designated initialisers, and many pass
 * through NormalizeParameter first, so that the function under test sees the stored form. Where a
 * test skips that step, the function has to cope with the raw value itself. The tests share no
 * state, and the table loops print the input or the parameter name to identify a failing row.
 */
#include "model/parameters.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/uuid.h"

namespace orvane::model {
namespace {

// Bad JSON is reported with EXPECT and answered with a default Parameter, because gtest's ASSERT
// macros return without a value and cannot stand in a function that returns one. The calling test
// therefore runs on, and its later failures may only follow from this one.
Parameter Param(std::string_view jsonText) {
  auto p = json::UnmarshalAs<Parameter>(jsonText);
  EXPECT_TRUE(p) << jsonText;
  return p ? *p : Parameter{};
}

TEST(Parameters, TypesLabelsAndClasses) {
  struct Case {
    std::string type;
    std::string canonical;
    std::string label;
    std::string javaClass;
  };
  // Matching is exact, so "integer" in lower case and the unlisted "Number" both fall back to Text
  // and java.lang.String. "Double" and "Decimal" meet in one canonical type, which is why both
  // give java.lang.Double.
  const Case cases[] = {
      {"Double", "Decimal", "Decimal", "java.lang.Double"},
      {"Decimal", "Decimal", "Decimal", "java.lang.Double"},
      {"String", "Text", "Text", "java.lang.String"},
      {"", "Text", "Text", "java.lang.String"},
      {"integer", "Text", "Text", "java.lang.String"},
      {"Number", "Text", "Text", "java.lang.String"},
      {"Integer", "Integer", "Integer", "java.lang.Integer"},
      {"Long", "Long", "Long", "java.lang.Long"},
      {"Boolean", "Boolean", "Boolean", "java.lang.Boolean"},
      {"Date", "Date", "Date", "java.util.Date"},
      {"DateTime", "DateTime", "Date & Time", "java.sql.Timestamp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalized(ParamType{c.type}), c.canonical) << c.type;
    EXPECT_EQ(DisplayLabel(ParamType{c.type}), c.label) << c.type;
    // Only the type is set, so neither a multiple selection nor an overriding class can take the
    // place of the type's own class.
    Parameter p;
    p.type = c.type;
    EXPECT_EQ(ResolveJavaClass(NormalizeParameter(p)), c.javaClass) << c.type;
  }
}

// The class is settled in a fixed order: a non-blank overriding class wins, then a multiple
// selection gives java.util.Collection, and only then does the type count.
TEST(Parameters, SelectionAndJavaClass) {
  struct Case {
    const char* in;
    std::string selection;  // after normalising
    std::string label;
    std::string javaClass;
  };
  // "Multiple" with a capital is not the stored word and becomes "single". A list class without
  // overrideJava turns the selection to "multiple"; with overrideJava it is kept as the class and
  // the selection stays "single". A blank overriding class counts as not set, so the Long row with
  // two blanks resolves to java.util.Collection, while " java.math.BigInteger " is trimmed and
  // used.
  const Case cases[] = {
      {R"({"type":"Integer","selection":"Multiple"})", "single", "Single", "java.lang.Integer"},
      {R"({"type":"Integer","selection":"multiple"})", "multiple", "Multiple",
       "java.util.Collection"},
      {R"({"type":"Text","javaClass":"java.util.List"})", "multiple", "Multiple",
       "java.util.Collection"},
      {R"({"type":"Text","javaClass":"java.util.Collection"})", "multiple", "Multiple",
       "java.util.Collection"},
      {R"({"type":"Text","javaClass":"java.util.List","overrideJava":true})", "single", "Single",
       "java.util.List"},
      {R"({"type":"Long","javaClass":"  ","overrideJava":true,"selection":"multiple"})", "multiple",
       "Multiple", "java.util.Collection"},
      {R"({"type":"Long","javaClass":" java.math.BigInteger ","overrideJava":true})", "single",
       "Single", "java.math.BigInteger"},
  };
  for (const auto& c : cases) {
    const Parameter p = NormalizeParameter(Param(c.in));
    EXPECT_EQ(p.selection, c.selection) << c.in;
    EXPECT_EQ(SelectionLabel(p), c.label) << c.in;
    EXPECT_EQ(ResolveJavaClass(p), c.javaClass) << c.in;
  }
  // Without override the list class is dropped in favour of the selection.
  EXPECT_EQ(NormalizeParameter(Param(R"({"javaClass":"java.util.List"})")).javaClass, "");
}

TEST(Parameters, NormalFormOfDefaultsAndLookup) {
  struct Case {
    const char* in;
    const char* out;
  };
  // For a multiple selection a lone " 5 " moves into the list as "5", but a list already there
  // wins, so "x" is dropped in favour of "a". For a single selection the first list entry becomes
  // defaultValue, here " A" with its blank, and the list stays. Lookup fields are trimmed even
  // when the lookup is disabled: " region", "region", "", "city" shrink to region and city, and a
  // dependsOn with only blank names vanishes from the output.
  const Case cases[] = {
      {R"({"id":"1","name":"n","type":"Integer","selection":"multiple","defaultValue":" 5 "})",
       R"({"id":"1","name":"n","type":"Integer","selection":"multiple","defaultValues":["5"],"required":false,"hidden":false})"},
      {R"({"id":"1","name":"n","selection":"multiple","defaultValue":"x","defaultValues":["a"]})",
       R"({"id":"1","name":"n","type":"Text","selection":"multiple","defaultValues":["a"],"required":false,"hidden":false})"},
      {R"({"id":"1","name":" n ","type":"String","defaultValues":[" A","B"]})",
       R"({"id":"1","name":" n ","type":"Text","selection":"single","defaultValue":" A","defaultValues":[" A","B"],"required":false,"hidden":false})"},
      {R"({"id":"1","name":"c","type":"Text","lookup":{"enabled":false,"datasource":"  ","sql":" select 1 ","dependsOn":[" region","region","","city"],"displayField":" d ","valueField":"v "}})",
       R"({"id":"1","name":"c","type":"Text","selection":"single","required":false,"hidden":false,"lookup":{"enabled":false,"datasource":"Current Report Dataset","sql":"select 1","dependsOn":["region","city"],"displayField":"d","valueField":"v"}})"},
      {R"({"id":"1","name":"c","type":"Text","lookup":{"enabled":true,"datasource":" ds ","dependsOn":[" ",""]}})",
       R"({"id":"1","name":"c","type":"Text","selection":"single","required":false,"hidden":false,"lookup":{"enabled":true,"datasource":"ds"}})"},
  };
  for (const auto& c : cases) {
    const Parameter once = NormalizeParameter(Param(c.in));
    EXPECT_EQ(json::Marshal(once), c.out) << c.in;
    // Normalising must be idempotent, since a stored parameter may be normalised again on use; a
    // second run that changed anything would alter a record that nobody edited.
    EXPECT_EQ(json::Marshal(NormalizeParameter(once)), c.out) << "second run: " << c.in;
  }
}

TEST(Parameters, EffectiveDefaults) {
  struct Case {
    const char* in;
    std::vector<std::string> want;
  };
  // A single selection takes only the first list entry, so "A","B" gives "A". In a multiple
  // selection the list beats defaultValue even when it holds nothing but blanks: " " with "z"
  // gives no defaults at all, not "z". Only without a list does " z " count, as "z".
  const Case cases[] = {
      {R"({"defaultValues":["A","B"]})", {"A"}},
      {R"({"selection":"multiple","defaultValues":[" a ","","b"],"defaultValue":"z"})", {"a", "b"}},
      {R"({"selection":"multiple","defaultValues":[" "],"defaultValue":"z"})", {}},
      {R"({"selection":"multiple","defaultValue":" z "})", {"z"}},
      {R"({"defaultValue":"  "})", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EffectiveDefaults(NormalizeParameter(Param(c.in))), c.want) << c.in;
  }
}

TEST(Parameters, LookupQuestions) {
  // The parameters in this test are not normalised, so the trimming and the fallback to the
  // report's own data source must come from the functions themselves. A lookup needs both the
  // enabled flag and SQL that is not blank.
  EXPECT_FALSE(HasLookup(Param(R"({"lookup":{"enabled":true,"sql":"  "}})")));
  EXPECT_FALSE(HasLookup(Param(R"({"lookup":{"enabled":false,"sql":"select 1"}})")));
  EXPECT_TRUE(HasLookup(Param(R"({"lookup":{"enabled":true,"sql":"select 1"}})")));
  EXPECT_FALSE(HasLookup(Param(R"({})")));
  EXPECT_EQ(EffectiveLookupDatasource(Param(R"({})")), "Current Report Dataset");
  EXPECT_EQ(EffectiveLookupDatasource(Param(R"({"lookup":{"datasource":" x "}})")), "x");
  EXPECT_EQ(DependsOnCSV(std::nullopt), "");
  // The names are joined as stored: the blank in "a, b" belongs to the second name " b" and not to
  // the separator.
  EXPECT_EQ(DependsOnCSV(Param(R"({"lookup":{"dependsOn":["a"," b"]}})").lookup), "a, b");
  EXPECT_EQ(LookupPropertyKey(" city ", "sql"), "orvane.parameter.city.lookup.sql");
  // Only the parameter name is trimmed. The setting goes into the key unchanged, so a stray blank
  // there makes a different key.
  EXPECT_EQ(LookupPropertyKey("city", " x"), "orvane.parameter.city.lookup. x");
}

TEST(Parameters, EnsureLookupParentsAppendsMissingParent) {
  // Of the four names city depends on, only "country" leads to a new parameter: "city" is the
  // parameter itself, " country " is the same name after trimming, and the empty one is skipped.
  // Two parameters in therefore give three out.
  std::vector<Parameter> params = {
      Param(R"({"id":"1","name":"region","type":"Text"})"),
      Param(
          R"({"id":"2","name":"city","type":"Text","hidden":true,"lookup":{"enabled":true,"dependsOn":["country","city"," country ",""]}})"),
  };
  const std::vector<Parameter> out = EnsureLookupParents(params);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(params.size(), 2u);
  // The existing entries keep their place and content. City must stay hidden too, which would fail
  // if its own name in dependsOn were taken for a parent to reveal.
  EXPECT_EQ(json::Marshal(out[0]), json::Marshal(params[0]));
  EXPECT_EQ(json::Marshal(out[1]), json::Marshal(params[1]));  // its self-reference is skipped
  const Parameter& country = out[2];
  EXPECT_TRUE(uuid::Valid(country.id));
  EXPECT_EQ(country.name, "country");
  EXPECT_EQ(country.prompt, "country");
  EXPECT_EQ(country.type, "Text");
  EXPECT_EQ(country.selection, "single");
  EXPECT_FALSE(country.hidden);
  EXPECT_FALSE(country.required);
  EXPECT_FALSE(country.lookup.has_value());
  EXPECT_TRUE(country.defaultValues.empty());
}

TEST(Parameters, EnsureLookupParentsRevealsHiddenParent) {
  // The lookup is disabled, yet its parent is still revealed: dependsOn counts whether or not the
  // lookup is switched on. The parent already exists, so the list keeps its length.
  std::vector<Parameter> params = {
      Param(R"({"name":"country","hidden":true})"),
      Param(R"({"name":"city","lookup":{"enabled":false,"dependsOn":["country"]}})"),
      Param(R"({"name":"country","hidden":true})"),
  };
  const std::vector<Parameter> out = EnsureLookupParents(params);
  ASSERT_EQ(out.size(), 3u);
  // Of two parameters with one name, the later one is found.
  EXPECT_TRUE(out[0].hidden);
  EXPECT_FALSE(out[2].hidden);
}

TEST(Parameters, ValidateNamesAndDefaults) {
  struct Case {
    Parameter p;
    // The whole message expected, or empty when the parameter must pass.
    std::string error;
  } cases[] = {
      {Parameter{.name = "ok", .type = "Integer", .defaultValue = "08"}, ""},
      {Parameter{.name = "REPORT_LOCALE", .type = "Text"},
       "parameter \"REPORT_LOCALE\": the name is reserved by the report engine"},
      {Parameter{.name = " ", .type = "Text"}, "parameter name required"},
      {Parameter{.name = "n", .type = "Integer", .defaultValue = "2147483648"},
       "parameter \"n\": default \"2147483648\" is not a java.lang.Integer value"},
      {Parameter{.name = "b", .type = "Boolean", .defaultValue = "yes"},
       "parameter \"b\": default \"yes\" is not a java.lang.Boolean value"},
      {Parameter{.name = "l", .type = "Long", .selection = "multiple",
                 .defaultValues = {"9000000000", "08", "x"}},
       "parameter \"l\": default \"x\" is not a java.lang.Long value"},
      {Parameter{.name = "c", .type = "Text", .defaultValue = "x", .overrideJava = true,
                 .javaClass = "java.util.Locale"},
       "parameter \"c\": default \"x\" cannot be written for class java.util.Locale"},
      {Parameter{.name = "t", .type = "Text", .defaultValue = "$P{x} (y)"}, ""},
      {Parameter{.name = "d", .type = "Date", .defaultValue = "new java.util.Date()"}, ""},
      {Parameter{.name = "i", .type = "Integer", .defaultValue = "Integer.valueOf(1 +"},
       "parameter \"i\": default \"Integer.valueOf(1 +\" is neither a java.lang.Integer value nor an "
       "expression: a bracket is not closed"},
      {Parameter{.name = "f", .type = "Decimal", .defaultValue = "$F{amount} * 2"},
       "parameter \"f\": default \"$F{amount} * 2\" is neither a java.lang.Double value nor an "
       "expression: a default cannot read the field \"amount\""},
  };
  for (const auto& c : cases) {
    // Checked as written, without normalising and without a declared list, so parameters read by
    // an expression are not looked up here. "08" is a valid Integer although Java source would
    // reject it as an octal number; 2147483648 is one above the Integer maximum. In the Long list
    // 9000000000 passes and the error names the value "x".
    Status s = ValidateParameter(c.p);
    EXPECT_EQ(s ? std::string() : s.error().message(), c.error) << c.p.name;
  }

  // Saved among the report's parameters, an expression may read only those.
  const std::vector<Parameter> declared = {Parameter{.name = "From", .type = "Date"}};
  EXPECT_TRUE(ValidateParameter(
      Parameter{.name = "To", .type = "Date", .defaultValue = "$P{From}"}, &declared));
  Status unknown = ValidateParameter(
      Parameter{.name = "To", .type = "Date", .defaultValue = "$P{Start}"}, &declared);
  // ASSERT ends the test here if the status is a success, because the next step reads its error.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "parameter \"To\": its default reads the parameter \"Start\", which the report does "
            "not declare");
}

// A default that is a Java expression is written as one; a text that only holds "$" or "(" is
// still a text.
TEST(Parameters, DefaultsWrittenAsExpressionsOrLiterals) {
  // For a Text, brackets or a "$" alone do not make Java. "Brand new (2024)" has no class name
  // after "new", and "\"quoted\" (x)" puts two values side by side, so both are quoted as text.
  // "String.valueOf(2024)" calls a method on a name and is kept as code. For an Integer a bracket
  // is enough, so "(1 + 2)" stays an expression.
  struct Case {
    Parameter p;
    std::string java;
  } cases[] = {
      {Parameter{.name = "a", .type = "Text", .defaultValue = "$P{other}"}, "$P{other}"},
      {Parameter{.name = "b", .type = "Date", .defaultValue = "new java.util.Date()"},
       "new java.util.Date()"},
      {Parameter{.name = "c", .type = "Text", .defaultValue = "\"a\" + \"b\""}, "\"a\" + \"b\""},
      {Parameter{.name = "d", .type = "Text", .defaultValue = "\"quoted\" (x)"},
       "\"\\\"quoted\\\" (x)\""},
      {Parameter{.name = "e", .type = "Text", .defaultValue = "US$ 5 net"}, "\"US\\u0024 5 net\""},
      {Parameter{.name = "f", .type = "Integer", .selection = "multiple",
                 .defaultValues = {"1", "Integer.valueOf(2)"}},
       "java.util.Arrays.asList(java.lang.Integer.valueOf(1), Integer.valueOf(2))"},
      {Parameter{.name = "g", .type = "Boolean", .defaultValue = "($P{x} instanceof String)"},
       "($P{x} instanceof String)"},
      // A text is Java only when it plainly is: labels with brackets print as typed.
      {Parameter{.name = "h", .type = "Text", .defaultValue = "Sales (EUR)"}, "\"Sales (EUR)\""},
      {Parameter{.name = "i", .type = "Text", .defaultValue = "(N/A)"}, "\"(N/A)\""},
      {Parameter{.name = "j", .type = "Text", .defaultValue = "Q1 (2024)"}, "\"Q1 (2024)\""},
      {Parameter{.name = "k", .type = "Text", .defaultValue = "US$ (net)"},
       "\"US\\u0024 (net)\""},
      {Parameter{.name = "l", .type = "Text", .defaultValue = "Brand new (2024)"},
       "\"Brand new (2024)\""},
      {Parameter{.name = "m", .type = "Text", .defaultValue = "Total", .overrideJava = true,
                 .javaClass = "java.lang.Object"},
       "\"Total\""},
      {Parameter{.name = "n", .type = "Text", .defaultValue = "String.valueOf(2024)"},
       "String.valueOf(2024)"},
      {Parameter{.name = "o", .type = "Text",
                 .defaultValue = "new StringBuilder(\"ab\").reverse().toString()"},
       "new StringBuilder(\"ab\").reverse().toString()"},
      {Parameter{.name = "p", .type = "Text", .selection = "multiple",
                 .defaultValues = {"Sales (EUR)", "$P{x}"}},
       "java.util.Arrays.asList(\"Sales (EUR)\", $P{x})"},
      // Other classes keep reading brackets as Java.
      {Parameter{.name = "q", .type = "Integer", .defaultValue = "(1 + 2)"}, "(1 + 2)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> skipped;
    EXPECT_EQ(DefaultValueJava(NormalizeParameter(c.p), &skipped), c.java) << c.p.name;
    // Values that cannot be written are left out of the result and reported in `skipped`, so an
    // empty list proves that no default was lost.
    EXPECT_TRUE(skipped.empty()) << c.p.name;
  }
}

// Whether callers may hand the default over as a value: an expression is the engine's to work out.
TEST(Parameters, DefaultIsExpression) {
  struct Case {
    Parameter p;
    bool expression;
    // Rows leave this out when false. It takes a Date or DateTime and an expression of the current
    // moment: the same "new java.util.Date()" on a Text does not count, nor does "new
    // java.util.Date(0L)", which is a fixed moment.
    bool now = false;
  } cases[] = {
      {Parameter{.name = "a", .type = "Date", .defaultValue = "new java.util.Date()"}, true, true},
      {Parameter{.name = "b", .type = "Date", .defaultValue = "2024-01-31"}, false},
      {Parameter{.name = "c", .type = "Text", .defaultValue = "$P{From}"}, true},
      {Parameter{.name = "d", .type = "Text", .defaultValue = "Sales (EUR)"}, false},
      {Parameter{.name = "e", .type = "Text"}, false},
      {Parameter{.name = "f", .type = "Integer", .selection = "multiple",
                 .defaultValues = {"1", "Integer.valueOf(2)"}},
       true},
      {Parameter{.name = "g", .type = "Integer", .selection = "multiple",
                 .defaultValues = {"1", "2"}},
       false},
      // A quote that opens no whole Java text is part of the label.
      {Parameter{.name = "h", .type = "Text", .defaultValue = "\"Best\" offers"}, false},
      {Parameter{.name = "i", .type = "DateTime",
                 .defaultValue = "new java.sql.Timestamp(System.currentTimeMillis())"},
       true, true},
      {Parameter{.name = "j", .type = "Text", .defaultValue = "new java.util.Date()"}, true},
      {Parameter{.name = "k", .type = "Date", .defaultValue = "new java.util.Date(0L)"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultIsExpression(NormalizeParameter(c.p)), c.expression) << c.p.name;
    // The page reads the same decision from the stored record.
    const Parameter marked = NormalizeParameter(c.p);
    // MarkDefaultKinds is not called here, so these checks hold only while NormalizeParameter sets
    // both flags itself.
    EXPECT_EQ(marked.defaultIsExpression, c.expression) << c.p.name;
    EXPECT_EQ(marked.defaultIsNow, c.now) << c.p.name;
  }
  // The repeated A is listed once, at its first place, and the unclosed "$P{" at the end yields no
  // name.
  EXPECT_EQ(ParametersRead("$P{A} + $P{B} + $P{A} + \"$P{\""),
            (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace orvane::model
