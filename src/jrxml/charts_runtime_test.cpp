// Charts and sub-reports filled by the real report runtime from PostgreSQL rows: every chart
// form draws in its box, record counts are the true counts, and sub-reports run their siblings.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "jrxml/runtime_fixture.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "model/subreports.h"
#include "model/text_width.h"
#include "platform/sqldb/testenv.h"

namespace orvane::jrxml {
namespace {

namespace sqldb = platform::sqldb;
namespace testenv = platform::sqldb::testenv;
using model::Report;

// One row of chart_sales, its members in the column order of the INSERT in LoadTables. The same
// array fills the table and yields the expected counts and print order, so changing a row changes
// both sides together.
struct Row {
  int id;
  int year;
  const char* region;
  const char* status;
  double amount;
  int qty;
};

// Twenty rows in id order; regions and statuses interleave within each year.
const Row kRows[] = {
    {1, 2023, "North", "open", 12.5, 3},   {2, 2023, "South", "closed", 8, 1},
    {3, 2023, "North", "hold", 4.25, 7},   {4, 2023, "East", "open", 20, 2},
    {5, 2023, "West", "open", 3, 5},       {6, 2023, "South", "open", 9.5, 4},
    {7, 2023, "North", "closed", 15, 6},   {8, 2023, "East", "closed", 6, 2},
    {9, 2023, "North", "open", 11, 8},     {10, 2023, "West", "hold", 2.5, 1},
    {11, 2023, "South", "open", 7, 3},     {12, 2024, "East", "closed", 13, 9},
    {13, 2024, "North", "open", 5, 2},     {14, 2024, "West", "closed", 17, 4},
    {15, 2024, "North", "closed", 1.5, 6}, {16, 2024, "East", "hold", 10, 3},
    {17, 2024, "South", "closed", 4, 5},   {18, 2024, "North", "open", 6.5, 7},
    {19, 2024, "West", "closed", 8.5, 2},  {20, 2024, "East", "closed", 14, 8},
};

// The order matters twice: a group on year needs each year's rows side by side, and ids rise with
// the years in kRows, so the filled rows come back in array order.
constexpr const char* kSalesQuery =
    "SELECT id, year, region, status, amount, qty FROM chart_sales ORDER BY year, id";

// Fixture for the tests that need a PostgreSQL server. SetUp finds the server and loads the
// tables, SalesReport and AddChart build a model, and Words, BarLabels and ColouredPixels read
// back what the fill produced.
class ChartRuntimeTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so its outcome
    // has to be checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    auto found = testenv::Find("ORVANE_TEST_PG");
    if (!found) {
      // FAIL returns at once, so under CI a missing server is an error and the skip below is
      // reached on other machines.
      if (testenv::InCI()) FAIL() << "ORVANE_TEST_PG server not set up";
      GTEST_SKIP() << "ORVANE_TEST_PG server not set up (run under scripts/testenv)";
    }
    // GoogleTest makes a new fixture object per test, so the server is stored on each SetUp, while
    // the tables are loaded once per process.
    pg_ = *found;
    // The tables are shared by the tests of this fixture in one process, so a test that changed
    // their rows would disturb those that run after it.
    static bool loaded = false;
    if (!loaded) {
      LoadTables();
      loaded = true;
    }
  }

  // Drops each table before creating it, so a server that still holds the tables of an earlier run
  // can be used again.
  void LoadTables() {
    auto db = sqldb::DB::Open("postgres", testenv::PostgresParams(pg_));
    ASSERT_TRUE(db) << db.error().message();
    auto ctx = sqldb::Context::Background();
    auto exec = [&](const std::string& sql) {
      auto done = (*db)->Exec(ctx, sql);
      ASSERT_TRUE(done) << sql << ": " << done.error().message();
    };
    exec("DROP TABLE IF EXISTS chart_sales, chart_targets, chart_monthly");
    exec("CREATE TABLE chart_sales (id int, year int, region text, status text, amount numeric, "
         "qty int)");
    for (const Row& r : kRows) {
      // The texts go between quotes without escaping, so a region or status added to kRows must
      // hold no apostrophe.
      exec(fmt::format("INSERT INTO chart_sales VALUES ({}, {}, '{}', '{}', {}, {})", r.id, r.year,
                       r.region, r.status, r.amount, r.qty));
    }
    // A dataset whose categories the main query never yields.
    exec("CREATE TABLE chart_targets (quarter text, goal numeric, reached numeric)");
    // These quarter names occur in no other table, so finding one in the printed text shows that
    // the chart read this dataset.
    exec("INSERT INTO chart_targets VALUES ('Q1-alpha', 10, 8), ('Q2-beta', 20, 25), "
         "('Q3-gamma', 15, 12)");
    // Rows in no order, one without a region.
    exec("DROP TABLE IF EXISTS chart_unordered");
    exec("CREATE TABLE chart_unordered (region text, qty int)");
    // West comes twice on purpose: its first and last rows add up to 6, and the unnamed region in
    // between has 2.
    exec("INSERT INTO chart_unordered VALUES ('West', 1), (NULL, 2), ('East', 3), ('North', 4), "
         "('West', 5)");
    exec("CREATE TABLE chart_monthly (month text, total numeric)");
    exec("INSERT INTO chart_monthly VALUES ('Jan-M', 100), ('Feb-M', 150), ('Mar-M', 90)");
  }

