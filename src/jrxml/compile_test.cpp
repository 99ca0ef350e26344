// Designs written here go through the real report runtime: the compiler must take them, and the
// filled PDF must print what the report shows.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

namespace fs = std::filesystem;
using model::Report;

using RuntimeTest = RuntimeFixture;

// The id is copied before the element is moved into the report, as e must not be read afterwards.
// Callers need the returned id to make other elements children of this one through
// parentElementId.
std::string AddTo(Report& r, std::string_view bandId, model::Element e) {
  e.bandId = std::string(bandId);
  std::string id = e.id;
  model::AddElement(r, std::move(e));
  return id;
}

// NewElement gets no band here; AddTo fills in bandId when the element joins the report. The
// bounds are set again afterwards so that w and h replace whatever size the kind starts with.
model::Element Make(std::string_view kind, double x, double y, double w, double h) {
  model::Element e = model::NewElement(kind, "", x, y);
  e.bounds = model::Rect{x, y, w, h};
  return e;
}

model::Element FieldText(std::string_view field, double x, double y, double w = 90) {
  model::Element e = Make(model::ElementField, x, y, w, 16);
  e.binding.type = "field";
  e.binding.field = std::string(field);
  return e;
}

// One design gathers the element kinds, band styles, groups and parameters, so a single compile
// and a single fill cover them together. Most parts are only required to compile and fill; the few
// printed values searched for at the end stand for the data paths.
TEST_F(RuntimeTest, EveryCoveredKindCompilesAndPrintsItsRows) {
  Report r = model::NewReport("Every Kind");
  r.dataSource.provider = "csv";
  r.dataSource.resourceFile = "data/rows.csv";
  r.query.mode = "sql";
  // The sequence ]]> closes a CDATA section in XML, so it tries the writer's escaping wherever the
  // query text enters the design.
  r.query.manualSql = "select * from rows where note <> ']]>'";

  struct F {
    const char* name;
    const char* cls;
    const char* dataType;
  } fields[] = {
      {"city", "java.lang.String", "text"},        {"qty", "java.lang.Integer", "integer"},
      {"big", "java.lang.Long", "integer"},         {"small", "java.lang.Short", "integer"},
      {"price", "java.lang.Double", "double"},      {"ratio", "java.lang.Float", "double"},
      {"amount", "java.math.BigDecimal", "double"}, {"active", "java.lang.Boolean", "boolean"},
      {"day", "java.util.Date", "date"},            {"sqlday", "java.sql.Date", "date"},
      {"stamp", "java.sql.Timestamp", "date"},      {"clock", "java.sql.Time", "date"},
      {"shape", "org.locationtech.jts.geom.Geometry", "geometry"},
      {"region", "java.lang.String", "text"},       {"kind", "java.lang.String", "text"},
      {"grade", "java.lang.String", "text"},
  };
  // The Java class and the model's data type are given separately because several classes share
  // one type: Integer, Long and Short are all "integer" here.
  for (const auto& f : fields) r.fields.push_back(model::Field{"", f.name, f.cls, f.dataType, ""});

  model::Parameter country;
  country.name = "Country";
  country.type = "Text";
  country.defaultValue = "Norway";
  model::Parameter city;
  city.name = "City";
  city.type = "Text";
  // A multiple selection keeps its defaults in the defaultValues list, while Country and Limit use
  // the single defaultValue. No element prints City or Limit, so they are tested only by the
  // compile and the fill.
  city.selection = "multiple";
  city.defaultValues = {"Oslo", "Bergen"};
  model::ParameterLookup lookup;
  lookup.enabled = true;
  lookup.sql = "select name from cities where country = $P{Country}";
  lookup.dependsOn = {"Country"};
  lookup.displayField = "name";
  lookup.valueField = "name";
  city.lookup = lookup;
  model::Parameter hidden;
  hidden.name = "Limit";
  hidden.type = "Integer";
  hidden.hidden = true;
  hidden.defaultValue = "10";
  r.parameters = {country, city, hidden};

  // One group per column-header repeat mode, outermost first.
  const char* modes[] = {"never", "everyPage", "tabularContinuation", "firstPage"};
  const char* keys[] = {"region", "kind", "grade", "city"};
  for (int i = 0; i < 4; ++i) {
    model::GroupOptions o;
    o.name = std::string("By ") + keys[i];
    o.fieldName = keys[i];
    model::AddGroupWithOptions(r, o);
    model::Group& g = r.groups.back();
    // This must come before columnHeaderBandId is used below, since it makes sure that the group
    // has a column header band to put the text in.
    model::ensureGroupColumnHeader(r, g);
    g.groupColumnHeaderRepeat = modes[i];
    AddTo(r, g.headerBandId, FieldText(keys[i], 0, 0));
    AddTo(r, g.columnHeaderBandId, Make(model::ElementStaticText, 0, 0, 120, 16));
    AddTo(r, g.footerBandId, Make(model::ElementLine, 0, 10, 200, 2));
  }

  // Looked up only after the groups are in place: adding them brings new bands into the report,
  // which could move the existing ones and leave an earlier reference dangling.
  model::Band& title = *model::BandByType(r, model::BandTitle);
  title.backgroundColor = "#DDEEFF";
  title.borderColor = "#336699";
  title.borderWidth = 0.5;
  model::Element heading = Make(model::ElementStaticText, 0, 0, 300, 20);
  heading.text = "Every kind & <more>";
  heading.font->bold = true;
  AddTo(r, title.id, heading);
  model::Element rect = Make(model::ElementRectangle, 310, 2, 40, 20);
  rect.backgroundColor = "#FFCC00";
  // Leaves the fill choice unset rather than true or false, the case of an element that has a
  // background colour but no word on whether to use it.
  rect.fillEnabled.reset();
  rect.opacity = 0.5;
  AddTo(r, title.id, rect);
  AddTo(r, title.id, Make(model::ElementRoundedRectangle, 360, 2, 40, 20));
  AddTo(r, title.id, Make(model::ElementEllipse, 410, 2, 40, 20));
  model::Element image = Make(model::ElementImage, 460, 2, 20, 20);
  std::string png = WritePixelPNG("dot.png");
  image.imageSource = "Static";
  image.binding.type = "literal";
  image.binding.literal = png;
  image.expression = "";
  AddTo(r, title.id, image);
  model::Element vertical = Make(model::ElementLine, 500, 0, 3, 40);
  vertical.direction = "vertical";
  AddTo(r, title.id, vertical);

  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 40;
  // The frame is added first because its children name its id. They must stay within its 500 by
  // 36: the lower row starts at 18 and is 16 high, so it ends at 34.
  model::Element frame = Make(model::ElementFrame, 0, 0, 500, 36);
  frame.padding = 2;
  std::string frameId = AddTo(r, detail.id, frame);
  model::Element cityText = FieldText("city", 2, 2, 120);
  cityText.parentElementId = frameId;
  AddTo(r, detail.id, cityText);
  const char* shown[] = {"qty", "big", "small", "price", "ratio", "amount", "active"};
  for (int i = 0; i < 7; ++i) {
    // Seven columns 52 apart and 50 wide: the first starts at 130, the last at 130 + 52 * 6 = 442
    // and ends at 492, inside the frame.
    model::Element e = FieldText(shown[i], 130 + 52.0 * i, 2, 50);
    e.parentElementId = frameId;
    AddTo(r, detail.id, e);
  }
  model::Element when = FieldText("day", 2, 18, 120);
  when.pattern = "yyyy-MM-dd";
  when.parentElementId = frameId;
  AddTo(r, detail.id, when);
  model::Element stamp = FieldText("stamp", 130, 18, 150);
  stamp.parentElementId = frameId;
  AddTo(r, detail.id, stamp);
  model::Element total = Make(model::ElementField, 300, 18, 150, 16);
  // The fill is handed rows but no parameter values, so $P{Country} takes its default and the text
  // becomes "Country Norway", which is searched for below.
  total.expression = "\"Country \" + $P{Country}";
  total.evaluationTime = "Report";
  total.parentElementId = frameId;
  AddTo(r, detail.id, total);

  // Broken refers to a name that is not among the fields. No element shows it, but the design must
  // still compile with it declared.
  r.calculatedFields = {model::CalculatedField{"c1", "LineTotal", "price * qty", "Decimal", "calc"},
                        model::CalculatedField{"c2", "Broken", "nope + 1", "Decimal", "calc"}};
  model::Element lineTotal = Make(model::ElementField, 460, 18, 38, 16);
  // A calculated field is bound as a variable under its own name, not as a field, because the rows
  // do not carry it.
  lineTotal.binding.type = "variable";
  lineTotal.binding.variable = "LineTotal";
  lineTotal.pattern = "0.00";
  lineTotal.parentElementId = frameId;
  AddTo(r, detail.id, lineTotal);

  model::Band& summary = *model::BandByType(r, model::BandSummary);
  model::Element later = Make(model::ElementField, 0, 0, 200, 16);
  later.expression = "\"pages \" + $V{PAGE_NUMBER}";
  later.evaluationTime = "Group";  // no group to wait for: printed now
  AddTo(r, summary.id, later);
  // Evaluation times in mixed spelling: "report" and "band" differ in case from JasperReports' own
  // words, and "Later" is not one of them. The compiler must accept the design with each of them
  // stored.
  const char* times[] = {"report", "Page", "Column", "band", "Auto", "Master", "Later"};
  for (int i = 0; i < 7; ++i) {
    model::Element t = Make(model::ElementField, 80.0 * i, 20, 78, 16);
    t.expression = "\"t\" + $V{REPORT_COUNT}";
    t.evaluationTime = times[i];
    AddTo(r, summary.id, t);
  }

  std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array();
  const char* cities[] = {"Oslo", "Bergen", "Tromsø"};
  for (int i = 0; i < 3; ++i) {
    // Dates and the decimal amount arrive as text, and big exceeds 32 bits, so the fill has to
    // convert values to the declared classes. Region and kind stay the same while grade and city
    // change with each row, so only the two inner groups break between rows.
    rows.push_back({{"city", cities[i]},
                    {"qty", i + 1},
                    {"big", 9000000000LL + i},
                    {"small", 7},
                    {"price", 2.5 * (i + 1)},
                    {"ratio", 0.5},
                    {"amount", "12.34"},
                    {"active", i % 2 == 0},
                    {"day", "2024-03-0" + std::to_string(i + 1)},
                    {"sqlday", "2024-03-01"},
                    {"stamp", "2024-03-01 10:00:00"},
                    {"clock", "1970-01-01 10:00:00"},
                    {"shape", nullptr},
                    {"region", "North"},
                    {"kind", "A"},
                    {"grade", "G" + std::to_string(i)},
                    {"note", "x"}});
  }
  std::string text = FillText(jasper, rows);
  for (const char* c : cities) EXPECT_NE(text.find(c), std::string::npos) << c << "\n" << text;
  EXPECT_NE(text.find("Every kind & <more>"), std::string::npos) << text;
  // Only the day field of the second row can print this date; sqlday and stamp are 2024-03-01 in
  // each row.
  EXPECT_NE(text.find("2024-03-02"), std::string::npos) << text;
  EXPECT_NE(text.find("12.34"), std::string::npos) << text;
  EXPECT_NE(text.find("Country Norway"), std::string::npos) << text;
  EXPECT_NE(text.find("22.50"), std::string::npos) << text;  // 7.5 * 3: the calculated field
}

