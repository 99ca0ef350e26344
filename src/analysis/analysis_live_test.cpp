// Every generator's statement run on the PostGIS server of the test environment, over small
// seeded tables whose answers the test works out by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <numeric>

#include "analysis/analysis.h"
#include "base/strings.h"
#include "platform/sqldb/testenv.h"

namespace orvane::analysis {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// Gives each test an open connection to the test server and a way to run a generator's statement
// and collect its rows. The tables are shared by the tests and are filled once per process, so a
// test must only read them; a change made in one test would alter the answers expected in the
// others.
class AnalysisLive : public ::testing::Test {
 protected:
  // Fatal failures and skips raised here keep the test body from running, so the bodies may use
  // db_ without checking it.
  void SetUp() override {
    auto found = te::Find("ORVANE_TEST_PG");
    if (!found) {
      // On a CI machine a missing server is a failure, because a skip there would let the suite
      // pass without having run a single statement.
      if (te::InCI()) FAIL() << "PostgreSQL not set up";
      GTEST_SKIP() << "run under scripts/testenv";
    }
    auto db = sq::DB::Open("postgres", te::PostgresParams(*found));
    ASSERT_TRUE(db);
    db_ = *db;
    // The flag outlives the fixture objects, which are built anew per test. It is set before the
    // script runs, so a script that fails is reported by one test and not started again by the
    // next.
    static bool seeded = false;
    if (seeded) return;
    seeded = true;
    // The schema is dropped first, so tables left by an earlier run cannot collide with the new
    // ones. The NULL rows in nums, cats, pts and t are deliberate: they show which statements skip
    // a missing value and which count it.
    auto done = db_->Exec(ctx(), R"(
      CREATE EXTENSION IF NOT EXISTS postgis;
      DROP SCHEMA IF EXISTS analysis_live CASCADE;
      CREATE SCHEMA analysis_live;
      CREATE TABLE analysis_live.nums (region text, v double precision);
      INSERT INTO analysis_live.nums VALUES ('north', 2), ('north', 4), ('north', 4),
        ('north', 4), ('south', 5), ('south', 5), ('south', 7), ('south', 9), ('north', NULL);
      CREATE TABLE analysis_live.xy (x int, y int);
      INSERT INTO analysis_live.xy VALUES (1, 2), (2, 4), (3, 5), (4, 4), (5, 5);
      CREATE TABLE analysis_live.cats ("a""b" text);
      INSERT INTO analysis_live.cats VALUES ('a'), ('a'), ('b'), ('c'), ('c'), ('c'), (NULL);
      CREATE TABLE analysis_live.hundred AS SELECT g AS v FROM generate_series(1, 100) g;
      CREATE TABLE analysis_live.pts (id int, geom geometry(Point, 3857));
      INSERT INTO analysis_live.pts VALUES (1, 'SRID=3857;POINT(0 0)'), (2, 'SRID=3857;POINT(3 0)'),
        (3, 'SRID=3857;POINT(3 4)'), (4, 'SRID=3857;POINT(10 0)'), (5, NULL);
      CREATE TABLE analysis_live.squares (geom geometry(Polygon, 3857));
      INSERT INTO analysis_live.squares VALUES
        (ST_MakeEnvelope(0, 0, 10, 10, 3857)), (ST_MakeEnvelope(100, 100, 120, 120, 3857));
      CREATE TABLE analysis_live.lines (geom geometry(LineString, 4326));
      INSERT INTO analysis_live.lines VALUES ('SRID=4326;LINESTRING(0 0, 0 1)');
      CREATE TABLE analysis_live.t (geom geometry);
      INSERT INTO analysis_live.t VALUES (NULL);)");
    ASSERT_TRUE(done) << done.error().message();
  }

  // Built on each call, so the 30 seconds apply to one statement and not to the whole test.
  static sq::Context ctx() { return sq::Context::Background().WithTimeout(30s); }

