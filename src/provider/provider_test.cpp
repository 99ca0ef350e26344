/*
 * Checks the registry's lookup rules and the exact JSON of the records that providers exchange
 * with the page. A fake provider with a settable identifier and name stands in for real data
 * sources, so no connection is opened. The JSON tests compare whole strings, so they also fix the
 * order of the keys and which ones disappear when empty.
 */
#include "provider/provider.h"

#include <gtest/gtest.h>

namespace orvane::provider {
namespace {

// Overrides each pure virtual method of DataProvider, which is what lets make_shared create one.
// Only ID and Name carry information; the other methods succeed with empty results, so a new pure
// virtual method in the interface needs an override here too.
class FakeProvider : public DataProvider {
 public:
  FakeProvider(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  Result<std::string> BuildQuery(const DatasetSpec&) const override { return std::string(); }
  std::string ID() const override { return id_; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig&, const std::string&,
                                              const std::string&) const override {
    return std::vector<ColumnInfo>{};
  }
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) const override {
    return std::vector<ForeignKeyInfo>{};
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return std::vector<std::string>{};
  }
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig&) const override {
    return std::vector<SchemaInfo>{};
  }
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig&,
                                            const std::string&) const override {
    return std::vector<TableInfo>{};
  }
  std::string Name() const override { return name_; }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig&, const std::string&,
                                                    const ParamValues&, int64_t) const override {
    // Success without a result, the case the interface allows: the Result holds an empty optional,
    // not an error.
    return std::nullopt;
  }
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig&) const override {
    return ConnectionTestResult{};
  }

 private:
  std::string id_;
  std::string name_;
};

TEST(RegistryTest, LookupIsExactAndLaterRegistrationWins) {
  Registry r;
  r.Register(std::make_shared<FakeProvider>("postgis", "PostGIS"));
  r.Register(std::make_shared<FakeProvider>("mysql", "MySQL"));
  // Same identifier as the line before but another name, so the name that Get returns shows which
  // of the two was kept.
  r.Register(std::make_shared<FakeProvider>("mysql", "MySQL 2"));

  ASSERT_NE(r.Get("postgis"), nullptr);
  EXPECT_EQ(r.Get("mysql")->Name(), "MySQL 2");
  // An empty id, another case and a leading blank each miss, since the key is compared as given.
  EXPECT_EQ(r.Get(""), nullptr);
  EXPECT_EQ(r.Get("PostGIS"), nullptr);
  EXPECT_EQ(r.Get(" postgis"), nullptr);
  // Three registrations under two identifiers leave two entries.
  EXPECT_EQ(r.All().size(), 2u);
}

TEST(RecordsJSONTest, OmittedKeys) {
  ConnectionConfig c;
  c.id = "c1";
  c.name = "Local";
  c.provider = "postgis";
  // Host, port, database and the other fields described with json::Omit vanish while they are
  // empty, zero or false; id, name and provider would be written even when empty.
  EXPECT_EQ(json::Marshal(c), R"({"id":"c1","name":"Local","provider":"postgis"})");

  c.port = 5432;
  c.passwordSet = true;
  c.options["schema"] = "public";
  EXPECT_EQ(json::Marshal(c),
            R"({"id":"c1","name":"Local","provider":"postgis","port":5432,"passwordSet":true,)"
            R"("options":{"schema":"public"}})");

  // The empty lists and the false flag stay because these fields are described without json::Omit,
  // while bytesProcessed and message go.
  EXPECT_EQ(json::Marshal(PreviewResult{}), R"({"columns":[],"rows":[],"truncated":false})");
  EXPECT_EQ(json::Marshal(ConnectionTestResult{}),
            R"({"connected":false,"schemaCount":0,"tableCount":0})");
  EXPECT_EQ(json::Marshal(TableInfo{"public", "roads", "table", "", ""}),
            R"({"schema":"public","name":"roads","type":"table"})");
  // The initialiser follows the declaration order of the fields and ends at srid, so scale stays
  // unset and its key is left out.
  EXPECT_EQ(json::Marshal(
                ColumnInfo{"geom", "USER-DEFINED", "geometry", true, false, true, "POINT", 4326}),
            R"({"name":"geom","dataType":"USER-DEFINED","udtName":"geometry","isNullable":true,)"
            R"("isPrimaryKey":false,"isGeometry":true,"geometryType":"POINT","srid":4326})");
  // With json::Omit on the bounds, a bound of exactly 0 has no key, so a reader has to take a
  // missing bound as 0.
  EXPECT_EQ(json::Marshal(GeometryLayerInfo{"s", "t", "g", "", 0, 0, 0, 0, 0, false}),
            R"({"schema":"s","table":"t","geometryColumn":"g"})");
  EXPECT_EQ(json::Marshal(ForeignKeyInfo{}),
            R"({"constraintName":"","sourceSchema":"","sourceTable":"","sourceColumn":"",)"
            R"("targetSchema":"","targetTable":"","targetColumn":""})");
  EXPECT_EQ(json::Marshal(DatasetSpec{}),
            R"({"connectionId":"","schema":"","table":"","fields":[]})");
}

TEST(RecordsJSONTest, ConnectionConfigRoundTrip) {
  // The key "ID" still fills id, so reading ignores the case of keys, and "unknown" is skipped
  // without an error.
  auto c = json::UnmarshalAs<ConnectionConfig>(
      R"({"ID":"x","name":"n","provider":"mysql","host":"h","port":3306,"sslMode":"required",)"
      R"("options":{"a":"1"},"unknown":true})");
  // Has to stop the test on failure, because the lines below dereference c.
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(c->id, "x");
  EXPECT_EQ(c->port, 3306);
  EXPECT_EQ(c->sslMode, "required");
  EXPECT_EQ(c->options.at("a"), "1");
}

}  // namespace
}  // namespace orvane::provider