TEST_F(RuntimeTest, BandBordersAndControlCharacters) {
  Report r = model::NewReport("Borders");
  r.fields.push_back(model::Field{"", "name", "java.lang.String", "text", ""});
  auto& bands = r.bands;
  // Widths are handed out in turn by index modulo 7, so an eighth band would get 0.5 again. Whole
  // and fractional pens are mixed.
  double widths[] = {0.5, 0.2, 0.9, 2.6, 1, 0.5, 3};
  for (size_t i = 0; i < bands.size(); ++i) {
    bands[i].borderWidth = widths[i % 7];
    bands[i].borderColor = "#CC0000";
    bands[i].backgroundColor = "#F0F0F080";
  }
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  // JasperReports takes band heights as whole numbers, so the writer has to turn 40.6 into one and
  // still leave room for the field that ends at 33.
  detail.height = 40.6;
  model::Element label = Make(model::ElementStaticText, 0, 0, 300, 16);
  // XML 1.0 forbids these two control characters even as character references, so they cannot
  // reach the design as they are. The literal is split because a and f are hex digits and would
  // otherwise be read as part of the \x0b escape.
  label.text = "before\x0b" "after\x01 end";
  AddTo(r, detail.id, label);
  model::Element literal = Make(model::ElementField, 300, 0, 200, 16);
  literal.binding.type = "literal";
  literal.binding.literal = "lit\x0bvalue";
  AddTo(r, detail.id, literal);
  AddTo(r, detail.id, FieldText("name", 0, 17, 100));

  std::string jasper = Compile(r);
  std::string text = FillText(jasper, nlohmann::json::array({{{"name", "first row"}}}));
  // The words on either side of a control character are searched for separately, so the test does
  // not fix what is printed in its place.
  EXPECT_NE(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("after"), std::string::npos) << text;
  EXPECT_NE(text.find("lit"), std::string::npos) << text;
  EXPECT_NE(text.find("value"), std::string::npos) << text;
  EXPECT_NE(text.find("first row"), std::string::npos) << text;
}

