// Settings the designer offers, read back from the PDF the real runtime prints: what the canvas
// shows is what the report prints.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/strings.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/crosstab.h"
#include "model/frequency_table.h"
#include "model/new_report.h"
#include "model/parameters.h"

namespace orvane::jrxml {
namespace {

using model::Report;
using DesignPrintsTest = RuntimeFixture;

// Holds the report that one test case builds. Add and Field return references to the element
// stored in r.elements, so a setting made through them changes the report that Print later writes.
struct Design {
  Report r = model::NewReport("Prints");

  Design() {
    // One field of height 16 fits in the 18. The field names set next must match the keys in
    // Rows(), which supplies the data for each fill.
    model::BandByType(r, model::BandDetail)->height = 18;
    r.fields = {{"", "city", "java.lang.String", "text", ""},
                {"", "amount", "java.lang.Double", "double", ""},
                {"", "note", "java.lang.String", "text", ""}};
  }
  // The looked-up pointer is dereferenced unchecked, so the type must be a band that the new
  // report already has.
  model::Band& Band(std::string_view type) { return *model::BandByType(r, type); }
  model::Element& Add(std::string_view kind, std::string_view bandType, model::Rect box) {
    model::Element e = model::NewElement(kind, Band(bandType).id, box.x, box.y);
    // NewElement is given only a position. Assigning the whole box also sets the width and height
    // the test asks for.
    e.bounds = box;
    // The id is copied out first because e is moved from on the next line, and the stored element
    // is then found by this id.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }
  model::Element& Field(std::string_view bandType, model::Rect box, model::Expression binding) {
    model::Element& e = Add(model::ElementField, bandType, box);
    e.binding = std::move(binding);
    return e;
  }
  // The second slot carries the field name. A parameter reference uses the third slot instead, as
  // in {"parameter", "", "Today", "", ""}.
  static model::Expression Of(std::string_view field) {
    return model::Expression{"field", std::string(field), "", "", ""};
  }
};

// Oslo and Bergen twice each: a chart that kept the last row of a city would draw 250 and 25.
nlohmann::json Rows() {
  // Rows of the same city are not adjacent, so a total has to gather them: Oslo is 100 + 250 = 350
  // and Bergen 50 + 25 = 75. The only null note sits on the first Bergen row, and the default-text
  // case depends on it. The stripe counts depend on there being six rows and four cities.
  return nlohmann::json::array({{{"city", "Oslo"}, {"amount", 100}, {"note", "first"}},
                                {{"city", "Bergen"}, {"amount", 50}, {"note", nullptr}},
                                {{"city", "Oslo"}, {"amount", 250}, {"note", "third"}},
                                {{"city", "Alta"}, {"amount", 300}, {"note", "fourth"}},
                                {{"city", "Bergen"}, {"amount", 25}, {"note", "fifth"}},
                                {{"city", "Tromso"}, {"amount", 5}, {"note", "sixth"}}});
}

// One word of the PDF with its bounding box. y grows down the page, so a smaller y0 means higher
// up.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

// Print has to run first, because the other helpers measure the PDF it leaves behind. A test that
// prints several designs must therefore take its measurements before the next Print.
class Printed : public DesignPrintsTest {
 protected:
  // Writes, compiles and fills the design; answers the PDF's text.
  std::string Print(const Report& r, std::string_view stem, std::string* xmlOut = nullptr) {
    auto xml = Generate(r);
    // A fatal ASSERT cannot be used in a function that returns a string, so the failure is
    // recorded here and the next line returns early, before an empty result could be dereferenced.
    EXPECT_TRUE(xml.has_value()) << (xml ? "" : xml.error().message());
    if (!xml) return {};
    // Copied before compiling, so a failing check can show the XML as the writer gave it, without
    // what WithChartText does to it.
    if (xmlOut != nullptr) *xmlOut = *xml;
    return FillText(CompileText(WithChartText(*xml), stem), Rows());
  }

