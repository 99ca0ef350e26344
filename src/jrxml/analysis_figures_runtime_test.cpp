// The analyses' figures print what the database says at their printed precision: a
// correlation near 1 is no 1, a share below one percent no 0 %, and a geometry type prints
// whole. Filled from PostGIS, read from the PDF, against the database's own figures.
#include <chrono>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/analysis.h"
#include "base/strings.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::jrxml {
namespace {

using namespace std::chrono_literals;
namespace sqldb = platform::sqldb;
using AnalysisFiguresTest = RuntimeFixture;

// The one figure a query answers.
double Figure(sqldb::DB& db, const std::string& sql) {
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  auto rows = db.Query(ctx, sql);
  EXPECT_TRUE(rows) << sql << ": " << (rows ? std::string() : rows.error().message());
  if (!rows) return NAN;
  auto more = (*rows).Next();
  if (!more || !*more) return NAN;
  const auto& v = (*rows).Values().at(0);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return std::stod(*s);
  return NAN;
}

// The words of the text that read as a number with decimals (grouping commas dropped, a
// percent sign kept apart) and lie within the tolerance of the figure.
std::vector<std::string> Near(const std::string& text, double figure, double tolerance) {
  std::vector<std::string> out;
  for (std::string w : strings::Fields(text)) {
    std::string n = strings::ReplaceAll(w, ",", "");
    if (!n.empty() && n.back() == '%') n.pop_back();
    if (n.find('.') == std::string::npos || n.find_first_not_of("-0123456789.") != std::string::npos) {
      continue;
    }
    if (std::fabs(std::stod(n) - figure) <= tolerance) out.push_back(w);
  }
  return out;
}

TEST_F(AnalysisFiguresTest, FiguresPrintAtAPrecisionThatKeepsTheirMeaning) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db) << db.error().message();
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  // 217 districts: y follows x closely, one kind is rare (1 in 217, 0.46 %), every area is a
  // multipolygon in a metre grid.
  for (const char* st :
       {"CREATE EXTENSION IF NOT EXISTS postgis", "DROP TABLE IF EXISTS analysis_figures",
        "CREATE TABLE analysis_figures (x float8, y float8, kind text, "
        "geom geometry(MultiPolygon, 2180))",
        "INSERT INTO analysis_figures SELECT i, i + (i % 5), CASE WHEN i = 100 THEN 'rare' ELSE "
        "'common' END, ST_Multi(ST_Buffer(ST_SetSRID(ST_Point(i * 10, i * 10), 2180), 2)) "
        "FROM generate_series(1, 217) AS i"}) {
    auto done = (*db)->Exec(ctx, st);
    ASSERT_TRUE(done) << st << ": " << done.error().message();
  }
  const double correlation = Figure(**db, "SELECT corr(y, x) FROM analysis_figures");
  const double share =
      Figure(**db, "SELECT count(*) FILTER (WHERE kind = 'rare') * 100.0 / count(*) "
                   "FROM analysis_figures");
  ASSERT_GT(correlation, 0.995);
  ASSERT_LT(correlation, 1.0);

  model::Report r = model::NewReport("Figures");
  r.dataSource.provider = "postgis";
  r.query.mode = "sql";
  r.queryString = "select x, y, kind, geom from analysis_figures";
  r.fields = {{"", "x", "java.lang.Double", "double", ""},
              {"", "y", "java.lang.Double", "double", ""},
              {"", "kind", "java.lang.String", "text", ""},
              {"", "geom", "java.lang.Object", "geometry", ""}};
  for (auto& b : r.bands) b.height = 0;
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 500;
  model::AnalysisSpec corr{.type = "correlation", .xField = "x", .yField = "y"};
  model::AnalysisSpec freq{.type = "frequency", .field = "kind", .frequencySort = "value_asc"};
  model::AnalysisSpec geometry{.type = "geometrySummary",
                               .geometryColumn = "geom",
                               .geometryType = "MULTIPOLYGON",
                               .srid = 2180};
  double y = 0;
  for (const auto& spec : {corr, freq, geometry}) {
    auto made = analysis::Generate(r.queryString, spec);
    ASSERT_TRUE(made) << made.error().message();
    model::Dataset d;
    d.name = made->defaultName;
    d.query = made->sql;
    d.fields = made->fields;
    d.analysis = spec;
    r.datasets.push_back(d);
    // As the analysis pane places it: a list of narrow columns.
    model::Element list = model::NewElement(model::ElementList, summary.id, 0, y);
    list.datasetName = d.name;
    list.bounds = model::Rect{0, y, 500, 80};
    for (const auto& f : d.fields) {
      list.columns.push_back(model::TableColumn{.header = f.name, .fieldName = f.name, .width = 64});
    }
    model::AddElement(r, std::move(list));
    y += 90;
  }
  model::Element table = model::NewElement(model::ElementFrequencyTable, summary.id, 0, y);
  table.bounds = model::Rect{0, y, 400, 100};
  table.categoryExpression = "$F{kind}";
  model::AddElement(r, std::move(table));

  const std::string text = FillWith(Compile(r), PostgresRequest(pg));
  ASSERT_FALSE(text.empty());
  // The correlation within its printed precision, and never as 1.
  const auto corrs = Near(text, correlation, 0.0005);
  ASSERT_EQ(corrs.size(), 1u) << correlation << "\n" << text;
  EXPECT_GE(corrs.front().size(), 5u) << corrs.front();
  const std::vector<std::string> words = strings::Fields(text);
  EXPECT_EQ(std::count(words.begin(), words.end(), "1"), 2)
      << "only the rare kind's counts print as 1\n" << text;
  // The share in the frequency analysis's list and in the frequency table, with its decimals.
  const auto shares = Near(text, share, 0.005);
  EXPECT_EQ(shares.size(), 2u) << share << "\n" << text;
  for (const auto& s : shares) EXPECT_NE(s.find("0.46"), std::string::npos) << s;
  EXPECT_NE(text.find("0.46%"), std::string::npos) << text;
  // The geometry type whole, no word cut short.
  EXPECT_NE(text.find("MULTIPOLYGON"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2026"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvane::jrxml