TEST_F(RuntimeTest, TabularContinuationWithTrailingVisuals) {
  Report r = model::NewReport("Visuals");
  r.fields.push_back(model::Field{"", "region", "java.lang.String", "text", ""});
  model::GroupOptions o;
  o.name = "region";
  o.fieldName = "region";
  model::AddGroupWithOptions(r, o);
  model::Group& g = r.groups.back();
  model::ensureGroupColumnHeader(r, g);
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 120;
  detail.backgroundColor = "#EEEEEE";
  AddTo(r, detail.id, FieldText("region", 0, 0));
  // Positions and sizes in a design are whole numbers. Rounded separately, 30.7 and 60.6 give 31 +
  // 61 = 92 against a true lower edge of 91.3, which still fits the band's 120.
  model::Element pic = Make(model::ElementImage, 0, 30.7, 50, 60.6);
  pic.onErrorType = "Blank";
  AddTo(r, detail.id, pic);
  model::Band& footer = *model::BandByID(r, g.footerBandId);
  footer.height = 100;
  model::Element done = Make(model::ElementStaticText, 0, 0, 100, 16);
  done.text = "group done";
  AddTo(r, footer.id, done);
  AddTo(r, footer.id, Make(model::ElementImage, 0, 20, 50, 70));

  std::string jasper = Compile(r);
  // The rows come sorted by region because JasperReports starts a new group whenever the value
  // changes. East, East, West gives two groups, so finding West shows that the fill went past the
  // first group's footer.
  std::string text = FillText(jasper, nlohmann::json::array({{{"region", "East"}},
                                                              {{"region", "East"}},
                                                              {{"region", "West"}}}));
  EXPECT_NE(text.find("West"), std::string::npos) << text;
  EXPECT_NE(text.find("group done"), std::string::npos) << text;
}