  // Runs the statement; its columns must be the result's fields, in order.
  std::vector<std::vector<sq::Value>> Run(const Generated& g,
                                          const std::vector<sq::Value>& args = {}) {
    // EXPECT is used with an early return because ASSERT cannot be used in a function that returns
    // a value. After a failure the caller gets no rows, and its own ASSERT on the row count stops
    // the test before it indexes into them.
    EXPECT_TRUE(g) << g.error().message();
    if (!g) return {};
    // The server does not know the report engine's parameter syntax, so the marker becomes the
    // first positional argument. Statements without the current group scope hold no marker and
    // pass through unchanged with empty args.
    std::string sql = strings::ReplaceAll(g->sql, "$P{_ANALYSIS_GROUP_VALUE_}", "$1");
    auto rows = db_->Query(ctx(), sql, args);
    EXPECT_TRUE(rows) << rows.error().message() << "\n" << sql;
    if (!rows) return {};
    std::vector<std::string> names;
    for (const auto& f : g->fields) names.push_back(f.name);
    // Compares names and order together: a report reads its values by these field names, so a
    // field list that drifts from the SELECT list must fail here.
    EXPECT_EQ(rows->Columns(), names);
    return te::All(std::move(rows));
  }

  std::shared_ptr<sq::DB> db_;
};

// A number may arrive as a double, an integer or text, depending on its SQL type. Anything else,
// NULL included, gives NAN, which no tolerance accepts, so the comparison fails instead of passing
// as zero.
double Num(const sq::Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) return strings::ParseFloat(*s).value_or(NAN);
  return NAN;
}

// A value that is not text becomes a visible marker, so a mismatch shows up in the failure message
// instead of throwing.
std::string Text(const sq::Value& v) {
  auto* s = std::get_if<std::string>(&v);
  return s ? *s : "<not text>";
}

// The tolerance is relative with a small absolute part: 4e-8 and a little for a wanted 40, and
// 1e-12 for a wanted 0, where the relative part vanishes. The wanted expression is evaluated
// twice, so it must have no side effects.
#define EXPECT_NUM(value, want) \
  EXPECT_NEAR(Num(value), (want), std::abs(want) * 1e-9 + 1e-12) << #value

// The statistics the server should give, computed here.
struct Stats {
  // Sorting here is what percentile() and the front() and back() reads for minimum and maximum
  // depend on.
  explicit Stats(std::vector<double> v) : xs(std::move(v)) { std::sort(xs.begin(), xs.end()); }
  double n() const { return static_cast<double>(xs.size()); }
  double sum() const { return std::accumulate(xs.begin(), xs.end(), 0.0); }
  double mean() const { return sum() / n(); }
  // Divides by n - 1, the sample variance, as VAR_SAMP does, so it needs at least two values. For
  // 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5 and the squared deviations add up to 32, giving 32 / 7.
  double variance() const {
    double m = mean(), s = 0;
    for (double x : xs) s += (x - m) * (x - m);
    return s / (n() - 1);
  }
  // Linear interpolation between the closest ranks, as PERCENTILE_CONT.
  double percentile(double f) const {
    // With the eight values above and f = 0.9, pos is 6.3, so the result lies 0.3 of the way from
    // xs[6] = 7 to xs[7] = 9, which is 7.6. The list must not be empty.
    double pos = f * (n() - 1);
    size_t lo = static_cast<size_t>(std::floor(pos));
    // At f = 1 the lower rank is already the last element, so the upper one is held there instead
    // of running past the end.
    size_t hi = std::min(lo + 1, xs.size() - 1);
    return xs[lo] + (pos - static_cast<double>(lo)) * (xs[hi] - xs[lo]);
  }
  std::vector<double> xs;
};

// The closing semicolon is part of the test: left in place inside the common table expression, it
// would be a syntax error.
const char* kNums = "SELECT region, v FROM analysis_live.nums;";

