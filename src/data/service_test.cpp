#include "data/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/fs.h"
#include "base/process.h"
#include "base/test_files.h"
#include "platform/bigquery/standin/standin.h"
#include "platform/keyring/fake.h"
#include "platform/keyring/testenv.h"

namespace orvane::data {
namespace {

// The first bytes of an SQLite database and of a zip package (a workbook's container).
const std::string kSQLiteStart = std::string("SQLite format 3\0", 16);
const std::string kZipStart = std::string("PK\x03\x04", 4) + std::string("PK\x05\x06", 4) + std::string(18, '\0');

namespace ktest = platform::keyring::testenv;

// Records what it is asked to test.
class RecordingProvider final : public provider::DataProvider {
 public:
  explicit RecordingProvider(std::string id) : id_(std::move(id)) {}
  mutable ConnectionConfig last;

  Result<std::string> BuildQuery(const provider::DatasetSpec&) const override { return ""; }
  std::string ID() const override { return id_; }
  Result<std::vector<provider::ColumnInfo>> ListColumns(const ConnectionConfig&, const std::string&,
                                                        const std::string&) const override {
    return std::vector<provider::ColumnInfo>{};
  }
  Result<std::vector<provider::ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&,
                                                                const std::string&,
                                                                const std::string&) const override {
    return std::vector<provider::ForeignKeyInfo>{};
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return std::vector<std::string>{};
  }
  Result<std::vector<provider::SchemaInfo>> ListSchemas(const ConnectionConfig&) const override {
    return std::vector<provider::SchemaInfo>{};
  }
  Result<std::vector<provider::TableInfo>> ListTables(const ConnectionConfig&,
                                                      const std::string&) const override {
    return std::vector<provider::TableInfo>{};
  }
  std::string Name() const override { return "Recording"; }
  Result<std::optional<provider::PreviewResult>> PreviewQuery(const ConnectionConfig&,
                                                              const std::string&,
                                                              const provider::ParamValues&,
                                                              int64_t) const override {
    return std::optional<provider::PreviewResult>{};
  }
  Result<provider::ConnectionTestResult> TestConnection(const ConnectionConfig& c) const override {
    last = c;
    provider::ConnectionTestResult r;
    r.connected = true;
    return r;
  }

 private:
  std::string id_;
};

// A service over a catalogue in a temporary configuration folder.
struct Fixture {
  explicit Fixture(std::shared_ptr<credentials::SecretStore> secrets = nullptr) {
    if (!secrets) secrets = std::make_shared<credentials::Store>(keyring);
    creds = secrets;
    store =
        std::make_shared<storage::ConnectionStore>(cfg / "Orvane Report Studio/connections.json");
    provider::Registry registry = DefaultRegistry();
    registry.Register(postgis);
    registry.Register(duckdb);
    service = std::make_unique<Service>(store, creds, std::move(registry));
  }
  std::string Catalogue() const { return testfiles::ReadFile(store->path()); }
  std::string Root() const { return store->DatasourceRoot(); }