// Parameter defaults are stored as text whatever their type. The expression joins them into one
// string, so the printed form shows which Java value each default became.
TEST_F(RuntimeTest, TypedDefaultsFill) {
  Report r = model::NewReport("Defaults");
  struct P {
    const char* name;
    const char* type;
    const char* value;
  } params[] = {{"D", "Date", "2024-01-31"},        {"T", "DateTime", "2024-01-31 08:30"},
                {"L", "Long", "5"},                 {"X", "Decimal", "7"},
                {"I", "Integer", "3"},              {"B", "Boolean", "TRUE"},
                {"S", "Text", "a \"quoted\"\tvalue"}};
  for (const auto& p : params) {
    model::Parameter m;
    m.name = p.name;
    m.type = p.type;
    m.defaultValue = p.value;
    r.parameters.push_back(m);
  }
  model::Band& title = *model::BandByType(r, model::BandTitle);
  // Nearly the full width of the page's content, because the check looks for one unbroken string
  // and a wrapped line would split it.
  model::Element e = Make(model::ElementField, 0, 0, 560, 16);
  // SimpleDateFormat needs a date object, so a default left as text would fail here. The other
  // values print through toString.
  e.expression =
      "new java.text.SimpleDateFormat(\"yyyy-MM-dd\").format($P{D}) + \"|\" + $P{T} + \"|\" + "
      "$P{L} + \"|\" + $P{X} + \"|\" + $P{I} + \"|\" + $P{B} + \"|\" + $P{S}";
  AddTo(r, title.id, e);
  // A single row gives the report data to run on; its key is not a declared field, and the title
  // reads parameters only.
  std::string text = FillText(Compile(r), nlohmann::json::array({{{"a", 1}}}));
  // 08:30 gains seconds and a fraction as a java.sql.Timestamp prints them, 7 becomes 7.0 as a
  // Double does, and TRUE becomes the Boolean true. The search stops at the closing quote, leaving
  // open how the tab after it prints.
  EXPECT_NE(text.find("2024-01-31|2024-01-31 08:30:00.0|5|7.0|3|true|a \"quoted\""),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace orvane::jrxml
