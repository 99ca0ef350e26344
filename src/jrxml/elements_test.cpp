/*
 * Checks what the element writers of ReportEmitter put into their records, on small reports built
 * in memory, with no report engine running. A typical test adds a new element to the fixture's
 * report, changes a few stored values, and compares the fields of the record that One returns. The
 * frame tests also compare nesting with the model's parent ids, and one goes through BuildDesign
 * to see what a band receives. Marshalling to XML is used just for the control character test.
 */
#include <gtest/gtest.h>

#include "jrxml/emitter.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/frames.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

// Holds one new report and the id of its Detail band, where Add puts its elements. Tests change
// the report in place through the reference Add returns, then emit again.
class ElementsTest : public ::testing::Test {
 protected:
  ElementsTest() : r(model::NewReport("R")), detail(model::BandByType(r, model::BandDetail)->id) {}

  // The id is copied first because the element is moved into the report and the lookup afterwards
  // still needs it. The returned reference is to the report's own element, so edits through it are
  // seen by the next Emit.
  model::Element& Add(std::string_view kind, double x = 0, double y = 0) {
    model::Element e = model::NewElement(kind, detail, x, y);
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }

  // The records of one element, as the band writer would get them.
  std::vector<Element> Emit(const model::Element& e) {
    // A fresh emitter for each call: it collects styles, warnings and indexes as it works, and
    // tests edit the report between calls.
    ReportEmitter em(r);
    return em.elementXML(e);
  }
  Element One(const model::Element& e) {
    auto out = Emit(e);
    // EXPECT, not ASSERT: gtest's fatal assertions work only in functions returning void. With no
    // records an empty one is returned, so the caller's checks fail without reading past the end.
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Element{} : out[0];
  }

  // Must stay declared before detail, whose initialiser reads it; members are initialised in order
  // of declaration.
  model::Report r;
  std::string detail;
};

TEST_F(ElementsTest, UnknownKindsGiveNothing) {
  // The capitalised words also find no writer: a kind is not matched in any case, as evaluation
  // times are.
  for (const char* kind : {"widget", "Table", "Chart", "Subreport"}) {
    model::Element& e = Add(kind);
    EXPECT_TRUE(Emit(e).empty()) << kind;
  }
}

TEST_F(ElementsTest, BoundsDropTheFraction) {
  model::Element& e = Add(model::ElementStaticText);
  // Rounding would show here: 10.7 would become 11, 100.9 would become 101 and 15.5 would become
  // 16.
  e.bounds = model::Rect{10.7, 20.2, 100.9, 15.5};
  Element rec = One(e);
  EXPECT_EQ(rec.x, 10);
  EXPECT_EQ(rec.y, 20);
  EXPECT_EQ(rec.width, 100);
  EXPECT_EQ(rec.height, 15);
  EXPECT_EQ(rec.uuid, e.id);
  // The text, font and alignments from here on are the defaults of a new static text. Bold was not
  // set, so the record leaves it absent and does not write false.
  EXPECT_EQ(rec.text, std::optional<std::string>("Label"));
  EXPECT_EQ(rec.fontName, "Orvane Sans");
  EXPECT_EQ(rec.fontSize, "10.0");
  EXPECT_FALSE(rec.bold.has_value());
  EXPECT_EQ(rec.hTextAlign, "Left");
  EXPECT_EQ(rec.vTextAlign, "Top");

  e.id = "title-1";  // not a uuid: the library would refuse it
  EXPECT_EQ(One(e).uuid, "");
}

