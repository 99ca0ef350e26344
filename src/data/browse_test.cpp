/*
 * Checks what the service answers while a report is being put together: suggested joins, tables
 * and spatial layers, previews, rows and fields of a query, and the saved connection a report
 * refers to. A test builds a Fixture, saves connections through the service and passes their ids
 * back to it. Calls on PostGIS connections end in a fake provider that the fixture shares with the
 * test, which fills in foreign keys beforehand and reads call records afterwards. The CSV test
 * reads a real file in the temporary directory instead.
 */
#include <gtest/gtest.h>

#include "base/test_files.h"
#include "data/service.h"
#include "platform/keyring/fake.h"
#include "platform/sqldb/testenv.h"

namespace orvane::data {
namespace {

using provider::ForeignKeyInfo;

// Answers foreign keys by table, and previews with a short row.
class KeysProvider final : public provider::DataProvider {
 public:
  // A table missing from this map makes ListForeignKeys fail, while an entry with an empty list
  // would mean a table without foreign keys. Tests fill it after the service exists, which works
  // because the registry was given the same object.
  std::map<std::string, std::vector<ForeignKeyInfo>> keys;  // "schema.table"
  mutable std::vector<std::string> asked;

  Result<std::string> BuildQuery(const provider::DatasetSpec&) const override { return ""; }
  std::string ID() const override { return "postgis"; }
  std::string Name() const override { return "PostGIS"; }
  // Counts failed calls too, because it goes up before the table name is checked. It is mutable,
  // like the list of asked schemas, since the provider's methods are const.
  mutable int columnListings = 0;
  Result<std::vector<provider::ColumnInfo>> ListColumns(const ConnectionConfig&, const std::string&,
                                                        const std::string& table) const override {
    ++columnListings;
    if (table != "customers") return Fail("no such table");
    provider::ColumnInfo name, geom;
    name.name = "name";
    name.dataType = "text";
    name.udtName = "text";
    geom.name = "geom";
    // PostgreSQL reports an extension type as USER-DEFINED and gives its real name in the udt
    // column, so code that wants "geometry" has to read udtName here.
    geom.dataType = "USER-DEFINED";
    geom.udtName = "geometry";
    geom.isGeometry = true;
    return std::vector<provider::ColumnInfo>{name, geom};
  }
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&,
                                                      const std::string& schema,
                                                      const std::string& table) const override {
    auto it = keys.find(schema + "." + table);
    if (it == keys.end()) return Fail("no such table");
    return it->second;
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return std::vector<std::string>{};
  }
  Result<std::vector<provider::SchemaInfo>> ListSchemas(const ConnectionConfig&) const override {
    return std::vector<provider::SchemaInfo>{{"public"}};
  }
  Result<std::vector<provider::TableInfo>> ListTables(const ConnectionConfig&,
                                                      const std::string& schema) const override {
    asked.push_back(schema);
    return std::vector<provider::TableInfo>{};
  }
  Result<std::optional<provider::PreviewResult>> PreviewQuery(const ConnectionConfig&,
                                                              const std::string&,
                                                              const provider::ParamValues&,
                                                              int64_t limit) const override {
    provider::PreviewResult r;
    r.columns = {"a", "b"};
    // One cell for two columns: the row has no value for b, and FetchCollectionRows must turn the
    // gap into an empty text. The message echoes the limit received, so a test can see that the
    // service passes 100 when the caller names none.
    r.rows = {{"1"}};
    r.message = std::to_string(limit);
    return r;
  }
  Result<provider::ConnectionTestResult> TestConnection(const ConnectionConfig&) const override {
    return provider::ConnectionTestResult{};
  }
};

struct Fixture {
  // The member initializers further down run before this body, so cfg and keys are ready here. The
  // service is declared last and is therefore destroyed first, before the directory it stores its
  // connections in.
  Fixture() {
    auto store = std::make_shared<storage::ConnectionStore>(cfg / "c/connections.json");
    provider::Registry registry = DefaultRegistry();
    registry.Register(keys);
    service = std::make_unique<Service>(
        store, std::make_shared<credentials::Store>(std::make_shared<platform::keyring::FakeKeyring>()),
        std::move(registry));
  }
  // Returns the new connection's id, or an empty one after recording a failure: a gtest ASSERT
  // cannot be used in a function that returns a value, so the test goes on.
  std::string Save(std::string provider, std::string name = "c") {
    ConnectionConfig c;
    c.provider = std::move(provider);
    c.name = std::move(name);
    c.host = "h";
    c.database = "d";
    auto saved = service->SaveConnection(c);
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : "";
  }
  testfiles::TempDir cfg;
  std::shared_ptr<KeysProvider> keys = std::make_shared<KeysProvider>();
  std::unique_ptr<Service> service;
};

model::QueryTable Table(std::string id, std::string schema, std::string name) {
  model::QueryTable t;
  t.id = std::move(id);
  t.schema = std::move(schema);
  t.name = std::move(name);
  return t;
}

TEST(SuggestJoins, Cases) {
  Fixture f;
  std::string id = f.Save("");
  // orders.customer_id refers to customers.id. The referenced schema and table are spelled with
  // capitals, unlike the query's tables, so a match has to ignore case.
  ForeignKeyInfo byOrders{"fk", "public", "orders", "customer_id", "Public", "Customers", "id"};
  f.keys->keys["public.orders"] = {byOrders};
  f.keys->keys["public.customers"] = {byOrders};  // the same key from the other side
  // customers is already in the query and orders is being added. The table already there comes out
  // on the left, although the key belongs to orders, and the key listed twice gives one join.
  auto joins = f.service->SuggestJoins(id, {Table("c", "public", "customers")},
                                       Table("o", "public", "orders"));
  ASSERT_TRUE(joins) << joins.error().message();
  ASSERT_EQ(joins->size(), 1u);
  EXPECT_EQ((*joins)[0].type, "INNER");
  EXPECT_EQ((*joins)[0].leftTableId, "c");
  EXPECT_EQ((*joins)[0].leftColumn, "id");
  EXPECT_EQ((*joins)[0].rightTableId, "o");
  EXPECT_EQ((*joins)[0].rightColumn, "customer_id");
  EXPECT_TRUE((*joins)[0].autoDetected);

  // Two column pairs give two joins; a key to a table outside the query gives none.
  f.keys->keys["public.lines"] = {
      {"fk2", "public", "lines", "order_id", "public", "orders", "id"},
      {"fk2", "public", "lines", "region", "public", "orders", "region"},
      {"fk3", "public", "lines", "product", "public", "products", "id"}};
  joins = f.service->SuggestJoins(id, {Table("o", "public", "orders")}, Table("l", "public", "lines"));
  ASSERT_TRUE(joins);
  EXPECT_EQ(joins->size(), 2u);

  // The added table's keys must be listed; the others' failures are ignored.
  EXPECT_FALSE(f.service->SuggestJoins(id, {}, Table("x", "public", "missing")));
  EXPECT_TRUE(f.service->SuggestJoins(id, {Table("m", "public", "missing")},
                                      Table("o", "public", "orders")));
}

TEST(DataServiceBrowse, ProvidersSpatialAndPreview) {
  Fixture f;
  std::string pg = f.Save("");
  ASSERT_TRUE(f.service->ListTables(pg, "public"));
  EXPECT_EQ(f.keys->asked, std::vector<std::string>{"public"});

  // Despite its name this holds the id of a Cassandra connection, saved with host h.
  std::string csv = f.Save("cassandra");
  EXPECT_EQ(f.service->ListGeometryLayers(csv).error().message(),
            "spatial reporting for cassandra is not supported");
  EXPECT_EQ(f.service->LayerExtent(csv, "s", "t", "g").error().message(),
            "spatial reporting for cassandra is not supported");
  // Typed rows come from the Cassandra client, which reaches for the saved host.
  EXPECT_EQ(f.service->FetchCollectionRows(csv, "q", {}, 0).error().message(),
            "unable to contact Cassandra host: lookup h: no such host");

  auto preview = f.service->PreviewQuery(pg, "SELECT 1", {});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->message, "100");
  auto rows = f.service->FetchCollectionRows(pg, "SELECT 1", {}, 0);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].at("a"), "1");
  EXPECT_EQ((*rows)[0].at("b"), "");
}

