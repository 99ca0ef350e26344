/*
 * Pins down how bindings turn into expression text and back, and what a field element shows as a
 * result. Small builders make the bindings and elements, and tables pair each with its wanted
 * outcome. Parsed bindings are compared in JSON form, where unset members do not appear, so "{}"
 * means the empty binding and a value left in a wrong member would show up. Quoting is tested both
 * against exact text and by round trips through the matching reader.
 */
#include "model/bindings.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace orvane::model {
namespace {

// The name goes into the member that the type selects. With an unknown type such as "other" it is
// dropped and only the type is set.
Expression Bind(std::string type, std::string name) {
  Expression e;
  e.type = type;
  if (type == "field") e.field = name;
  if (type == "parameter") e.parameter = name;
  if (type == "variable") e.variable = name;
  if (type == "literal") e.literal = name;
  return e;
}

TEST(Bindings, IsEmpty) {
  struct Case {
    Expression binding;
    bool empty;
  };
  Expression stray;  // no type, but a name somewhere
  stray.variable = "v";
  const Case cases[] = {
      {Bind("field", "  "), true},
      {Bind("field", "a"), false},
      {Bind("parameter", ""), true},
      {Bind("variable", "x"), false},
      {Bind("literal", ""), false},
      {Expression{}, true},
      {stray, false},
      {Bind("other", ""), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEmpty(c.binding), c.empty) << json::Marshal(c.binding);
  }
}

// Reference names lose their outer spaces, but a literal keeps them, since there they are part of
// the shown text.
TEST(Bindings, CompileJRXML) {
  struct Case {
    Expression binding;
    std::string want;
  };
  const Case cases[] = {
      {Bind("field", " amount "), "$F{amount}"},
      {Bind("parameter", "REGION"), "$P{REGION}"},
      {Bind("variable", "Total"), "$V{Total}"},
      {Bind("variable", ""), "\"\""},
      {Bind("field", "  "), "\"\""},
      {Bind("literal", ""), "\"\""},
      {Bind("literal", " say \"hi\" "), "\" say \\\"hi\\\" \""},
      {Bind("literal", "a\\b\tc\nd\re"), "\"a\\\\b\\tc\\nd\\re\""},
      {Expression{}, "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompileJRXML(c.binding), c.want) << json::Marshal(c.binding);
  }
}

TEST(Bindings, ParseJRXMLExpression) {
  struct Case {
    std::string text;
    std::string want;  // the binding's JSON form
  };
  // The inputs are C++ literals around Java ones, so backslashes are halved twice: the case
  // wanting a backslash and an n has two backslashes in its expression text. A lone quote is no
  // complete literal and holds no operator, so it is taken as plain text.
  const Case cases[] = {
      {"$F{a}", R"({"type":"field","field":"a"})"},
      {"  $P{REGION} ", R"({"type":"parameter","parameter":"REGION"})"},
      {"$V{c}", R"({"type":"variable","variable":"c"})"},
      {"$F{ a }", R"({"type":"field","field":" a "})"},
      {"\"say \\\"hi\\\"\"", R"({"type":"literal","literal":"say \"hi\""})"},
      // Quotes at both ends do not make one literal: this is an expression.
      {"\"a\" + \"b\"", "{}"},
      {"\"A\".equals($F{r}) ? \"x\" : \"y\"", "{}"},
      {"\"\\\\n\"", R"({"type":"literal","literal":"\\n"})"},
      {"Hello world", R"({"type":"literal","literal":"Hello world"})"},
      {"", "{}"},
      {"\"\"", "{}"},
      {"$F{a}$F{b}", "{}"},
      {"$F{a} + 1", "{}"},
      {"3.5", "{}"},
      {"a.b", "{}"},
      {"Total: 5", "{}"},
      {"new Date()", "{}"},
      {"$P!{x}", "{}"},
      {"\"", R"({"type":"literal","literal":"\""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::Marshal(ParseJRXMLExpression(c.text)), c.want) << c.text;
  }
}

TEST(Bindings, LiteralsRoundTrip) {
  // No empty text belongs in this list, because its compiled form parses as the empty binding,
  // without the literal type. The last entry is a typed backslash and digits: octal 101 would be
  // "A", but quoting doubles the backslash, so the reader consumes the pair first and leaves the
  // digits alone.
  const std::string texts[] = {
      "back\\slash \"quoted\"\ttab\nline\r\nend",
      "\\n is not a line break",
      "ctl \x01\x1f\x7f and \xc2\x85 stay",
      "ümlaut and 漢字",
      "\\101 typed",
  };
  for (const auto& text : texts) {
    Expression parsed = ParseJRXMLExpression(CompileJRXML(Bind("literal", text)));
    EXPECT_EQ(parsed.type, "literal") << text;
    EXPECT_EQ(parsed.literal, text);
  }
}

TEST(Bindings, JavaQuotingRules) {
  struct Case {
    std::string text;
    std::string plain;     // quoteJavaString
    std::string newlines;  // quoteJavaStringBreaksAsNewline
  };
  // The two wanted columns differ only where the text has a carriage return. Some literals are
  // split in the source because a C++ hex escape would swallow a following hex digit, such as the
  // 7 after \x01. The text with a zero byte is given its length of 3, as construction from a plain
  // pointer would stop at that byte. As octal, 0x1b is 033 and 0x7f is 177.
  const Case cases[] = {
      {"", "\"\"", "\"\""},
      {"a\r\nb", "\"a\\r\\nb\"", "\"a\\nb\""},
      {"a\rb\nc", "\"a\\rb\\nc\"", "\"a\\nb\\nc\""},
      {"\r\r\n", "\"\\r\\r\\n\"", "\"\\n\\n\""},
      {"q\"\\\t", "\"q\\\"\\\\\\t\"", "\"q\\\"\\\\\\t\""},
      // Control characters are escaped in octal, so the literal is valid Java and valid XML;
      // three digits always, so a following digit cannot join the escape.
      {"\x01"
       "7\x1b\x7f",
       "\"\\0017\\033\\177\"", "\"\\0017\\033\\177\""},
      {"\xc2\x9b", "\"\\233\"", "\"\\233\""},
      {std::string("a\0b", 3), "\"a\\000b\"", "\"a\\000b\""},
      // Invalid UTF-8 becomes U+FFFD.
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\"",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"é\\u0041", "\"é\\\\u0041\"", "\"é\\\\u0041\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteJavaString(c.text), c.plain) << c.text;
    EXPECT_EQ(quoteJavaStringBreaksAsNewline(c.text), c.newlines) << c.text;
  }
}

TEST(Bindings, Unquote) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Four digits after a backslash show that the escape ends after three and the 7 is ordinary
  // text. Two digits are too few and \477 exceeds \377, so both are copied unchanged, as is a
  // backslash at the very end.
  const Case cases[] = {
      {"a\\\\nb", "a\\nb"},
      {"\\q\\", "\\q\\"},
      {"\\\"x\\\"", "\"x\""},
      {"\\t\\r\\n", "\t\r\n"},
      {"\\0017",
       "\x01"
       "7"},
      {"\\12", "\\12"},
      {"\\477", "\\477"},
  };
  for (const auto& c : cases) EXPECT_EQ(unquoteJavaString(c.body), c.want) << c.body;
}

