// Against the Cassandra node that scripts/testenv starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "provider/cassandra/cql/provider.h"
#include "provider/cassandra/cql/testnode.h"

namespace orvane::provider::cassandra {
namespace {

using testnode::Node;

// Text for a failed check. It asks for error() only when the result holds one, so it can be used
// on either outcome.
std::string Err(const auto& r) { return r ? std::string("<ok>") : r.error().message(); }

// Walks the catalogue calls over a small known schema, then the connection test with good and bad
// settings.
TEST(CassandraNode, SchemaAndConnectionTest) {
  ORVANE_REQUIRE_CASSANDRA(node);
  auto admin = node->Admin();
  // The order counts: keyspaces before their tables, and table b before the view on it. IF NOT
  // EXISTS lets the test run again on a node that still has them. The quotes keep the capital in
  // "Sales", which the sort check needs.
  for (const char* s : {
           "CREATE KEYSPACE IF NOT EXISTS app WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1}",
           "CREATE KEYSPACE IF NOT EXISTS \"Sales\" WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1}",
           "CREATE TABLE IF NOT EXISTS app.b (k int PRIMARY KEY, v int)",
           "CREATE MATERIALIZED VIEW IF NOT EXISTS app.a_view AS SELECT k, v FROM app.b WHERE k IS NOT NULL AND v IS "
           "NOT NULL PRIMARY KEY (v, k)",
           "CREATE TABLE IF NOT EXISTS app.people (id int, bucket int, ts timestamp, note text static, age int, name "
           "text, PRIMARY KEY ((id, bucket), ts))",
       }) {
    ASSERT_TRUE(admin->Query(s)) << s;
  }
  Provider p;
  // No keyspace is set, so the table count adds up all listed keyspaces. That is why the check
  // below asks for at least 3: other tests leave tables of their own.
  ConnectionConfig c = node->Config("");

  auto test = p.TestConnection(c);
  ASSERT_TRUE(test) << Err(test);
  // Bound to the release of the test node; a node of another version needs a new text here.
  EXPECT_EQ(test->message, "Connected · 127.0.0.1:" + std::to_string(node->port) + " · Cassandra 5.0.6");
  EXPECT_GE(test->tableCount, 3);

  auto schemas = p.ListSchemas(c);
  ASSERT_TRUE(schemas) << Err(schemas);
  std::vector<std::string> names;
  for (const auto& s : *schemas) names.push_back(s.name);
  auto app = std::find(names.begin(), names.end(), "app");
  auto sales = std::find(names.begin(), names.end(), "Sales");
  // Both have to be found before their places are compared, as end() would pass for a late
  // position.
  ASSERT_NE(app, names.end());
  ASSERT_NE(sales, names.end());
  // Holds only for a sort without case: by bytes "Sales" would come first.
  EXPECT_LT(app, sales);
  EXPECT_EQ(std::count(names.begin(), names.end(), "system"), 0);
  // Blanks and capitals are there on purpose, to show that the option is read without regard to
  // either.
  c.options["showSystemKeyspaces"] = " YES ";
  auto all = p.ListSchemas(c);
  ASSERT_TRUE(all);
  EXPECT_TRUE(std::any_of(all->begin(), all->end(), [](const auto& s) { return s.name == "system_auth"; }));
  // Taken out again because c is used further and copied for the error cases below.
  c.options.erase("showSystemKeyspaces");

  // The blanks check that the keyspace name is trimmed.
  auto tables = p.ListTables(c, " app ");
  ASSERT_TRUE(tables) << Err(tables);
  ASSERT_GE(tables->size(), 3u);
  // The view was added after the tables, so finding it first shows that both are sorted together.
  EXPECT_EQ((*tables)[0].name, "a_view");
  EXPECT_EQ((*tables)[0].type, "view");
  EXPECT_EQ((*tables)[1].name, "b");
  EXPECT_EQ((*tables)[1].type, "table");

  auto cols = p.ListColumns(c, "app", "people");
  ASSERT_TRUE(cols) << Err(cols);
  std::vector<std::string> order;
  for (const auto& col : *cols) order.push_back(col.name);
  // Partition columns by position, the clustering column, the static one, then the rest by name.
  // In the CREATE TABLE note stands before age, and both stand after the key columns.
  EXPECT_EQ(order, (std::vector<std::string>{"id", "bucket", "ts", "note", "age", "name"}));
  // A clustering column carries its kind in the type text but is neither flagged as primary key
  // nor as required; only the partition columns are. ListPrimaryKeys below still names all three.
  EXPECT_EQ((*cols)[2].udtName, "timestamp · clustering");
  EXPECT_FALSE((*cols)[2].isPrimaryKey);
  EXPECT_TRUE((*cols)[2].isNullable);
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_FALSE((*cols)[0].isNullable);
  EXPECT_EQ((*cols)[4].udtName, "int");
  auto keys = p.ListPrimaryKeys(c, "app", "people");
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{"id", "bucket", "ts"}));