// A CSV connection's rows and fields come from the file itself, typed; dates travel as texts.
TEST(DataServiceBrowse, CSVRowsAndFields) {
  Fixture f;
  // The comma inside the quoted region tests two things at once: the file's parser must keep it in
  // one field, and the parameter value below must be matched whole instead of being split into
  // North and East.
  testfiles::WriteFile(f.cfg / "files/sales.csv",
                       "id,region,amount,day\n1,\"North, East\",120.5,2024-01-05\n2,south,99,2024-01-06\n");
  ConnectionConfig c;
  c.provider = "csv";
  c.database = f.cfg / "files/sales.csv";
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  auto rows = f.service->FetchCollectionRows(
      saved->id, "SELECT * FROM sales WHERE region = $P{regions}",
      {{"regions", json::Value::array({"North, East"})}}, 0);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(json::Value((*rows)[0]).dump(),
            R"({"amount":120.5,"day":"2024-01-05","id":1,"region":"North, East"})");

  // The select list left from the visual query does not decide the fields of hand-written SQL.
  model::QueryDefinition q;
  q.mode = "sql";
  // No row has an amount above 1000 (the file has 120.5 and 99), so the field classes have to come
  // from the columns' types and not from fetched values.
  q.manualSql = "SELECT id, day FROM sales WHERE amount > 1000";
  q.tables = {Table("s", "data", "sales")};
  q.select = {{"1", "s", "region", "", "", true}};
  auto fields = f.service->FieldsFromQueryWithParams(saved->id, {}, q);
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].class_, "java.lang.Long");
  EXPECT_EQ((*fields)[1].class_, "java.sql.Date");
  // A visual query with no column ticked reads every column of its statement.
  q.mode = "visual";
  q.select[0].selected = false;
  // manualSql still holds the two-column statement from above. Four fields therefore show that
  // visual mode reads generatedSql.
  q.generatedSql = "SELECT * FROM sales";
  fields = f.service->FieldsFromQueryWithParams(saved->id, {}, q);
  ASSERT_TRUE(fields) << fields.error().message();
  EXPECT_EQ(fields->size(), 4u);
  q.mode = "sql";
  q.manualSql = "SELECT nope FROM sales";
  EXPECT_FALSE(f.service->FieldsFromQueryWithParams(saved->id, {}, q));
}