  testfiles::TempDir cfg;
  std::shared_ptr<platform::keyring::FakeKeyring> keyring =
      std::make_shared<platform::keyring::FakeKeyring>();
  std::shared_ptr<credentials::SecretStore> creds;
  std::shared_ptr<storage::ConnectionStore> store;
  std::shared_ptr<RecordingProvider> postgis = std::make_shared<RecordingProvider>("postgis");
  std::shared_ptr<RecordingProvider> duckdb = std::make_shared<RecordingProvider>("duckdb");
  std::unique_ptr<Service> service;
};

ConnectionConfig Conn(std::string provider, std::string host = "") {
  ConnectionConfig c;
  c.provider = std::move(provider);
  c.host = std::move(host);
  return c;
}

TEST(DataService, SavesDuplicatesAndDeletesWithTheRealKeyring) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  Fixture f(std::make_shared<credentials::Store>());
  ConnectionConfig c = Conn("", "db.example.com");
  c.username = "report";
  c.password = "s3:cr;et";
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->provider, "postgis");
  EXPECT_EQ(saved->name, "db.example.com");
  EXPECT_EQ(saved->port, 5432);
  EXPECT_EQ(saved->sslMode, "prefer");
  EXPECT_EQ(saved->password, "");
  EXPECT_TRUE(saved->passwordSet);

  const std::string file = f.Catalogue();
  EXPECT_EQ(file.find("password"), std::string::npos);
  EXPECT_EQ(file.find("s3:cr;et"), std::string::npos);
  EXPECT_EQ(testfiles::ModeOf(f.store->path()), 0600u);
  EXPECT_EQ(testfiles::ModeOf(f.Root()), 0700u);
  EXPECT_EQ(ktest::SecretToolLookup("Orvane Report Studio", "connection:" + saved->id), "s3:cr;et");

  // Saving again without retyping the password keeps it.
  ConnectionConfig again = *saved;
  again.name = "Sales DB";
  ASSERT_TRUE(f.service->SaveConnection(again));
  EXPECT_EQ(f.service->GetConnection(saved->id)->password, "s3:cr;et");
  // A new password replaces it.
  again.password = "n3w";
  ASSERT_TRUE(f.service->SaveConnection(again));
  EXPECT_EQ(ktest::SecretToolLookup("Orvane Report Studio", "connection:" + saved->id), "n3w");
  again.password = "s3:cr;et";
  ASSERT_TRUE(f.service->SaveConnection(again));

  auto copy = f.service->DuplicateConnection(saved->id);
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->name, "Sales DB (Copy)");
  EXPECT_NE(copy->id, saved->id);
  EXPECT_EQ(ktest::SecretToolLookup("Orvane Report Studio", "connection:" + copy->id), "s3:cr;et");

  testfiles::WriteFile(f.cfg / "Orvane Report Studio/datasources/" + saved->id + "/a.csv", "x\n");
  ASSERT_TRUE(f.service->DeleteConnection(saved->id));
  EXPECT_EQ(f.store->GetMeta(saved->id).error().message(), "connection not found: " + saved->id);
  EXPECT_EQ(ktest::SecretToolLookup("Orvane Report Studio", "connection:" + saved->id),
            std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(f.Root() + "/datasources/" + saved->id));
  ASSERT_TRUE(f.service->DeleteConnection(copy->id));
  EXPECT_EQ(f.Catalogue(), "[]");
}

std::string GeneratedKey(const std::vector<std::string>& args) {
  process::Command cmd;
  cmd.path = "openssl";
  cmd.args = args;
  cmd.timeout = std::chrono::seconds(60);
  auto out = process::Run(cmd);
  return out && out->Success() ? out->out : "";
}

