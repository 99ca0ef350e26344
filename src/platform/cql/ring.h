// Where a partition lives: its Murmur3 token, and the nodes a keyspace's replication strategy
// places it on, computed as the cluster itself computes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::cql {

// The token of a partition key's bytes under Cassandra's Murmur3 partitioner (with its sign
// quirk in the tail bytes); the empty key has the minimum token.
int64_t Murmur3Token(std::string_view key);

// A partition key's bytes from its serialised components: a single component as it is, several
// in the composite form (two-byte length, the bytes, a zero byte each).
std::string RoutingKey(const std::vector<std::string_view>& components);

struct Replication {
  enum class Strategy { kOther, kSimple, kNetworkTopology };
  Strategy strategy = Strategy::kOther;
  int factor = 0;                              // kSimple
  std::map<std::string, int> perDatacenter;    // kNetworkTopology

  // From a keyspace's replication options as system_schema.keyspaces holds them ("class" and
  // "replication_factor", or one factor per data centre; "3/1" counts 3 replicas).
  static Replication Parse(const std::map<std::string, std::string>& options);
};

struct RingNode {
  std::string datacenter, rack;
  std::vector<int64_t> tokens;
};

class TokenRing {
 public:
  explicit TokenRing(std::vector<RingNode> nodes);

  // The indexes (into the nodes given) of the replicas of a token, primary first; empty for a
  // strategy that does not place by token (local and everywhere strategies, unknown classes).
  std::vector<size_t> Replicas(int64_t token, const Replication& replication) const;

 private:
  std::vector<RingNode> nodes_;
  std::vector<std::pair<int64_t, size_t>> ring_;  // every token with its node, ascending
  std::map<std::string, size_t> nodesPerDc_, racksPerDc_;
};

}  // namespace orvane::cql