TEST(FieldsFromQueryWithParams, VisualQueries) {
  Fixture f;
  std::string pg = f.Save("postgis");
  model::QueryDefinition q;
  q.mode = "visual";
  q.tables = {Table("c", "public", "customers"), Table("x", "public", "gone")};
  // Four cases in one list: a column with an alias, a geometry column, a column of a table the
  // fake does not know, and one that is not ticked, which gives no field.
  q.select = {{"1", "c", "name", "Customer", "", true},
              {"2", "c", "geom", "", "", true},
              {"3", "x", "v", "", "", true},
              {"4", "c", "name", "", "", false}};
  auto fields = f.service->FieldsFromQueryWithParams(pg, {}, q);
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].name, "Customer");
  EXPECT_EQ((*fields)[0].class_, "java.lang.String");
  EXPECT_EQ((*fields)[1].name, "geom");
  EXPECT_EQ((*fields)[1].class_, "java.lang.Object");
  EXPECT_EQ((*fields)[1].dataType, "geometry");
  // Listing the columns of gone fails, and its field falls back to text instead of failing the
  // whole call.
  EXPECT_EQ((*fields)[2].dataType, "text");
  EXPECT_EQ(f.keys->columnListings, 2);  // once per table

  model::QueryDefinition manual;
  manual.mode = "sql";
  manual.manualSql = "SELECT 1";
  // The lambda is called on the spot and yields a copy of the query with spaces around its SQL,
  // which must not count as a change.
  EXPECT_FALSE(ShouldRediscoverFields(*fields, manual, [&] {
    auto m = manual;
    m.manualSql = "  SELECT 1 ";
    return m;
  }()));
  EXPECT_TRUE(ShouldRediscoverFields({}, manual, manual));
}

TEST(ResolveSavedConnection, ByIdNameAndAmbiguity) {
  Fixture f;
  std::string one = f.Save("postgis", " Sales ");
  // The arguments after the service are id, name, provider and method. The unknown id falls
  // through to the name, compared without regard to case or to the spaces it was saved with.
  auto byName = ResolveSavedConnection(f.service.get(), "gone", "sales", "postgis", "");
  EXPECT_EQ(byName.status, ResolveByName);
  EXPECT_EQ(byName.config.id, one);
  // The id exists but belongs to a PostGIS connection, and there is no name to fall back on. An
  // empty provider, as in the next check, sets no condition.
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), one, "", "mysql", "").status, ResolveUnavailable);
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), one, "", "", "").status, ResolveByID);
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), "", "", "", "").status, ResolveNone);
  // The loader's provider aliases match, by identifier and by name.
  for (const char* alias : {"postgres", " PostgreSQL ", "POSTGIS"}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(ResolveSavedConnection(f.service.get(), one, "", alias, "").status, ResolveByID);
    EXPECT_EQ(ResolveSavedConnection(f.service.get(), "gone", "Sales", alias, "").status,
              ResolveByName);
  }
  std::string maria = f.Save("mysql", "Orders");
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), maria, "", "mariadb", "").status, ResolveByID);
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), "gone", "orders", "postgres", "").status,
            ResolveUnavailable);
  f.Save("postgis", "SALES");
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), "gone", "sales", "", "").status,
            ResolveAmbiguous);
  EXPECT_EQ(UnavailableConnectionMessage("Sales", "x", true),
            "Connection unavailable: Sales (more than one saved connection has this name)");
  EXPECT_EQ(UnavailableConnectionMessage(" ", "x1", false), "Connection unavailable: x1");
  EXPECT_EQ(UnavailableConnectionMessage("", "", false), "Connection unavailable");
  // failure stays empty when a connection is simply not found, which keeps that case apart from a
  // catalogue that could not be read.
  EXPECT_EQ(ResolveSavedConnection(f.service.get(), "gone", "", "", "").failure, "");

  // A catalogue that cannot be read says so, by identifier and by name.
  const std::string path = f.cfg / "c/connections.json";
  // Cut-off JSON replaces the file under a service that has already resolved connections from it,
  // so the lookups below have to read the file again to notice the damage.
  testfiles::WriteFile(path, "[{\"id\":");
  for (const auto& [id, name] : {std::pair{one, ""}, std::pair{std::string("gone"), "Sales"}}) {
    auto damaged = ResolveSavedConnection(f.service.get(), id, name, "", "");
    EXPECT_EQ(damaged.status, ResolveUnavailable);
    EXPECT_NE(damaged.failure.find("The connections file " + path + " is damaged"),
              std::string::npos)
        << damaged.failure;
  }
}

}  // namespace
}  // namespace orvane::data