// Leaving out the last two arguments gives an element with no binding type and no text, so the
// expression is the only source.
Element Make(std::string type, std::string expression, Expression binding = {},
             std::string text = "") {
  Element e;
  e.type = type;
  e.expression = expression;
  e.binding = binding;
  e.text = text;
  return e;
}

TEST(Bindings, ElementQuestions) {
  struct Case {
    const char* what;
    Element element;
    bool bound;
    std::string display;
  };
  // Being bound depends on the type alone: the blank field name still counts as bound, though the
  // display falls back to the text "x". For the computation no binding results, and since the text
  // starts with a dollar sign the placeholder is shown.
  const Case cases[] = {
      {"field from expression", Make("field", "$V{Total}"), true, "Total"},
      {"rectangle never derives", Make("rectangle", "$V{Total}", {}, "r"), false, "r"},
      {"static text shows its text", Make("staticText", "", {}, ""), false, ""},
      {"empty literal shows", Make("field", "$F{x}", Bind("literal", "")), false, ""},
      {"nothing bound, $ text", Make("field", "", {}, "$F{x}"), false, "<Field>"},
      {"nothing bound, plain text", Make("field", "", {}, "Amount"), false, "Amount"},
      {"stored binding wins", Make("field", "$F{b}", Bind("parameter", "p")), true, "p"},
      {"blank field name", Make("field", "", Bind("field", ""), "x"), true, "x"},
      {"computation", Make("field", "$F{a} + 1", {}, "$F{a}"), false, "<Field>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBound(c.element), c.bound) << c.what;
    EXPECT_EQ(DisplayText(c.element), c.display) << c.what;
  }
  EXPECT_EQ(json::Marshal(EffectiveBinding(Make("field", "  \"Hi\" "))),
            R"({"type":"literal","literal":"Hi"})");
  // Kinds other than field return their stored binding, here empty, even when the expression is a
  // clean reference.
  EXPECT_EQ(json::Marshal(EffectiveBinding(Make("image", "$F{a}"))), "{}");
}

TEST(Bindings, DollarSignsInLiterals) {
  // The report engine would read $F{...} inside a literal as a field.
  EXPECT_EQ(quoteJavaString("Use $F{city}"), "\"Use \\u0024F{city}\"");
  EXPECT_EQ(quoteJavaStringBreaksAsNewline("US$\n"), "\"US\\u0024\\n\"");
  // The result has three backslashes in a row: the first two stand for the typed one, and the
  // third begins the dollar escape. Reading from the left keeps them apart.
  EXPECT_EQ(quoteJavaString("\\$"), "\"\\\\\\u0024\"");
  for (const char* text : {"Use $F{city}", "\\$", "$", "\\u0024", "a\\u00"}) {
    std::string q = quoteJavaString(text);
    // The reader takes the body without its quotes. The quoted string is kept in a named variable
    // because the view passed here points into it.
    EXPECT_EQ(unquoteJavaString(std::string_view(q).substr(1, q.size() - 2)), text) << text;
  }
}

}  // namespace
}  // namespace orvane::model