  // Server details in the form the filler takes, with host, port and database joined into a JDBC
  // URL and the user and password kept apart from it. The parameters object is present but empty.
  nlohmann::json Connection() const {
    return {{"jdbcUrl", "jdbc:postgresql://" + pg_.host + ":" + pg_.port + "/" + pg_.database +
                            "?sslmode=disable"},
            {"jdbcDriver", "org.postgresql.Driver"},
            {"username", pg_.user},
            {"password", pg_.password},
            {"parameters", nlohmann::json::object()}};
  }

  // Base report over chart_sales. Tests that use another query must replace the fields as well,
  // since these name the columns of kSalesQuery.
  static Report SalesReport(std::string_view name) {
    Report r = model::NewReport(name);
    r.query.mode = "sql";
    r.query.manualSql = kSalesQuery;
    // The Java class follows the SQL type: numeric arrives as BigDecimal and int as Integer.
    r.fields = {model::Field{"", "id", "java.lang.Integer", "integer", ""},
                model::Field{"", "year", "java.lang.Integer", "integer", ""},
                model::Field{"", "region", "java.lang.String", "text", ""},
                model::Field{"", "status", "java.lang.String", "text", ""},
                model::Field{"", "amount", "java.math.BigDecimal", "double", ""},
                model::Field{"", "qty", "java.lang.Integer", "integer", ""}};
    for (std::string_view band : {model::BandPageHeader, model::BandColumnHeader,
                             model::BandColumnFooter, model::BandPageFooter}) {
      // Page and column bands get no height, which leaves the page to the title, detail, group and
      // summary bands the tests fill.
      if (model::Band* b = model::BandByType(r, band)) b->height = 0;
    }
    return r;
  }

  static model::ChartSeries Series(std::string name, std::string value, std::string type = "",
                                   bool secondary = false) {
    model::ChartSeries s;
    // The id is copied from the name before the next line moves the name away; swapped, the id
    // could end up empty.
    s.id = name;
    s.name = std::move(name);
    s.valueExpression = std::move(value);
    s.chartType = std::move(type);
    s.secondaryAxis = secondary;
    return s;
  }

  // Adds a chart to a band and returns the element stored in the report, so a caller can still set
  // labels, legend or dataset on it before the report is written.
  static model::Element& AddChart(Report& r, std::string_view bandId, std::string type,
                                  model::Rect box, std::string category,
                                  std::vector<model::ChartSeries> series) {
    model::Element e = model::NewElement(model::ElementChart, bandId, box.x, box.y);
    // The whole rectangle replaces the size NewElement gave, so the tests know the exact box.
    e.bounds = box;
    e.chartType = std::move(type);
    e.title = "";
    e.categoryExpression = std::move(category);
    e.series = std::move(series);
    // The id is saved before the element is moved into the report, as it is needed afterwards to
    // look the stored element up.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements[id];
  }

