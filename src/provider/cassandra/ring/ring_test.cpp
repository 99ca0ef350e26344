// Against the two-node ring of scripts/testenv: 127.0.0.1 and 127.0.0.2, both in data centre dc1
// (so that any node can coordinate any read at LOCAL_ONE, and the coordinator shows where a
// request went). The last test stops the second node, so the order of the tests matters.
#include <gtest/gtest.h>

#include <set>

#include "provider/cassandra/cql/provider.h"
#include "provider/cassandra/cql/testnode.h"

namespace orvane::provider::cassandra {
namespace {

using testnode::Ring;

// Can be streamed after any check, even one that failed on a successful result, such as a wrong
// row count, where error() must not be read.
std::string Err(const auto& r) { return r ? std::string("<ok>") : r.error().message(); }

// Bound values are raw bytes, and a CQL int is four bytes, highest first: 258 becomes 00 00 01 02.
std::string Int(int32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A table just created reaches the other node a moment later: until then it is unknown there
// (a write that node takes as the replica answers "Unknown CF <id>").
Result<cql::Rows> Settled(const std::function<Result<cql::Rows>()>& run) {
  // Runs the callback again until it succeeds, fails for another reason or 60 s have passed; the
  // last result is returned either way. The callback must therefore bear repeating.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = run();
    if (r || std::chrono::steady_clock::now() > deadline) return r;
    const std::string m = strings::ToLower(r.error().message());
    // Only these messages mean that the schema has not arrived yet. Any other error is returned at
    // once, so a real failure does not wait out the deadline.
    if (m.find("does not exist") == std::string::npos && m.find("unconfigured") == std::string::npos &&
        m.find("unknown cf") == std::string::npos)
      return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// ring_one: one replica, placed by token. ring_two: a replica on each node.
bool Fill(const Ring& ring) {
  // Returns false instead of using ASSERT, which needs a void function; the macro below asserts on
  // the result.
  auto s = ring.Session({"127.0.0.1"});
  if (!s) return false;
  // Keyspaces come before their tables. IF NOT EXISTS lets each test, and each retry, run the list
  // again.
  for (const char* ddl : {
           "CREATE KEYSPACE IF NOT EXISTS ring_one WITH replication = {'class': 'SimpleStrategy', "
           "'replication_factor': 1}",
           "CREATE KEYSPACE IF NOT EXISTS ring_two WITH replication = {'class': 'NetworkTopologyStrategy', "
           "'dc1': 2}",
           "CREATE TABLE IF NOT EXISTS ring_one.kv (k int PRIMARY KEY, v text)",
           "CREATE TABLE IF NOT EXISTS ring_one.pair (a int, b text, v text, PRIMARY KEY ((a, b)))",
           "CREATE TABLE IF NOT EXISTS ring_two.people (id int, name text, age int, PRIMARY KEY (id, name))",
       }) {
    auto r = Settled([&] { return s->Query(ddl); });
    EXPECT_TRUE(r) << ddl << ": " << Err(r);
    if (!r) return false;
  }
  struct Insert {
    const char* cql;
    // Gives the values for row i in the order of the statement's markers.
    std::function<std::vector<std::optional<std::string>>(int)> values;
  } inserts[] = {
      {"INSERT INTO ring_one.kv (k, v) VALUES (?, ?)", [](int i) { return std::vector<std::optional<std::string>>{Int(i), "v" + std::to_string(i)}; }},
      {"INSERT INTO ring_one.pair (a, b, v) VALUES (?, ?, ?)",
       [](int i) { return std::vector<std::optional<std::string>>{Int(i), "p" + std::to_string(i), "w" + std::to_string(i)}; }},
      {"INSERT INTO ring_two.people (id, name, age) VALUES (?, ?, ?)",
       [](int i) { return std::vector<std::optional<std::string>>{Int(i), "n" + std::to_string(i), Int(20 + i)}; }},
  };
  for (const auto& in : inserts) {
    auto p = Settled([&]() -> Result<cql::Rows> {
      // Preparing is inside the retry because it, too, can fail while a node does not know the
      // table.
      auto prepared = s->Prepare(in.cql);
      if (!prepared) return std::unexpected(prepared.error());
      // A retry starts again at row 0, which does no harm: an insert with the same key writes the
      // same row. The tests rely on keys 0 to 19 and on values made from the key, such as "v7",
      // "n4" and age 24.
      for (int i = 0; i < 20; ++i) ORVANE_TRY(s->Execute(*prepared, in.values(i), 0));
      return cql::Rows{};
    });
    EXPECT_TRUE(p) << in.cql << ": " << Err(p);
    if (!p) return false;
  }
  return true;
}

// Each test body gets its own static, so the tables are filled once per test and a test can also
// run alone. It declares both the ring pointer and filled, so use it once per scope.
#define ORVANE_FILLED_RING(ring)                    \
  ORVANE_REQUIRE_CASSANDRA_RING(ring);              \
  static const bool filled = Fill(*ring);           \
  ASSERT_TRUE(filled) << "the ring's tables"

// What the node itself says the key's token is.
int64_t TokenOf(cql::Session& s, const std::string& cql, const std::vector<std::optional<std::string>>& key) {
  // The row must exist, since token() is selected from it. On failure the test is marked failed
  // and 0 is returned, so callers go on with a meaningless owner.
  auto p = s.Prepare(cql);
  EXPECT_TRUE(p) << cql << ": " << Err(p);
  if (!p) return 0;
  auto r = s.Execute(*p, key, 0);
  EXPECT_TRUE(r && r->rows.size() == 1) << cql << ": " << Err(r);
  if (!r || r->rows.size() != 1) return 0;
  return cql::Decode(r->columns[0].type, r->rows[0][0]).integer;
}

TEST(CassandraRing, APreparedReadOfOnePartitionGoesToItsOwner) {
  ORVANE_FILLED_RING(ring);
  auto s = ring->Session({"127.0.0.1"});
  ASSERT_TRUE(s);
  auto read = s->Prepare("SELECT v FROM ring_one.kv WHERE k = ?");
  ASSERT_TRUE(read) << Err(read);
  std::set<size_t> owners;
  for (int k = 0; k < 20; ++k) {
    // The expected owner comes from the server's token and the ring's fixed tokens, not from the
    // client's own hashing. Token 0 belongs to member 1, whose token 2^62 is the first at or after
    // it; a token above 2^62 wraps round to member 0.
    const size_t owner = ring->Owner(TokenOf(*s, "SELECT token(k) FROM ring_one.kv WHERE k = ?", {Int(k)}));
    owners.insert(owner);
    auto r = s->Execute(*read, {Int(k)}, 0);
    ASSERT_TRUE(r) << Err(r);
    EXPECT_EQ(r->coordinator, ring->Key(owner)) << "k = " << k;
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][0], "v" + std::to_string(k));
  }
  // Without keys on both nodes, a client that sent everything to one node would pass too.
  EXPECT_EQ(owners.size(), 2u) << "the keys fall on both nodes";

  // A composite key, its markers out of the key's order.
  auto pair = s->Prepare("SELECT v FROM ring_one.pair WHERE b = ? AND a = ?");
  // Values are bound as b, a, but the token is computed over a, b, so the client must put them
  // back in key order to find the owner.
  ASSERT_TRUE(pair) << Err(pair);
  for (int k = 0; k < 6; ++k) {
    const std::string b = "p" + std::to_string(k);
    const size_t owner =
        ring->Owner(TokenOf(*s, "SELECT token(a, b) FROM ring_one.pair WHERE a = ? AND b = ?", {Int(k), b}));
    auto r = s->Execute(*pair, {b, Int(k)}, 0);
    ASSERT_TRUE(r) << Err(r);
    EXPECT_EQ(r->coordinator, ring->Key(owner)) << "a = " << k;
  }

  Provider p;
  // The same read through the provider, with a report parameter as the key and the table name
  // resolved in the configured keyspace.
  auto preview = p.PreviewQuery(ring->Config("127.0.0.1, 127.0.0.2", "ring_one"),
                                "SELECT v FROM kv WHERE k = $P{k}", {{"k", 7}}, 0);
  ASSERT_TRUE(preview) << Err(preview);
  ASSERT_EQ((*preview)->rows.size(), 1u);
  EXPECT_EQ((*preview)->rows[0][0], "v7");
}

TEST(CassandraRing, ALocalDatacenterThatNamesNoNodeStillReads) {
  ORVANE_FILLED_RING(ring);
  // dc1 is the nodes' real data centre and dc9 matches none; both must behave alike.
  for (const char* dc : {"dc1", "dc9"}) {
    auto s = ring->Session({"127.0.0.1"}, dc);
    ASSERT_TRUE(s);
    std::set<std::string> coordinators;
    // These queries name no partition, so there is no owner to prefer, and four of them must reach
    // both nodes in turn.
    for (int i = 0; i < 4; ++i) {
      auto r = s->Query("SELECT release_version FROM system.local");
      ASSERT_TRUE(r) << Err(r);
      coordinators.insert(r->coordinator);
    }
    EXPECT_EQ(coordinators.size(), 2u) << dc << ": round robin over both nodes";
    auto kv = s->Prepare("SELECT v FROM ring_one.kv WHERE k = ?");
    ASSERT_TRUE(kv) << Err(kv);
    for (int k = 0; k < 6; ++k) {
      const size_t owner = ring->Owner(TokenOf(*s, "SELECT token(k) FROM ring_one.kv WHERE k = ?", {Int(k)}));
      auto r = s->Execute(*kv, {Int(k)}, 0);
      ASSERT_TRUE(r) << Err(r);
      EXPECT_EQ(r->coordinator, ring->Key(owner)) << dc << ", k = " << k;
    }
  }

  Provider p;
  ConnectionConfig c = ring->Config("127.0.0.1", "ring_two");
  // The blanks belong to the test: the option is passed as a user might type it.
  c.options["localDatacenter"] = " dc9 ";
  auto test = p.TestConnection(c);
  ASSERT_TRUE(test) << Err(test);
  // people is the only table Fill creates in ring_two.
  EXPECT_EQ(test->tableCount, 1);
  auto rows = p.PreviewQuery(c, "SELECT id, name FROM people", {}, 0);
  ASSERT_TRUE(rows) << Err(rows);
  EXPECT_EQ((*rows)->rows.size(), 20u);
  // The statement names another keyspace than the configured one, and its parameter still has to
  // work.
  auto one = p.PreviewQuery(c, "SELECT v FROM ring_one.kv WHERE k = $P{k}", {{"k", 3}}, 0);
  ASSERT_TRUE(one) << Err(one);
  ASSERT_EQ((*one)->rows.size(), 1u);
  EXPECT_EQ((*one)->rows[0][0], "v3");
}

// Runs last: the second node does not come back.
TEST(CassandraRing, EveryOperationWorksOnTheOtherNodeWhenOneStops) {
  // Filling has to come before the stop, as its writes place a copy on each node. Later reads use
  // only ring_two: ring_one has a single replica, so the stopped node takes its share of those
  // rows with it.
  ORVANE_FILLED_RING(ring);
  // Opened while both nodes live, the node to stop its first contact point.
  auto open = ring->Session({"127.0.0.2", "127.0.0.1"}, "dc1");
  ASSERT_TRUE(open);
  auto read = open->Prepare("SELECT name FROM ring_two.people WHERE id = ?");
  ASSERT_TRUE(read) << Err(read);
  // Shows that the statement works while both nodes live, so a failure below is due to the stop.
  ASSERT_TRUE(open->Execute(*read, {Int(1)}, 0));

  ring->Stop(1);

  for (int k = 0; k < 5; ++k) {
    auto r = open->Execute(*read, {Int(k)}, 0);
    ASSERT_TRUE(r) << Err(r);
    // Whichever node the key's token points to, only member 0 can answer now.
    EXPECT_EQ(r->coordinator, ring->Key(0));
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0][0], "n" + std::to_string(k));
  }
  auto system = open->Query("SELECT release_version FROM system.local");
  EXPECT_TRUE(system) << Err(system);