TEST(DataService, SnowflakeKeyPairLivesInTheKeyring) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  const std::string pem =
      GeneratedKey({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  ASSERT_NE(pem, "");
  Fixture f(std::make_shared<credentials::Store>());
  ConnectionConfig c = Conn("snowflake", "acme-xy123");
  c.username = "svc";
  c.options = {{"authenticator", "keypair"}, {"privateKeyPem", pem}};
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(f.Catalogue().find("privateKeyPem"), std::string::npos);
  EXPECT_EQ(f.Catalogue().find("PRIVATE KEY"), std::string::npos);
  auto secret = ktest::SecretToolLookup("Orvane Report Studio", "connection:" + saved->id);
  ASSERT_TRUE(secret);
  EXPECT_TRUE(secret->starts_with(
      "{\"kind\":\"snowflake-keypair\",\"privateKey\":\"-----BEGIN PRIVATE KEY-----\\n"));

  auto loaded = f.service->GetConnection(saved->id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->options.at("privateKeyPem"), strings::TrimSpace(pem));
  EXPECT_EQ(loaded->password, "");
  ASSERT_TRUE(f.service->DeleteConnection(saved->id));
}

TEST(DataService, SnowflakeSessionParametersLoseTheirSecretsOnSave) {
  Fixture f;
  ConnectionConfig c = Conn("snowflake", "acme-xy123");
  c.username = "svc";
  c.options = {{"additionalProperties", "QUERY_TAG=daily;password=hunter2\nPrivate_Key_Pwd = x ;TIMEZONE=UTC"}};
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(f.Catalogue().find("hunter2"), std::string::npos);
  EXPECT_EQ(saved->options.at("additionalProperties"), "QUERY_TAG=daily\nTIMEZONE=UTC");
}

TEST(DataService, OnlyAMissingSecretCountsAsDeleted) {
  Fixture f;
  auto saved = f.service->SaveConnection([] {
    ConnectionConfig c = Conn("mysql", "h");
    c.password = "pw";
    return c;
  }());
  ASSERT_TRUE(saved);
  f.keyring->failDelete = "access denied";
  EXPECT_EQ(f.service->DeleteConnection(saved->id).error().message(),
            "credential store: access denied");
  // A DuckDB save that must drop its stored secret reports the failure too.
  ConnectionConfig duck = Conn("duckdb");
  duck.id = saved->id;
  duck.options = {{"mode", "files"}, {"authType", "oauth"}};
  EXPECT_EQ(f.service->SaveConnection(duck).error().message(), "credential store: access denied");
  f.keyring->failDelete.reset();

  // No secret at all: deleting succeeds.
  auto bare = f.service->SaveConnection(Conn("mysql", "h2"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->passwordSet);
  EXPECT_TRUE(f.service->DeleteConnection(bare->id));
  EXPECT_TRUE(f.service->DeleteConnection("never-saved"));
}

TEST(DataService, AnUnreachableSecretStoreLeavesSecretlessKindsUsable) {
  Fixture f;
  testfiles::TempDir dir;
  auto mysql = f.service->SaveConnection(Conn("mysql", "h"));
  ASSERT_TRUE(mysql);
  f.keyring->failGet = f.keyring->failSet = f.keyring->failDelete = "no session bus";
  struct Case {
    std::string provider, file, bytes;
  };
  // Each file begins as its kind does: a loaded connection's file is looked at.
  for (const Case& c : std::vector<Case>{{"sqlite", "towns.db", kSQLiteStart},
                                         {"gpkg", "roads.gpkg", kSQLiteStart},
                                         {"csv", "sales.csv", "x\n"},
                                         {"json", "orders.json", "[]"},
                                         {"excel", "book.xlsx", kZipStart},
                                         {"xml", "feed.xml", "<feed/>"}}) {
    SCOPED_TRACE(c.provider);
    testfiles::WriteFile(dir / c.file, c.bytes);
    ConnectionConfig file = Conn(c.provider);
    file.database = dir / c.file;
    file.password = "typed by mistake";
    auto saved = f.service->SaveConnection(file);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_FALSE(saved->passwordSet);
    auto loaded = f.service->GetConnection(saved->id);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->database, dir / c.file);
    EXPECT_EQ(loaded->password, "");
    auto again = f.service->SaveConnection(*loaded);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(f.service->DeleteConnection(saved->id));
  }
  EXPECT_TRUE(f.service->ListConnections());
  // A server connection may need its password: the failure is still reported.
  auto server = f.service->GetConnection(mysql->id);
  ASSERT_FALSE(server);
  EXPECT_NE(server.error().message().find("no session bus"), std::string::npos);
  EXPECT_FALSE(f.service->DeleteConnection(mysql->id));
}

TEST(DataService, AFailedSecretStepLeavesTheCatalogueAsItWas) {
  Fixture f;
  ConnectionConfig c = Conn("mysql", "h");
  c.password = "pw";
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved);
  const std::string before = f.Catalogue();
  f.keyring->failSet = f.keyring->failDelete = "access denied";

  ConnectionConfig edited = *saved;
  edited.host = "elsewhere";
  edited.password = "new";
  ConnectionConfig fresh = Conn("postgis", "new-host");
  fresh.password = "pw";
  ConnectionConfig dropsSecret = Conn("duckdb");
  dropsSecret.id = saved->id;
  dropsSecret.options = {{"mode", "files"}, {"authType", "none"}};
  for (const ConnectionConfig& attempt : {edited, fresh, dropsSecret}) {
    SCOPED_TRACE(attempt.provider);
    auto failed = f.service->SaveConnection(attempt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "credential store: access denied");
    EXPECT_EQ(f.Catalogue(), before);
  }

  // A connection that becomes a document source drops its old secret when it can.
  f.keyring->failSet.reset();
  f.keyring->failDelete.reset();
  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "a.csv", "x\n");
  ConnectionConfig csv = *saved;
  csv.provider = "csv";
  csv.database = dir / "a.csv";
  ASSERT_TRUE(f.service->SaveConnection(csv));
  EXPECT_EQ(f.keyring->Size(), 0u);
}