TEST_F(AnalysisLive, SummaryStatisticsAndPercentiles) {
  const Stats all({2, 4, 4, 4, 5, 5, 7, 9});
  auto rows = Run(GenerateSummaryStatistics(
      kNums, "v", "", {"count", "sum", "mean", "median", "stddev", "variance", "min", "max"}));
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  // Eight, although the table has nine rows: the north row without a value is not counted.
  EXPECT_EQ(r[0], sq::Value(int64_t{8}));
  EXPECT_NUM(r[1], 40.0);
  EXPECT_NUM(r[2], 5.0);
  // The median position is 3.5, halfway between the fourth value, 4, and the fifth, 5.
  EXPECT_NUM(r[3], 4.5);
  EXPECT_NUM(r[4], std::sqrt(32.0 / 7.0));
  EXPECT_NUM(r[5], 32.0 / 7.0);
  EXPECT_NUM(r[6], 2.0);
  EXPECT_NUM(r[7], 9.0);
  // The same column is checked against a literal and against Stats, which also vouches for the
  // helper that the grouped checks below rely on.
  EXPECT_NUM(r[5], all.variance());

  auto pct = Run(GeneratePercentiles(kNums, "v", "", {25, 90}));
  ASSERT_EQ(pct.size(), 1u);
  EXPECT_NUM(pct[0][0], 4.0);
  EXPECT_NUM(pct[0][1], 7.6);
  EXPECT_NUM(pct[0][1], all.percentile(0.9));

  // Grouped: each region its own numbers, in region order.
  const std::vector<std::pair<std::string, Stats>> groups = {{"north", Stats({2, 4, 4, 4})},
                                                             {"south", Stats({5, 5, 7, 9})}};
  // An empty statistics list selects the default set of count, mean, median, standard deviation,
  // minimum and maximum. The group column comes first, so these sit at indexes 1 to 6.
  auto grouped = Run(GenerateSummaryStatistics(kNums, "v", "region", {}));
  ASSERT_EQ(grouped.size(), 2u);
  auto groupedPct = Run(GeneratePercentiles(kNums, "v", "region", {25, 90}));
  ASSERT_EQ(groupedPct.size(), 2u);
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& [name, s] = groups[i];
    const auto& g = grouped[i];
    EXPECT_EQ(Text(g[0]), name);
    EXPECT_EQ(g[1], sq::Value(static_cast<int64_t>(s.xs.size())));
    EXPECT_NUM(g[2], s.mean());
    EXPECT_NUM(g[3], s.percentile(0.5));
    EXPECT_NUM(g[4], std::sqrt(s.variance()));
    EXPECT_NUM(g[5], s.xs.front());
    EXPECT_NUM(g[6], s.xs.back());
    EXPECT_EQ(Text(groupedPct[i][0]), name);
    EXPECT_NUM(groupedPct[i][1], s.percentile(0.25));
    EXPECT_NUM(groupedPct[i][2], s.percentile(0.9));
  }

  // The current group's rows only, its value bound as the report's dataset run passes it.
  model::AnalysisSpec spec;
  spec.type = "summaryStats";
  spec.field = "v";
  spec.stats = {"mean", "count"};
  spec.scope = "currentGroup";
  spec.groupField = "region";
  // Goes through Generate because the scope is applied there and not in the single generators. The
  // south rows 5, 5, 7 and 9 average 6.5.
  auto south = Run(Generate(kNums, spec), {std::string("south")});
  ASSERT_EQ(south.size(), 1u);
  EXPECT_NUM(south[0][0], groups[1].second.mean());
  EXPECT_EQ(south[0][1], sq::Value(int64_t{4}));
}

TEST_F(AnalysisLive, CorrelationAndRegression) {
  const char* src = "SELECT x, y FROM analysis_live.xy";
  auto corr = Run(GenerateCorrelation(src, "x", "y"));
  ASSERT_EQ(corr.size(), 1u);
  // The means are 3 and 4, the products of the deviations add up to 6 and their squares to 10 for
  // x and 6 for y, so r is 6 / sqrt(60), the square root of 0.6.
  EXPECT_NUM(corr[0][0], std::sqrt(0.6));
  EXPECT_EQ(corr[0][1], sq::Value(int64_t{5}));
  auto reg = Run(GenerateRegression(src, "x", "y"));
  ASSERT_EQ(reg.size(), 1u);
  // Slope 6 / 10 = 0.6 and intercept 4 - 0.6 * 3 = 2.2. With x and y exchanged the slope would be
  // 1, so these values also pin the argument order.
  EXPECT_NUM(reg[0][0], 0.6);
  EXPECT_NUM(reg[0][1], 2.2);
  EXPECT_NUM(reg[0][2], 0.6);
  EXPECT_EQ(reg[0][3], sq::Value(int64_t{5}));
  EXPECT_NUM(reg[0][4], 3.0);
  EXPECT_NUM(reg[0][5], 4.0);
}

