// A frequency table's running count on the real report runtime: the rows counted so far, in the
// order the table prints them, with its share of the total, from a PostgreSQL table and from
// the rows of a CSV file.
#include <chrono>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::jrxml {
namespace {

using namespace std::chrono_literals;
using FrequencyRunningTest = RuntimeFixture;

// Two tables over one field, one by count (largest first) and one by category (last first).
model::Report RunningTables(std::string provider) {
  model::Report r = model::NewReport("Running");
  r.dataSource.provider = std::move(provider);
  r.query.mode = "sql";
  r.fields = {model::Field{"", "region", "java.lang.String", "text", ""}};
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 300;
  for (const auto& [y, sort] : {std::pair{0.0, "countDesc"}, std::pair{150.0, "categoryDesc"}}) {
    model::Element e = model::NewElement(model::ElementFrequencyTable, summary.id, 0, y);
    e.bounds = model::Rect{0, y, 400, 140};
    e.title = sort;
    e.categoryExpression = "$F{region}";
    e.frequencySort = sort;
    e.frequencyShowRunningTotal = true;
    model::AddElement(r, std::move(e));
  }
  return r;
}

// Region, count, share, running count, its share: each row of both tables, and the total rows.
void ExpectRunningRows(const std::string& text) {
  ASSERT_FALSE(text.empty());
  const char* rows[] = {
      // By count: A, B, C.
      R"(A\s+3\s+50%\s+3\s+50%)", R"(B\s+2\s+33%\s+5\s+83%)", R"(C\s+1\s+17%\s+6\s+100%)",
      // By category, last first: C, B, A.
      R"(C\s+1\s+17%\s+1\s+17%)", R"(B\s+2\s+33%\s+3\s+50%)", R"(A\s+3\s+50%\s+6\s+100%)",
  };
  for (const char* row : rows) {
    EXPECT_TRUE(std::regex_search(text, std::regex(row))) << row << "\n" << text;
  }
  const std::regex total(R"(Total\s+6\s+100%\s+6\s+100%)");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), total), std::sregex_iterator()), 2)
      << "each table's running count ends at its total\n" << text;
}

TEST_F(FrequencyRunningTest, RunningCountsFollowTheTablesOrderFromPostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = platform::sqldb::Context::Background().WithTimeout(30s);
  auto db = platform::sqldb::DB::Open("postgres", platform::sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db) << db.error().message();
  auto made = (*db)->Exec(ctx,
                          "DROP TABLE IF EXISTS frequency_running; "
                          "CREATE TABLE frequency_running (region text); "
                          "INSERT INTO frequency_running VALUES ('B'), ('A'), ('C'), ('A'), ('B'), "
                          "('A');");
  ASSERT_TRUE(made) << made.error().message();
  model::Report r = RunningTables("postgis");
  r.queryString = "select region from frequency_running";
  std::string jasper = Compile(r);
  ExpectRunningRows(FillWith(jasper, PostgresRequest(pg), nullptr, true));
}

TEST_F(FrequencyRunningTest, RunningCountsFollowTheTablesOrderFromCSVRows) {
  model::Report r = RunningTables("csv");
  r.queryString = "";
  std::string jasper = Compile(r);
  nlohmann::json rows = nlohmann::json::array();
  for (const char* region : {"B", "A", "C", "A", "B", "A"}) rows.push_back({{"region", region}});
  ExpectRunningRows(FillText(jasper, rows, nlohmann::json::object(), nullptr, true));
}

}  // namespace
}  // namespace orvane::jrxml