TEST(DataService, OverlappingSavesKeepEveryConnection) {
  Fixture f;
  auto saver = [&] {
    for (int i = 0; i < 100; ++i) {
      ConnectionConfig c = Conn("mysql", "h" + std::to_string(i));
      c.password = "pw";
      ASSERT_TRUE(f.service->SaveConnection(c));
    }
  };
  std::thread a(saver), b(saver);
  a.join();
  b.join();
  EXPECT_EQ(f.service->ListConnections()->size(), 200u);
  EXPECT_EQ(f.keyring->Size(), 200u);
}

TEST(DataService, SaveNormalisesPerProvider) {
  Fixture f;
  struct Case {
    std::string what;
    ConnectionConfig in;
    std::function<void(const ConnectionConfig&)> check;
  };
  ConnectionConfig astra = Conn("cassandra", " https://db.apps.astra.datastax.com/ ");
  astra.port = 9042;
  astra.username = "u";
  astra.options = {{"connectionMethod", "DataStax"}, {"localDatacenter", "dc1"}};
  ConnectionConfig wms = Conn("wms", " https://maps.example.com/wms/// ");
  wms.options = {{"wmsVersion", "1.3"}};
  ConnectionConfig cassTLS = Conn("cassandra", "c"), cassPrefer = Conn("cassandra", "c");
  cassTLS.sslMode = " Verify-Full ";
  cassPrefer.sslMode = "prefer";
  ConnectionConfig bq = Conn("bigquery", "ignored");
  bq.database = "  sales-project ";
  ConnectionConfig duckToken = Conn("duckdb");
  duckToken.username = "u";
  duckToken.options = {{"mode", "files"}, {"authType", "token"}};
  ConnectionConfig duckCustom = duckToken;
  duckCustom.options["authType"] = "custom";
  duckCustom.options["httpHeaderKeys"] = R"(["X-Api-Key"," ","x-api-key"])";
  ConnectionConfig duckOther = duckToken;
  duckOther.options["authType"] = "oauth";
  ConnectionConfig alias = Conn("PostgreSQL", "pg");
  ConnectionConfig gis =
      Conn("arcgis", "services.example.com/arcgis/rest/services/X/FeatureServer/0/query?f=json");

  const std::vector<Case> cases = {
      {"cassandra standard", Conn("cassandra", "c"),
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.port, 9042);
         EXPECT_EQ(c.options.at("connectionMethod"), "standard");
         EXPECT_EQ(c.sslMode, "");
       }},
      {"cassandra tls", cassTLS,
       [](const ConnectionConfig& c) { EXPECT_EQ(c.sslMode, "verify-full"); }},
      {"cassandra other ssl mode", cassPrefer,
       [](const ConnectionConfig& c) { EXPECT_EQ(c.sslMode, ""); }},
      {"cassandra astra", astra,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.port, 0);
         EXPECT_EQ(c.username, "");
         EXPECT_EQ(c.host, "https://db.apps.astra.datastax.com");
         EXPECT_EQ(c.database, "default_keyspace");
         EXPECT_EQ(c.options.at("connectionMethod"), "astra");
         EXPECT_FALSE(c.options.contains("localDatacenter"));
       }},
      {"wms", wms,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.host, "https://maps.example.com/wms");
         EXPECT_EQ(c.options.at("wmsVersion"), "1.3.0");
       }},
      {"bigquery", bq,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.name, "sales-project");
         EXPECT_EQ(c.database, "sales-project");
         EXPECT_EQ(c.options.at("projectId"), "sales-project");
         EXPECT_EQ(c.host, "");
       }},
      {"duckdb token", duckToken,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.name, "DuckDB Files");
         EXPECT_EQ(c.options.at("authType"), "bearer");
         EXPECT_EQ(c.options.at("httpHeaderKeys"), "[]");
         EXPECT_EQ(c.options.at("sourceType"), "http");
         EXPECT_EQ(c.options.at("files"), "[]");
         EXPECT_EQ(c.username, "");
       }},
      {"duckdb custom", duckCustom,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.options.at("authType"), "headers");
         EXPECT_EQ(c.options.at("httpHeaderKeys"), R"(["X-Api-Key"])");
       }},
      {"duckdb unknown", duckOther,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.options.at("authType"), "none");
         EXPECT_EQ(c.username, "");
       }},
      {"alias", alias,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.provider, "postgis");
         EXPECT_EQ(c.port, 5432);
       }},
      {"arcgis", gis,
       [](const ConnectionConfig& c) {
         EXPECT_EQ(c.host, "https://services.example.com/arcgis/rest/services/X/FeatureServer");
       }},
  };
  for (const auto& tc : cases) {
    auto saved = f.service->SaveConnection(tc.in);
    ASSERT_TRUE(saved) << tc.what << ": " << saved.error().message();
    SCOPED_TRACE(tc.what);
    tc.check(*saved);
    auto meta = f.store->GetMeta(saved->id);
    ASSERT_TRUE(meta);
    tc.check(storage::ToConfig(*meta));
  }
}

