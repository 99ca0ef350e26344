/*
 * Checks style records against exact strings, partly by calling the style functions directly and
 * partly through ReportEmitter, which also covers the way from an element to the style list. The
 * conditional cases build a rule, set its effect, hang it on an element and read both the returned
 * record and em.conditionalStyles(). That list belongs to the emitter and grows with what it
 * writes, so a count depends on the elements written before it in the same test.
 */
#include "jrxml/styles.h"

#include <gtest/gtest.h>

#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

using model::ConditionalFormatRule;
using model::Report;

// The rule has a condition but no effect yet; each test sets visible, a flag or a colour on it
// before use.
model::ConditionalFormatRule Rule(std::string field, std::string value) {
  model::ConditionalFormatCondition c;
  c.field = std::move(field);
  c.operator_ = "=";
  c.value = json::Value(std::move(value));
  ConditionalFormatRule r;
  r.conditions = {c};
  return r;
}

// "=" on a text field, as the compiler writes it.
std::string Eq(const std::string& field, const std::string& value) {
  // The tests compare whole expressions, so this has to match the compiler's text character for
  // character. The null check stands first so that a null field gives false before toString() is
  // reached.
  return "($F{" + field + "} != null && ($F{" + field + "}).toString().equals(\"" + value +
         "\"))";
}

model::Element Text(std::string_view kind, std::vector<ConditionalFormatRule> rules) {
  model::Element e = model::NewElement(kind, "band", 0, 0);
  // Style names are built from the element's id, so a fixed id makes them predictable: e1 gives
  // cf_e1.
  e.id = "e1";
  e.conditionalFormatting = std::move(rules);
  return e;
}

TEST(ReportStyles, NormalFormWithOpaqueBackgroundsOnly) {
  model::ReportStyle plain;
  plain.name = "Body";
  Style s = reportStyleXML(plain);
  EXPECT_EQ(s.name, "Body");
  EXPECT_EQ(s.fontName, "Orvane Sans");
  EXPECT_EQ(s.fontSize, "10.0");
  EXPECT_EQ(s.forecolor, "#000000");
  EXPECT_EQ(s.backcolor, "");  // the default white is transparent
  EXPECT_EQ(s.mode, "");
  // The flag is an optional, so this passes only when it is unset; a stored false would still
  // compare as a value.
  EXPECT_FALSE(s.bold);

  model::ReportStyle strong = plain;
  strong.background = "#112233FF";
  strong.font.bold = true;
  strong.font.size = 12.25;
  s = reportStyleXML(strong);
  EXPECT_EQ(s.backcolor, "#112233");
  EXPECT_EQ(s.mode, "Opaque");
  // Bold was set on the font alone, which shows that either the style's flag or its font's is
  // enough.
  EXPECT_EQ(s.bold, true);
  EXPECT_FALSE(s.italic);
  // 12.25 is exact in binary and lies halfway, so this pins how a tie is rounded: to 12.2, not
  // 12.3.
  EXPECT_EQ(s.fontSize, "12.2");
}

TEST(ReportStyles, OnlyUsedStylesEachOnceThenConditionalThenBareNames) {
  Report r = model::NewReport("r");
  for (const char* name : {"Unused", "Title", "Body"}) {
    model::ReportStyle s;
    s.name = name;
    r.styles.push_back(s);
  }
  // " Body " and "Body" have to count as one name, "Missing" has no declared style, and the empty
  // string names none. Body is used before Title here, yet the list keeps the report's order.
  const char* used[] = {" Body ", "Title", "Body", "Missing", ""};
  for (int i = 0; i < 5; ++i) {
    model::Element e = model::NewElement(model::ElementStaticText, "", 0, 0);
    e.styleName = used[i];
    r.elements[e.id] = e;
  }
  Style conditional;
  conditional.name = "cf_x";
  std::vector<Style> list = collectReportStyles(r, {conditional});
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Title", "Body", "cf_x", "Missing"}));
  // Entry 1 is the declared Body in its normal form, so it has a font; entry 3 is the bare
  // Missing, which has only its name.
  EXPECT_EQ(list[1].fontName, "Orvane Sans");
  EXPECT_EQ(list[3].fontName, "");
}