TEST_F(ElementsTest, FillRule) {
  struct Case {
    std::string color;
    // Unset lets the colour alone decide. False suppresses a good colour, while true cannot bring
    // back a transparent, empty or unreadable one.
    std::optional<bool> fill;
    std::string want;
  } cases[] = {
      {"#336699", std::nullopt, "#336699"},
      {"#33669980", std::nullopt, "#336699"},
      // Red is a colour; only an alpha pair of 00 or the word is transparent.
      {"#FF0000", std::nullopt, "#FF0000"},
      {"#000000", std::nullopt, "#000000"},
      {"transparent", std::nullopt, ""},
      {"#GGGGGG", std::nullopt, ""},
      {"0x00FF00", std::nullopt, ""},
      {"#FF00FF00FF", std::nullopt, ""},
      {"#33669900", std::nullopt, ""},
      {"#336699", false, ""},
      {"#33669900", true, ""},
      {"", true, ""},
      {"#336699", true, "#336699"},
  };
  for (const auto& c : cases) {
    model::Element& e = Add(model::ElementRectangle);
    e.backgroundColor = c.color;
    e.fillEnabled = c.fill;
    Element rec = One(e);
    EXPECT_EQ(rec.backcolor, c.want) << c.color;
    // Mode and colour go together: Opaque is written exactly when a backcolor is. For example,
    // #33669980 loses its alpha pair and prints opaque as #336699.
    EXPECT_EQ(rec.mode, c.want.empty() ? "" : "Opaque") << c.color;
  }
}

TEST_F(ElementsTest, ShapesPensAndProperties) {
  model::Element& rect = Add(model::ElementRectangle);
  // Width 0 means no pen for a rectangle; a line gets a pen all the same, as LinesAreOnePointThick
  // shows.
  rect.border.width = 0;
  rect.opacity = 0.35;
  // The fillEnabled property is written only when the option holds a value, so clearing it leaves
  // opacity as the single property.
  rect.fillEnabled.reset();
  Element rec = One(rect);
  EXPECT_FALSE(rec.pen.has_value());
  ASSERT_EQ(rec.properties.size(), 1u);
  EXPECT_EQ(rec.properties[0].name, "orvane.opacity");
  EXPECT_EQ(rec.properties[0].value, "0.35");

  model::Element& round = Add(model::ElementRoundedRectangle);
  // A radius of 0 falls back to 8, in the record and in the property alike.
  round.radius = 0;
  round.border = model::Border{0.5, "#11223344", "dotted"};
  rec = One(round);
  EXPECT_EQ(rec.kind, "rectangle");
  EXPECT_EQ(rec.radius, 8);
  // Properties are read by position, so their order counts: the radius comes before fillEnabled.
  EXPECT_EQ(rec.properties[0].name, "orvane.roundedRectangle.radius");
  EXPECT_EQ(rec.properties[0].value, "8");
  EXPECT_EQ(rec.properties[1].name, "orvane.fillEnabled");
  EXPECT_EQ(rec.properties[1].value, "false");
  EXPECT_EQ(rec.pen->lineWidth, "0.5");
  EXPECT_EQ(rec.pen->lineColor, "#112233");
  EXPECT_EQ(rec.pen->lineStyle, "Dotted");
  // The record takes whole points and drops the half, while the property keeps 12.5, so the stored
  // radius is not lost.
  round.radius = 12.5;
  rec = One(round);
  EXPECT_EQ(rec.radius, 12);
  EXPECT_EQ(rec.properties[0].value, "12.5");

  model::Element& ellipse = Add(model::ElementEllipse);
  // Full opacity is the plain case and adds no property.
  ellipse.opacity = 1;
  rec = One(ellipse);
  EXPECT_EQ(rec.kind, "ellipse");
  EXPECT_EQ(rec.properties.size(), 1u);  // fillEnabled only
}

