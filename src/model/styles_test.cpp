#include "model/styles.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/json.h"

namespace orvane::model {
namespace {

ReportStyle Style(std::string_view jsonText) {
  auto s = json::UnmarshalAs<ReportStyle>(jsonText);
  EXPECT_TRUE(s) << jsonText;
  return s ? *s : ReportStyle{};
}

TEST(Styles, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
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

Element Make(std::string type, std::string styleName = "") {
  Element e;
  e.type = type;
  e.styleName = styleName;
  return e;
}

TEST(Styles, ApplyToElementFonts) {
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
  imageWithFont.font = Font{"Mono", 8, true, false, false};
  Element cellTable = Make("table", "TableCell");
  cellTable.headerFont = Font{"Old", 9, false, false, false};
  const std::string old =
      R"({"family":"Old","size":9,"bold":false,"italic":false,"underline":false})";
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
  ASSERT_EQ(r.styles.size(), 2u);
  EXPECT_EQ(r.styles[0].name, "Body");
  EXPECT_EQ(r.styles[0].foreground, "#222222");
  EXPECT_EQ(r.styles[0].font.family, "SansSerif");
  EXPECT_EQ(StyleByName(r, ""), nullptr);
  EXPECT_EQ(StyleByName(r, "body"), nullptr);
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
  r.elements["t2"] = Make("table", "tableheader");
  r.elements["f1"] = Make("field", "TableCell");
  r.elements["t3"] = Make("table", "TableCell");

  ApplyStyleToLinkedElements(r, "TableHeader");
  const Element& t1 = r.elements["t1"];
  EXPECT_EQ(t1.backgroundColor, "#FFFFFF00");  // the general rule copied it
  EXPECT_TRUE(t1.showGrid);
  EXPECT_EQ(t1.border.color, "#333333");
  ASSERT_TRUE(t1.headerFont);
  EXPECT_EQ(t1.headerFont->family, "Serif");
  EXPECT_FALSE(t1.headerFont->bold);
  EXPECT_EQ(json::Marshal(r.elements["t2"]), json::Marshal(Make("table", "tableheader")));

  ApplyStyleToLinkedElements(r, "TableCell");
  EXPECT_EQ(r.elements["f1"].foregroundColor, "#654321");
  EXPECT_FALSE(r.elements["t3"].showGrid);
  ASSERT_TRUE(r.elements["t3"].detailFont);
  EXPECT_FALSE(r.elements["t3"].headerFont);

  ApplyStyleToLinkedElements(r, "Missing");
  ApplyStyleToLinkedElements(r, "");
}

TEST(Styles, TableRuleKeepsOpaqueBackgroundOnly) {
  struct Case {
    std::string background;
    std::string want;
  };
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
    EXPECT_FALSE(e.showGrid);
  }
}

}  // namespace
}  // namespace orvane::model
