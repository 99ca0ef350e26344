/*
 * Hashes a partition key to its token and walks a sorted ring of tokens to find the nodes that
 * hold it. RoutingKey joins the serialised components into the bytes that Murmur3Token hashes, and
 * Replicas takes that token together with the Replication that Parse built from the keyspace's
 * options. The ring is filled and sorted once in the constructor, and Replicas only reads it.
 * Results are indexes into the node list given to the constructor.
 */
#include "platform/cql/ring.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

namespace orvane::cql {

namespace {

// n must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t Rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

uint64_t Fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

constexpr uint64_t kC1 = 0x87c37b91114253d5ULL, kC2 = 0x4cf5ad432745937fULL;

uint64_t MixK1(uint64_t k) { return Rotl(k * kC1, 31) * kC2; }
uint64_t MixK2(uint64_t k) { return Rotl(k * kC2, 33) * kC1; }

// Assembles eight bytes with the lowest address least significant, so the token does not depend on
// the host's byte order. The caller guarantees that all eight are readable.
uint64_t Block(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The partitioner reads tail bytes as signed, so a byte from 0x80 up sets every bit above it.
uint64_t Tail(uint8_t b, int shift) { return uint64_t(int64_t(int8_t(b))) << shift; }

std::string ClassName(std::string_view s) {
  auto dot = s.rfind('.');
  return std::string(dot == std::string_view::npos ? s : s.substr(dot + 1));
}

// Text that is not a whole number, is negative or overflows an int gives 0, which places no
// replicas.
int Factor(std::string_view s) {
  if (auto slash = s.find('/'); slash != std::string_view::npos) s = s.substr(0, slash);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return 0;
  return v;
}

}  // namespace

int64_t Murmur3Token(std::string_view key) {
  if (key.empty()) return std::numeric_limits<int64_t>::min();
  const auto* data = reinterpret_cast<const uint8_t*>(key.data());
  const size_t len = key.size();
  const size_t blocks = len / 16;
  uint64_t h1 = 0, h2 = 0;
  for (size_t i = 0; i < blocks; ++i) {
    h1 ^= MixK1(Block(data + i * 16));
    h1 = Rotl(h1, 27) + h2;
    h1 = h1 * 5 + 0x52dce729;
    h2 ^= MixK2(Block(data + i * 16 + 8));
    h2 = Rotl(h2, 31) + h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  const uint8_t* tail = data + blocks * 16;
  const size_t rest = len & 15;
  uint64_t k1 = 0, k2 = 0;
  // With 9 bytes left, the ninth goes into k2 at shift 0 and the first eight fill k1. The bytes
  // must be combined by XOR, because a sign-extended one flips the higher bits already set.
  for (size_t i = rest; i > 8; --i) k2 ^= Tail(tail[i - 1], int(i - 9) * 8);
  if (rest > 8) h2 ^= MixK2(k2);
  for (size_t i = std::min<size_t>(rest, 8); i > 0; --i) k1 ^= Tail(tail[i - 1], int(i - 1) * 8);
  if (rest > 0) h1 ^= MixK1(k1);
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = Fmix(h1);
  h2 = Fmix(h2);
  h1 += h2;
  const auto token = int64_t(h1);
  // The minimum token belongs to the empty key alone, so a hash that lands on it moves to the
  // maximum.
  return token == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : token;
}

std::string RoutingKey(const std::vector<std::string_view>& components) {
  if (components.size() == 1) return std::string(components[0]);
  std::string out;
  for (auto c : components) {
    // The length goes high byte first: a four-byte int 1 and the text "x" become 00 04 00 00 00 01
    // 00, then 00 01 78 00.
    out.push_back(char(c.size() >> 8));
    out.push_back(char(c.size()));
    out.append(c);
    out.push_back('\0');
  }
  return out;
}

Replication Replication::Parse(const std::map<std::string, std::string>& options) {
  Replication r;
  auto cls = options.find("class");
  if (cls == options.end()) return r;
  const std::string name = ClassName(cls->second);
  if (name == "SimpleStrategy") {
    auto f = options.find("replication_factor");
    r.strategy = Strategy::kSimple;
    r.factor = f == options.end() ? 0 : Factor(f->second);
  } else if (name == "NetworkTopologyStrategy") {
    r.strategy = Strategy::kNetworkTopology;
    for (const auto& [k, v] : options) {
      if (k != "class" && k != "replication_factor") r.perDatacenter[k] = Factor(v);
    }
  }
  return r;
}

TokenRing::TokenRing(std::vector<RingNode> nodes) : nodes_(std::move(nodes)) {
  std::map<std::string, std::set<std::string>> racks;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // A node without tokens keeps its index but is not counted, so it cannot raise the number of
    // replicas expected of its data centre.
    if (nodes_[i].tokens.empty()) continue;
    for (int64_t t : nodes_[i].tokens) ring_.emplace_back(t, i);
    ++nodesPerDc_[nodes_[i].datacenter];
    racks[nodes_[i].datacenter].insert(nodes_[i].rack);
  }
  std::sort(ring_.begin(), ring_.end());
  for (const auto& [dc, set] : racks) racksPerDc_[dc] = set.size();
}

std::vector<size_t> TokenRing::Replicas(int64_t token, const Replication& replication) const {
  std::vector<size_t> out;
  if (ring_.empty()) return out;
  // The owner of a token is the node of the first ring token at or after it, wrapping around.
  const size_t start = size_t(std::lower_bound(ring_.begin(), ring_.end(), std::pair{token, size_t(0)}) - ring_.begin()) %
                       ring_.size();
  auto has = [&](size_t n) { return std::find(out.begin(), out.end(), n) != out.end(); };

  if (replication.strategy == Replication::Strategy::kSimple) {
    for (size_t i = 0; i < ring_.size() && out.size() < size_t(replication.factor); ++i) {
      const size_t n = ring_[(start + i) % ring_.size()].second;
      if (!has(n)) out.push_back(n);
    }
    return out;
  }
  if (replication.strategy != Replication::Strategy::kNetworkTopology) return out;

  // Per data centre: distinct racks first; a rack may repeat only as often as the factor
  // exceeds the number of racks there.
  struct Dc {
    int left = 0, repeats = 0;
  };
  std::map<std::string, Dc> dcs;
  for (const auto& [dc, factor] : replication.perDatacenter) {
    auto nodes = nodesPerDc_.find(dc);
    if (factor <= 0 || nodes == nodesPerDc_.end()) continue;
    // Factor 3 over two racks and three nodes gives left 3 and repeats 1. A factor below the rack
    // count makes repeats negative, which counts as none.
    dcs[dc] = {std::min(factor, int(nodes->second)), factor - int(racksPerDc_.at(dc))};
  }
  size_t open = dcs.size();
  std::set<std::pair<std::string, std::string>> seenRacks;
  for (size_t i = 0; i < ring_.size() && open > 0; ++i) {
    const size_t n = ring_[(start + i) % ring_.size()].second;
    auto dc = dcs.find(nodes_[n].datacenter);
    // The test for a node already chosen must come before the rack insert, or its next token would
    // find its own rack seen and use up a repeat.
    if (dc == dcs.end() || dc->second.left == 0 || has(n)) continue;
    if (!seenRacks.insert({nodes_[n].datacenter, nodes_[n].rack}).second) {
      if (dc->second.repeats <= 0) continue;
      --dc->second.repeats;
    }
    out.push_back(n);
    if (--dc->second.left == 0) --open;
  }
  return out;
}

}  // namespace orvane::cql
