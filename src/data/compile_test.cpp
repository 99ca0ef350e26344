/*
 * Checks two steps that prepare a report for running: compiling its query for the connection it
 * names, and copying a saved connection's details into the report so that it can be found again.
 * Connections are saved through a Fixture with the default providers, and helpers build a small
 * visual query that tests then bend to one case. Compile tests compare the SQL text, mode and
 * parameters that come back; binding tests start from reports holding stale values and check which
 * survive, then resolve a reference taken from a bound report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/test_files.h"
#include "data/internal.h"
#include "data/service.h"
#include "platform/keyring/fake.h"

namespace orvane::data {
namespace {

struct Fixture {
  Fixture() {
    auto store = std::make_shared<storage::ConnectionStore>(cfg / "c/connections.json");
    service = std::make_unique<Service>(
        store,
        std::make_shared<credentials::Store>(std::make_shared<platform::keyring::FakeKeyring>()),
        DefaultRegistry());
  }
  std::string Save(ConnectionConfig c) {
    auto saved = service->SaveConnection(std::move(c));
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : "";
  }
  std::string Save(std::string provider, std::string name,
                   std::map<std::string, std::string> options = {}) {
    ConnectionConfig c;
    c.provider = std::move(provider);
    c.name = std::move(name);
    c.host = "h";
    c.database = options.contains("files") ? "" : "d";
    c.options = std::move(options);
    return Save(std::move(c));
  }
  testfiles::TempDir cfg;
  std::unique_ptr<Service> service;
};

// Compares column c of table t, the pair that Visual selects, with a parameter. Using a selected
// column matters on PostGIS: MoneyFilterColumns skips it, so compiling does not ask the connection
// for the table's columns.
model::FilterClause ParamFilter(std::string op, std::string param) {
  model::FilterClause f;
  f.tableId = "t";
  f.column = "c";
  f.logic = "AND";
  f.operator_ = std::move(op);
  f.isParam = true;
  f.paramName = std::move(param);
  return f;
}

// The smallest visual query: one table and one ticked column without alias or aggregate.
// PlainOneTable accepts it as it stands, so BigQuery takes the short path unless a test adds
// something.
model::QueryDefinition Visual(std::string connection) {
  model::QueryDefinition q;
  q.mode = "visual";
  q.connectionId = std::move(connection);
  model::QueryTable t;
  t.id = "t";
  t.schema = "ks";
  t.name = "items";
  q.tables = {t};
  q.select = {{"1", "t", "c", "", "", true}};
  return q;
}

std::vector<std::string> Names(const std::vector<model::Parameter>& params) {
  std::vector<std::string> out;
  for (const auto& p : params) out.push_back(p.name + ":" + p.selection);
  return out;
}

TEST(CompileQuery, VisualQueriesGenerateWithSyncedParameters) {
  Fixture f;
  const std::string pg = f.Save("postgis", "pg");
  const std::string my = f.Save("mysql", "my");
  model::Parameter old;
  old.name = "old";
  old.type = "Text";

  // The first pass does not know p; only the second sees it multi-valued from the IN filter.
  auto q = Visual(pg);
  // Two filters share p. In the first pass p is unknown and the equals sign stays; syncing then
  // adds p as multiple because of the IN filter, and the second normalising turns the equals sign
  // into IN. With one pass the first condition would still be an equality.
  q.filters = {ParamFilter("=", "p"), ParamFilter("IN", "p")};
  auto out = f.service->CompileQuery(q, {old});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->query.generatedSql,
            "SELECT \"items\".\"c\"\nFROM \"ks\".\"items\" \"items\"\nWHERE $X{IN, \"items\".\"c\", "
            "p} AND $X{IN, \"items\".\"c\", p}");
  EXPECT_EQ(out->query.filters[0].operator_, "IN");
  // old is used nowhere in the query, yet syncing keeps it, and p comes after it.
  EXPECT_EQ(Names(out->params), (std::vector<std::string>{"old:", "p:multiple"}));

  // The connection's dialect quotes; an unknown connection is PostgreSQL.
  auto mq = f.service->CompileQuery(Visual(my), {});
  ASSERT_TRUE(mq);
  EXPECT_EQ(mq->query.generatedSql, "SELECT `items`.`c`\nFROM `ks`.`items` `items`");
  EXPECT_EQ(f.service->CompileQuery(Visual("gone"), {})->query.generatedSql,
            "SELECT \"items\".\"c\"\nFROM \"ks\".\"items\" \"items\"");

  // Generation errors come back.
  auto bad = Visual(pg);
  bad.filters = {ParamFilter("=", "1bad")};
  EXPECT_FALSE(f.service->CompileQuery(bad, {}));
}

TEST(CompileQuery, ManualTextPerProvider) {
  Fixture f;
  // wantGenerated tells the paths apart: the provider compilers overwrite the generated text,
  // whereas SQL mode on PostGIS and MySQL returns early and leaves "stale" untouched.
  struct Case {
    std::string provider, mode, manual, wantManual, wantGenerated;
    std::map<std::string, std::string> options;
  } cases[] = {
      // Cassandra and BigQuery compile their own text in any mode.
      {"cassandra", "visual", "", "SELECT c\nFROM ks.items", "SELECT c\nFROM ks.items", {}},
      {"bigquery", "visual", "", "SELECT c\nFROM `ks.items`", "SELECT c\nFROM `ks.items`",
       {{"projectId", "p1"}}},
      {"duckdb", "sql", "", "SELECT \"c\"\nFROM \"items\"", "SELECT \"c\"\nFROM \"items\"", {}},
      // The items table is one of the connection's data files.
      {"duckdb", "sql", "", "SELECT \"c\"\nFROM read_csv_auto('https://h/items.csv') AS \"items\"",
       "SELECT \"c\"\nFROM read_csv_auto('https://h/items.csv') AS \"items\"",
       {{"files", R"([{"alias":"items","source":"https://h/items.csv","format":"csv"}])"}}},
      // SQL mode elsewhere: unchanged, generated text included.
      {"postgis", "sql", "SELECT $P{a}, $X{IN, c, b}", "SELECT $P{a}, $X{IN, c, b}", "stale", {}},
      {"mysql", "sql", "SELECT :a, $X{IN, c, b}", "SELECT :a, $X{IN, c, b}", "stale", {}},
  };
  for (const auto& c : cases) {
    // duckdb occurs twice and is saved under the same name both times, which does no harm because
    // the query refers to its connection by id.
    auto q = Visual(f.Save(c.provider, c.provider, c.options));
    q.mode = c.mode;
    q.manualSql = c.manual;
    q.generatedSql = "stale";
    auto out = f.service->CompileQuery(q, {});
    ASSERT_TRUE(out) << c.provider << ": " << out.error().message();
    EXPECT_EQ(out->query.mode, c.mode == "sql" || c.provider == "cassandra" || c.provider == "bigquery"
                                   ? "sql"
                                   : c.mode)
        << c.provider;
    EXPECT_EQ(out->query.manualSql, c.wantManual) << c.provider;
    EXPECT_EQ(out->query.generatedSql, c.wantGenerated) << c.provider;
    // No parameters are passed in, so both are found in the text: a plain reference gives a single
    // value, one inside $X{IN} a multiple one.
    if (!c.manual.empty()) {
      EXPECT_EQ(Names(out->params), (std::vector<std::string>{"a:single", "b:multiple"}))
          << c.provider;
    }
  }
}

TEST(CompileQuery, BigQueryVisualQueriesBeyondOneTableAreGenerated) {
  Fixture f;
  const std::string bq = f.Save("bigquery", "bq", {{"projectId", "p1"}});
  model::QueryTable second;
  second.id = "u";
  second.schema = "ks";
  second.name = "owners";
  model::QueryJoin join;
  join.id = "j";
  join.type = "INNER";
  join.leftTableId = "t";
  join.leftColumn = "owner";
  join.rightTableId = "u";
  join.rightColumn = "id";
  // An edit turns the plain query into one that PlainOneTable rejects, each time for a different
  // reason: a filter, a second table, an alias, a grouping. The full generator must then run,
  // since the short path writes just the selected names and would lose the addition.
  struct Case {
    std::string note;
    std::function<void(model::QueryDefinition&)> edit;
    std::vector<std::string> want;
  } cases[] = {
      {"filter", [](auto& q) { q.filters = {ParamFilter("=", "p")}; }, {"WHERE", "$P{p}"}},
      {"second table and join",
       [&](auto& q) {
         q.tables.push_back(second);
         q.joins = {join};
         q.select.push_back({"2", "u", "name", "", "", true});
       },
       {"JOIN", "owners", "name"}},
      {"alias", [](auto& q) { q.select[0].alias = "cc"; }, {"AS", "cc"}},
      {"aggregate and grouping",
       [](auto& q) {
         q.select[0].aggregate = "COUNT";
         q.select.push_back({"2", "t", "kind", "", "", true});
         q.groupBy = {{"g", "t", "kind"}};
       },
       {"COUNT(", "GROUP BY"}},
  };
  for (const auto& c : cases) {
    auto q = Visual(bq);
    c.edit(q);
    auto out = f.service->CompileQuery(q, {});
    ASSERT_TRUE(out) << c.note << ": " << out.error().message();
    EXPECT_EQ(out->query.mode, "sql") << c.note;
    EXPECT_EQ(out->query.manualSql, out->query.generatedSql) << c.note;
    for (const auto& w : c.want) EXPECT_THAT(out->query.manualSql, ::testing::HasSubstr(w)) << c.note;
  }
}

TEST(ReportBinding, ResourceFileAndDocumentSettings) {
  // Cases leave trailing members out, which makes them empty, so an omitted delimiter or JSON
  // value is an expectation too: the setting must be cleared. before is the report's resource file
  // at the start and resource the one wanted after binding.
  struct Case {
    std::string note, provider;
    std::map<std::string, std::string> options;
    std::string database, before, resource, delimiter, jsonSource, jsonUrl, collection, sheet;
  } cases[] = {
      {"csv file in the project, backslash", "csv", {{"resourceFile", "data\\orders.csv"}}, "",
       "/old/x.csv", "data/orders.csv", "comma"},
      {"csv from outside keeps a file outside data", "csv", {}, "/home/u/orders.tsv",
       "/old/x.csv", "/old/x.csv", "tab"},
      {"csv from outside drops a stale owned file", "csv", {}, "/home/u/orders.csv",
       "data/old.csv", "", "comma"},
      {"csv owned path with a wrong extension", "csv", {{"resourceFile", "data/orders.json"}}, "",
       "data/x.csv", "", "comma"},
      {"csv path escaping the project", "csv", {{"resourceFile", "data/../../x.csv"}}, "", "", "",
       "comma"},
      {"json web address", "json",
       {{"source", "URL"}, {"jsonUrl", " https://h/a.json "}, {"collection", " items "},
        {"resourceFile", "data/a.json"}},
       "", "data/a.json", "", "", "url", "https://h/a.json", "items"},
      {"json file", "json", {{"resourceFile", "data/a.json"}, {"jsonUrl", "https://h"}}, "", "",
       "data/a.json", "", "file"},
      {"xml", "xml", {{"collection", " rows/row "}}, "data/A.XML", "", "data/A.XML", "", "", "",
       "rows/row"},
      {"excel", "excel", {{"sheet", " Q1 "}}, "data/book.xlsx", "", "data/book.xlsx", "", "", "",
       "", "Q1"},
      {"duckdb database", "duckdb", {}, "data/w.duckdb", "/keep.duckdb", "data/w.duckdb"},
      {"duckdb database outside keeps the file", "duckdb", {}, "/x/w.duckdb", "data/old.csv",
       "data/old.csv"},
      {"sqlite by host", "gpkg", {}, "", "", "data/map.gpkg"},
      {"postgis drops a stale owned file", "postgis", {}, "db", "data/old.csv", ""},
      {"postgis keeps a file elsewhere", "postgis", {}, "db", "/x/old.csv", "/x/old.csv"},
  };
  for (const auto& c : cases) {
    model::Report r;
    r.dataSource.resourceFile = c.before;
    // Leftovers from an earlier connection. If binding forgot to reset a setting that the new
    // provider does not use, the old text would show up against an empty expectation.
    r.dataSource.delimiter = "pipe";
    r.dataSource.jsonSource = "file";
    r.dataSource.jsonUrl = "https://old";
    r.dataSource.jsonCollection = "old";
    r.dataSource.excelSheet = "old";
    r.dataSource.xmlCollection = "old";
    ConnectionConfig config;
    config.provider = c.provider;
    config.database = c.database;
    config.options = c.options;
    // Case has no host member, so this one is picked by its note; changing the note's text would
    // leave the host empty, and data/map.gpkg would not be found.
    if (c.note == "sqlite by host") config.host = "data\\map.gpkg";
    bindResourceFile(r, config);
    const auto& ds = r.dataSource;
    // Paths under data/ belong to the project. A stale one is dropped when a CSV or PostGIS
    // connection does not supply it (data/old.csv becomes empty), while /old/x.csv elsewhere
    // stays. DuckDB differs: with its database outside the project, data/old.csv is kept.
    EXPECT_EQ(ds.resourceFile, c.resource) << c.note;
    EXPECT_EQ(ds.delimiter, c.delimiter) << c.note;
    EXPECT_EQ(ds.jsonSource, c.jsonSource) << c.note;
    EXPECT_EQ(ds.jsonUrl, c.jsonUrl) << c.note;
    EXPECT_EQ(c.provider == "xml" ? ds.xmlCollection : ds.jsonCollection, c.collection) << c.note;
    EXPECT_EQ(ds.excelSheet, c.sheet) << c.note;
  }
}

TEST(ReportBinding, BindReportConnectionAndExecutionRef) {
  Fixture f;
  const std::string pg = f.Save("postgis", " Sales DB ");
  const std::string cass = f.Save("cassandra", "events");
  model::Report r;
  // Binding to PostGIS must clear both the method and the delimiter, so they start filled. The
  // query's own connection id is already set and must survive; the empty one of lost, further
  // down, is filled instead.
  r.dataSource.connectionMethod = "astra";
  r.dataSource.delimiter = "tab";
  r.query.connectionId = "kept";
  f.service->BindReportConnection(&r, " " + pg + " ");
  EXPECT_EQ(r.dataSource.connectionId, pg);
  EXPECT_EQ(r.query.connectionId, "kept");
  EXPECT_EQ(r.dataSource.provider, "postgis");
  EXPECT_EQ(r.dataSource.connectionName, "Sales DB");
  EXPECT_EQ(r.dataSource.connectionMethod, "");
  EXPECT_EQ(r.dataSource.delimiter, "");

  f.service->BindReportConnection(&r, cass);
  // The saved connection names no method; for Cassandra that reads as standard, while PostGIS got
  // an empty one.
  EXPECT_EQ(r.dataSource.connectionMethod, "standard");
  EXPECT_EQ(r.dataSource.provider, "cassandra");

  // A connection that no longer loads: only the identifiers move.
  model::Report lost;
  lost.dataSource.provider = "mysql";
  f.service->BindReportConnection(&lost, "gone");
  EXPECT_EQ(lost.dataSource.connectionId, "gone");
  EXPECT_EQ(lost.query.connectionId, "gone");
  EXPECT_EQ(lost.dataSource.provider, "mysql");
  // A blank id and a null report are ignored: the report keeps the id gone from the call before.
  f.service->BindReportConnection(&lost, "  ");
  f.service->BindReportConnection(nullptr, pg);
  EXPECT_EQ(lost.dataSource.connectionId, "gone");

  // want lists id, name, provider and method. When the data source has no id, the query's id is
  // used and provider and method are left out (second case); with no id in either place they are
  // kept, where a lookup by name can use them (third case).
  struct Case {
    std::string dsID, dsName, queryID, provider, method;
    ExecutionRef want;
  } refs[] = {
      {" a ", " Sales ", "q", " postgis ", " x ", {"a", "Sales", "postgis", "x"}},
      {" ", "Sales", " q ", "postgis", "x", {"q", "Sales", "", ""}},
      {"", "Sales", "", "postgis", "x", {"", "Sales", "postgis", "x"}},
  };
  for (const auto& c : refs) {
    model::Report rep;
    rep.dataSource.connectionId = c.dsID;
    rep.dataSource.connectionName = c.dsName;
    rep.dataSource.provider = c.provider;
    rep.dataSource.connectionMethod = c.method;
    rep.query.connectionId = c.queryID;
    ExecutionRef got = ReportExecutionRef(&rep);
    EXPECT_EQ(got.id, c.want.id);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.provider, c.want.provider);
    EXPECT_EQ(got.method, c.want.method);
  }
  EXPECT_EQ(ReportExecutionRef(nullptr).id, "");

  // Name lookup compares connection methods: a standard connection is no Astra one.
  auto ref = ReportExecutionRef(&r);
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), "gone", "EVENTS", "cassandra", "astra").status,
            ResolveUnavailable);
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), "gone", "EVENTS", "cassandra", "").status,
            ResolveByName);
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), ref.id, ref.name, ref.provider, ref.method)
                .status,
            ResolveByID);
}

}  // namespace
}  // namespace orvane::data