TEST(DataService, DuckDBHeaderSecrets) {
  Fixture f;
  ConnectionConfig c = Conn("duckdb");
  c.options = {
      {"mode", "files"}, {"authType", "headers"}, {"httpHeaderKeys", R"(["X-Api-Key","Accept"])"}};
  c.password = R"({"X-Api-Key":"k1","Accept":"json"})";
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved);
  // A blank password keeps the stored values of the names still listed.
  ConnectionConfig again = *saved;
  again.options["httpHeaderKeys"] = R"(["x-api-key"])";
  ASSERT_TRUE(f.service->SaveConnection(again));
  EXPECT_EQ(f.creds->Get(saved->id), Result<std::string>(R"({"x-api-key":"k1"})"));
  // A test merges typed values into the stored ones.
  ConnectionConfig test = *saved;
  test.options["httpHeaderKeys"] = R"(["x-api-key","Accept"])";
  test.password = R"({"Accept":"csv"})";
  ASSERT_TRUE(f.service->TestConnection(test));
  EXPECT_EQ(f.duckdb->last.password, R"({"Accept":"csv","x-api-key":"k1"})");
  test.password.clear();
  ASSERT_TRUE(f.service->TestConnection(test));
  EXPECT_EQ(f.duckdb->last.password, R"({"x-api-key":"k1"})");
  // No names left: the secret goes.
  again.options["httpHeaderKeys"] = "[]";
  ASSERT_TRUE(f.service->SaveConnection(again));
  EXPECT_EQ(f.creds->Get(saved->id), Result<std::string>(""));
  // A value with a line break would add headers of its own: refused, nothing stored.
  ConnectionConfig evil = c;
  evil.id.clear();
  evil.password = "{\"X-Api-Key\":\"k\\r\\nX-Evil: 1\"}";
  auto refused = f.service->SaveConnection(evil);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid HTTP header \"X-Api-Key\"");
}

TEST(DataService, RefusedSavesStoreNothing) {
  Fixture f;
  ConnectionConfig bq = Conn("bigquery");
  bq.database = "p";
  bq.password = R"({"type":"service_account","private_key":"x"})";
  EXPECT_EQ(f.service->SaveConnection(bq).error().message(),
            "service account JSON credentials are required");
  ConnectionConfig sf = Conn("snowflake", "acct");
  sf.options = {{"authenticator", "keypair"}};
  EXPECT_EQ(f.service->SaveConnection(sf).error().message(),
            "private key is required for key-pair authentication");
  EXPECT_TRUE(f.service->ListConnections()->empty());
  EXPECT_EQ(f.keyring->Size(), 0u);
}