TEST_F(ElementsTest, LinesAreOnePointThick) {
  // The thin side becomes 1 and the line moves to the middle of its box, fraction dropped. Height
  // 9 at y 20 gives 20 + (9 - 1) / 2 = 24; height 2 gives 20.5, so 20. With no direction the
  // longer side decides: 2 by 50 is vertical, 50 by 3 horizontal. A height of 0.5 still gives 1,
  // never 0.
  struct Case {
    std::string direction;
    model::Rect bounds;
    int64_t x, y, width, height;
  } cases[] = {
      {"horizontal", {10, 20, 200, 2}, 10, 20, 200, 1},
      {"horizontal", {10, 20, 200, 9}, 10, 24, 200, 1},
      {"vertical", {10, 20, 2, 100}, 10, 20, 1, 100},
      {"vertical", {10, 20, 7, 100}, 13, 20, 1, 100},
      {"", {0, 0, 2, 50}, 0, 0, 1, 50},
      {"", {0, 0, 50, 3}, 0, 1, 50, 1},
      {"horizontal", {0, 5, 50, 0.5}, 0, 5, 50, 1},
  };
  for (const auto& c : cases) {
    model::Element& e = Add(model::ElementLine);
    e.direction = c.direction;
    e.bounds = c.bounds;
    Element rec = One(e);
    EXPECT_EQ(rec.x, c.x) << c.direction << c.bounds.width;
    EXPECT_EQ(rec.y, c.y) << c.direction << c.bounds.width;
    EXPECT_EQ(rec.width, c.width) << c.direction << c.bounds.width;
    EXPECT_EQ(rec.height, c.height) << c.direction << c.bounds.width;
    EXPECT_EQ(rec.direction, "");
  }
  model::Element& none = Add(model::ElementLine);
  // Neither a zero width nor the style "none" makes a line vanish: it falls back to a solid pen of
  // 1.0, with no colour written.
  none.border = model::Border{0, "", "none"};
  Element rec = One(none);
  ASSERT_TRUE(rec.pen.has_value());
  EXPECT_EQ(rec.pen->lineWidth, "1.0");
  EXPECT_EQ(rec.pen->lineStyle, "Solid");
  EXPECT_EQ(rec.pen->lineColor, "");
}

TEST_F(ElementsTest, TextFieldEvaluationTimes) {
  // Words are trimmed and matched in any case, so " REPORT " gives Report. "now" gives nothing, as
  // it is the library's default, and "Group" gives nothing too: no evaluation group is written
  // with it.
  struct Case {
    std::string stored, want;
  } cases[] = {
      {"", ""},          {"now", ""},           {" REPORT ", "Report"}, {"Page", "Page"},
      {"band", "Band"},  {"Column", "Column"}, {"Auto", "Auto"},       {"Master", "Master"},
      {"Group", ""},     {"Later", ""},
  };
  for (const auto& c : cases) {
    model::Element& e = Add(model::ElementField);
    e.evaluationTime = c.stored;
    Element rec = One(e);
    EXPECT_EQ(rec.evaluationTime, c.want) << c.stored;
    EXPECT_EQ(rec.evaluationGroup, "");
  }
}

TEST_F(ElementsTest, TextFieldExpressionAndFlags) {
  model::Element& e = Add(model::ElementField);
  e.binding.type = "field";
  e.binding.field = "city";
  e.pattern = "#,##0";
  // One stored id goes to two places: the record's key and the HTML exporter's id property.
  e.embedId = "total-box";
  Element rec = One(e);
  EXPECT_EQ(rec.expression, std::optional<std::string>("$F{city}"));
  EXPECT_EQ(rec.pattern, "#,##0");
  EXPECT_EQ(rec.blankWhenNull, std::optional<bool>(true));
  EXPECT_EQ(rec.key, "total-box");
  ASSERT_EQ(rec.properties.size(), 1u);
  EXPECT_EQ(rec.properties[0].name, "net.sf.jasperreports.export.html.id");
  EXPECT_EQ(rec.properties[0].value, "total-box");

  // A default text prints for a null value, in place of blank-when-null.
  e.nullText = "n/a";
  Element withDefault = One(e);
  EXPECT_FALSE(withDefault.blankWhenNull.has_value());
  EXPECT_EQ(withDefault.expression,
            std::optional<std::string>(
                "java.util.Objects.requireNonNullElse((java.lang.Object) ($F{city}), \"n/a\")"));
  // Cleared so that the expressions below come out bare, without the null wrapper.
  e.nullText = "";

  // With the binding emptied, the element's own expression is used, trimmed at both ends.
  e.binding = {};
  e.expression = "  $F{a} + $F{b}  ";
  EXPECT_EQ(One(e).expression, std::optional<std::string>("$F{a} + $F{b}"));
  // A blank expression becomes a Java literal of the empty string, so the field still has an
  // expression.
  e.expression = " ";
  EXPECT_EQ(One(e).expression, std::optional<std::string>("\"\""));
}

