/*
 * Checks the style functions on small in-memory reports: defaults, the choice of font field by
 * element type and styleName, lookup and replacement, the table rule, line heights and growth.
 * Styles are mostly written as JSON, and several expectations compare marshalled text, so key
 * order and omitted keys are part of what is tested. The last test runs the whole chain, from
 * UpsertStyle through ApplyStyleToLinkedElements to moved neighbours, a taller frame and a taller
 * band.
 */
#include "model/styles.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/json.h"
#include "model/bands.h"
#include "model/frames.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

ReportStyle Style(std::string_view jsonText) {
  // Text that does not parse is reported as a failure, but the test goes on with a default style,
  // since a function returning a value cannot use ASSERT_TRUE.
  auto s = json::UnmarshalAs<ReportStyle>(jsonText);
  EXPECT_TRUE(s) << jsonText;
  return s ? *s : ReportStyle{};
}

TEST(Styles, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The second case mixes the sources of the flags: bold comes from the style and italic from its
  // font, and both must appear in both places. It also shows that a family of two spaces is kept
  // while a size of -2 becomes 10. False style flags are left out of the output, but the font's
  // flags are written even when false.
  const Case cases[] = {
      {R"({})",
       R"({"name":"","font":{"family":"SansSerif","size":10,"bold":false,"italic":false,"underline":false},"foreground":"#000000","background":"#FFFFFF00","border":{"width":0,"color":"","style":"none"},"horizontalAlign":"Left","verticalAlign":"Top"})"},
      {R"({"name":"B","bold":true,"font":{"family":"  ","size":-2,"italic":true},"border":{"width":1},"padding":3,"radius":2})",
       R"({"name":"B","font":{"family":"  ","size":10,"bold":true,"italic":true,"underline":false},"bold":true,"italic":true,"foreground":"#000000","background":"#FFFFFF00","border":{"width":1,"color":"","style":"none"},"padding":3,"horizontalAlign":"Left","verticalAlign":"Top","radius":2})"},
      {R"({"font":{"family":"Serif","size":7,"underline":true},"foreground":"#111111","background":"#222222","border":{"style":"solid"},"horizontalAlign":"Center","verticalAlign":"Middle"})",
       R"({"name":"","font":{"family":"Serif","size":7,"bold":false,"italic":false,"underline":true},"underline":true,"foreground":"#111111","background":"#222222","border":{"width":0,"color":"","style":"solid"},"horizontalAlign":"Center","verticalAlign":"Middle"})"},
  };
  for (const auto& c : cases) {
    ReportStyle s = Style(c.in);
    Normalize(s);
    EXPECT_EQ(json::Marshal(s), c.out) << c.in;
  }
}

// Builds a bare element with just a type and a style name, so any font found later was put there
// by the code under test.
Element Make(std::string_view type, std::string styleName = "") {
  Element e;
  e.type = std::string(type);
  e.styleName = styleName;
  return e;
}

TEST(Styles, ApplyToElementFonts) {
  // Italic is set only on the style, not in its font, so the expected italic fonts prove that the
  // style is normalised before it is copied.
  const ReportStyle style = Style(
      R"({"name":"Body","font":{"family":"Serif","size":12},"italic":true,"foreground":"#123456","radius":0})");
  struct Case {
    const char* what;
    Element element;
    bool hasFont;
    std::string headerFont;  // JSON, or "-" when absent
    std::string detailFont;
  };
  const std::string serif =
      R"({"family":"Serif","size":12,"bold":false,"italic":true,"underline":false})";
  const std::string serifBold =
      R"({"family":"Serif","size":12,"bold":true,"italic":true,"underline":false})";
  Element imageWithFont = Make("image");
  // This font differs from the style in every value but underline, so a match afterwards means it
  // was replaced as a whole.
  imageWithFont.font = Font{"Mono", 8, true, false, false};
  Element cellTable = Make("table", "TableCell");
  // The old header font must survive, because a table linked to TableCell takes only the detail
  // font.
  cellTable.headerFont = Font{"Old", 9, false, false, false};
  const std::string old =
      R"({"family":"Old","size":9,"bold":false,"italic":false,"underline":false})";
  // The last case is a table linked to a style that is neither header nor cell: it gets the
  // colours, border and alignment, but no font at all.
  const Case cases[] = {
      {"text field", Make("field"), true, "-", "-"},
      {"static text", Make("staticText"), true, "-", "-"},
      {"legend", Make("legend"), true, "-", "-"},
      {"rectangle without font", Make("rectangle"), false, "-", "-"},
      {"image with font", imageWithFont, true, "-", "-"},
      {"table without style name", Make("table"), false, serifBold, serif},
      {"table header style", Make("table", "TableHeader"), false, serif, "-"},
      {"table cell style", cellTable, false, old, serif},
      {"table other style", Make("table", "Body"), false, "-", "-"},
  };
  // Turns an absent font into "-", so presence and content are checked by one comparison.
  const auto fontJSON = [](const std::optional<Font>& f) {
    return f ? json::Marshal(*f) : std::string("-");
  };
  for (const auto& c : cases) {
    Element e = c.element;
    ApplyToElement(style, e);
    EXPECT_EQ(e.font.has_value(), c.hasFont) << c.what;
    if (c.hasFont) {
      EXPECT_EQ(json::Marshal(*e.font), serif) << c.what;
    }
    EXPECT_EQ(fontJSON(e.headerFont), c.headerFont) << c.what;
    EXPECT_EQ(fontJSON(e.detailFont), c.detailFont) << c.what;
    EXPECT_EQ(e.foregroundColor, "#123456") << c.what;
    EXPECT_EQ(e.backgroundColor, "#FFFFFF00") << c.what;
    EXPECT_EQ(e.border.style, "none") << c.what;
    EXPECT_EQ(e.horizontalAlign, "Left") << c.what;
    EXPECT_EQ(e.verticalAlign, "Top") << c.what;
  }
}

TEST(Styles, RadiusOnlyWhenPositive) {
  Element e = Make("roundedRectangle");
  e.radius = 8;
  ApplyToElement(Style(R"({"radius":0})"), e);
  // Radius 0 means the style has no say, so the 8 stays.
  EXPECT_EQ(e.radius, 8);
  ApplyToElement(Style(R"({"radius":4})"), e);
  EXPECT_EQ(e.radius, 4);
}

TEST(Styles, LookupAndUpsert) {
  Report r;
  EXPECT_EQ(StyleByName(r, "Body"), nullptr);
  UpsertStyle(r, Style(R"({"name":"Body","foreground":"#111111"})"));
  UpsertStyle(r, Style(R"({"name":""})"));
  UpsertStyle(r, Style(R"({"name":"Body","foreground":"#222222"})"));
  // Three calls leave two styles: the second Body replaced the first at index 0, and the unnamed
  // style was appended between them.
  ASSERT_EQ(r.styles.size(), 2u);
  EXPECT_EQ(r.styles[0].name, "Body");
  EXPECT_EQ(r.styles[0].foreground, "#222222");
  EXPECT_EQ(r.styles[0].font.family, "SansSerif");
  // An unnamed style is stored, yet an empty name finds nothing because the lookup refuses it
  // before searching.
  EXPECT_EQ(StyleByName(r, ""), nullptr);
  EXPECT_EQ(StyleByName(r, "body"), nullptr);
  // The const overload must return the very same object, not a copy.
  EXPECT_EQ(StyleByName(std::as_const(r), "Body"), &r.styles[0]);
  ASSERT_EQ(StyleNames().size(), 9u);
  EXPECT_EQ(StyleNames()[4], "TableHeader");
  EXPECT_EQ(StyleNames()[8], "LegendTitle");
}

TEST(Styles, ApplyStyleToLinkedElements) {
  Report r;
  UpsertStyle(
      r,
      Style(
          R"({"name":"TableHeader","font":{"family":"Serif","size":11},"background":"#FFFFFF00","border":{"width":1,"style":"solid","color":"#333333"}})"));
  UpsertStyle(r, Style(R"({"name":"TableCell","foreground":"#654321"})"));
  r.elements["t1"] = Make("table", "TableHeader");
  // The lower-case name must not match TableHeader, so this table serves as the control that has
  // to stay untouched.
  r.elements["t2"] = Make("table", "tableheader");
  // A field linked to a table style: it goes through the general rule alone and still takes the
  // colour.
  r.elements["f1"] = Make("field", "TableCell");
  r.elements["t3"] = Make("table", "TableCell");

  ApplyStyleToLinkedElements(r, "TableHeader");
  const Element& t1 = r.elements["t1"];
  EXPECT_EQ(t1.backgroundColor, "#FFFFFF00");  // the general rule copied it
  EXPECT_TRUE(t1.showGrid);
  EXPECT_EQ(t1.border.color, "#333333");
  ASSERT_TRUE(t1.headerFont);
  EXPECT_EQ(t1.headerFont->family, "Serif");
  // The bold header is only for tables without a style name; a linked one keeps the style's plain
  // weight.
  EXPECT_FALSE(t1.headerFont->bold);
  // Comparing the whole marshalled element with a fresh one catches a change in any marshalled
  // field.
  EXPECT_EQ(json::Marshal(r.elements["t2"]), json::Marshal(Make("table", "tableheader")));

  ApplyStyleToLinkedElements(r, "TableCell");
  EXPECT_EQ(r.elements["f1"].foregroundColor, "#654321");
  // The TableCell style has no border, so nothing turns the grid on.
  EXPECT_FALSE(r.elements["t3"].showGrid);
  ASSERT_TRUE(r.elements["t3"].detailFont);
  EXPECT_FALSE(r.elements["t3"].headerFont);

  // Unknown and empty names return early; it is enough that these calls come back without failing.
  ApplyStyleToLinkedElements(r, "Missing");
  ApplyStyleToLinkedElements(r, "");
}

TEST(Styles, TableRuleKeepsOpaqueBackgroundOnly) {
  struct Case {
    std::string background;
    std::string want;
  };
  // The value #000001 marks a background that was left alone. #ABC00 ends in 00 but is not nine
  // characters long, so it counts as opaque and is copied.
  const Case cases[] = {
      {"#AABBCC", "#AABBCC"},     {"#AABBCC00", "#000001"}, {" Transparent ", "#000001"},
      {"#AABBCCFF", "#AABBCCFF"}, {"#ABC00", "#ABC00"},
  };
  for (const auto& c : cases) {
    Element e = Make("table");
    e.backgroundColor = "#000001";
    ReportStyle s;
    s.name = "TableHeader";
    s.background = c.background;
    applyTableStyle(e, s);
    EXPECT_EQ(e.backgroundColor, c.want) << c.background;
    // The style's border is empty and normalises to none, so the grid stays off even when the
    // background was copied.
    EXPECT_FALSE(e.showGrid);
  }
}

// The runtime prints nothing in a box that cannot hold a first line: the least height is the
// faces' ascent and descent (taller for scripts the fallback faces print), and a box below it
// is too short.
TEST(Styles, LineHeights) {
  // The sizes are picked where the factors give different results. Bold Serif 18 needs 18 * 1.1749
  // = 21.15, so 22, where the normal factor would give 21. Thai at 12 needs 12 * 1.3621 = 16.35,
  // so 17. The bold serif case in Chinese expects 33, not 29, because the tall line takes
  // precedence over the bold one.
  struct Case {
    Font font;
    std::string text;
    double least;
  } cases[] = {
      {{"SansSerif", 10}, "", 12},
      {{"", 0}, "", 12},
      {{"SansSerif", 12}, "Fourvière", 14},
      {{"DejaVu Sans", 14, true}, "", 17},
      {{"Monospaced", 24, true, true}, "", 28},
      {{"SansSerif", 36, true}, "", 42},
      // Bold serif faces stand taller.
      {{"Serif", 24}, "", 28},
      {{"Serif", 24, true}, "", 29},
      {{"Serif", 36, true}, "", 43},
      {{"Serif", 18, true}, "", 22},
      {{"SansSerif", 12}, "ภาษาไทย", 17},
      {{"SansSerif", 24}, "Sales العربية", 33},
      {{"Serif", 24, true}, "中文", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font.family + " " + std::to_string(c.font.size) + " " + c.text);
    EXPECT_EQ(LeastLineHeight(c.font, c.text), c.least);
    EXPECT_EQ(OneLineHeight(c.font, c.text), c.least + 1);
  }
  Element e = Make(ElementStaticText);
  e.font = Font{"SansSerif", 36, true, false, false};
  // Bold SansSerif 36 needs 41.9, rounded up to 42, so 41 is just too low and 42 just enough.
  e.bounds.height = 41;
  EXPECT_TRUE(TooShortForItsFont(e));
  e.bounds.height = 42;
  EXPECT_FALSE(TooShortForItsFont(e));
  // The same box is now too low, as 36 * 1.3621 = 49.04 asks for 50.
  e.text = "中文";
  EXPECT_TRUE(TooShortForItsFont(e));
  // A field's value is not known; pictures and shapes hold no line.
  e.type = ElementField;
  // The Chinese text is still set, but a field's text is ignored, so 42 is enough again.
  EXPECT_FALSE(TooShortForItsFont(e));
  e.type = ElementRectangle;
  e.bounds.height = 1;
  EXPECT_FALSE(TooShortForItsFont(e));
}

// A style whose font grows past its elements' boxes makes them tall enough for a line: what lies
// below them moves down, their frames and bands grow and keep the room they had below; what
// lies beside stays, and a font that fits changes no size.
TEST(Styles, ElementsGrowToHoldALineOfTheirStylesFont) {
  Report r = NewReport("R");
  Band& title = *BandByType(r, BandTitle);
  title.height = 60;
  auto add = [&](std::string_view type, std::string style, Rect bounds, std::string parent = "") {
    Element e = NewElement(type, title.id, bounds.x, bounds.y);
    e.styleName = std::move(style);
    // Replaces whatever geometry NewElement chose, so the distances below are exact.
    e.bounds = bounds;
    e.parentElementId = std::move(parent);
    e.font = Font{"SansSerif", 10, false, false, false};
    // The id is copied first because the element is moved into the report on the next line.
    const std::string id = e.id;
    AddElement(r, std::move(e));
    return id;
  };
  // The heading ends at 38 and the caption starts below it at 40 within the same width. The field
  // also starts at 40 but far to the right, and the frame begins at x 320, past the heading's edge
  // at 300. The caption's bottom at 54 is the lowest, leaving 6 of the band's 60 points free.
  const std::string heading = add(ElementStaticText, "Heading1", {0, 10, 300, 28});
  const std::string below = add(ElementStaticText, "Caption", {20, 40, 200, 14});
  const std::string beside = add(ElementField, "Body", {530, 40, 40, 14});
  const std::string frame = add(ElementFrame, "", {320, 2, 200, 34});
  const std::string inFrame = add(ElementStaticText, "Heading1", {0, 2, 200, 28}, frame);

  ReportStyle h1 =
      Style(R"({"name":"Heading1","font":{"family":"SansSerif","size":24,"bold":true}})");
  UpsertStyle(r, h1);
  ApplyStyleToLinkedElements(r, "Heading1");
  // 24 points fit a box 28 high.
  EXPECT_EQ(r.elements.at(heading).bounds.height, 28);
  EXPECT_EQ(title.height, 60);

  h1.font.size = 36;
  // Storing the style alone changes no element; the next call carries the new size over.
  UpsertStyle(r, h1);
  ApplyStyleToLinkedElements(r, "Heading1");
  const auto& e = r.elements;
  // The least height is 42 and one point is added, so the box grows by 43 - 28 = 15.
  EXPECT_EQ(e.at(heading).bounds.height, 43);
  EXPECT_EQ(e.at(heading).font->size, 36);
  // The caption moves by the same 15, from 40 to 55.
  EXPECT_EQ(e.at(below).bounds.y, 55);
  EXPECT_EQ(e.at(beside).bounds.y, 40);
  EXPECT_EQ(e.at(inFrame).bounds.height, 43);
  // The text inside now ends at 2 + 43 = 45.
  EXPECT_EQ(e.at(frame).bounds.height, 49);  // four points below its text, as before
  // The band kept its six points under the lowest element (the caption, at 69 now).
  EXPECT_EQ(BandByType(r, BandTitle)->height, 75);
  for (const auto& [id, element] : e) EXPECT_FALSE(TooShortForItsFont(element)) << id;
}

}  // namespace
}  // namespace orvane::model