TEST_F(AnalysisLive, FrequencyInEverySortOrder) {
  // The column's own name holds a double quote; one row has no value, which is counted in a
  // row of its own, last in every order, so that the shares are of every row.
  const char* src = "SELECT * FROM analysis_live.cats";
  struct Case {
    std::string sort;
    std::vector<std::string> order;
  };
  // An empty sort means count descending. In count_asc the missing value stands second: it ties
  // with "b" at one row, and the tie is broken by value with NULL last.
  for (const auto& c : std::vector<Case>{{"", {"c", "a", "b", "(no value)"}},
                                         {"count_asc", {"b", "(no value)", "a", "c"}},
                                         {"value_asc", {"a", "b", "c", "(no value)"}},
                                         {"value_desc", {"c", "b", "a", "(no value)"}}}) {
    auto rows = Run(GenerateFrequency(src, "a\"b", c.sort));
    ASSERT_EQ(rows.size(), 4u) << c.sort;
    std::map<std::string, std::pair<int64_t, double>> by;
    std::vector<std::string> order;
    for (const auto& r : rows) {
      order.push_back(Text(r[0]));
      by[Text(r[0])] = {std::get<int64_t>(r[1]), Num(r[2])};
    }
    EXPECT_EQ(order, c.order) << c.sort;
    EXPECT_EQ(by["c"].first, 3);
    // The share is taken of all seven rows, the one without a value included, so "c" has 3 / 7 and
    // not 3 / 6.
    EXPECT_NUM(by["c"].second, 300.0 / 7.0);
    EXPECT_EQ(by["a"].first, 2);
    EXPECT_NUM(by["a"].second, 200.0 / 7.0);
    EXPECT_EQ(by["b"].first, 1);
    EXPECT_EQ(by["(no value)"].first, 1);
    EXPECT_NUM(by["(no value)"].second, 100.0 / 7.0);
  }
  // Numbers keep their own order, not their text's.
  auto numbers = Run(GenerateFrequency(
      "SELECT * FROM (VALUES (10), (9), (9), (NULL::int)) s(n)", "n", "value_asc"));
  std::vector<std::string> order;
  for (const auto& r : numbers) order.push_back(Text(r[0]));
  // As text "10" would sort before "9"; the order therefore has to come from the column itself and
  // not from the displayed value.
  EXPECT_EQ(order, (std::vector<std::string>{"9", "10", "(no value)"}));
}

TEST_F(AnalysisLive, NumericDistribution) {
  auto hundred = Run(GenerateNumericDistribution("SELECT v FROM analysis_live.hundred", "v", 10));
  ASSERT_EQ(hundred.size(), 10u);
  for (size_t i = 0; i < hundred.size(); ++i) {
    // The range 1 to 100 in ten bins gives a width of 9.9. The first bin, 1 to 10.9, holds 1 to
    // 10; the last one, from 90.1, holds 91 to 100 because the maximum is counted in it.
    EXPECT_NUM(hundred[i][0], 1.0 + 9.9 * static_cast<double>(i));
    EXPECT_NUM(hundred[i][1], 1.0 + 9.9 * static_cast<double>(i + 1));
    EXPECT_EQ(hundred[i][2], sq::Value(int64_t{10})) << "bucket " << i + 1;
  }
  // Equal values leave no range to divide, so the ten requested bins shrink to a single one from 7
  // to 7. The NULL row is not counted in it.
  auto same = Run(GenerateNumericDistribution(
      "SELECT 7::int AS v FROM generate_series(1, 5) UNION ALL SELECT NULL", "v", 10));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_NUM(same[0][0], 7.0);
  EXPECT_NUM(same[0][1], 7.0);
  EXPECT_EQ(same[0][2], sq::Value(int64_t{5}));
  auto none = Run(
      GenerateNumericDistribution("SELECT NULL::float8 AS v FROM generate_series(1, 3)", "v", 4));
  // Without any value there are no bounds, and the result has no rows at all instead of four empty
  // bins.
  EXPECT_TRUE(none.empty());
}