  std::vector<Word> Words() {
    // With -bbox the tool lists each word with its coordinates, and the final "-" sends that list
    // to standard output instead of a file.
    std::string html = Tool("pdftotext", {"-bbox", Path("out.pdf"), "-"});
    static const RE2 kWord(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> out;
    for (const auto& line : strings::Split(html, "\n")) {
      Word w{0, 0, 0, 0, {}};
      // PartialMatch allows for indentation around the tag. Lines without a word, such as page
      // tags, do not match and are skipped. The words keep the order in which the tool lists them.
      if (RE2::PartialMatch(line, kWord, &w.x0, &w.y0, &w.x1, &w.y1, &w.text)) out.push_back(w);
    }
    return out;
  }

  // Pixels of the first page close to the colour.
  int PixelsNear(int r, int g, int b, int tolerance) {
    PageImage page = RenderFirstPage();
    int count = 0;
    // The buffer holds three values per pixel. Testing at + 2 keeps the last read inside it and
    // gives 0 for an empty image.
    for (size_t at = 0; at + 2 < page.rgb.size(); at += 3) {
      // The tolerance applies to each channel separately: red with tolerance 40 accepts 215 to 255
      // for red and 0 to 40 for green and blue.
      if (std::abs(page.rgb[at] - r) <= tolerance && std::abs(page.rgb[at + 1] - g) <= tolerance &&
          std::abs(page.rgb[at + 2] - b) <= tolerance) {
        ++count;
      }
    }
    return count;
  }
  // Pixels of the first page that are neither white nor near it.
  int InkedPixels() {
    PageImage page = RenderFirstPage();
    int count = 0;
    for (size_t at = 0; at + 2 < page.rgb.size(); at += 3) {
      // The darkest channel decides, so a saturated colour counts as ink: pure red has a minimum
      // of 0. The pale fill F1F3F4 has a minimum of 241 and does not count.
      if (std::min({page.rgb[at], page.rgb[at + 1], page.rgb[at + 2]}) < 235) ++count;
    }
    return count;
  }
};

std::string Today() {
  // Local time in the same layout as the yyyy-MM-dd pattern on the date field, so the two can be
  // compared as text.
  std::time_t now = std::time(nullptr);
  char day[16];
  std::strftime(day, sizeof(day), "%Y-%m-%d", std::localtime(&now));
  return day;
}

TEST_F(Printed, TextSettingsReachThePDF) {
  struct Case {
    const char* name;
    std::function<void(Design&)> build;
    std::vector<std::string> printed;
    std::vector<std::string> absent;
  } cases[] = {
      {"a default written as an expression is evaluated",
       [](Design& d) {
         model::Parameter today{.name = "Today", .type = "Date", .defaultValue = "new java.util.Date()"};
         model::Parameter other{.name = "Other", .type = "Text", .defaultValue = "from other"};
         model::Parameter copy{.name = "Copy", .type = "Text", .defaultValue = "$P{Other}"};
         // Each parameter is validated against those already added, so Other has to come before
         // Copy, whose default refers to it.
         for (auto* p : {&today, &other, &copy}) {
           // A failed ASSERT leaves only this lambda, not the test, which is why the loop over the
           // cases checks HasFatalFailure after build.
           ASSERT_TRUE(model::ValidateParameter(*p, &d.r.parameters)) << p->name;
           d.r.parameters.push_back(model::NormalizeParameter(*p));
         }
         model::Band& title = d.Band(model::BandTitle);
         title.height = 40;
         d.Field(model::BandTitle, {0, 0, 200, 16}, model::Expression{"parameter", "", "Today", "", ""})
             .pattern = "yyyy-MM-dd";
         d.Field(model::BandTitle, {0, 20, 200, 16}, model::Expression{"parameter", "", "Copy", "", ""});
       },
       {Today(), "from other"},
       {"$P{Other}"}},
      {"hidden rows stay hidden beside a refused rule",
       [](Design& d) {
         // Alta and Bergen both sort before "M" and still have to print, so neither the "<" rule
         // on text nor the comparison of amount with "abc" may hide a row. The equality rule must
         // still remove Oslo, and the element's own print-when expression must still remove
         // Tromso.
         model::Element& city = d.Field(model::BandDetail, {0, 0, 200, 16}, Design::Of("city"));
         auto rule = [](const char* field, const char* op, json::Value value) {
           return model::ConditionalFormatRule{
               .id = field, .conditions = {{field, op, std::move(value), ""}}, .visible = false};
         };
         city.conditionalFormatting = {rule("amount", ">", json::Value("abc")),
                                       rule("city", "<", json::Value("M")),
                                       rule("city", "=", json::Value("Oslo"))};
         city.printWhenExpression = "!\"Tromso\".equals($F{city})";
       },
       {"Bergen", "Alta"},
       {"Oslo", "Tromso"}},
      {"a default text prints for a null",
       [](Design& d) {
         model::Element& note = d.Field(model::BandDetail, {0, 0, 200, 16}, Design::Of("note"));
         // Both null settings are on at once, and the replacement text has to win over the blank.
         note.nullText = "N/A";
         note.blankWhenNull = true;
       },
       {"first", "N/A"},
       {"null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh design per case keeps one case's parameters, rules and elements out of the next.
    Design d;
    c.build(d);
    if (HasFatalFailure()) return;
    std::string text = Print(d.r, "text");
    // These are substring searches over the whole text. They show that a value was printed
    // somewhere, not on which row.
    for (const auto& p : c.printed) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
    for (const auto& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a << "\n" << text;
  }
}

TEST_F(Printed, ChartsSumPerCityAndKeepTheirPrintWhen) {
  Design d;
  model::Band& summary = d.Band(model::BandSummary);
  summary.height = 220;
  // Both charts are 260 wide and start at 0 and 270, so they stand side by side, and their height
  // of 210 fits the band's 220. They differ only in title and print-when, so a missing title can
  // be put down to the expression.
  auto chart = [&](double x, const char* title) -> model::Element& {
    model::Element& c = d.Add(model::ElementChart, model::BandSummary, {x, 0, 260, 210});
    c.chartType = "bar";
    c.title = title;
    c.categoryExpression = "city";
    c.valueExpression = "amount";
    c.series = {model::ChartSeries{.id = "s", .name = "amount", .valueExpression = "amount"}};
    c.showLabels = true;
    return c;
  };
  chart(0, "Shown");
  chart(270, "Hidden").printWhenExpression = "Boolean.FALSE";
  std::string text = Print(d.r, "charts");
  EXPECT_NE(text.find("Shown"), std::string::npos) << text;
  EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;

  // The value label drawn above each city's name is that city's total.
  std::vector<Word> words = Words();
  std::map<std::string, std::string> drawn;
  for (const Word& c : words) {
    if (c.text != "Oslo" && c.text != "Bergen" && c.text != "Alta" && c.text != "Tromso") continue;
    const Word* best = nullptr;
    for (const Word& n : words) {
      // A candidate is a number that ends above the city name, starts at most 200 higher and is
      // centred within 15 of it. The horizontal limit keeps out the numbers over neighbouring
      // bars.
      if (!RE2::FullMatch(n.text, R"([\d.,]+)") || n.y1 > c.y0 || c.y0 - n.y0 > 200 ||
          std::abs((n.x0 + n.x1) / 2 - (c.x0 + c.x1) / 2) > 15) {
        continue;
      }
      // The largest y0 is the lowest candidate, which is the number closest above the name.
      if (best == nullptr || n.y0 > best->y0) best = &n;
    }
    if (best != nullptr) drawn[c.text] = best->text;
  }
  // A city without a matching label is missing from the map, so the comparison fails for an absent
  // label as well as for a wrong total.
  EXPECT_EQ(drawn, (std::map<std::string, std::string>{
                       {"Alta", "300"}, {"Bergen", "75"}, {"Oslo", "350"}, {"Tromso", "5"}}));
}

TEST_F(Printed, AGrownCrosstabPushesTheElementBelowIt) {
  Design d;
  model::Band& summary = d.Band(model::BandSummary);
  summary.height = 70;
  // The box is only 40 high and the text below starts at 50. Four city rows need more than that,
  // so the text has to move down to stay clear of them.
  model::Element& c = d.Add(model::ElementCrosstab, model::BandSummary, {0, 0, 300, 40});
  c.crosstabRowGroups = {model::CrosstabGroup{.name = "city", .field = "city"}};
  c.crosstabColumnGroups = {model::CrosstabGroup{.name = "all", .expression = "\"All\""}};
  c.crosstabShowColumnTotals = false;
  c.crosstabMeasures = {model::CrosstabMeasure{.name = "Sum", .field = "amount", .calculation = "Sum"}};
  model::EnsureCrosstabDefaults(c);
  model::Element& below = d.Add(model::ElementStaticText, model::BandSummary, {0, 50, 200, 16});
  below.text = "BelowTheCrosstab";
  std::string xml;
  Print(d.r, "grown", &xml);
  std::vector<Word> words = Words();
  double lowestCity = 0, belowTop = 0;
  for (const Word& w : words) {
    if (w.text == "Oslo" || w.text == "Bergen" || w.text == "Alta" || w.text == "Tromso") {
      lowestCity = std::max(lowestCity, w.y1);
    }
    if (w.text == "BelowTheCrosstab") belowTop = w.y0;
  }
  // Without this check a crosstab that printed nothing would leave lowestCity at 0, and the next
  // comparison would pass for the wrong reason.
  ASSERT_GT(lowestCity, 0) << xml;
  EXPECT_GT(belowTop, lowestCity) << xml;
}

TEST_F(Printed, GridStripesAndNoPlaceholderFrame) {
  // A table's grid and its stripes, a frequency table's stripes: drawn only when switched on.
  auto table = [&](bool grid, bool stripes) {
    Design d;
    model::Element& t = d.Add(model::ElementTable, model::BandDetail, {0, 0, 300, 18});
    d.Band(model::BandDetail).height = 38;
    t.columns = {model::TableColumn{.id = "a", .header = "City", .fieldName = "city", .width = 150},
                 model::TableColumn{.id = "b", .header = "Amount", .fieldName = "amount", .width = 150}};
    t.headerHeight = 20;
    t.rowHeight = 18;
    // The header's 20 plus one row of 18 gives 38, which replaces the 18 passed to Add and equals
    // the band height.
    t.bounds.height = 38;
    t.showGrid = grid;
    t.alternatingRows = stripes;
    // The colour is set in both runs, so the run without stripes shows that the switch decides,
    // not the presence of a colour.
    t.alternateColor = "#FF0000";
    Print(d.r, grid ? "grid" : "plain");
  };
  table(false, false);
  const int plainInk = InkedPixels();
  EXPECT_EQ(PixelsNear(255, 0, 0, 40), 0);
  table(true, true);
  // Ink covers the grid lines and the red stripes together.
  EXPECT_GT(InkedPixels(), plainInk + 1000);
  // Three of the six records are shaded, 300 x 18 each.
  const int red = PixelsNear(255, 0, 0, 40);
  // At one pixel per point, three full stripes are 3 x 300 x 18 = 16200 pixels. The lower bound of
  // 11760 allows for text and lines drawn over them and is still more than two full stripes,
  // 10800. Four full stripes, 21600, would pass the upper bound of 17100.
  EXPECT_GT(red, 3 * 280 * 14);
  EXPECT_LT(red, 3 * 300 * 19);

  {
    Design d;
    model::Element& f = d.Add(model::ElementFrequencyTable, model::BandSummary, {0, 0, 360, 140});
    d.Band(model::BandSummary).height = 150;
    f.categoryExpression = "city";
    f.alternatingRows = true;
    f.alternateColor = "#FF0000";
    f.frequencyShowRunningTotal = true;
    model::EnsureFrequencyTableDefaults(f);
    std::string xml;
    std::string text = Print(d.r, "frequency", &xml);
    // Four cities: two rows shaded across the category and value columns.
    const int shaded = PixelsNear(255, 0, 0, 40);
    // The bounds are 9520 and 13680. One row of 360 x 19 gives at most 6840 and three rows of 340
    // x 14 give 14280, so only two shaded rows fit between them.
    EXPECT_GT(shaded, 2 * 340 * 14) << xml;
    EXPECT_LT(shaded, 2 * 360 * 19) << xml;
    // The category column makes room for the running count and its share.
    EXPECT_NE(xml.find(R"(<rowGroup name="Category" totalPosition="End" width="100">)"), std::string::npos) << xml;
  }

  {
    Design d;
    d.Band(model::BandTitle).height = 100;
    model::Element& image = d.Add(model::ElementImage, model::BandTitle, {20, 10, 100, 80});
    image.expression = "\"" + WritePixelPNG("pixel.png") + "\"";
    image.backgroundColor = "";
    // The image must start with the placeholder outline, or finding no grey frame in the print
    // would prove nothing.
    ASSERT_TRUE(model::IsPlaceholderOutline(image.border));
    Print(d.r, "image");
    EXPECT_LT(PixelsNear(0x9a, 0xa0, 0xa6, 30), 20);
    image.border = model::Border{2, "#0000FF", "solid"};
    Print(d.r, "framed");
    // A border 2 wide around 100 x 80 covers about 2 x 360 = 720 pixels, so 400 leaves room for
    // blended edges.
    EXPECT_GT(PixelsNear(0, 0, 255, 60), 400);
  }

  {
    // A new image keeps the canvas's grey fill, which prints only once the user turns a fill on:
    // the square picture leaves a 20 x 80 strip of the 100 x 80 box uncovered.
    Design d;
    d.Band(model::BandTitle).height = 100;
    model::Element& image = d.Add(model::ElementImage, model::BandTitle, {20, 10, 100, 80});
    image.expression = "\"" + WritePixelPNG("pixel.png") + "\"";
    ASSERT_TRUE(model::IsPlaceholderFill(image));
    Print(d.r, "placeholder");
    // The tolerance is tight because this grey is close to white: 241 + 2 = 243, so blank paper at
    // 255 is not counted.
    EXPECT_EQ(PixelsNear(0xF1, 0xF3, 0xF4, 2), 0);
    image.fillEnabled = true;
    Print(d.r, "filled");
    // The uncovered strip is 20 x 80 = 1600 pixels, which leaves a margin above 1000.
    EXPECT_GT(PixelsNear(0xF1, 0xF3, 0xF4, 2), 1000);
  }
}

}  // namespace
}  // namespace orvane::jrxml
