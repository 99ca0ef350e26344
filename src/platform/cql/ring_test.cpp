// Tokens and replica placement against what Cassandra itself computes.
#include <gtest/gtest.h>

#include <limits>

#include "platform/cql/ring.h"

namespace orvane::cql {
namespace {

std::string Int(int32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string BigInt(int64_t v) { return Int(int32_t(v >> 32)) + Int(int32_t(v)); }
std::string Hex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// What token() gave on a 5.0.6 node for these keys. The multi-byte texts and the blobs put bytes
// from 0x80 up in the tail, where the partitioner's hash differs from plain Murmur3.
TEST(CqlRing, TokensAgreeWithTheNodes) {
  struct Case {
    const char* key;
    std::vector<std::string> components;
    int64_t token;
  } cases[] = {
      {"int 1", {Int(1)}, -4069959284402364209},
      {"int 2", {Int(2)}, -3248873570005575792},
      {"int 3", {Int(3)}, 9010454139840013625},
      {"int 42", {Int(42)}, -7160136740246525330},
      {"int -1", {Int(-1)}, 7297452126230313552},
      {"int 2147483647", {Int(2147483647)}, -765994672030311617},
      {"bigint 1", {BigInt(1)}, 6292367497774912474},
      {"bigint -1", {BigInt(-1)}, 7071048584287372947},
      {"bigint max", {BigInt(9223372036854775807)}, -1722304415079482439},
      {"text a", {"a"}, -8839064797231613815},
      {"text ab", {"ab"}, -7815133031266706642},
      {"text of 8", {"abcdefgh"}, -3708139591217214462},
      {"text of 9", {"abcdefghi"}, 380484692874131812},
      {"text of 15", {"abcdefghijklmno"}, -8449275918290243589},
      {"text of 16", {"abcdefghijklmnop"}, -4266531025627334877},
      {"text of 17", {"abcdefghijklmnopq"}, 8459014091212432983},
      {"text ü", {"ü"}, 2039338041252279364},
      {"text grüße aus köln", {"grüße aus köln"}, -8385861370063596135},
      {"text ÿÿÿÿÿÿÿ", {"ÿÿÿÿÿÿÿ"}, 3230710917636395204},
      {"blob 00", {Hex("00")}, 5048724184180415669},
      {"blob ff", {Hex("ff")}, -4442228696663692417},
      {"blob of 15", {Hex("80ff80ff80ff80ff80ff80ff80ff80")}, 5713031906341974175},
      {"blob of 17", {Hex("ffffffffffffffffffffffffffffffffff")}, -4128212798341382003},
      {"uuid", {Hex("6f9619ff8b86d011b42d00c04fc964ff")}, -9103266983752867065},
      {"(int 1, text x)", {Int(1), "x"}, 746584927563629270},
      {"(int 7, text grüße)", {Int(7), "grüße"}, -1771326905780424951},
      {"(text über, text straße)", {"über", "straße"}, 7104297216943607906},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> parts(c.components.begin(), c.components.end());
    EXPECT_EQ(Murmur3Token(RoutingKey(parts)), c.token) << c.key;
  }
  EXPECT_EQ(Murmur3Token(""), std::numeric_limits<int64_t>::min());
}

// Three nodes in two data centres: A (dc1, r1), B (dc1, r2), C (dc2, r1).
// The ring: -100 A, 0 B, 100 C, 200 A, 300 B, 400 C.
const std::vector<RingNode> kThree = {
    {"dc1", "r1", {-100, 200}},
    {"dc1", "r2", {0, 300}},
    {"dc2", "r1", {100, 400}},
};

Replication Simple(int factor) {
  return Replication::Parse({{"class", "org.apache.cassandra.locator.SimpleStrategy"},
                             {"replication_factor", std::to_string(factor)}});
}

Replication PerDc(std::map<std::string, std::string> factors) {
  factors["class"] = "org.apache.cassandra.locator.NetworkTopologyStrategy";
  return Replication::Parse(factors);
}

TEST(CqlRing, ReplicasAsTheStrategiesPlaceThem) {
  const TokenRing ring(kThree);
  struct Case {
    const char* what;
    Replication replication;
    int64_t token;
    std::vector<size_t> want;
  } cases[] = {
      {"simple 1: first token at or after", Simple(1), 50, {2}},
      {"simple 1: on a node's token", Simple(1), -100, {0}},
      {"simple 1: past the last token wraps", Simple(1), 401, {0}},
      {"simple 2: distinct nodes along the ring", Simple(2), 50, {2, 0}},
      {"simple 3: wrapping", Simple(3), 350, {2, 0, 1}},
      {"simple 5: no more than there are nodes", Simple(5), -150, {0, 1, 2}},
      {"per dc one each", PerDc({{"dc1", "1"}, {"dc2", "1"}}), 50, {2, 0}},
      {"dc1 two: the other dc's node skipped", PerDc({{"dc1", "2"}}), 250, {1, 0}},
      {"dc1 two, dc2 one", PerDc({{"dc1", "2"}, {"dc2", "1"}}), 150, {0, 1, 2}},
      {"factor past the dc's nodes", PerDc({{"dc2", "3"}}), -500, {2}},
      {"transient factor counts all", PerDc({{"dc1", "2/1"}}), 0, {1, 0}},
      {"unknown dc", PerDc({{"dc3", "1"}}), 0, {}},
      {"local strategy", Replication::Parse({{"class", "org.apache.cassandra.locator.LocalStrategy"}}), 0, {}},
      {"everywhere strategy", Replication::Parse({{"class", "EverywhereStrategy"}}), 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ring.Replicas(c.token, c.replication), c.want) << c.what;
}

TEST(CqlRing, RacksComeBeforeRepeats) {
  // dc1: A and B in rack r1, D in r2; the ring A(0), B(10), D(20).
  const TokenRing ring({{"dc1", "r1", {0}}, {"dc1", "r1", {10}}, {"dc1", "r2", {20}}});
  EXPECT_EQ(ring.Replicas(0, PerDc({{"dc1", "2"}})), (std::vector<size_t>{0, 2}));
  // Three replicas over two racks: one repeat allowed, taken by the first node met.
  EXPECT_EQ(ring.Replicas(0, PerDc({{"dc1", "3"}})), (std::vector<size_t>{0, 1, 2}));
  // One rack only: the factor is met by repeats.
  const TokenRing oneRack({{"dc1", "r1", {0}}, {"dc1", "r1", {10}}});
  EXPECT_EQ(oneRack.Replicas(5, PerDc({{"dc1", "2"}})), (std::vector<size_t>{1, 0}));
}

TEST(CqlRing, EmptyRingAndNodesWithoutTokens) {
  EXPECT_TRUE(TokenRing({}).Replicas(0, Simple(1)).empty());
  // A node that has not joined yet holds no range.
  const TokenRing ring({{"dc1", "r1", {}}, {"dc1", "r1", {7}}});
  EXPECT_EQ(ring.Replicas(0, Simple(2)), std::vector<size_t>{1});
}

}  // namespace
}  // namespace orvane::cql