TEST_F(AnalysisLive, GeometryAnalyses) {
  const char* pts = "SELECT id, geom FROM analysis_live.pts";
  auto summary = Run(GenerateGeometrySummary(pts, "geom", "", 0));
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0][0], sq::Value(int64_t{4}));
  EXPECT_EQ(Text(summary[0][1]), "POINT");
  EXPECT_EQ(summary[0][2], sq::Value(int64_t{3857}));
  // The extent in the order min x, min y, max x, max y; the row with a NULL geometry adds nothing
  // to it.
  for (int i = 0; i < 4; ++i) EXPECT_NUM(summary[0][3 + i], (std::array{0.0, 0.0, 10.0, 4.0})[i]);

  // The result is kept in a variable because its statement is used again below as a subquery.
  auto centre = GeneratePointDistribution(pts, "geom", "POINT");
  auto dist = Run(centre);
  ASSERT_EQ(dist.size(), 1u);
  EXPECT_EQ(dist[0][0], sq::Value(int64_t{4}));
  // The x values 0, 3, 3 and 10 average 4, and the y values 0, 0, 4 and 0 average 1.
  EXPECT_NUM(dist[0][1], 4.0);
  EXPECT_NUM(dist[0][2], 1.0);
  // The centre is read as text and SRID by an outer query, which also shows that the statement can
  // stand as a subquery.
  auto wkt = te::All(db_->Query(
      ctx(), "SELECT ST_AsText(mean_center), ST_SRID(mean_center) FROM (" + centre->sql + ") q"));
  ASSERT_EQ(wkt.size(), 1u);
  EXPECT_EQ(Text(wkt[0][0]), "POINT(4 1)");
  EXPECT_EQ(wkt[0][1], sq::Value(int64_t{3857}));

  auto nn = Run(GenerateNearestNeighbor(pts, "geom", "point"));
  ASSERT_EQ(nn.size(), 1u);
  EXPECT_EQ(nn[0][0], sq::Value(int64_t{4}));
  // The nearest distances are 3, 3, 4 and 7, so the mean is 17 / 4 and the median lies halfway
  // between 3 and 4.
  EXPECT_NUM(nn[0][1], 4.25);
  EXPECT_NUM(nn[0][2], 3.5);
  EXPECT_NUM(nn[0][3], 3.0);
  EXPECT_NUM(nn[0][4], 7.0);

  auto area = Run(GenerateAreaStatistics("SELECT geom FROM analysis_live.squares", "geom",
                                         "POLYGON", 3857));
  ASSERT_EQ(area.size(), 1u);
  EXPECT_EQ(area[0][0], sq::Value(int64_t{2}));
  // The squares measure 10 * 10 = 100 and 20 * 20 = 400. With only two rows the mean and the
  // median are both 250.
  EXPECT_NUM(area[0][1], 500.0);
  EXPECT_NUM(area[0][2], 250.0);
  EXPECT_NUM(area[0][3], 250.0);
  EXPECT_NUM(area[0][4], 100.0);
  EXPECT_NUM(area[0][5], 400.0);
  EXPECT_EQ(Text(area[0][6]), "meters");

  // A query of the user's own gives no SRID: each row is measured in the system it carries.
  auto planar = Run(GenerateAreaStatistics(
      "SELECT * FROM analysis_live.squares WHERE true", "geom", "", 0));
  ASSERT_EQ(planar.size(), 1u);
  EXPECT_NUM(planar[0][1], 500.0);
  EXPECT_EQ(Text(planar[0][6]), "meters");

  // The unit is what spatial_ref_sys says the system uses, given or carried by the rows.
  struct Unit {
    int srid;
    // 4674 is a geographic system outside the list measured on the spheroid, so its areas stay
    // planar and the unit is degrees. 990001 stands for a system that spatial_ref_sys does not
    // describe.
    const char* unit;
  } units[] = {{2180, "meters"}, {2263, "US survey feet"}, {4674, "degrees"}, {990001, "crs_units"}};
  for (const Unit& u : units) {
    SCOPED_TRACE(u.srid);
    // ST_SetSRID changes the label and not the coordinates, so the total stays 500 in every system
    // and only the unit word varies.
    const std::string rows = "SELECT ST_SetSRID(geom, " + std::to_string(u.srid) +
                             ") AS geom FROM analysis_live.squares";
    auto given = Run(GenerateAreaStatistics(rows, "geom", "POLYGON", u.srid));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_NUM(given[0][1], 500.0);
    EXPECT_EQ(Text(given[0][6]), u.unit);
    auto carried = Run(GenerateAreaStatistics(rows, "geom", "", 0));
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(Text(carried[0][6]), u.unit);
  }
  auto mixed = Run(GenerateAreaStatistics(
      "SELECT geom FROM analysis_live.squares UNION ALL SELECT ST_SetSRID(geom, 2263) FROM "
      "analysis_live.squares",
      "geom", "", 0));
  ASSERT_EQ(mixed.size(), 1u);
  // Rows in two different systems share no unit, so the general word is used even though each
  // system has one of its own.
  EXPECT_EQ(Text(mixed[0][6]), "crs_units");
  auto spherical = Run(GenerateLengthStatistics("SELECT geom FROM analysis_live.lines", "geom",
                                                "", 0));
  ASSERT_EQ(spherical.size(), 1u);
  // One degree of latitude from the equator, measured on the spheroid. The SRID is given as 0, so
  // 4326 has to be picked up from the row; a planar length would be 1.
  EXPECT_NEAR(Num(spherical[0][1]), 110574.0, 1.0);
  EXPECT_EQ(Text(spherical[0][6]), "meters");

  auto length = Run(GenerateLengthStatistics("SELECT geom FROM analysis_live.lines", "geom",
                                             "LINESTRING", 4326));
  ASSERT_EQ(length.size(), 1u);
  EXPECT_NEAR(Num(length[0][1]), 110574.0, 1.0);
  EXPECT_EQ(Text(length[0][6]), "meters");
}