TEST(DataService, ProvidersAndResolution) {
  Fixture f;
  EXPECT_EQ((*f.service->providerOrErr(""))->ID(), "postgis");
  // One alias rule: capitalised and alias words reach the same provider.
  EXPECT_EQ((*f.service->providerOrErr("PostGIS"))->ID(), "postgis");
  EXPECT_EQ((*f.service->providerOrErr("postgresql"))->ID(), "postgis");
  EXPECT_EQ(f.service->providerOrErr("nosuch").error().message(), "unknown provider: nosuch");
  EXPECT_EQ(f.service->ProviderForConnection("unknown"), "postgis");
  EXPECT_EQ(f.service->GetConnection("").error().message(), "connection id is required");
  std::vector<std::string> ids;
  for (const auto& p : DefaultRegistry().All()) ids.push_back(p->ID());
  EXPECT_EQ(ids.size(), 18u);

  auto mysql = f.service->resolve(Conn("mysql", "h"));
  ASSERT_TRUE(mysql);
  EXPECT_EQ(mysql->port, 3306);
  EXPECT_EQ(mysql->sslMode, sqldialect::ForProvider("mysql").DefaultSSLMode());
  ConnectionConfig cas = Conn("cassandra", "h");
  cas.sslMode = "require";
  auto cassandra = f.service->resolve(cas);
  EXPECT_EQ(cassandra->port, 9042);
  EXPECT_EQ(cassandra->sslMode, "require");
  ConnectionConfig bq = Conn("bigquery");
  bq.port = 443;
  EXPECT_EQ(f.service->resolve(bq)->port, 0);
}

TEST(DataService, BigQueryRowsAndFieldsComeFromTheService) {
  Fixture f;
  platform::bigquery::standin::Server server;
  server.Install();
  server.onQuery = [](const json::Value&) {
    platform::bigquery::standin::Answer a;
    a.schema = json::Value::parse(R"({"fields":[{"name":"day","type":"DATE"},{"name":"n","type":"INT64"}]})");
    a.rows = {json::Value::parse(R"({"f":[{"v":"2024-05-01"},{"v":"7"}]})")};
    return a;
  };
  ConnectionConfig bq = Conn("bigquery");
  bq.database = "p";
  bq.password = server.KeyJSON();
  auto saved = f.service->SaveConnection(bq);
  ASSERT_TRUE(saved) << saved.error().message();

  auto rows = f.service->FetchCollectionRows(saved->id, "SELECT day, n FROM t", {}, 0);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].at("day"), "2024-05-01");
  EXPECT_EQ((*rows)[0].at("n"), 7);

  model::QueryDefinition q;
  q.mode = "sql";
  q.connectionId = saved->id;
  q.manualSql = "SELECT day, n FROM t";
  auto fields = f.service->FieldsFromQueryWithParams(saved->id, {}, q);
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].class_, "java.time.LocalDate");
  EXPECT_EQ((*fields)[1].class_, "java.lang.Long");
}

TEST(DataService, StoredSecretGoesOnlyToTheSavedEndpoint) {
  Fixture f;
  ConnectionConfig c = Conn("postgis", "db.internal");
  c.username = "report";
  c.password = "pw";
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved);

  ConnectionConfig same = *saved;
  same.port = 0;  // defaults applied before comparing
  ASSERT_TRUE(f.service->TestConnection(same));
  EXPECT_EQ(f.postgis->last.password, "pw");

  for (auto edit : std::vector<std::function<void(ConnectionConfig&)>>{
           [](ConnectionConfig& x) { x.host = "attacker.example"; },
           [](ConnectionConfig& x) { x.username = "other"; },
           [](ConnectionConfig& x) { x.port = 6543; },
       }) {
    ConnectionConfig edited = *saved;
    edit(edited);
    ASSERT_TRUE(f.service->TestConnection(edited));
    EXPECT_EQ(f.postgis->last.password, "") << edited.host << " " << edited.username;
  }
  // Without a host the saved connection is tested as a whole.
  ConnectionConfig bare;
  bare.id = saved->id;
  ASSERT_TRUE(f.service->TestConnection(bare));
  EXPECT_EQ(f.postgis->last.host, "db.internal");
  EXPECT_EQ(f.postgis->last.password, "pw");
}