// What is wider than its box is never cut: a text wraps and grows its band, a caption too
// (written as a text field, the only text the engine stretches), and a figure, which has no
// place to wrap, is fitted to its box on one line. A fixed box keeps cutting free text.
TEST_F(ElementsTest, StretchingTextsCaptionsAndFigures) {
  // The declared class decides the adjustment: String values wrap and stretch, Double values
  // shrink their font. The fields and the variable must be in the report before the elements are
  // emitted.
  r.fields = {model::Field{"", "city", "java.lang.String", "text", ""},
              model::Field{"", "amount", "java.lang.Double", "double", ""}};
  r.variables.push_back(model::Variable{.name = "Sum_amount", .class_ = "java.lang.Double",
                                        .expression = "$F{amount}", .calculation = "Sum",
                                        .resetType = "Report"});
  struct Case {
    const char* what;
    model::Expression binding;
    std::string adjust;
  } cases[] = {
      {"a text", {"field", "city", "", "", ""}, "StretchHeight"},
      {"a figure", {"field", "amount", "", "", ""}, "ScaleFont"},
      {"a total", {"variable", "", "", "Sum_amount", ""}, "ScaleFont"},
  };
  for (const auto& c : cases) {
    model::Element& e = Add(model::ElementField);
    e.binding = c.binding;
    e.stretchWithOverflow = true;
    EXPECT_EQ(One(e).textAdjust, c.adjust) << c.what;
    e.stretchWithOverflow = false;
    EXPECT_EQ(One(e).textAdjust, "") << c.what;
  }

  model::Element& caption = Add(model::ElementStaticText);
  // The caption turns into a Java string literal, so its quotes and line break must be escaped.
  // The expected raw string holds a backslash and an n, not a real line break; the fixed caption
  // further down keeps the real one.
  caption.text = "Extended \"Amount\"\nnet";
  caption.stretchWithOverflow = true;
  Element stretched = One(caption);
  EXPECT_EQ(stretched.kind, "textField");
  EXPECT_EQ(stretched.textAdjust, "StretchHeight");
  EXPECT_EQ(stretched.expression, std::optional<std::string>(R"("Extended \"Amount\"\nnet")"));
  EXPECT_FALSE(stretched.text.has_value());
  caption.stretchWithOverflow = false;
  Element fixed = One(caption);
  EXPECT_EQ(fixed.kind, "staticText");
  EXPECT_EQ(fixed.text, std::optional<std::string>("Extended \"Amount\"\nnet"));
}

TEST_F(ElementsTest, EnumerationsTheLibraryKnows) {
  model::Element& text = Add(model::ElementStaticText);
  text.horizontalAlign = "center";
  text.verticalAlign = "Sideways";
  Element rec = One(text);
  EXPECT_EQ(rec.hTextAlign, "Center");
  EXPECT_EQ(rec.vTextAlign, "");

  model::Element& image = Add(model::ElementImage);
  // Inner spaces are forgiven too: "Fill Frame" matches FillFrame. A word the library lacks gives
  // an empty field.
  image.scaleImage = "Fill Frame";
  image.onErrorType = "Explode";
  // Valid for text but not for images, so the image's alignment stays empty.
  image.horizontalAlign = "Justified";
  rec = One(image);
  EXPECT_EQ(rec.scaleImage, "FillFrame");
  EXPECT_EQ(rec.onErrorType, "");
  EXPECT_EQ(rec.hImageAlign, "");
  EXPECT_EQ(rec.vImageAlign, "Top");
  // The canvas's placeholder outline of a new image does not print; a border of its own does.
  EXPECT_FALSE(rec.pen.has_value());
  ASSERT_TRUE(rec.expression.has_value());
  image.border = model::Border{1, "#9AA0A6", "dotted"};
  rec = One(image);
  ASSERT_TRUE(rec.pen.has_value());
  EXPECT_EQ(rec.pen->lineStyle, "Dotted");
}

TEST_F(ElementsTest, FrameNestsVisibleChildren) {
  model::Element& frame = Add(model::ElementFrame);
  frame.padding = 4.5;
  std::string frameId = frame.id;
  model::Element& child = Add(model::ElementStaticText, 5, 5);
  child.parentElementId = frameId;
  model::Element& hiddenFrame = Add(model::ElementFrame, 10, 40);
  hiddenFrame.parentElementId = frameId;
  hiddenFrame.visible = false;
  std::string hiddenId = hiddenFrame.id;
  model::Element& grandchild = Add(model::ElementStaticText);
  grandchild.parentElementId = hiddenId;

  Element rec = One(r.elements[frameId]);
  EXPECT_EQ(rec.kind, "frame");
  ASSERT_TRUE(rec.box.has_value());
  // A frame's border goes into the pen of its box.
  EXPECT_EQ(rec.box->pen->lineWidth, "1.0");
  // The hidden frame is left out and takes its visible grandchild with it; the grandchild does not
  // move up to the outer frame.
  ASSERT_EQ(rec.elements.size(), 1u);
  EXPECT_EQ(rec.elements[0].x, 5);
  EXPECT_EQ(rec.properties[0].name, "orvane.frame.padding");
  EXPECT_EQ(rec.properties[0].value, "4.5");
  EXPECT_EQ(rec.properties[1].name, "orvane.frame.clipContents");
  EXPECT_EQ(rec.properties[1].value, "true");

  // Only top-level items reach the band; nested ones come through their frame.
  model::BandByType(r, model::BandDetail)->height = 200;
  // The band lists four elements by now, yet the design's band gets just the outer frame.
  auto built = BuildDesign(r);
  ASSERT_TRUE(built.has_value()) << built.error().message();
  Design d = *built;
  ASSERT_EQ(d.detail->bands[0].elements.size(), 1u);
}

TEST_F(ElementsTest, ChildIndexMatchesChildElementIDs) {
  model::Element& outer = Add(model::ElementFrame);
  std::string outerId = outer.id;
  for (int i = 0; i < 5; ++i) {
    model::Element& c = Add(i % 2 == 0 ? model::ElementFrame : model::ElementStaticText);
    c.parentElementId = outerId;
  }
  model::Element& spaced = Add(model::ElementStaticText);
  // A parent id with a leading space: the index and ChildElementIDs must treat it alike, whichever
  // way that is.
  spaced.parentElementId = " " + outerId;
  // A child listed in another band is not the frame's.
  model::Element stray = model::NewElement(model::ElementStaticText,
                                           model::BandByType(r, model::BandTitle)->id, 0, 0);
  stray.parentElementId = outerId;
  model::AddElement(r, stray);

  // Built after the last AddElement, because the child index is made once and would not see later
  // elements.
  ReportEmitter em(r);
  // Runs over every element, static texts and childless frames included, and compares order as
  // well as membership.
  for (const auto& [id, e] : r.elements) {
    std::vector<std::string> ids;
    for (const model::Element* child : em.Children(e)) ids.push_back(child->id);
    EXPECT_EQ(ids, model::ChildElementIDs(r, id)) << id;
  }
}

TEST_F(ElementsTest, DeepFrameChainsEnd) {
  // Empty for the first frame, which makes it top-level; each later frame is put inside the one
  // before.
  std::string parent;
  std::string top;
  for (int i = 0; i < 2000; ++i) {
    model::Element& f = Add(model::ElementFrame);
    f.parentElementId = parent;
    parent = f.id;
    if (i == 0) top = f.id;
  }
  Element rec = One(r.elements[top]);
  int depth = 0;
  // Following the first child is enough, as no frame here has more than one.
  for (const Element* e = &rec; !e->elements.empty(); e = &e->elements[0]) ++depth;
  EXPECT_GE(depth, 200);
  EXPECT_LT(depth, 2000);
}

TEST_F(ElementsTest, StaticTextKeepsControlCharactersOutOfTheFile) {
  model::Element& e = Add(model::ElementStaticText);
  // XML 1.0 allows a tab but not a vertical tab (0x0B), which comes out as U+FFFD, the bytes EF BF
  // BD in UTF-8. The letter after each hex escape must not be a hex digit, or the compiler would
  // read it as part of the escape.
  e.text = "tab\there\x0bvt";
  std::string xml = MarshalElement(One(e));
  EXPECT_NE(xml.find("tab\there\xEF\xBF\xBDvt"), std::string::npos);
}

}  // namespace
}  // namespace orvane::jrxml