TEST(ConditionalStyles, HideThenBoldOnAStaticText) {
  Report r = model::NewReport("r");
  ReportEmitter em(r);
  ConditionalFormatRule hide = Rule("a", "A");
  hide.visible = false;
  ConditionalFormatRule bold = Rule("b", "B");
  bold.bold = true;
  Element rec = em.staticTextXML(Text(model::ElementStaticText, {hide, bold}));

  ASSERT_TRUE(rec.printWhenExpression);
  // A hiding rule is turned round for print-when: the element prints unless the rule matches.
  EXPECT_EQ(*rec.printWhenExpression, "!(" + Eq("a", "A") + ")");
  EXPECT_EQ(rec.style, "cf_e1");
  ASSERT_EQ(em.conditionalStyles().size(), 1u);
  const Style& s = em.conditionalStyles()[0];
  EXPECT_EQ(s.name, "cf_e1");
  // Two rules give one entry, because hiding restyles nothing; the hiding condition shows up only
  // as the negated part of the bold rule's guard.
  ASSERT_EQ(s.conditionalStyles.size(), 1u);
  EXPECT_EQ(s.conditionalStyles[0].conditionExpression,
            "!(" + Eq("a", "A") + ") && (" + Eq("b", "B") + ")");
  EXPECT_EQ(s.conditionalStyles[0].bold, true);
}

TEST(ConditionalStyles, TheElementsLookMovesIntoItsStyle) {
  Report r = model::NewReport("r");
  ReportEmitter em(r);
  ConditionalFormatRule colour = Rule("a", "A");
  // The spaces are there on purpose: the colour has to come out trimmed, as #FF0000.
  colour.textColor = " #FF0000 ";
  ConditionalFormatRule fill = Rule("b", "B");
  fill.backgroundColor = "#00FF0000";  // alpha 00: still a fill, cut to six digits
  model::Element e = Text(model::ElementField, {colour, fill});
  e.foregroundColor = "#123456";
  e.backgroundColor = "#EEEEEE";
  e.font->bold = true;
  e.font->italic = true;
  Element rec = em.textFieldXML(e);

  // What has left the record must turn up on the style below. Left here, these values would
  // override the conditional colours.
  EXPECT_EQ(rec.forecolor, "");
  EXPECT_EQ(rec.backcolor, "");
  EXPECT_EQ(rec.mode, "");
  EXPECT_FALSE(rec.bold);
  EXPECT_FALSE(rec.italic);
  EXPECT_EQ(rec.fontName, "Orvane Sans");  // the font itself stays on the element
  EXPECT_FALSE(rec.printWhenExpression);
  const Style& s = em.conditionalStyles().at(0);
  EXPECT_EQ(s.forecolor, "#123456");
  EXPECT_EQ(s.backcolor, "#EEEEEE");
  EXPECT_EQ(s.mode, "Opaque");
  EXPECT_EQ(s.bold, true);
  EXPECT_EQ(s.italic, true);
  ASSERT_EQ(s.conditionalStyles.size(), 2u);
  EXPECT_EQ(s.conditionalStyles[0].forecolor, "#FF0000");
  // No rule comes before this one, so its condition has no negated part.
  EXPECT_EQ(s.conditionalStyles[0].conditionExpression, Eq("a", "A"));
  EXPECT_EQ(s.conditionalStyles[1].backcolor, "#00FF00");
  EXPECT_EQ(s.conditionalStyles[1].mode, "Opaque");
}

TEST(ConditionalStyles, VisibilityJoinsTheOwnPrintWhenAndFailuresChangeNothing) {
  Report r = model::NewReport("r");
  // The declaration matters: the undeclared field a is compared as text, and "abc" would be a
  // valid value for qty as well without its integer type.
  r.fields.push_back(model::Field{"", "qty", "java.lang.Integer", "integer", ""});
  ReportEmitter em(r);
  ConditionalFormatRule hide = Rule("a", "A");
  hide.visible = false;
  model::Element image = Text(model::ElementImage, {hide});
  // The outer spaces are trimmed before the two expressions are joined.
  image.printWhenExpression = " $V{PAGE_NUMBER} > 1 ";
  Element rec = em.imageXML(image);
  EXPECT_EQ(*rec.printWhenExpression,
            "(($V{PAGE_NUMBER} > 1) && (!(" + Eq("a", "A") + ")))");

  // "abc" is no number: neither the print-when nor the style is touched.
  ConditionalFormatRule broken = Rule("qty", "abc");
  broken.bold = true;
  broken.visible = false;
  model::Element e = Text(model::ElementField, {broken});
  e.foregroundColor = "#123456";
  rec = em.textFieldXML(e);
  EXPECT_FALSE(rec.printWhenExpression);
  EXPECT_EQ(rec.style, "");
  EXPECT_EQ(rec.forecolor, "#123456");
  // The emitter is the one that wrote the image above, so this also shows that a rule which only
  // hides adds no style.
  EXPECT_TRUE(em.conditionalStyles().empty());

  // Row rules belong to tables.
  ConditionalFormatRule row = Rule("a", "A");
  row.scope = "row";
  row.bold = true;
  rec = em.staticTextXML(Text(model::ElementStaticText, {row}));
  EXPECT_EQ(rec.style, "");
}

}  // namespace
}  // namespace orvane::jrxml