  ConnectionConfig withKs = node->Config("SALES");
  // With a keyspace set only its own tables count: a_view, b and people. Another table in app
  // would break the exact 3.
  auto scoped = p.TestConnection(node->Config("app"));
  ASSERT_TRUE(scoped) << Err(scoped);
  EXPECT_EQ(scoped->tableCount, 3);

  struct Case {
    const char* what;
    ConnectionConfig config;
    std::string want;  // prefix of the error
  };
  // Each copy differs from a working config in one point, so the error can come only from that.
  ConnectionConfig wrongPass = c, unknownKs = node->Config("nope"), closed = c;
  wrongPass.password = "not-the-password";
  closed.port = node->ClosedPort();
  Case cases[] = {
      {"wrong password", wrongPass, "authentication failed"},
      {"unknown keyspace", unknownKs, "keyspace does not exist: "},
      {"closed port", closed, "unable to contact Cassandra host: "},
  };
  for (const auto& k : cases) {
    auto r = p.TestConnection(k.config);
    // Only the start is compared, because what follows it depends on the node and the client.
    EXPECT_TRUE(!r && r.error().message().starts_with(k.want)) << k.what << ": " << Err(r);
  }
}

// Runs queries of many kinds through the preview, typed rows and fields, and compares the values
// of the CQL types as they come out.
TEST(CassandraNode, QueriesTypesAndValues) {
  ORVANE_REQUIRE_CASSANDRA(node);
  auto admin = node->Admin();
  // The process id gives each run its own keyspace, so rows left by an earlier run do not disturb
  // the counts below.
  const std::string ks = "q_" + std::to_string(::getpid());
  for (std::string s : {
           "CREATE KEYSPACE IF NOT EXISTS " + ks + " WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1}",
           "CREATE TABLE IF NOT EXISTS " + ks + ".nums (id bigint PRIMARY KEY, label text)",
           "CREATE TABLE IF NOT EXISTS " + ks + ".few (id int PRIMARY KEY)",
           "CREATE TABLE IF NOT EXISTS " + ks + ".empty (id uuid PRIMARY KEY, day date, amount decimal)",
           "CREATE TABLE IF NOT EXISTS " + ks + ".\"Orders\" (id int PRIMARY KEY, \"order date\" date)",
           "CREATE TABLE IF NOT EXISTS " + ks + ".every (k int PRIMARY KEY, a ascii, bi bigint, bl blob, bo boolean, "
           "de decimal, do double, fl float, i int, ts timestamp, u uuid, vc varchar, vi varint, tu timeuuid, ip "
           "inet, d date, t time, si smallint, ti tinyint, du duration, li list<int>, m map<text, int>, s set<text>, "
           "tp tuple<int, text>, n text)",
       }) {
    ASSERT_TRUE(admin->Query(s)) << s;
  }
  // Exactly as many rows as the default preview limit of 100; the table few gets 99, one below it.
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(admin->Query("INSERT INTO " + ks + ".nums (id, label) VALUES (" + std::to_string(i) + ", 'n" +
                             std::to_string(i) + "')"));
  }
  for (int i = 1; i <= 99; ++i) ASSERT_TRUE(admin->Query("INSERT INTO " + ks + ".few (id) VALUES (" + std::to_string(i) + ")"));
  ASSERT_TRUE(admin->Query("INSERT INTO " + ks + ".\"Orders\" (id, \"order date\") VALUES (1, '2024-05-01')"));
  // The column n is left out, so it reads back as null.
  ASSERT_TRUE(admin->Query(
      "INSERT INTO " + ks + ".every (k, a, bi, bl, bo, de, do, fl, i, ts, u, vc, vi, tu, ip, d, t, si, ti, du, li, m, "
      "s, tp) VALUES (1, 'abc', 42, 0x68656c6c6f, true, 12.50, 1000000, 1.5, -7, '2024-05-01T12:30:00.250Z', "
      "6F9619FF-8B86-D011-B42D-00C04FC964FF, 'x', 123456789012345678901234567890, "
      "50554d6e-29bb-11e5-b345-feff819cdc9f, '10.0.0.1', '2024-05-01', '12:30:00', 7, -3, 1h30m, [1,2,3], "
      "{'z': 1, 'a': 2}, {'q'}, (1, 'x'))"));

  Provider p;
  ConnectionConfig c = node->Config(ks);

  // One list parameter fills the whole IN, and the limit of 0 stands for 100.
  auto in = p.PreviewQuery(c, "SELECT id, label FROM nums WHERE id IN ($P{ids})", {{"ids", json::Value::array({7, 8})}}, 0);
  ASSERT_TRUE(in) << Err(in);
  ASSERT_EQ((*in)->rows.size(), 2u);
  // A set, because the order of rows from different partitions is not that of the list.
  std::set<std::string> ids{(*in)->rows[0][0], (*in)->rows[1][0]};
  EXPECT_EQ(ids, (std::set<std::string>{"7", "8"}));

  struct Limit {
    std::string query;
    size_t rows;
    // 100 rows reach the limit and count as truncated though nothing is left; 99 do not. The
    // query's own LIMIT 10 stays in force under the preview's larger one.
    bool truncated;
  } limits[] = {{"SELECT id FROM nums", 100, true}, {"SELECT id FROM few", 99, false},
                {"SELECT id FROM nums LIMIT 10", 10, false}};
  for (const auto& l : limits) {
    auto r = p.PreviewQuery(c, l.query, {}, 0);
    ASSERT_TRUE(r) << l.query << ": " << Err(r);
    EXPECT_EQ((*r)->rows.size(), l.rows) << l.query;
    EXPECT_EQ((*r)->truncated, l.truncated) << l.query;
  }

  auto every = p.PreviewQuery(c, "SELECT a, bi, bl, bo, de, do, fl, i, ts, u, vc, vi, tu, ip, d, t, si, ti, du, li, m, "
                                 "s, tp, n FROM every",
                              {}, 0);
  ASSERT_TRUE(every) << Err(every);
  ASSERT_EQ((*every)->rows.size(), 1u);
  // Values whose text differs from the input: the blob is base64, the double turns to exponent
  // form from 1e6, and the fraction .250 loses its last zero. The time is nanoseconds since
  // midnight: 12:30 is 45000 seconds, so 45000000000000. Map keys come out sorted, and null is an
  // empty cell.
  std::vector<std::string> want = {"abc", "42", "aGVsbG8=", "true", "12.50", "1e+06", "1.5", "-7",
                                   "2024-05-01T12:30:00.25Z", "6f9619ff-8b86-d011-b42d-00c04fc964ff", "x",
                                   "123456789012345678901234567890", "50554d6e-29bb-11e5-b345-feff819cdc9f",
                                   "10.0.0.1", "2024-05-01T00:00:00Z", "45000000000000", "7", "-3", "1h30m",
                                   "[1,2,3]", "{\"a\":2,\"z\":1}", "[\"q\"]", "[1,\"x\"]", ""};
  EXPECT_EQ((*every)->rows[0], want);

  auto typed = FetchTypedRows("SELECT bi, fl, do, bo, u, bl, d, n FROM every", {}, 0, c);
  ASSERT_TRUE(typed) << Err(typed);
  ASSERT_EQ(typed->size(), 1u);
  const auto& row = (*typed)[0];
  EXPECT_EQ(row.at("bi"), json::Value(int64_t(42)));
  // The value has to stay an integer, not merely be equal to 42.
  EXPECT_TRUE(row.at("bi").is_number_integer());
  EXPECT_EQ(row.at("fl"), json::Value(1.5));
  EXPECT_EQ(row.at("do"), json::Value(1e6));
  EXPECT_EQ(row.at("bo"), json::Value(true));
  EXPECT_EQ(row.at("u"), json::Value("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
  EXPECT_EQ(row.at("bl"), json::Value("aGVsbG8="));
  EXPECT_EQ(row.at("d"), json::Value("2024-05-01T00:00:00Z"));
  // Null stays null here, while the preview shows it as an empty cell.
  EXPECT_TRUE(row.at("n").is_null());

  // The table has no rows, so names and classes have to come from the column data alone.
  auto fields = FieldsFromCQL("SELECT id, day, amount FROM empty", {}, c);
  ASSERT_TRUE(fields) << Err(fields);
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].class_, "java.util.UUID");
  EXPECT_EQ((*fields)[1].class_, "java.time.LocalDate");
  EXPECT_EQ((*fields)[2].class_, "java.math.BigDecimal");

  // A table with a capital and a column with a blank work only if the built query quotes them.
  std::string built = *p.BuildQuery({"", ks, "Orders", "", {"id", "order date"}, ""});
  auto orders = p.PreviewQuery(c, built, {}, 0);
  ASSERT_TRUE(orders) << built << ": " << Err(orders);
  ASSERT_EQ((*orders)->rows.size(), 1u);
  EXPECT_EQ((*orders)->columns, (std::vector<std::string>{"id", "order date"}));

  // No keyspace in the config, so few can be found only through the USE in front. The parameter is
  // the text "5" and has to be sent as an int.
  ConnectionConfig noKs = node->Config("");
  auto use = p.PreviewQuery(noKs, "USE " + ks + "; SELECT id FROM few WHERE id = $P{id}", {{"id", "5"}}, 0);
  ASSERT_TRUE(use) << Err(use);
  ASSERT_EQ((*use)->rows.size(), 1u);
  EXPECT_EQ((*use)->rows[0][0], "5");

  // Each case stops at another step: the read-only check, preparing, and encoding. The last one is
  // a whole number but above 2147483647, the largest int.
  struct Bad {
    std::string query;
    ParamValues params;
    std::string want;
  } bad[] = {
      {"DELETE FROM nums WHERE id = 1", {}, "report datasets are read-only; DELETE is not allowed"},
      {"SELECT * FROM nope", {}, "table nope does not exist"},
      {"SELECT id FROM few WHERE id = $P{id}", {{"id", "x"}}, "cannot bind x to column id of type int"},
      {"SELECT id FROM few WHERE id = $P{id}", {{"id", 3000000000.0}}, "cannot bind"},
  };
  for (const auto& b : bad) {
    auto r = p.PreviewQuery(c, b.query, b.params, 0);
    EXPECT_TRUE(!r && r.error().message().starts_with(b.want)) << b.query << ": " << Err(r);
  }
}