  // Words of the filled PDF with their boxes, page by page.
  struct Word {
    int page;
    // Coordinates are in points from the page's top left corner with y growing downwards, so y0 is
    // the top edge and a smaller y lies higher on the page.
    double x0, y0, x1, y1;
    std::string text;
    double cx() const { return (x0 + x1) / 2; }
  };
  // Reads out.pdf from the test's directory, so the report must have been filled first. The words
  // keep the order in which pdftotext lists them.
  std::vector<Word> Words() {
    std::string html = Tool("pdftotext", {"-bbox", Path("out.pdf"), "-"});
    // The four box edges and then the text up to the next tag. The tool writes one word element
    // per line, so one match per line is enough.
    static const RE2 kWord(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> out;
    int page = 0;
    for (const auto& line : strings::Split(html, "\n")) {
      // The count rises at each page's opening tag, so pages are numbered from 1 and a word takes
      // the number of the page tag last seen.
      if (strings::Contains(line, "<page ")) ++page;
      Word w{page, 0, 0, 0, 0, {}};
      if (RE2::PartialMatch(line, kWord, &w.x0, &w.y0, &w.x1, &w.y1, &w.text)) out.push_back(w);
    }
    return out;
  }

  // The value label a bar chart drew above each category label: (baseline, category) -> value.
  static std::map<std::pair<int, std::string>, int> BarLabels(const std::vector<Word>& words,
                                                             const std::vector<std::string>& cats) {
    // For each word that is a category name, the other words are searched for the whole number
    // standing closest above it. A category with no such number is left out of the result, which
    // then differs from the expected map.
    std::map<std::pair<int, std::string>, int> out;
    static const RE2 kInt(R"(\d+)");
    for (const Word& c : words) {
      if (std::find(cats.begin(), cats.end(), c.text) == cats.end()) continue;
      const Word* best = nullptr;
      for (const Word& n : words) {
        // A candidate is on the same page, is digits throughout, ends at or above the top of the
        // name, starts at most 140 points over it and is centred within 12 points of it. The last
        // limit keeps out the numbers of neighbouring bars.
        if (n.page != c.page || !RE2::FullMatch(n.text, kInt) || n.y1 > c.y0 ||
            c.y0 - n.y0 > 140 || std::abs(n.cx() - c.cx()) > 12) {
          continue;
        }
        // The greatest y0 is the lowest number on the page, the one nearest the name, so a number
        // from a chart further up does not win.
        if (best == nullptr || n.y0 > best->y0) best = &n;
      }
      if (best != nullptr) {
        // The key sorts by page and then by height: a name on page 2 with its top at 315.7 gets
        // 20315. Names in one row of labels share the key's number, which lets a caller tell
        // several charts apart.
        out[{c.page * 10000 + static_cast<int>(c.y0), c.text}] = std::stoi(best->text);
      }
    }
    return out;
  }

  // Pixels of the first page at one pixel per point that are clearly coloured (not white, grey
  // or black), inside the box.
  int ColouredPixels(const model::Rect& box, double pageX, double pageY) {
    // The picture has one pixel per point, so box edges in points serve as pixel positions without
    // scaling. The page offset is added because element bounds are relative to their band.
    PageImage page = RenderFirstPage();
    const int w = page.width, h = page.height;
    const std::vector<unsigned char>& px = page.rgb;
    int count = 0;
    // Both loops also stop at the picture's edge, so a box that reaches past the page's right or
    // bottom side does not read beyond the pixel data.
    for (int y = static_cast<int>(pageY + box.y); y < pageY + box.y + box.height && y < h; ++y) {
      for (int x = static_cast<int>(pageX + box.x); x < pageX + box.x + box.width && x < w; ++x) {
        // Rows are stored one after another at three bytes a pixel. The cast makes the product a
        // size_t before it can grow too large for an int.
        const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        // The spread between the strongest and weakest channel measures colour: 230, 25, 75 has a
        // spread of 205 and counts, while a grey of 128 in all three has 0 and does not.
        if (hi - lo > 60) ++count;
      }
    }
    return count;
  }

  testenv::Server pg_;
};

// Eight charts share the title band in a grid of three columns. The written design is checked for
// the combined chart first, then the filled page is checked box by box.
TEST_F(ChartRuntimeTest, EveryChartFormDrawsInItsBox) {
  Report r = SalesReport("Chart Forms");
  model::Band& title = *model::BandByType(r, model::BandTitle);
  // Room for three grid rows of 140 points: the last row starts at 280 and its boxes end at 410.
  title.height = 420;
  struct Form {
    const char* type;
    std::vector<model::ChartSeries> series;
    const char* category;
  };
  // The scatter chart takes qty where the others take a text, since its x values have to be
  // numbers. The last entry mixes a bar with a line on a second axis.
  std::vector<Form> forms = {
      {"bar", {Series("Amount", "amount")}, "region"},
      {"horizontalBar", {Series("Amount", "amount")}, "region"},
      {"line", {Series("Amount", "amount"), Series("Qty", "qty")}, "region"},
      {"area", {Series("Amount", "amount")}, "region"},
      {"pie", {Series("Amount", "amount")}, "region"},
      {"scatter", {Series("Amount", "amount")}, "qty"},
      {"stackedBar", {Series("Amount", "amount"), Series("Qty", "qty")}, "status"},
      {"bar", {Series("Amount", "amount", "bar"), Series("Qty", "qty", "line", true)}, "region"},
  };
  std::vector<model::Rect> boxes;
  std::string multiId;
  for (size_t i = 0; i < forms.size(); ++i) {
    // Column and row come from the index: chart 4 sits at 190, 140 and chart 7 at 190, 280. The 10
    // points left between boxes keep one chart's colours out of its neighbour's count.
    model::Rect box{static_cast<double>(i % 3) * 190, static_cast<double>(i / 3) * 140, 180, 130};
    boxes.push_back(box);
    model::Element& e = AddChart(r, title.id, forms[i].type, box, forms[i].category,
                                 forms[i].series);
    // Without a legend the coloured pixels must come from the plot, so swatches cannot make an
    // empty chart pass.
    e.showLegend = false;
    // The id of the mixed chart, the last form, finds its written element further down.
    if (i + 1 == forms.size()) multiId = e.id;
  }

  auto design = BuildDesign(r);
  ASSERT_TRUE(design);
  const Element* multi = nullptr;
  for (const auto& e : design->title->elements) {
    if (e.uuid == multiId) multi = &e;
  }
  ASSERT_NE(multi, nullptr);
  // The model calls this chart a bar; it is written as a combined chart because one of its series
  // is a line on the second axis. Each axis then holds a nested chart of its own type.
  EXPECT_EQ(multi->chartType, "multiAxis");
  ASSERT_EQ(multi->plot->axes.size(), 2u);
  EXPECT_EQ(multi->plot->axes[0].position, "");
  EXPECT_EQ(multi->plot->axes[0].chart->chartType, "bar");
  EXPECT_EQ(multi->plot->axes[1].position, "rightOrBottom");
  EXPECT_EQ(multi->plot->axes[1].chart->chartType, "line");

  std::string jasper = Compile(r);
  ASSERT_FALSE(FillWith(jasper, Connection()).empty());
  for (size_t i = 0; i < boxes.size(); ++i) {
    // The title band starts at the page margins, which are therefore the offset of the boxes. The
    // limit of 150 is small beside the box's 180 by 130 pixels, yet stray coloured specks do not
    // reach it.
    EXPECT_GT(ColouredPixels(boxes[i], r.page.marginLeft, r.page.marginTop), 150)
        << forms[i].type << " " << i;
  }
}

// One fill holds a count chart per year in the group footer, one for the whole report in the
// summary, and a printed line for each row. The expected numbers are worked out from kRows.
TEST_F(ChartRuntimeTest, RecordCountsAreTrueInEveryScope) {
  Report r = SalesReport("Counts");
  model::GroupOptions year;
  year.name = "year";
  year.fieldName = "year";
  model::Group& g = model::AddGroupWithOptions(r, year);
  model::Band* header = model::BandByID(r, g.headerBandId);
  // The loop walks a copy of the list, because removing an element changes the band's own list
  // while it is being read.
  for (const auto& id : std::vector<std::string>(header->items)) model::RemoveElement(r, id);
  header->height = 0;
  model::Band& footer = *model::BandByID(r, g.footerBandId);
  footer.height = 150;
  model::Element& byStatus = AddChart(r, footer.id, "bar", {0, 0, 320, 145}, "status",
                                      {Series("Count", "__record_count__")});
  // BarLabels reads the printed values, so the bars need their labels.
  byStatus.showLabels = true;

  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 150;
  // The same count under another spelling, which must be recognised just as the marker used for
  // the status chart is.
  model::Element& byRegion = AddChart(r, summary.id, "bar", {0, 0, 320, 145}, "region",
                                      {Series("Count", "Count of records")});
  byRegion.showLabels = true;

  model::Band& detail = *model::BandByType(r, model::BandDetail);
  detail.height = 12;
  model::Element row = model::NewElement(model::ElementField, detail.id, 0, 0);
  row.bounds = {0, 0, 200, 12};
  // The printed text, such as row1-North, holds no space, so pdftotext gives it back as a single
  // word.
  row.expression = "\"row\" + $F{id} + \"-\" + $F{region}";
  model::AddElement(r, row);

  auto xml = Generate(r);
  ASSERT_TRUE(xml);
  // No sort field or group of their own: the counts must not reorder or split the rows.
  EXPECT_EQ(xml->find("<sortField name=\"region\""), std::string::npos);
  EXPECT_EQ(xml->find("<sortField name=\"status\""), std::string::npos);
  EXPECT_EQ(xml->find("ChartCat_"), std::string::npos);
  ASSERT_FALSE(FillWith(CompileText(WithChartText(*xml), "counts"), Connection()).empty());

  // Over the twenty rows this gives North 7, South 4, East 5 and West 4. The statuses are counted
  // apart for each year.
  std::map<std::string, int> regions;
  std::map<int, std::map<std::string, int>> statuses;
  std::string order;
  for (const Row& x : kRows) {
    ++regions[x.region];
    ++statuses[x.year][x.status];
    order += "row" + std::to_string(x.id) + "-" + x.region + " ";
  }
  std::vector<Word> words = Words();
  std::string printed;
  for (const Word& w : words) {
    if (strings::HasPrefix(w.text, "row")) printed += w.text + " ";
  }
  // Both strings are built the same way with a trailing space, so a row that is lost, doubled or
  // moved shows up as a difference.
  EXPECT_EQ(printed, order);

  std::map<std::string, int> drawnRegions;
  for (const auto& [key, n] : BarLabels(words, {"North", "South", "East", "West"})) {
    // A single chart shows regions, so the position part of the key can be dropped.
    drawnRegions[key.second] = n;
  }
  EXPECT_EQ(drawnRegions, regions);
  // One chart per year, in page order.
  std::map<int, std::map<std::string, int>> byBaseline;
  for (const auto& [key, n] : BarLabels(words, {"open", "closed", "hold"})) {
    // Status names occur in both yearly charts; keeping the position part stops the second year
    // from overwriting the first.
    byBaseline[key.first][key.second] = n;
  }
  std::vector<std::map<std::string, int>> drawnYears;
  // The map runs through its keys in rising order, page first and then height, so the charts come
  // out in the order of the years.
  for (const auto& [baseline, counts] : byBaseline) drawnYears.push_back(counts);
  ASSERT_EQ(drawnYears.size(), 2u);
  // For 2023 that is open 6, closed 3 and hold 2; for 2024 it is closed 6, open 2 and hold 1.
  EXPECT_EQ(drawnYears[0], statuses[2023]);
  EXPECT_EQ(drawnYears[1], statuses[2024]);
}

// A chart names the category of no value "(no value)", as the frequency table does, and orders
// its categories by their own order where its rows come in none, or as the rows come where the
// query sorts them.
TEST_F(ChartRuntimeTest, CategoriesOfNoValueAndTheirOrder) {
  struct Case {
    const char* sql;
    std::vector<std::string> order;
  };
  // The label for a missing value is two words in the PDF, so its first one, "(no", stands for it.
  // Sorted by falling quantity the rows are West 5, North 4, East 3, none 2, West 1, and a
  // category takes the place of its first row.
  const Case cases[] = {
      {"SELECT region, qty FROM chart_unordered", {"East", "North", "West", "(no"}},
      {"SELECT region, qty FROM chart_unordered ORDER BY qty DESC", {"West", "North", "East", "(no"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Report r = SalesReport("Unordered");
    r.query.manualSql = c.sql;
    // The fields are replaced along with the query, which yields two columns only.
    r.fields = {model::Field{"", "region", "java.lang.String", "text", ""},
                model::Field{"", "qty", "java.lang.Integer", "integer", ""}};
    // Each band is cleared first and the summary gets its height afterwards; in the other order
    // the loop would flatten the summary too.
    for (auto& b : r.bands) b.height = 0;
    model::Band& summary = *model::BandByType(r, model::BandSummary);
    summary.height = 200;
    AddChart(r, summary.id, "bar", {0, 0, 400, 190}, "region", {Series("Qty", "qty")});
    auto xml = Generate(r);
    ASSERT_TRUE(xml) << xml.error().message();
    ASSERT_FALSE(FillWith(CompileText(WithChartText(*xml), "unordered"), Connection()).empty());
    std::vector<std::pair<double, std::string>> labels;
    for (const Word& w : Words()) {
      // "(Blank)" is looked for although no case expects it, so a chart that used this wording
      // would fail the comparison.
      for (const char* name : {"East", "North", "West", "(no", "(Blank)"}) {
        if (w.text == name) labels.emplace_back(w.x0, w.text);
      }
    }
    // Sorting by the left edge gives the order a reader sees from left to right, whatever order
    // the tool listed the words in.
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> seen;
    for (const auto& [x, text] : labels) seen.push_back(text);
    EXPECT_EQ(seen, c.order);
  }
}

// Every nested chart of a combined chart reads the dataset the chart names, not the main query.
TEST_F(ChartRuntimeTest, MultiAxisChartDrawsItsNamedDataset) {
  // The main query still reads chart_sales, so a nested chart that fell back to it would print
  // regions instead of quarters.
  Report r = SalesReport("Targets");
  model::Dataset targets;
  targets.id = "ds-targets";
  targets.name = "Targets";
  targets.query = "SELECT quarter, goal, reached FROM chart_targets ORDER BY quarter";
  targets.fields = {model::Field{"", "quarter", "java.lang.String", "text", ""},
                    model::Field{"", "goal", "java.math.BigDecimal", "double", ""},
                    model::Field{"", "reached", "java.math.BigDecimal", "double", ""}};
  r.datasets.push_back(targets);
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 220;
  model::Element& chart =
      AddChart(r, summary.id, "bar", {0, 0, 540, 210}, "quarter",
               {Series("Goal", "goal", "bar"), Series("Reached", "reached", "line", true)});
  // A chart refers to its dataset by name; the dataset's id is a different text.
  chart.datasetName = "Targets";
  // Rows of a sub-dataset are counted in that dataset.
  model::Element& counted = AddChart(r, summary.id, "pie", {0, 212, 540, 6}, "quarter",
                                     {Series("Count", "__record_count__")});
  counted.datasetName = "Targets";
  summary.height = 220;

  auto design = BuildDesign(r);
  ASSERT_TRUE(design);
  // The combined chart was added to the summary before the pie and is the first element written
  // there.
  const Element& written = design->summary->elements.front();
  ASSERT_EQ(written.chartType, "multiAxis");
  for (const auto& axis : written.plot->axes) {
    // The nested charts each carry a dataset run of their own. The reset type stays empty because
    // the rows belong to the sub-dataset and not to the main report's scopes.
    ASSERT_TRUE(axis.chart->dataset->datasetRun.has_value());
    EXPECT_EQ(axis.chart->dataset->datasetRun->subDataset, "Targets");
    EXPECT_TRUE(axis.chart->dataset->resetType.empty());
  }
  // Two runs of the same dataset still need different ids.
  EXPECT_NE(written.plot->axes[0].chart->dataset->datasetRun->uuid,
            written.plot->axes[1].chart->dataset->datasetRun->uuid);

  auto xml = Generate(r);
  ASSERT_TRUE(xml);
  std::string text = FillWith(CompileText(WithChartText(*xml), "targets"), Connection());
  for (const char* q : {"Q1-alpha", "Q2-beta", "Q3-gamma"}) {
    EXPECT_NE(text.find(q), std::string::npos) << q << "\n" << text;
  }
  for (const char* region : {"North", "South", "East", "West"}) {
    EXPECT_EQ(text.find(region), std::string::npos) << region << "\n" << text;
  }
}

// Two small reports are compiled first, then a main report refers to them by key or by path. The
// test checks the collected references, the written XML and at last the filled text.
TEST_F(ChartRuntimeTest, SubreportsRunTheirSiblings) {
  auto sibling = [](std::string_view name, std::string_view query) {
    Report s = model::NewReport(name);
    s.page.width = 400;
    // With no margins the page is as wide as the 400 point element that holds it in the main
    // report.
    s.page.marginLeft = s.page.marginRight = s.page.marginTop = s.page.marginBottom = 0;
    s.page.columnWidth = 400;
    s.query.mode = "sql";
    s.query.manualSql = std::string(query);
    for (std::string_view band : {model::BandPageHeader, model::BandColumnHeader,
                                  model::BandColumnFooter, model::BandPageFooter,
                                  model::BandSummary}) {
      if (model::Band* b = model::BandByType(s, band)) b->height = 0;
    }
    // Title and detail are exactly as high as the 14 point fields that the next helper puts in
    // them.
    model::BandByType(s, model::BandTitle)->height = 14;
    model::BandByType(s, model::BandDetail)->height = 14;
    return s;
  };
  auto text = [](Report& s, std::string_view band, std::string expression) {
    model::Element e = model::NewElement(model::ElementField, model::BandByType(s, band)->id, 0, 0);
    e.bounds = {0, 0, 300, 14};
    e.expression = std::move(expression);
    model::AddElement(s, std::move(e));
  };

  Report monthly = sibling("Monthly Sales", "SELECT month, total FROM chart_monthly ORDER BY month");
  monthly.fields = {model::Field{"", "month", "java.lang.String", "text", ""},
                    model::Field{"", "total", "java.math.BigDecimal", "double", ""}};
  model::Parameter caption;
  caption.name = "Caption";
  caption.type = "Text";
  // The title prints this parameter, so the filled text shows whether the main report passed a
  // value.
  monthly.parameters = {caption};
  text(monthly, model::BandTitle, "\"Caption: \" + $P{Caption}");
  text(monthly, model::BandDetail, "$F{month} + \"=\" + $F{total}");
  Report notes = sibling("Notes", "");
  text(notes, model::BandTitle, "\"Notes title here\"");
  // The siblings must be compiled before the main report is filled, under the very paths its
  // expressions name: the key "Monthly Sales" is written as reports/monthly-sales.jasper.
  ASSERT_FALSE(Compile(monthly, "reports/monthly-sales").empty());
  ASSERT_FALSE(Compile(notes, "reports/notes").empty());

  Report r = SalesReport("Main Report");
  // Gives the main report the reports its keys can refer to; the keys used below are these names.
  model::SetSubreportTargets(
      r, {{"Notes", std::make_shared<const Report>(notes)},
          {"Monthly Sales", std::make_shared<const Report>(monthly)}});
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 460;
  double y = 0;
  // Stacks the elements 52 points apart. Eight are added in this test, so the last one ends at
  // 414, inside the summary's 460.
  auto add = [&](std::string key, std::string path, std::string mode, std::string kind = "") {
    model::Element e = model::NewElement(model::ElementSubreport, summary.id, 0, y);
    e.bounds = {0, y, 400, 50};
    y += 52;
    e.subreportReportKey = std::move(key);
    e.subreportPath = std::move(path);
    e.subreportDataSource = std::move(mode);
    e.subreportCollectionKind = std::move(kind);
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return &r.elements[id];
  };
  model::Element* same = add("Monthly Sales", "", "same");
  model::SubreportParameterMapping passed;
  passed.subreportParameter = "Caption";
  passed.source.type = "literal";
  passed.source.literal = "Passed-Value";
  // The second mapping is left blank, as an unfinished row of the mapping list would be; the
  // report still has to compile and fill with it.
  same->subreportParameters = {passed, model::SubreportParameterMapping{}};
  add("Notes", "", "same");
  add("Monthly Sales", "", "empty");
  add("", "reports/Monthly Sales.jrxml", "collection", "json");
  // Paths that leave the report's directory: one climbs out, one is absolute, one starts at a
  // drive, and one climbs out after a harmless first part.
  for (const char* bad : {"../x", "/tmp/x.jasper", "C:\\jobs\\Sub_1.JRXML", "reports/../../x"}) {
    add("", bad, "same");
  }

  std::vector<std::string> refs = model::SubreportRefs(&r);
  std::sort(refs.begin(), refs.end());
  // Monthly Sales is used by key twice but listed once, the path ending in .jrxml becomes its
  // compiled name, and the four outside paths add nothing. Capital letters sort before small ones,
  // hence the order.
  EXPECT_EQ(refs, (std::vector<std::string>{"reports/Monthly Sales.jasper",
                                            "reports/monthly-sales.jasper", "reports/notes.jasper"}));
  std::string xml;
  std::string jasper = Compile(r, "main", &xml);
  for (const char* bad : {"../x", "/tmp/x", "jobs", "../../x"}) {
    // Fragments are searched instead of whole paths, so a changed ending or a different kind of
    // slash would not hide one.
    EXPECT_EQ(xml.find(bad), std::string::npos) << bad;
  }
  EXPECT_NE(xml.find("<expression><![CDATA[\"reports/monthly-sales.jasper\"]]></expression>"),
            std::string::npos);
  EXPECT_EQ(xml.find(".jrxml\""), std::string::npos);

  std::string printed = FillWith(jasper, Connection());
  // The caption shows that the literal was passed on; the three months show that the sibling ran
  // its own query over the main report's connection.
  for (const char* want : {"Caption: Passed-Value", "Jan-M=100", "Feb-M=150", "Mar-M=90"}) {
    EXPECT_NE(printed.find(want), std::string::npos) << want << "\n" << printed;
  }
  // The sibling without a query runs once over the empty data source.
  size_t first = printed.find("Notes title here");
  ASSERT_NE(first, std::string::npos) << printed;
  // Searching from one character past the first find turns up a second printing, if there is one.
  EXPECT_EQ(printed.find("Notes title here", first + 1), std::string::npos) << printed;
}

// Collection rows, no server: a record-count chart of 24 genres on the wizard's chart size
// turns its category names, whole, below the bars (turned names print as drawn shapes, so the
// picture is read).
using ChartLabelsRuntimeTest = RuntimeFixture;

TEST_F(ChartLabelsRuntimeTest, TheNamesOfABusyBarChartAreTurnedNotCut) {
  // Twenty-four different names with one row each, so the bars are equally high and end on the
  // same line.
  const std::vector<std::string> genres = {
      "Action", "Animation", "Children", "Classics", "Comedy", "Documentary", "Drama",
      "Family", "Foreign", "Games", "Horror", "Music", "New", "Sci-Fi", "Sports", "Travel",
      "Western", "Thriller", "Romance", "Mystery", "Fantasy", "Biography", "Historical",
      "Musical"};
  Report r = model::NewReport("Genres");
  r.dataSource.provider = "csv";
  r.query.mode = "sql";
  r.queryString = "";
  r.fields = {model::Field{"", "genre", "java.lang.String", "text", ""}};
  // With no detail height the rows print nothing themselves, and the ink on the page is the
  // chart's.
  model::BandByType(r, model::BandDetail)->height = 0;
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 430;
  model::Element chart = model::NewElement(model::ElementChart, summary.id, 0, 0);
  // At 540 points for 24 bars a name has at most 22.5 points of width, too little for
  // "Documentary" written level.
  chart.bounds = model::Rect{0, 0, 540, 420};
  chart.chartType = "bar";
  chart.title = "Count by genre";
  chart.categoryExpression = "genre";
  chart.valueExpression = "__record_count__";
  chart.datasetScope = "entireReport";
  chart.series = {model::ChartSeries{.id = "s", .name = "Count of genre",
                                     .valueExpression = "__record_count__"}};
  model::AddElement(r, std::move(chart));
  const std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& g : genres) rows.push_back({{"genre", g}});
  ASSERT_FALSE(FillText(jasper, rows).empty());

  // Below the lowest bar and above the legend's swatch, the names' ink: one strip per bar, and
  // as long as the longest name (the library's cut leaves a few letters and "...").
  const PageImage page = RenderFirstPage();
  auto at = [&](int x, int y) {
    return &page.rgb[(static_cast<size_t>(y) * page.width + x) * 3];
  };
  // Bars and names are told apart by colour. A pixel of 76, 120, 168 counts as blue and, with a
  // sum of 364, not as ink; a black one has the sum 0 and is ink.
  auto blue = [&](int x, int y) { return at(x, y)[2] > 120 && at(x, y)[0] < 110; };
  auto ink = [&](int x, int y) { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] < 300; };
  // Rows are scanned downwards. The base follows the blue rows until one comes more than 4 rows
  // below it, which is taken as the legend: with bars ending at row 300 and blue again at 385,
  // base stays 300 and legend becomes 385.
  int base = -1, legend = -1;
  for (int y = 0; y < page.height; ++y) {
    bool any = false;
    for (int x = 0; x < page.width && !any; ++x) any = blue(x, y);
    if (any && legend < 0 && base >= 0 && y > base + 4) legend = y;
    if (any && (legend < 0)) base = y;
  }
  ASSERT_GT(base, 0);
  ASSERT_GT(legend, base);
  // Across the bars only: the value axis's figures stand to their left.
  int left = page.width, right = 0;
  for (int x = 0; x < page.width; ++x) {
    if (blue(x, base)) left = std::min(left, x), right = std::max(right, x);
  }
  // A blank column or two inside a name (beside an i's dot, say) does not part its strip.
  int strips = 0, longest = 0, lastInk = -100;
  // Eight columns are added on both sides, since a turned name may reach a little past the outer
  // bars.
  for (int x = left - 8; x <= right + 8; ++x) {
    int top = -1, bottom = -1;
    // The rows right beside the bars and the swatch are left out, so their edges are not measured
    // as part of a name.
    for (int y = base + 3; y < legend - 2; ++y) {
      if (!ink(x, y)) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    if (top < 0) continue;
    // Ink in columns 40 and 42 belongs to one strip; ink in columns 40 and 43 makes two.
    if (x - lastInk > 2) ++strips;
    lastInk = x;
    // The names are turned, so the distance from top to bottom within a column runs along the
    // name.
    longest = std::max(longest, bottom - top);
  }
  EXPECT_EQ(strips, static_cast<int>(genres.size()));
  // The factor of 0.8 allows for the strokes at both ends that a single column does not meet,
  // while a name cut after a few letters stays well below it.
  EXPECT_GE(longest, 0.8 * model::TextWidth("Documentary", 10, false) / 1.05);
}

// A bar chart as the chart tool makes it (the new element's size, title and legend) of six
// depots' weights: every name prints whole, turned and broken at its words where it is long,
// below the bars and above the legend, and the legend stays inside the chart's box.
TEST_F(ChartLabelsRuntimeTest, TheChartToolsBarChartNamesEveryDepot) {
  const std::vector<std::string> depots = {"Gdańsk", "Kraków", "Wrocław", "Łódź",
                                           "Bielsko-Biała Główna", "Poznań Franowo Płn."};
  Report r = model::NewReport("Depots");
  r.dataSource.provider = "csv";
  r.query.mode = "sql";
  r.queryString = "";
  r.fields = {model::Field{"", "depot", "java.lang.String", "text", ""},
              model::Field{"", "weight", "java.lang.Double", "double", ""}};
  model::BandByType(r, model::BandDetail)->height = 0;
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 200;
  // Type, size, title and legend are left as NewElement makes them, because those defaults are
  // what is tested.
  model::Element chart = model::NewElement(model::ElementChart, summary.id, 20, 10);
  chart.categoryExpression = "depot";
  chart.series = {model::ChartSeries{.id = "s", .name = "Weight", .valueExpression = "weight"}};
  chart.showLabels = true;
  // This grey has 240 in each channel, and the picture is later searched for it to find the
  // chart's box.
  chart.backgroundColor = "#F0F0F0";
  // The bounds are copied before the element is moved into the report.
  const model::Rect box = chart.bounds;
  model::AddElement(r, std::move(chart));
  const std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array();
  for (size_t i = 0; i < depots.size(); ++i) {
    // The weights climb from 12.5 by 3.25 to 28.75, so the bars differ in height.
    rows.push_back({{"depot", depots[i]}, {"weight", 12.5 + 3.25 * static_cast<double>(i)}});
  }
  ASSERT_FALSE(FillText(jasper, rows).empty());
  // The rows come in no chosen order: the names stand in their root collation order.
  const std::vector<std::string> shown = {"Bielsko-Biała Główna", "Gdańsk", "Kraków", "Łódź",
                                          "Poznań Franowo Płn.", "Wrocław"};

  const PageImage page = RenderFirstPage();
  auto at = [&](int x, int y) {
    return &page.rgb[(static_cast<size_t>(y) * page.width + x) * 3];
  };
  auto blue = [&](int x, int y) { return at(x, y)[2] > 120 && at(x, y)[0] < 110; };
  auto ink = [&](int x, int y) { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] < 300; };
  // The chart's box is its grey background.
  auto grey = [&](int x, int y) {
    // Equal channels between 226 and 249 take in the background's 240 and leave out white paper at
    // 255.
    const unsigned char* p = at(x, y);
    return p[0] == p[1] && p[1] == p[2] && p[0] > 225 && p[0] < 250;
  };
  // The limits start inside out, so the first grey pixel sets all four. If none is found x1 stays
  // at -1 and the assertion after the loop fails.
  int x0 = page.width, x1 = -1, y0 = page.height, y1 = -1;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!grey(x, y)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  ASSERT_GT(x1, x0);
  // Both end columns belong to the box, hence the added 1; two pixels either way are allowed for
  // rounding at the edges.
  EXPECT_NEAR(x1 - x0 + 1, box.width, 2);
  EXPECT_NEAR(y1 - y0 + 1, box.height, 2);
  // Nothing of the chart is drawn outside its box: the legend's swatch and text included.
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (y >= y0 && y <= y1 && x >= x0 && x <= x1) continue;
      ASSERT_FALSE(ink(x, y) || blue(x, y)) << "drawn outside the chart's box at " << x << "," << y;
    }
  }
  // Bars, then the names, then the legend's swatch, from the top.
  int base = -1, legend = -1;
  // The same search as in the genre test, confined to the box just found.
  for (int y = y0; y <= y1; ++y) {
    bool any = false;
    for (int x = x0; x <= x1 && !any; ++x) any = blue(x, y);
    if (any && legend < 0 && base >= 0 && y > base + 4) legend = y;
    if (any && legend < 0) base = y;
  }
  ASSERT_GT(base, 0);
  ASSERT_GT(legend, base);
  // The names: ink below the bars in one strip per bar, each as long as its name, broken onto
  // as many lines as the strip is wide (a line is about 12 points).
  // Across the bars only: the value axis's figures stand to their left. A strip ends where
  // eight columns in a row hold no ink (its lines lie closer).
  int left = x1, right = x0;
  for (int x = x0; x <= x1; ++x) {
    if (blue(x, base)) left = std::min(left, x), right = std::max(right, x);
  }
  std::vector<std::pair<int, int>> strips;  // extent along the name, lines
  int from = -1, last = -1, top = page.height, bottom = -1;
  // Ink is looked for up to 8 columns past the last bar, but the loop runs 8 columns further.
  // Those count as blank, so even a strip ending at the last inked column is closed and stored.
  for (int x = left - 8; x <= right + 16; ++x) {
    int t = -1, b = -1;
    for (int y = base + 3; x <= right + 8 && y < legend - 2; ++y) {
      if (!ink(x, y)) continue;
      if (t < 0) t = y;
      b = y;
    }
    if (t >= 0) {
      if (from < 0) from = x;
      last = x;
      top = std::min(top, t), bottom = std::max(bottom, b);
    } else if (from >= 0 && x - last >= 8) {
      // The number of lines follows from the width: 10 columns between first and last ink give 17
      // / 12 = 1 line, 21 give 28 / 12 = 2 and 33 give 40 / 12 = 3. A very thin strip would give 0
      // and is raised to 1.
      strips.emplace_back(bottom - top, std::max(1, (last - from + 7) / 12));
      // The limits are reset for the next strip, which would otherwise inherit the height of this
      // one.
      from = -1, top = page.height, bottom = -1;
    }
  }
  // The measured strips, written like " 48x1 60x2", are shown if their number is wrong.
  std::string seen;
  for (const auto& [extent, lines] : strips) seen += fmt::format(" {}x{}", extent, lines);
  ASSERT_EQ(strips.size(), shown.size()) << seen;
  for (size_t i = 0; i < shown.size(); ++i) {
    const double whole = model::TextWidth(shown[i], 10, false) / 1.05;
    // A name broken over lines is shorter but takes more of them, so length times lines is
    // compared with its full width: 100 points on two lines of 50 still come to 100. Strips are
    // matched with names from left to right.
    EXPECT_GE(strips[i].first * strips[i].second, 0.75 * whole)
        << shown[i] << ": " << strips[i].first << " points on " << strips[i].second << " lines";
  }
}

}  // namespace
}  // namespace orvane::jrxml
