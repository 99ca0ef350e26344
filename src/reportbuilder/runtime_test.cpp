// Every layout as the wizard builds it, compiled and filled on the real report runtime over a
// SQLite file and the PostGIS test server; the PDF is read back as text and pixels.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "compile/engine.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "preview/engine.h"
#include "querybuilder/generate.h"
#include "reportbuilder/report_checks.h"
#include "reportbuilder/reportbuilder.h"
#include "sqldialect/dialect.h"

namespace orvane::reportbuilder {
namespace {

namespace sqldb = platform::sqldb;
using namespace std::chrono_literals;
using model::Report;

// Takes wizard specs through the whole chain and checks the finished PDFs. Each test writes its
// fixed rows, collects cases, and hands them to Run, which builds the reports and their SQL in
// turn, compiles and renders them on four threads, then calls the checks one by one. Checks read
// the text page by page, or turn a page into pixels at one per point, so that band heights and
// element bounds serve directly as pixel positions. Expected totals and page counts follow from
// the seeded rows, so a change to those rows changes the expectations too.
const std::string kBadColumn = R"(a} + "x" + $F{b)";

// Describes a field whose column has the same name. The data type is derived from the class, so
// the two cannot disagree.
FieldSpec Known(std::string name, std::string cls, std::string tableId = "") {
  FieldSpec f;
  // Copied here because the next line moves the name away; swapping the two would leave the field
  // nameless.
  f.name = name;
  f.column = std::move(name);
  f.class_ = cls;
  f.dataType = model::DataTypeFromJavaClass(cls);
  f.tableId = std::move(tableId);
  return f;
}

FieldSpec Geometry() {
  FieldSpec f = Known("geom", "java.lang.Object");
  f.isGeometry = true;
  // Replaces the type that Known derived from java.lang.Object, so it must come after that call.
  f.dataType = "geometry";
  f.geometryType = "POLYGON";
  return f;
}

// The assertion returns from this function alone. A caller that must stop on a failed statement
// wraps the call in ASSERT_NO_FATAL_FAILURE, as SeedParcels does.
void Exec(sqldb::DB& db, const std::string& sql) {
  auto r = db.Exec(sqldb::Context::Background().WithTimeout(30s), sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().message();
}

// sales (31 rows, one NULL note), customers and orders with a foreign key.
void WriteSalesFile(const std::string& path) {
  // Mode rwc lets SQLite create the file, which does not exist before the test.
  auto db = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
  ASSERT_TRUE(db) << db.error().message();
  // The last column is kBadColumn as a quoted SQL identifier, where each inner quote is written
  // twice. The two spellings must stay in step.
  Exec(**db, "CREATE TABLE sales (id INTEGER PRIMARY KEY, region TEXT, city TEXT, qty INTEGER, "
             "unit_price REAL, note TEXT, n1 INTEGER, n2 INTEGER, n3 REAL, n4 REAL, n5 INTEGER, "
             "n6 INTEGER, n7 INTEGER, n8 INTEGER, n9 INTEGER, n10 INTEGER, n11 INTEGER, "
             "n12 INTEGER, \"a} + \"\"x\"\" + $F{b\" INTEGER)");
  // Row i takes region i % 4 and city i % 8. With 31 rows, the first seven cities get four rows
  // each and Hilo gets three.
  const char* regions[] = {"North", "South", "East", "West"};
  const char* cities[] = {"Arica", "Bergen", "Cusco", "Dakar", "Essen", "Fargo", "Gdansk", "Hilo"};
  std::string insert = "INSERT INTO sales VALUES ";
  for (int i = 0; i < 31; ++i) {
    // The first quantity is large enough to need a thousands separator. The others run from 2 to
    // 31 and add up to 495, so the whole column is 1234 + 495 = 1729.
    const int qty = i == 0 ? 1234 : i + 1;
    // The row with id 6 has the single NULL, which shows how a report prints missing values.
    const std::string note = i == 5 ? "NULL" : "'note " + std::to_string(i) + "'";
    // The INSERT names no columns, so the values must follow the order of CREATE TABLE exactly.
    insert += (i ? ", (" : "(") + std::to_string(i + 1) + ", '" + regions[i % 4] + "', '" +
              cities[i % 8] + "', " + std::to_string(qty) + ", " + std::to_string(2.5 + i) +
              ", " + note;
    // Column n of row i holds n * 10 + i: n1 starts at 10, and n12 ends at 150.
    for (int n = 1; n <= 12; ++n) insert += ", " + std::to_string(n * 10 + i);
    insert += ", 7)";
  }
  Exec(**db, insert);
  Exec(**db, "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT)");
  Exec(**db, "INSERT INTO customers VALUES (1, 'Acme', 'Lima'), (2, 'Brisa', 'Quito'), "
             "(3, 'Cobre', 'Tacna')");
  Exec(**db, "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
             "customers(id), item TEXT, amount REAL)");
  // Each customer has two orders, and those of customer 2 are not neighbours (13 and 16). Read in
  // this order the parents run 1, 1, 2, 3, 3, 2, which would open four groups instead of three, so
  // the report depends on sorted rows.
  Exec(**db, "INSERT INTO orders VALUES (11, 1, 'Bolts', 10.5), (12, 1, 'Nuts', 3), "
             "(13, 2, 'Gears', 7.25), (14, 3, 'Chains', 9), (15, 3, 'Pins', 1), "
             "(16, 2, 'Rivets', 2)");
  (*db)->Close();
}

std::vector<FieldSpec> SalesFields() {
  std::vector<FieldSpec> out = {Known("id", "java.lang.Integer"),
                                Known("region", "java.lang.String"),
                                Known("city", "java.lang.String"),
                                Known("qty", "java.lang.Integer"),
                                Known("unit_price", "java.lang.Double"),
                                Known("note", "java.lang.String")};
  for (int n = 1; n <= 12; ++n) {
    // n3 and n4 are the REAL columns of the table; the classes here must match it.
    out.push_back(Known("n" + std::to_string(n), n == 3 || n == 4 ? "java.lang.Double"
                                                                  : "java.lang.Integer"));
  }
  out.push_back(Known(kBadColumn, "java.lang.Integer"));
  return out;
}

// Offers every column of the table and selects the named ones. Page, labels and switches keep
// their defaults until a case sets them.
Spec SalesSpec(std::string layout, std::vector<std::string> selected) {
  Spec s;
  s.connectionId = "sales-db";
  s.provider = "sqlite";
  s.schema = "main";
  s.table = "sales";
  s.layout = std::move(layout);
  s.allFields = SalesFields();
  s.selectedFields = std::move(selected);
  return s;
}

// One report to fill and what its PDF must show.
struct Case {
  std::string what;
  Spec spec;
  // Called on the main thread after all cases have been rendered. The pages are the text cut at
  // page ends; the path lets a check turn the file into pixels.
  std::function<void(const Report&, const std::string& text, const std::vector<std::string>& pages,
                     const std::string& pdfPath)>
      check;
  // Filled by Run: the report before the workers start, the result by the one worker that takes
  // the case.
  Report report;
  preview::Result result;
};

// Adds the build-to-PDF run to the runtime fixture, along with the pixel measures that checks use
// for maps and charts, which leave no text to search.
class WizardRuntime : public jrxml::RuntimeFixture {
 protected:
  // Builds each case's report with its query's SQL, compiles it, fills it over the connection
  // (four at a time) and runs its checks on the PDF.
  void Run(std::vector<Case>& cases, const provider::ConnectionConfig& connection) {
    // One compiler and one preview engine serve all the workers.
    compile::Engine compiler(*runtime_);
    auto engine = preview::Engine::Make(*runtime_, Path("logs"));
    ASSERT_TRUE(engine) << engine.error().message();
    for (auto& c : cases) {
      c.report = Build(c.spec);
      checks::Sound(c.report, c.what);
      // The dialect comes from the provider the built report names, so the SQL also proves that
      // Build carried the provider over.
      const sqldialect::Dialect& dialect = sqldialect::ForProvider(c.report.dataSource.provider);
      auto sql = querybuilder::GenerateSQLDialect(c.report.query, c.report.parameters, &dialect);
      ASSERT_TRUE(sql) << c.what << ": " << sql.error().message();
      // Must be stored before the workers start, since compiling and rendering are given the
      // report and not the SQL.
      c.report.query.generatedSql = *sql;
      c.report.queryString = *sql;
    }
    std::atomic<size_t> next = 0;
    auto work = [&] {
      // The atomic increment gives each index to one worker, so a case is written by a single
      // thread and needs no lock. The vector must not grow while the workers hold references into
      // it.
      for (size_t i = next++; i < cases.size(); i = next++) {
        Case& c = cases[i];
        // A directory for each case keeps parallel compiles from overwriting one another's output.
        const std::string out = Path("compiled-" + std::to_string(i));
        std::filesystem::create_directories(out);
        compile::Result compiled = compiler.Compile(&c.report, out);
        if (!compiled.ok) {
          // Kept rather than asserted here, so that the main thread reports it under the name of
          // the case.
          c.result.error = compiled.error;
          continue;
        }
        c.result = (*engine)->Render(&c.report, preview::Options{.connection = connection});
      }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back(work);
    // Results are read after every worker has ended, which makes the loop below free of races.
    for (auto& w : workers) w.join();

    for (size_t i = 0; i < cases.size(); ++i) {
      Case& c = cases[i];
      SCOPED_TRACE(c.what);
      // The first case without a PDF ends the run, as its check would have nothing to read.
      ASSERT_TRUE(c.result.ok) << (c.result.error ? c.result.error->Text() : "no answer");
      const std::string pdf = Path("case-" + std::to_string(i) + ".pdf");
      // The unnamed stream closes at the end of this statement, so the file is complete before
      // pdftotext opens it.
      std::ofstream(pdf, std::ios::binary) << c.result.pdf;
      const std::string text = Tool("pdftotext", {"-layout", pdf, "-"});
      std::vector<std::string> pages = strings::Split(text, "\f");
      // pdftotext ends each page with a form feed, so the split leaves an empty piece after the
      // last one. One page gives two pieces, and dropping the second makes the count match the
      // renderer's.
      if (!pages.empty() && strings::TrimSpace(pages.back()).empty()) pages.pop_back();
      EXPECT_EQ(static_cast<int64_t>(pages.size()), c.result.pageCount);
      c.check(c.report, text, pages, pdf);
    }
    ASSERT_TRUE((*engine)->Close());
  }

  // Page n (from 1) of the PDF as RGB at one pixel a point.
  PageImage Pixels(const std::string& pdf, int page) {
    const std::string stem = pdf + "-p" + std::to_string(page);
    // At 72 dots an inch a pixel is one point. With -singlefile no page number is added to the
    // name, so the output is exactly the stem plus .ppm.
    Tool("pdftoppm", {"-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                      "-singlefile", pdf, stem});
    std::ifstream ppm(stem + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    PageImage img;
    ppm >> magic >> img.width >> img.height >> max;
    // One whitespace byte separates the header from the data. Left unread, it would shift every
    // colour channel by one.
    ppm.get();
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    ppm.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
    return img;
  }

  // Coloured pixels (not white, grey or the map's pale ground) inside the box, its border left
  // out.
  static int Drawn(const PageImage& img, double x, double y, double w, double h) {
    int n = 0;
    // The inset of 3 skips the frame: a box from y 100, 200 high, is read from row 103 to 296. The
    // far edge is also cut at the image, while the near edge is not, so the box must start on the
    // page.
    for (int py = static_cast<int>(y) + 3; py < static_cast<int>(y + h) - 3 && py < img.height; ++py) {
      for (int px = static_cast<int>(x) + 3; px < static_cast<int>(x + w) - 3 && px < img.width; ++px) {
        // Pixels are stored row by row, three bytes each. The cast comes first so that the product
        // is not computed as int.
        const unsigned char* p = &img.rgb[(static_cast<size_t>(py) * img.width + px) * 3];
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        // Grey has equal channels and a spread of 0. A pale (240, 244, 248) spreads by 8 and is
        // skipped; a blue (70, 130, 180) spreads by 110 and counts.
        n += hi - lo > 30 ? 1 : 0;
      }
    }
    return n;
  }

  // The commonest coloured (not white or grey) pixel of the box.
  static std::array<int, 3> CommonestColour(const PageImage& img, double x, double y, double w,
                                            double h) {
    // Counts exact colours, so blended edge pixels scatter over many keys while a flat fill
    // gathers under one.
    std::map<std::array<int, 3>, int> seen;
    const int x1 = static_cast<int>(x + w) - 3, y1 = static_cast<int>(y + h) - 3;
    for (int py = static_cast<int>(y) + 3; py < y1 && py < img.height; ++py) {
      for (int px = static_cast<int>(x) + 3; px < x1 && px < img.width; ++px) {
        const unsigned char* p = &img.rgb[(static_cast<size_t>(py) * img.width + px) * 3];
        // The same test for colour as in Drawn, so both judge the same pixels.
        if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 30) {
          seen[{p[0], p[1], p[2]}]++;
        }
      }
    }
    std::array<int, 3> best{};
    int most = 0;
    for (const auto& [c, n] : seen) {
      // The map runs in rising RGB order, so a tie keeps the smaller colour. A box without colour
      // answers black, which is why callers also need Drawn to confirm that there was something to
      // find.
      if (n > most) best = c, most = n;
    }
    return best;
  }

  // Whether the box holds the colour (within 3 per channel).
  static bool Shows(const PageImage& img, double x, double y, double w, double h,
                    std::array<int, 3> c) {
    // The whole box is read, without the inset of Drawn, and the first match ends the search.
    for (int py = static_cast<int>(y); py < static_cast<int>(y + h) && py < img.height; ++py) {
      for (int px = static_cast<int>(x); px < static_cast<int>(x + w) && px < img.width; ++px) {
        const unsigned char* p = &img.rgb[(static_cast<size_t>(py) * img.width + px) * 3];
        if (std::abs(p[0] - c[0]) <= 3 && std::abs(p[1] - c[1]) <= 3 &&
            std::abs(p[2] - c[2]) <= 3) {
          return true;
        }
      }
    }
    return false;
  }

  // Pixels of the box that are not white.
  static int Ink(const PageImage& img, double x, double y, double w, double h) {
    int n = 0;
    for (int py = static_cast<int>(y); py < static_cast<int>(y + h) && py < img.height; ++py) {
      for (int px = static_cast<int>(x); px < static_cast<int>(x + w) && px < img.width; ++px) {
        const unsigned char* p = &img.rgb[(static_cast<size_t>(py) * img.width + px) * 3];
        // The darkest channel decides, with 200 as the limit. Black text and pure yellow count,
        // while a light grey of 210 does not.
        n += std::min({p[0], p[1], p[2]}) < 200 ? 1 : 0;
      }
    }
    return n;
  }
};

size_t Count(std::string_view text, std::string_view word) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string::npos; }

// The word printed after the caption, as pdftotext lays the line out.
std::string After(std::string_view text, std::string_view caption) {
  // Uses the first place the caption occurs. The answer is empty both when the caption is missing
  // and when nothing follows it; "region:   East  5" gives "East".
  const size_t at = text.find(caption);
  if (at == std::string_view::npos) return {};
  std::string rest(text.substr(at + caption.size()));
  std::vector<std::string> words = strings::Fields(rest);
  return words.empty() ? std::string() : words.front();
}

// The top of the first detail band on page 1, in points from the page's top edge.
double FirstDetailTop(const Report& r) {
  // Adds up the bands that print above the detail, which relies on the report listing its bands in
  // print order. Bands of other types add nothing.
  double y = r.page.marginTop;
  for (const auto& b : r.bands) {
    if (b.type == model::BandDetail) break;
    if (b.type == model::BandTitle || b.type == model::BandPageHeader ||
        b.type == model::BandColumnHeader || b.type == model::BandGroupHeader) {
      y += b.height;
    }
  }
  return y;
}

// Repeats the quantity rule of WriteSalesFile for one region index. North (0) is 1234 + 5 + 9 +
// ... + 29 = 1353, South 128, East 136 and West 112, together 1729.
int RegionSum(int region) {
  int sum = 0;
  for (int i = region; i < 31; i += 4) sum += i == 0 ? 1234 : i + 1;
  return sum;
}

// Covers the layouts over plain tables. The cases are collected first and run together at the end,
// so a check lambda must not refer to locals that are gone or changed by then.
TEST_F(WizardRuntime, SQLiteLayouts) {
  const std::string db = Path("sales.db");
  ASSERT_NO_FATAL_FAILURE(WriteSalesFile(db));
  std::vector<Case> cases;
  auto add = [&](std::string what, Spec spec, decltype(Case::check) check) {
    // The report and result start empty, for Run to fill.
    cases.push_back(Case{std::move(what), std::move(spec), std::move(check), {}, {}});
  };

  Spec letter = SalesSpec("tabular", {"region", "city", "qty", "unit_price", "note"});
  letter.formatNumbers = true;
  add("tabular, Letter", letter, [](const Report&, const std::string& text, const auto& pages, const auto&) {
    EXPECT_TRUE(Has(text, "Unit Price"));
    // The comma comes from formatNumbers; the A4 case leaves it off and expects 1234.
    EXPECT_TRUE(Has(text, "1,234"));
    EXPECT_TRUE(Has(text, "1,729"));  // the qty total
    EXPECT_EQ(Count(text, "Total"), 1u);
    // By default the NULL note prints as blank.
    EXPECT_FALSE(Has(text, "null"));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(Has(pages[0], "Page 1 of 2"));
    EXPECT_TRUE(Has(pages[1], "Page 2 of 2"));
  });

  Spec a4 = SalesSpec("tabular", {"region", "qty", "note"});
  // The leading space and the lower-case orientation are deliberate input: they must still give A4
  // turned on its side, 842 points wide.
  a4.page = {" A4", "landscape", 36, 36, 36, 36};
  a4.showNullValues = true;
  add("tabular, A4 landscape", a4, [](const Report& r, const std::string& text, const auto&, const auto&) {
    EXPECT_EQ(r.page.width, 842);
    EXPECT_TRUE(Has(text, "1234"));
    EXPECT_FALSE(Has(text, "1,234"));
    // One row has a NULL note, so the word appears once when nulls are shown.
    EXPECT_EQ(Count(text, "null"), 1u);
  });

  Spec grouped = SalesSpec("grouped", {"region", "city", "qty"});
  grouped.groupBy = "region";
  grouped.groupTotals = grouped.repeatHeaders = grouped.pageBreakPerGroup = true;
  add("grouped on region", grouped, [](const Report&, const std::string&, const auto& pages, const auto&) {
    ASSERT_EQ(pages.size(), 4u);
    const char* regions[] = {"East", "North", "South", "West"};
    // Pages come in alphabetical order, while the rows were seeded as North, South, East, West.
    // This maps a page to its seed index: page 0 is East, index 2, with a sum of 136.
    const int index[] = {2, 0, 1, 3};
    for (size_t p = 0; p < 4; ++p) {
      EXPECT_EQ(Count(pages[p], "region:"), 1u) << p;
      EXPECT_EQ(After(pages[p], "region:"), regions[p]) << p;
      EXPECT_TRUE(Has(pages[p], "Total Qty")) << p;
      EXPECT_TRUE(Has(pages[p], std::to_string(RegionSum(index[p])))) << p << "\n" << pages[p];
      for (size_t other = 0; other < 4; ++other) {
        if (other != p) {
          // A foreign region on the page would mean that the break or the sort failed.
          EXPECT_FALSE(Has(pages[p], regions[other])) << p;
        }
      }
    }
  });

  Spec master;
  master.connectionId = "sales-db";
  master.provider = "sqlite";
  master.layout = "masterDetail";
  master.primaryKey = "id";
  master.masterDetail.parentTable = "customers";
  master.masterDetail.childTable = "orders";
  // This spec brings its own joined query instead of naming a single table.
  master.query = model::QueryDefinition{};
  master.query->tables = {{.id = "c", .schema = "main", .name = "customers", .alias = "c"},
                          {.id = "o", .schema = "main", .name = "orders", .alias = "o"}};
  master.query->joins = {{.id = "j", .type = "INNER", .leftTableId = "c", .leftColumn = "id",
                          .rightTableId = "o", .rightColumn = "customer_id"}};
  master.query->select = {{.id = "1", .tableId = "c", .column = "name", .selected = true},
                          {.id = "2", .tableId = "o", .column = "item", .selected = true},
                          {.id = "3", .tableId = "o", .column = "amount", .selected = true},
                          {.id = "4", .tableId = "c", .column = "id"}};
  master.allFields = {Known("id", "java.lang.Integer", "c"), Known("name", "java.lang.String", "c"),
                      Known("item", "java.lang.String", "o"), Known("amount", "java.lang.Double", "o")};
  add("master-detail", master, [](const Report& r, const std::string& text, const auto&, const auto&) {
    EXPECT_EQ(r.groups[0].fieldName, "id");
    // One caption for each of the three customers; rows left unsorted by parent would repeat one.
    EXPECT_EQ(Count(text, "id:"), 3u);
    EXPECT_EQ(Count(text, "Parent: Customers"), 3u);
    EXPECT_TRUE(Has(text, "Detail source: Orders"));
    for (const char* item : {"Bolts", "Gears", "Pins", "Acme", "Cobre"}) EXPECT_TRUE(Has(text, item));
  });

  Spec labels = SalesSpec("labels", {"region", "city"});
  labels.autoCreateLabels = true;
  add("labels 3 x 10", labels, [](const Report&, const std::string&, const auto& pages, const auto&) {
    // A sheet holds 3 x 10 = 30 labels, so the 31st row opens a second page.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(Count(pages[0], "Region:"), 30u);
    EXPECT_EQ(Count(pages[1], "Region:"), 1u);
  });
  Spec five = labels;
  // Five rows of two make 10 labels a page: three full pages, and a fourth with one.
  five.labels = {"avery5163", 5, 2};
  add("labels 2 x 5", five, [](const Report&, const std::string&, const auto& pages, const auto&) {
    ASSERT_EQ(pages.size(), 4u);
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(Count(pages[p], "Region:"), 10u);
  });
  Spec custom = labels;
  // One row of four labels, 144 wide with gaps of 6, makes the page 4 * 144 + 3 * 6 = 594 wide. 31
  // rows fill seven pages and leave three labels on the eighth.
  custom.labels = {"custom", 1, 4, 144, 90, 6};
  add("labels custom", custom, [](const Report& r, const std::string&, const auto& pages, const auto&) {
    EXPECT_EQ(r.page.width, 594);
    ASSERT_EQ(pages.size(), 8u);
    for (size_t p = 0; p < 7; ++p) EXPECT_EQ(Count(pages[p], "Region:"), 4u);
  });

  // The chart draws as a picture: its bars are looked for in its box.
  auto chartDrawn = [this](const Report& r, const std::string& pdf) {
    const model::Element* chart = nullptr;
    for (const auto& [id, e] : r.elements) {
      if (e.name == "Summary Chart") chart = &e;
    }
    // No chart counts as nothing drawn, so the caller's comparison fails instead of the pointer
    // being followed.
    if (chart == nullptr) return 0;
    const double top = FirstDetailTop(r);  // the summary follows the empty detail band
    return Drawn(Pixels(pdf, 1), r.page.marginLeft, top + chart->bounds.y, chart->bounds.width, 180);
  };
  add("summary", SalesSpec("summary", {"region", "city", "qty", "unit_price"}),
      [chartDrawn](const Report& r, const std::string& text, const auto&, const std::string& pdf) {
        for (const char* city : {"Arica", "Bergen", "Cusco", "Dakar", "Essen", "Fargo", "Gdansk", "Hilo"}) {
          // Three is the count for Hilo, the city with the fewest rows.
          EXPECT_GE(Count(text, city), 3u) << city;
        }
        EXPECT_TRUE(Has(text, "Total Qty"));
        EXPECT_TRUE(Has(text, "1729"));
        EXPECT_GT(chartDrawn(r, pdf), 500);
      });
  add("summary, text only", SalesSpec("summary", {"region", "city"}),
      [chartDrawn](const Report& r, const std::string&, const auto&, const std::string& pdf) {
        // Without a numeric field the chart counts records. The lookup relies on the chart being
        // the first item of the last band.
        EXPECT_EQ(r.elements.at(r.bands.back().items[0]).series.at(0).name, "Count");
        EXPECT_GT(chartDrawn(r, pdf), 500);
      });
  add("summary, five numeric", SalesSpec("summary", {"city", "n1", "n2", "n3", "n4", "n5"}),
      [chartDrawn](const Report& r, const std::string& text, const auto&, const std::string& pdf) {
        EXPECT_TRUE(Has(text, "Total N5"));
        EXPECT_GT(chartDrawn(r, pdf), 500);
      });
  Spec twelve = SalesSpec("summary", {"city", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8",
                                      "n9", "n10", "n11", "n12"});
  // Twelve totals are tried on the wide sheet, with the orientation capitalised, unlike in the A4
  // case.
  twelve.page = {"Letter", "Landscape"};
  add("summary, twelve numeric", twelve,
      [chartDrawn](const Report& r, const std::string& text, const auto&, const std::string& pdf) {
        // The last total is looked for, since it is the first to be lost if the columns run out of
        // room.
        EXPECT_TRUE(Has(text, "Total N12"));
        EXPECT_GT(chartDrawn(r, pdf), 500);
      });

  // Without a geometry column the layout must still print its fields.
  add("map report without geometry", SalesSpec("mapReport", {"region", "city"}),
      [](const Report&, const std::string& text, const auto&, const auto&) {
        EXPECT_TRUE(Has(text, "Arica"));
        EXPECT_TRUE(Has(text, "Region"));
      });

  // Placed inside $F{...}, this name would close the reference early and leave an expression of
  // three parts. It is used both as a field and as the group, the two places where a name could
  // reach an expression.
  Spec bad = SalesSpec("grouped", {"region", kBadColumn, "qty"});
  bad.groupBy = kBadColumn;
  bad.groupTotals = true;
  add("a column that would close a reference", bad,
      [](const Report& r, const std::string& text, const auto&, const auto&) {
        // The field keeps its exact name, so the query can still find the column.
        EXPECT_EQ(r.fields[1].name, kBadColumn);
        EXPECT_TRUE(Has(text, "North"));
        EXPECT_TRUE(Has(text, "1729"));
        // The column holds 7, so x7 would be the trace of the name having been evaluated as an
        // expression.
        EXPECT_FALSE(Has(text, "x7"));
      });

  Run(cases, provider::ConnectionConfig{.id = "sales-db", .provider = "sqlite", .database = db});
}

// The server outlives a test run, so the table is dropped and filled anew, which also restarts the
// serial ids at 1. The six unit squares form a gapless block three wide and two high, with two
// neighbouring parcels to a zone.
void SeedParcels(const sqldb::testenv::Server& pg) {
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db) << db.error().message();
  for (const char* st : {
           "CREATE EXTENSION IF NOT EXISTS postgis",
           "CREATE SCHEMA IF NOT EXISTS wizard",
           "DROP TABLE IF EXISTS wizard.parcels",
           "CREATE TABLE wizard.parcels (id serial PRIMARY KEY, owner text, zone text, "
           "value numeric(12,2), registered date, street text, land_use text, "
           "geom geometry(Polygon, 4326))",
           "INSERT INTO wizard.parcels (owner, zone, value, registered, street, land_use, geom) "
           "VALUES "
           "('Alvarez', 'A', 1200.50, '2021-03-04', 'Elm', 'home', ST_MakeEnvelope(0, 0, 1, 1, 4326)), "
           "('Brook', 'A', 830, '2020-11-30', 'Oak', 'shop', ST_MakeEnvelope(1, 0, 2, 1, 4326)), "
           "('Chen', 'B', 99.99, '2019-01-15', 'Ash', 'farm', ST_MakeEnvelope(0, 1, 1, 2, 4326)), "
           "('Dubois', 'B', 4500, '2022-07-01', 'Fir', 'home', ST_MakeEnvelope(1, 1, 2, 2, 4326)), "
           "('Evans', 'C', 75, '2018-05-20', 'Yew', 'park', ST_MakeEnvelope(2, 0, 3, 1, 4326)), "
           "('Fischer', 'C', 310, '2023-02-28', 'Bay', 'shop', ST_MakeEnvelope(2, 1, 3, 2, 4326))"}) {
    ASSERT_NO_FATAL_FAILURE(Exec(**db, st));
  }
  (*db)->Close();
}

Spec ParcelSpec(std::string layout, std::vector<std::string> selected) {
  Spec s;
  s.connectionId = "parcels-db";
  s.provider = "postgis";
  s.schema = "wizard";
  s.table = "parcels";
  s.geometryColumn = "geom";
  s.primaryKey = "id";
  s.layout = std::move(layout);
  s.allFields = {Known("id", "java.lang.Integer"),      Known("owner", "java.lang.String"),
                 Known("zone", "java.lang.String"),     Known("value", "java.math.BigDecimal"),
                 Known("registered", "java.sql.Date"), Known("street", "java.lang.String"),
                 Known("land_use", "java.lang.String"), Geometry()};
  // Refers to id by its position, so id must stay first in the list above.
  s.allFields[0].isPrimaryKey = true;
  s.selectedFields = std::move(selected);
  return s;
}

// In the order of the INSERT, two to a zone, so that index / 2 gives the zone: Chen is 2 and
// belongs to zone 1, B.
const char* kOwners[] = {"Alvarez", "Brook", "Chen", "Dubois", "Evans", "Fischer"};

TEST_F(WizardRuntime, PostGISLayouts) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  ASSERT_NO_FATAL_FAILURE(SeedParcels(pg));
  std::vector<Case> cases;
  auto add = [&](std::string what, Spec spec, decltype(Case::check) check) {
    cases.push_back(Case{std::move(what), std::move(spec), std::move(check), {}, {}});
  };

  Spec tabular = ParcelSpec("tabular", {"owner", "zone", "geom"});
  tabular.includeMap = true;
  tabular.mapExtent = "fullDataset";
  add("tabular with a map", tabular,
      [this](const Report& r, const std::string& text, const auto&, const std::string& pdf) {
        for (const char* owner : kOwners) EXPECT_TRUE(Has(text, owner)) << owner;
        const double top = FirstDetailTop(r);
        // 572 is the content width on this page, and 200 the height addMapBlock gives a map. The
        // high threshold asks for filled parcels, not just a few stray marks.
        EXPECT_GT(Drawn(Pixels(pdf, 1), r.page.marginLeft, top + 27, 572, 200), 2000);
      });

  Spec grouped = ParcelSpec("grouped", {"owner", "zone", "registered", "geom"});
  grouped.groupBy = "zone";
  grouped.mapPerGroup = true;
  grouped.mapExtent = "perGroup";
  grouped.formatDates = true;
  grouped.pageBreakPerGroup = true;
  add("grouped on zone, a map per group", grouped,
      [this](const Report& r, const std::string&, const auto& pages, const std::string& pdf) {
        ASSERT_EQ(pages.size(), 3u);
        const char* zones[] = {"A", "B", "C"};
        double header = FirstDetailTop(r) - 200;  // the group header's top on page 1
        for (size_t p = 0; p < 3; ++p) {
          EXPECT_EQ(After(pages[p], "zone:"), zones[p]) << p;
          // Each owner must appear on the page of its own zone and be absent from the other two.
          for (size_t o = 0; o < 6; ++o) EXPECT_EQ(Has(pages[p], kOwners[o]), o / 2 == p) << p << " " << o;
          // The title prints on page 1 alone, so later headers start higher by its height.
          // Subtracting once is enough, as the value carries over to page 3.
          if (p == 1) header -= model::BandByType(r, model::BandTitle)->height;
          EXPECT_GT(Drawn(Pixels(pdf, static_cast<int>(p) + 1), r.page.marginLeft, header + 28, 572, 160), 1000) << p;
        }
        EXPECT_TRUE(Has(pages[0], "2021-03-04"));
        EXPECT_TRUE(Has(pages[2], "2023-02-28"));
      });

  const std::vector<std::string> seven = {"id", "owner", "zone", "value", "registered", "street",
                                          "land_use", "geom"};
  struct Sheet {
    const char* size;
    const char* extent;
  } sheets[] = {{"Letter", "fullDataset"}, {"Letter", "fixed"}, {"A4", "perGroup"}, {"A4", "parameter"}};
  for (const auto& sheet : sheets) {
    Spec map = ParcelSpec("mapReport", seven);
    map.page.size = sheet.size;
    map.mapExtent = sheet.extent;
    const bool full = std::string_view(sheet.extent) == "fullDataset";
    // The flag is captured by value because the check runs long after this loop has ended.
    add(std::string("map report, ") + sheet.size + ", " + sheet.extent, map,
        [this, full](const Report& r, const std::string& text, const auto& pages, const std::string& pdf) {
          for (const char* header : {"Id", "Owner", "Zone", "Value", "Registered"}) {
            // Each of the six parcels repeats the captions, so every caption is counted once a
            // row.
            EXPECT_EQ(Count(text, header), 6u) << header;
          }
          // Five fields are printed and the rest are left out, so street must not appear although
          // it was selected.
          EXPECT_FALSE(Has(text, "Street"));
          EXPECT_TRUE(Has(pages[0], "Alvarez"));
          EXPECT_TRUE(Has(pages[0], "1200.50"));
          if (full) {
            const double top = FirstDetailTop(r);
            const PageImage img = Pixels(pdf, 1);
            // The map takes 68 percent of the content width, about 389 points, which leaves some
            // 171 beside it after the gap of 12.
            const double M = 0.68 * 572;
            EXPECT_GT(Drawn(img, r.page.marginLeft, top + 8, M, 280), 2000);
            // The legend, scale bar and north arrow beside the map are drawn from it: the
            // map's commonest colour is a legend swatch, and no placeholder title prints.
            const std::array<int, 3> c = CommonestColour(img, r.page.marginLeft, top + 8, M, 280);
            EXPECT_TRUE(Shows(img, r.page.marginLeft + M + 12, top + 8, 572 - M - 12, 140, c))
                << c[0] << "," << c[1] << "," << c[2];
            EXPECT_GT(Drawn(img, r.page.marginLeft + M + 12, top + 8, 572 - M - 12, 140), 40);
            // Ink is used for the scale bar and the arrow because Drawn ignores black and grey.
            EXPECT_GT(Ink(img, r.page.marginLeft + M + 56, top + 168, 572 - M - 56, 28), 60);
            EXPECT_GT(Ink(img, r.page.marginLeft + M + 12, top + 160, 40, 40), 60);
            EXPECT_FALSE(Has(text, "LEGEND"));
            EXPECT_FALSE(Has(text, "SCALE"));
            for (const std::string& line : strings::Split(pages[0], "\n")) {
              // Whole words are compared, so a capital inside another word does not count; no zone
              // or owner is a lone N.
              for (const std::string& word : strings::Fields(line)) EXPECT_NE(word, "N") << line;
            }
          }
        });
  }

  Run(cases, provider::ConnectionConfig{.id = "parcels-db",
                                        .provider = "postgis",
                                        .host = pg.host,
                                        .port = std::stoll(pg.port),
                                        .database = pg.database,
                                        .username = pg.user,
                                        .password = pg.password,
                                        .sslMode = "disable"});
}

}  // namespace
}  // namespace orvane::reportbuilder