TEST_F(AnalysisLive, NamesAndTypesStayNamesAndLiterals) {
  // A field that tries to close its identifier is a name the server does not know.
  auto injected = GenerateFrequency("SELECT * FROM analysis_live.cats",
                                    "x\") FROM pg_sleep(3) --", "");
  // Generation succeeds because the name holds no parameter marker. Its quote is doubled, which
  // keeps the whole text one identifier, and only the server can say that no such column exists.
  ASSERT_TRUE(injected);
  auto refused = db_->Query(ctx(), injected->sql);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("column \"x\") FROM pg_sleep(3) --\" does not exist"),
            std::string::npos)
      << refused.error().message();

  // A type that tries to close its literal stays inside it; the table is still there.
  auto rows = Run(GenerateGeometrySummary("SELECT geom FROM analysis_live.t", "geom",
                                          "POINT'); DROP TABLE analysis_live.t; --", 0));
  ASSERT_EQ(rows.size(), 1u);
  // The table's only geometry is NULL, so the declared type is what comes back, upper-cased like
  // any declared type. A real geometry would have reported its own type instead.
  EXPECT_EQ(Text(rows[0][1]), "POINT'); DROP TABLE ANALYSIS_LIVE.T; --");
  // The count returns one row only while the table exists, so this fails if the text above had run
  // as a statement.
  EXPECT_EQ(te::All(db_->Query(ctx(), "SELECT count(*) FROM analysis_live.t")).size(), 1u);
}

}  // namespace
}  // namespace orvane::analysis