  Provider p;
  // The stopped node stands first, so each new connection has to get past it.
  ConnectionConfig c = ring->Config("127.0.0.2, 127.0.0.1", "ring_two");
  c.options["localDatacenter"] = "dc1";
  auto test = p.TestConnection(c);
  ASSERT_TRUE(test) << Err(test);
  // The label names the first configured host, even though that node is down. The version is that
  // of the test ring, so the text must change along with it.
  EXPECT_EQ(test->message, "Connected · 127.0.0.2(+1):" + std::to_string(ring->port) + " · Cassandra 5.0.6");
  auto schemas = p.ListSchemas(c);
  ASSERT_TRUE(schemas) << Err(schemas);
  EXPECT_TRUE(std::any_of(schemas->begin(), schemas->end(), [](const auto& s) { return s.name == "ring_two"; }));
  auto tables = p.ListTables(c, "ring_two");
  ASSERT_TRUE(tables) << Err(tables);
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0].name, "people");
  auto columns = p.ListColumns(c, "ring_two", "people");
  ASSERT_TRUE(columns) << Err(columns);
  EXPECT_EQ(columns->size(), 3u);
  auto keys = p.ListPrimaryKeys(c, "ring_two", "people");
  ASSERT_TRUE(keys) << Err(keys);
  // The partition key comes first, then the clustering column.
  EXPECT_EQ(*keys, (std::vector<std::string>{"id", "name"}));
  auto one = p.PreviewQuery(c, "SELECT name, age FROM people WHERE id = $P{id}", {{"id", 4}}, 0);
  ASSERT_TRUE(one) << Err(one);
  ASSERT_EQ((*one)->rows.size(), 1u);
  // Row 4 was written with the name "n4" and the age 20 + 4.
  EXPECT_EQ((*one)->rows[0], (std::vector<std::string>{"n4", "24"}));
  auto all = p.PreviewQuery(c, "SELECT * FROM people", {}, 0);
  ASSERT_TRUE(all) << Err(all);
  // A full scan finds all 20 rows on the one node left, since it holds a replica of each.
  EXPECT_EQ((*all)->rows.size(), 20u);
  // The typed rows and the field list come from free functions, so they are checked apart from the
  // provider's methods.
  auto typed = FetchTypedRows("SELECT id, age FROM people", {}, 0, c);
  ASSERT_TRUE(typed) << Err(typed);
  EXPECT_EQ(typed->size(), 20u);
  auto fields = FieldsFromCQL("SELECT id, name FROM people", {}, c);
  ASSERT_TRUE(fields) << Err(fields);
  EXPECT_EQ(fields->size(), 2u);
}

}  // namespace
}  // namespace orvane::provider::cassandra