// One config goes through three steps, each changing a single setting of the one before.
TEST(CassandraNode, TLS) {
  ORVANE_REQUIRE_CASSANDRA(node);
  Provider p;
  ConnectionConfig c = node->Config("");
  c.sslMode = "verify-full";
  c.options["sslRootCert"] = node->dir + "/ca.pem";
  auto ok = p.TestConnection(c);
  EXPECT_TRUE(ok) << Err(ok);

  // A CA of its own that did not sign the node's certificate.
  const std::string other = node->dir + "/other-ca.pem";
  // Makes a self-signed certificate with the openssl command, which has to be on the PATH. Its
  // output is thrown away, so the exit code is the only sign of failure.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other -keyout " + node->dir +
                    "/other-ca.key -out " + other + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  c.options["sslRootCert"] = other;
  auto bad = p.TestConnection(c);
  EXPECT_FALSE(bad);
  // Without an error there is no message to look at, and the failed check above is already
  // recorded.
  if (!bad) return;
  EXPECT_NE(bad.error().message().find("certificate verify failed"), std::string::npos) << bad.error().message();

  // The CA that did not fit stays set, so the change of mode alone has to make the same connection
  // work.
  c.sslMode = "require";  // encrypted, certificate not checked
  EXPECT_TRUE(p.TestConnection(c));
}

}  // namespace
}  // namespace orvane::provider::cassandra