TEST(DataService, DatabaseFilesInTheProject) {
  Fixture f;
  testfiles::TempDir project, outside;
  const std::string proj = std::filesystem::canonical(project.path()).string();
  testfiles::WriteFile(outside / "sales.db", kSQLiteStart);
  testfiles::WriteFile(outside / "warehouse.duckdb", std::string(8, '\0') + "DUCK");
  auto save = [&](ConnectionConfig c) {
    auto s = f.service->SaveConnection(std::move(c));
    EXPECT_TRUE(s) << s.error().message();
    return s ? s->id : "";
  };
  ConnectionConfig byPath = Conn("sqlite");
  byPath.database = outside / "sales.db";
  const std::string pathId = save(byPath);
  ConnectionConfig byName = Conn("gpkg");
  byName.name = "Sales.sqlite";
  byName.database = "missing/Sales.gpkg";
  const std::string nameId = save(byName);
  ConnectionConfig other = Conn("sqlite");
  other.database = "nothing.db";
  const std::string otherId = save(other);
  ConnectionConfig duck = Conn("duckdb");
  duck.database = outside / "warehouse.duckdb";
  const std::string duckId = save(duck);
  // Absolute paths inside the project's data folder, one of them in a folder of its own.
  ConnectionConfig duckInside = Conn("duckdb");
  duckInside.database = project / "data/warehouse.duckdb";
  const std::string duckInsideId = save(duckInside);
  ConnectionConfig nested = Conn("sqlite");
  nested.database = project / "data/2024/sales.db";
  const std::string nestedId = save(nested);

  // No project open: paths are kept.
  EXPECT_EQ(f.service->GetConnection(duckId)->database, outside / "warehouse.duckdb");
  f.service->SetFileRoot(" " + project.path() + " ");

  struct Case {
    std::string what;
    std::vector<std::string> files;  // under data/
    std::string id;
    std::string want;  // "" for "database file is not in the report"
  } cases[] = {
      {"outside path, no project copy", {}, pathId, outside / "sales.db"},
      {"outside path, project copy", {"sales.db"}, pathId, proj + "/data/sales.db"},
      {"by name, sole candidate", {"Sales.db"}, nameId, proj + "/data/Sales.db"},
      {"by name, extension decides", {"Sales.db", "Sales.gpkg"}, nameId, proj + "/data/Sales.gpkg"},
      {"sole file", {"only.gpkg"}, otherId, proj + "/data/only.gpkg"},
      {"two files", {"a.db", "b.sqlite"}, otherId, ""},
      {"duckdb outside", {}, duckId, ""},
      {"duckdb inside data", {"warehouse.duckdb"}, duckInsideId, proj + "/data/warehouse.duckdb"},
      {"duckdb inside data, no file", {}, duckInsideId, ""},
      {"sqlite in a folder of data", {"sales.db", "2024/sales.db"}, nestedId,
       proj + "/data/2024/sales.db"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(project / "data");
    for (const auto& file : c.files) {
      testfiles::WriteFile(project / "data/" + file,
                           file.ends_with(".duckdb") ? std::string(8, '\0') + "DUCK" : kSQLiteStart);
    }
    auto got = f.service->GetConnection(c.id);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().message(), "database file is not in the report") << c.what;
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error().message();
      EXPECT_EQ(got->database, c.want) << c.what;
      EXPECT_EQ(got->provider, c.id == duckInsideId ? "duckdb" : "sqlite") << c.what;
    }
  }
  EXPECT_EQ(f.service->ProviderForConnection(duckId), "postgis");
}

}  // namespace
}  // namespace orvane::data

namespace orvane::data {
namespace {

// A web JSON connection is saved without user, password or a secret left from before.
TEST(DataService, DocumentConnectionsKeepNoSecret) {
  Fixture f;
  ConnectionConfig c;
  c.provider = "postgis";
  c.name = "was a database";
  c.host = "h";
  c.database = "d";
  c.password = "pw";
  auto saved = f.service->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_TRUE(saved->passwordSet);
  ConnectionConfig j = *saved;
  j.provider = "json";
  j.password = "typed again";
  j.username = "u";
  j.options = {{"source", "url"}, {"jsonUrl", " https://example.org/a.json "}};
  auto web = f.service->SaveConnection(j);
  ASSERT_TRUE(web) << web.error().message();
  EXPECT_FALSE(web->passwordSet);
  EXPECT_EQ(web->username, "");
  EXPECT_EQ(web->options.at("jsonUrl"), "https://example.org/a.json");
  j.options["jsonUrl"] = "http://127.0.0.1:8080/x.json";
  EXPECT_EQ(f.service->SaveConnection(j).error().message(), "JSON URL is not allowed");
}

}  // namespace
}  // namespace orvane::data
