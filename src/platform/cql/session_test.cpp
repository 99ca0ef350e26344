// Sessions against scripted nodes that describe their cluster with the system tables of a 5.0.6
// node: which node each request reaches, and what happens when nodes fail or change.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/cql/cql.h"
#include "platform/cql/testframes.h"

namespace orvane::cql {
namespace {

using namespace testframes;


std::string Inet(const std::string& address) {
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  return std::string(reinterpret_cast<const char*>(&a), 4);
}
// A count, then each token as decimal text, which is the form Tokens() in session.cpp parses.
// Binary numbers would not parse there and would be left out.
std::string TextSet(const std::vector<int64_t>& tokens) {
  std::string s = U32(uint32_t(tokens.size()));
  for (int64_t t : tokens) s += Bytes(std::to_string(t));
  return s;
}

// A collection's type is its own code followed by those of its elements, so kTextSet is four bytes
// and the map type kTruncatedAt is six.
const std::string kInet = U16(0x0010), kInt = U16(0x0009), kText = U16(0x000D), kUUID = U16(0x000C),
                  kTextSet = U16(0x0022) + U16(0x000D), kTruncatedAt = U16(0x0021) + U16(0x000C) + U16(0x0003);
// All nodes share this id. The session tells nodes apart by address and port, so the repetition
// does not merge them.
const std::string kHostID = std::string(15, '\x11') + "\x01";
const std::string kSchemaVersion = std::string(16, '\x22');

using Cells = std::vector<std::optional<std::string>>;

// A RESULT of rows of one table.
std::string RowsBody(std::string_view table, const std::vector<std::pair<std::string, std::string>>& columns,
                     const std::vector<Cells>& rows) {
  // Flag 0x0001 says that one keyspace and table hold for all columns, so each column below adds
  // just its name and type. The keyspace is "system" whatever the table, as the session looks
  // cells up by column name alone.
  std::string b = U32(2) + U32(0x0001) + U32(uint32_t(columns.size())) + Str("system") + Str(table);
  for (const auto& [name, type] : columns) b += Str(name) + type;
  b += U32(uint32_t(rows.size()));
  for (const auto& row : rows) {
    // Nothing separates rows on the wire: the reader takes as many cells as there are columns. A
    // row with one cell too few or too many would shift all that follow.
    for (const auto& cell : row) b += Bytes(cell);
  }
  return b;
}

struct NodeInfo {
  std::string name, address, dc, rack;
  std::vector<int64_t> tokens;
};

// Nodes on loopback that answer as one cluster: each its own system.local, the others in
// system.peers_v2 (or system.peers, for a server without the newer table).
class Cluster {
 public:
  // Shared by the test's thread, the acceptor and one thread per connection. The switches and
  // counters are atomic, and mu guards the containers and registeredFor. The threads hold
  // references to the node, so it must not move while they run.
  struct Node {
    NodeInfo info;
    int port = 0;
    int listenFd = -1;
    std::thread acceptor;
    // closeOnExecute is looked at for each EXECUTE and can be flipped during a test. unprepareOnce
    // is copied when a connection starts, so it must be set before the session connects, and it
    // then applies once to each connection.
    std::atomic<bool> closeOnExecute{false}, unprepareOnce{false};
    std::atomic<bool> listed{true};  // named in the other nodes' peer tables
    std::atomic<int> delayMs{0};
    // executes counts those accepted for a row, not the refused or dropped ones. maxInFlight is
    // the highest number of unanswered requests seen on a single connection, not the node's total.
    std::atomic<int> executes{0}, connections{0}, maxInFlight{0};
    std::mutex mu;
    std::vector<int> fds, registered;
    std::string registeredFor;  // the last REGISTER's body
    std::vector<std::thread> threads;
  };

  // samePort: every node on one port (their addresses differ), as system.peers needs.
  Cluster(std::vector<NodeInfo> infos, bool peersV2 = true, bool samePort = false) : peersV2_(peersV2) {
    int shared = 0;
    for (auto& info : infos) {
      auto n = std::make_unique<Node>();
      n->info = std::move(info);
      n->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      ::setsockopt(n->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(samePort ? shared : 0));
      inet_pton(AF_INET, n->info.address.c_str(), &a.sin_addr);
      EXPECT_EQ(::bind(n->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << n->info.address;
      socklen_t len = sizeof a;
      ::getsockname(n->listenFd, reinterpret_cast<sockaddr*>(&a), &len);
      n->port = ntohs(a.sin_port);
      if (samePort) shared = n->port;
      ::listen(n->listenFd, 16);
      nodes_.push_back(std::move(n));
    }
    // The threads start only once all nodes exist, because a peers answer walks nodes_ and needs
    // every port. The descriptor is passed by value since Stop() overwrites listenFd.
    for (auto& n : nodes_) n->acceptor = std::thread([this, raw = n.get(), fd = n->listenFd] { Accept(*raw, fd); });
  }

  // Ends all threads while the members they use are still alive. The tests declare their sessions
  // after the cluster, so those are gone by now.
  ~Cluster() {
    for (auto& n : nodes_) Stop(*n);
  }

  Node& operator[](size_t i) { return *nodes_[i]; }
  // The same form as Host::Key() gives for an IPv4 address, so it can be compared with a result's
  // coordinator.
  std::string Key(size_t i) const { return nodes_[i]->info.address + ":" + std::to_string(nodes_[i]->port); }

  // Set this before a session first routes by the keyspace: the session reads the replication once
  // and keeps it, even when the answer was empty.
  void SetKeyspace(const std::string& name, std::map<std::string, std::string> replication) {
    std::lock_guard lock(mu_);
    keyspaces_[name] = std::move(replication);
  }

  // A node that no longer listens: connections to it are refused.
  void Stop(Node& n) {
    // The shutdown wakes the blocked accept(). The acceptor is joined before the close so that it
    // cannot call accept() on a number already reused, and after the join no new connections or
    // threads are added.
    if (n.listenFd >= 0) ::shutdown(n.listenFd, SHUT_RDWR);
    if (n.acceptor.joinable()) n.acceptor.join();
    if (n.listenFd >= 0) ::close(n.listenFd);
    n.listenFd = -1;
    std::vector<std::thread> threads;
    {
      // The threads are moved out under the lock but joined after it. Serve() takes the same lock
      // on its way out, so joining while holding it would deadlock.
      std::lock_guard lock(n.mu);
      for (int fd : n.fds) ::shutdown(fd, SHUT_RDWR);
      threads.swap(n.threads);
    }
    for (auto& t : threads) t.join();
  }

  // An event to every connection of the node that asked for events.
  void Event(Node& on, const std::string& type, const std::string& change, size_t about) {
    // The order TakeEvents() reads: type, change, address length, address, port. The port matters
    // because most tests put all nodes on 127.0.0.1.
    std::string body = Str(type) + Str(change) + U8(4) + Inet(nodes_[about]->info.address) + Int(nodes_[about]->port);
    // Stream 0xFFFF is -1, which answers no request and marks a frame the server sends of its own
    // accord. 0x0C is the EVENT opcode.
    std::string frame = {char(0x84), 0, char(0xFF), char(0xFF), 0x0C};
    frame += U32(uint32_t(body.size())) + body;
    // Serve() unlists and closes its descriptor under this lock, so an event never goes to a
    // number that already belongs to another connection.
    std::lock_guard lock(on.mu);
    for (int fd : on.registered) ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  }

 private:
  void Accept(Node& n, int listenFd) {
    for (;;) {
      int c = ::accept(listenFd, nullptr, nullptr);
      if (c < 0) return;
      ++n.connections;
      // The descriptor and its thread are recorded under one lock. Stop() joins the acceptor
      // before it takes the lists, so it finds both for each accepted connection.
      std::lock_guard lock(n.mu);
      n.fds.push_back(c);
      n.threads.emplace_back([this, &n, c] { Serve(n, c); });
    }
  }

  std::string Local(const Node& n) {
    // The session uses only data_center, rack and tokens, found by name. The other columns make it
    // step over types and cells it has no use for.
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"key", kText},          {"bootstrapped", kText},
        {"broadcast_address", kInet}, {"broadcast_port", kInt},
        {"cluster_name", kText}, {"cql_version", kText},
        {"data_center", kText},  {"gossip_generation", kInt},
        {"host_id", kUUID},      {"listen_address", kInet},
        {"listen_port", kInt},   {"native_protocol_version", kText},
        {"partitioner", kText},  {"rack", kText},
        {"release_version", kText}, {"rpc_address", kInet},
        {"rpc_port", kInt},      {"schema_version", kUUID},
        {"tokens", kTextSet},    {"truncated_at", kTruncatedAt},
    };
    const auto& s = n.info;
    // Cells match the columns above by position, so a change to one list needs the same change in
    // the other.
    Cells row = {"local",         "COMPLETED", Inet(s.address), Int(7000), "orvane-test", "3.4.7",
                 s.dc,            Int(1765928830), kHostID, Inet(s.address), Int(7000), "5",
                 "org.apache.cassandra.dht.Murmur3Partitioner", s.rack, "5.0.6", Inet(s.address),
                 Int(n.port),     kSchemaVersion, TextSet(s.tokens), std::nullopt};
    return RowsBody("local", columns, {row});
  }

  // Fills ports in step with the returned list: ports[i] belongs to the i-th node. The pointers
  // stay good because nodes_ does not change after construction.
  std::vector<const NodeInfo*> Others(const Node& self, std::vector<int>& ports) {
    std::vector<const NodeInfo*> out;
    for (const auto& n : nodes_) {
      if (n.get() == &self || !n->listed) continue;
      out.push_back(&n->info);
      ports.push_back(n->port);
    }
    return out;
  }

  std::string Peers(const Node& self, bool v2) {
    std::lock_guard lock(mu_);
    std::vector<int> ports;
    auto others = Others(self, ports);
    std::vector<Cells> rows;
    if (v2) {
      const std::vector<std::pair<std::string, std::string>> columns = {
          {"peer", kInet},         {"peer_port", kInt},     {"data_center", kText}, {"host_id", kUUID},
          {"native_address", kInet}, {"native_port", kInt}, {"preferred_ip", kInet}, {"preferred_port", kInt},
          {"rack", kText},         {"release_version", kText}, {"schema_version", kUUID}, {"tokens", kTextSet},
      };
      for (size_t i = 0; i < others.size(); ++i) {
        const auto& s = *others[i];
        // The session dials native_address and native_port. The 7000 in peer_port is there to be
        // ignored: using it would reach none of these nodes.
        rows.push_back({Inet(s.address), Int(7000), s.dc, kHostID, Inet(s.address), Int(ports[i]), std::nullopt,
                        std::nullopt, s.rack, "5.0.6", kSchemaVersion, TextSet(s.tokens)});
      }
      return RowsBody("peers_v2", columns, rows);
    }
    // This table has no port column, so the session falls back to the port of its options. That is
    // why such a cluster needs samePort.
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"peer", kInet}, {"data_center", kText}, {"host_id", kUUID}, {"preferred_ip", kInet}, {"rack", kText},
        {"release_version", kText}, {"rpc_address", kInet}, {"schema_version", kUUID}, {"tokens", kTextSet},
    };
    for (const auto* s : others) {
      rows.push_back({Inet(s->address), s->dc, kHostID, std::nullopt, s->rack, "5.0.6", Inet(s->address),
                      kSchemaVersion, TextSet(s->tokens)});
    }
    return RowsBody("peers", columns, rows);
  }

  std::string Replication(std::string_view body) {
    // The bound keyspace name follows the statement, consistency, flags and value count.
    size_t qlen = (uint32_t(uint8_t(body[0])) << 24) | (uint32_t(uint8_t(body[1])) << 16) |
                  (uint32_t(uint8_t(body[2])) << 8) | uint8_t(body[3]);
    // The replication statement is 71 bytes long, so the value's length starts at 4 + 71 + 5 = 80
    // and the name at 84. This holds while the request carries values but neither a page size nor
    // value names before them.
    std::string_view v = body.substr(4 + qlen + 2 + 1 + 2);
    size_t vlen = (uint32_t(uint8_t(v[0])) << 24) | (uint32_t(uint8_t(v[1])) << 16) | (uint32_t(uint8_t(v[2])) << 8) |
                  uint8_t(v[3]);
    std::string name(v.substr(4, vlen));
    std::lock_guard lock(mu_);
    std::vector<Cells> rows;
    // An unknown keyspace gives zero rows, not an error. The session then has no replication for
    // it and plans without replicas.
    if (auto it = keyspaces_.find(name); it != keyspaces_.end()) {
      std::string map = U32(uint32_t(it->second.size()));
      for (const auto& [k, val] : it->second) map += Bytes(k) + Bytes(val);
      rows.push_back({map});
    }
    return RowsBody("keyspaces", {{"replication", U16(0x0021) + kText + kText}}, rows);
  }

  // Statements name their table as ks.table; "pair" has the partition key (a, b).
  static std::string Prepared(std::string_view query) {
    auto from = query.find("FROM ") + 5;
    auto dot = query.find('.', from);
    std::string ks(query.substr(from, dot - from));
    std::string table(query.substr(dot + 1, query.find(' ', dot) - dot - 1));
    std::vector<std::string> markers;
    // Takes the word before each " = ?" and goes on after it, so "WHERE b = ? AND a = ?" gives b,
    // a. Without a WHERE the start is npos and there are no markers.
    for (size_t p = query.find("WHERE "); p != std::string_view::npos && p < query.size();) {
      auto eq = query.find(" = ?", p);
      if (eq == std::string_view::npos) break;
      auto start = query.rfind(' ', eq - 1) + 1;
      markers.emplace_back(query.substr(start, eq - start));
      p = eq + 4;
    }
    // Indexes go in key order and point into the markers: key (a, b) with markers b, a gives 1, 0.
    std::vector<std::string> key = table == "pair" ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"k"};
    std::vector<uint16_t> indexes;
    for (const auto& k : key) {
      auto it = std::find(markers.begin(), markers.end(), k);
      if (it != markers.end()) indexes.push_back(uint16_t(it - markers.begin()));
    }
    // With part of the key unbound no indexes are sent at all, and the session then computes no
    // token for the statement.
    if (indexes.size() != key.size()) indexes.clear();
    // The id is made from the query text alone, so all nodes give the same one and a repeated
    // PREPARE leaves the session's EXECUTE body as it was.
    std::string b = U32(4) + Str("q:" + std::string(query)) + U32(0x0001) + U32(uint32_t(markers.size())) +
                    U32(uint32_t(indexes.size()));
    for (uint16_t i : indexes) b += U16(i);
    b += Str(ks) + Str(table);
    // Columns k and a are int and any other is text, so tests bind Int() values to those two.
    for (const auto& m : markers) b += Str(m) + (m == "k" || m == "a" ? kInt : kText);
    return b + U32(0x0001) + U32(1) + Str(ks) + Str(table) + Str("node") + kText;
  }

  // Runs on one thread per connection: reads a nine-byte header and its body, answers by opcode,
  // and ends when a read fails, either because the session closed or because Stop() shut the
  // socket down.
  void Serve(Node& n, int fd) {
    // Delayed replies are sent from threads of their own, so without this lock two frames could
    // mix on the socket.
    std::mutex writeMu;
    std::atomic<int> inFlight{0};
    std::vector<std::thread> later;
    bool unprepare = n.unprepareOnce;
    auto reply = [&](char s0, char s1, uint8_t op, const std::string& body) {
      // The request's two stream bytes are echoed. The session needs them to match replies to
      // requests, as delayed ones may come back in another order.
      std::string frame = {char(0x84), 0, s0, s1, char(op)};
      frame += U32(uint32_t(body.size())) + body;
      std::lock_guard lock(writeMu);
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
      --inFlight;
    };
    for (;;) {
      char h[9];
      if (!ReadN(fd, h, 9)) break;
      uint32_t len = (uint32_t(uint8_t(h[5])) << 24) | (uint32_t(uint8_t(h[6])) << 16) |
                     (uint32_t(uint8_t(h[7])) << 8) | uint8_t(h[8]);
      std::string body(len, '\0');
      if (!ReadN(fd, body.data(), len)) break;
      const int now = ++inFlight;
      // Raises the shared maximum to now. A failed exchange reloads m, so the loop repeats until
      // the stored value is at least now, even with another connection's thread raising it too.
      for (int m = n.maxInFlight; now > m && !n.maxInFlight.compare_exchange_weak(m, now);) {
      }
      std::string query;
      // QUERY (0x07) and PREPARE (0x09) bodies begin with the statement as a long string. An
      // EXECUTE body begins with the prepared id, so query stays empty for it.
      if (uint8_t(h[4]) == 0x07 || uint8_t(h[4]) == 0x09) {
        uint32_t qlen = (uint32_t(uint8_t(body[0])) << 24) | (uint32_t(uint8_t(body[1])) << 16) |
                        (uint32_t(uint8_t(body[2])) << 8) | uint8_t(body[3]);
        query = body.substr(4, qlen);
      }
      // The single cell holds the node's own name, which is how a test learns who served its
      // request.
      const std::string node = RowsBody("t", {{"node", kText}}, {{n.info.name}});
      switch (uint8_t(h[4])) {
        case 0x01: reply(h[2], h[3], 0x02, ""); break;
        case 0x0B: {
          {
            // Registered before the READY goes out, so once the session is open no event sent to
            // this node can miss its connection.
            std::lock_guard lock(n.mu);
            n.registered.push_back(fd);
            n.registeredFor = body;
          }
          reply(h[2], h[3], 0x02, "");
          break;
        }
        case 0x07:
          if (query == "SELECT * FROM system.local") {
            reply(h[2], h[3], 0x08, Local(n));
          } else if (query == "SELECT * FROM system.peers_v2") {
            // The refusal leaves the connection usable, and that is what lets the session go on to
            // ask for system.peers on it.
            if (peersV2_) reply(h[2], h[3], 0x08, Peers(n, true));
            else reply(h[2], h[3], 0x00, ErrorBody(0x2200, "unconfigured table peers_v2"));
          } else if (query == "SELECT * FROM system.peers") {
            reply(h[2], h[3], 0x08, Peers(n, false));
          } else if (query.starts_with("SELECT replication FROM system_schema.keyspaces")) {
            reply(h[2], h[3], 0x08, Replication(body));
          } else if (query.starts_with("USE ")) {
            // Cuts the name out of its quotes: USE "one" has 9 characters, and 3 of them from
            // position 5 are one.
            reply(h[2], h[3], 0x08, U32(3) + Str(query.substr(5, query.size() - 6)));
          } else {
            reply(h[2], h[3], 0x08, node);
          }
          break;
        case 0x09: reply(h[2], h[3], 0x08, Prepared(query)); break;
        case 0x0A: {
          // No reply is sent. The next read fails and ends the loop, while the session sees a lost
          // connection and turns to another node.
          if (n.closeOnExecute) {
            ::shutdown(fd, SHUT_RDWR);
            break;
          }
          // Cleared before the refusal is sent, so the session's second EXECUTE on this connection
          // is served after it has prepared again.
          if (unprepare) {
            unprepare = false;
            const size_t idLen = (size_t(uint8_t(body[0])) << 8) | uint8_t(body[1]);
            reply(h[2], h[3], 0x00, ErrorBody(0x2500, "Prepared query with ID not found") + Str(body.substr(2, idLen)));
            break;
          }
          ++n.executes;
          if (int delay = n.delayMs; delay > 0) {
            // The header and row are copied because the loop moves on to the next request. reply
            // is taken by reference and lives in this call's frame, so these threads must be
            // joined before it returns.
            later.emplace_back([=, &reply] {
              std::this_thread::sleep_for(std::chrono::milliseconds(delay));
              reply(h[2], h[3], 0x08, node);
            });
          } else {
            reply(h[2], h[3], 0x08, node);
          }
          break;
        }
        default: reply(h[2], h[3], 0x08, U32(1));
      }
    }
    // Joined before the descriptor is closed, since a late reply still writes to it.
    for (auto& t : later) t.join();
    std::lock_guard lock(n.mu);
    std::erase(n.registered, fd);
    ::close(fd);
  }

  bool peersV2_;
  // Guards keyspaces_. nodes_ is filled by the constructor and not changed later, so it is read
  // without a lock.
  std::mutex mu_;
  std::map<std::string, std::map<std::string, std::string>> keyspaces_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

// Folds failure and odd row counts into text, so that one comparison covers them and a failing
// check prints the error.
std::string Served(const Result<Rows>& r) {
  if (!r) return "error: " + r.error().message();
  if (r->rows.size() != 1 || !r->rows[0][0]) return "no row";
  return *r->rows[0][0];
}

Options To(const Cluster::Node& n, std::string localDatacenter = "") {
  Options o;
  // Just one contact point: the session has to learn of the other nodes from the peer tables.
  o.hosts = {n.info.address};
  o.port = n.port;
  o.localDatacenter = std::move(localDatacenter);
  // The fake nodes answer at once or refuse; the limits only end a test that hangs.
  o.connectTimeout = std::chrono::seconds(30);
  o.requestTimeout = std::chrono::seconds(30);
  o.reconnectDelay = std::chrono::milliseconds(200);
  return o;
}


// A and B in dc1 (racks r1, r2), C in dc2; the ring: A -5e18, B -3.5e18, C -3e18, A 1e18,
// B 8e18, C 9.1e18. The keys bound below have the tokens a node gives them (ring_test.cpp):
// int 42 -7.2e18, 1 -4.1e18, 2 -3.2e18, 3 9.0e18, -1 7.3e18, (int 1, text x) 0.7e18. Under one
// replica: 42 -> A, 1 -> B, 2 -> C, 3 -> C, -1 -> B, (1, x) -> A.
std::vector<NodeInfo> ThreeNodes() {
  // A token belongs to the first ring token at or above it, wrapping at the end: int 1 at -4.1e18
  // lies between A's -5e18 and B's -3.5e18, so B owns it. The nodes share an address and differ by
  // port.
  return {{"A", "127.0.0.1", "dc1", "r1", {-5000000000000000000, 1000000000000000000}},
          {"B", "127.0.0.1", "dc1", "r2", {-3500000000000000000, 8000000000000000000}},
          {"C", "127.0.0.1", "dc2", "r1", {-3000000000000000000, 9100000000000000000}}};
}

void Keyspaces(Cluster& c) {
  // Keyspace "one" keeps a single replica, so the owner is the only right answer. "both" keeps one
  // in each data centre, which makes the local data centre decide.
  c.SetKeyspace("one", {{"class", "org.apache.cassandra.locator.SimpleStrategy"}, {"replication_factor", "1"}});
  c.SetKeyspace("both",
                {{"class", "org.apache.cassandra.locator.NetworkTopologyStrategy"}, {"dc1", "1"}, {"dc2", "1"}});
}

// Runs the check until it holds or a minute passes: events arrive on their own time.
bool Eventually(const std::function<bool()>& check) {
  // The session takes events in only when a request is made, so a check has to send one each time
  // it is called.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(CqlSession, RoutesToAReplicaOfThePartition) {
  Cluster c(ThreeNodes());
  Keyspaces(c);
  auto s = Session::Open(To(c[0]));
  ASSERT_TRUE(s) << s.error().message();
  auto one = (*s)->Prepare("SELECT node FROM one.kv WHERE k = ?");
  ASSERT_TRUE(one) << one.error().message();
  struct Case {
    int32_t key;
    size_t node;
  } cases[] = {{42, 0}, {1, 1}, {2, 2}, {3, 2}, {-1, 1}};
  for (const auto& k : cases) {
    auto r = (*s)->Execute(*one, {Int(k.key)}, 0);
    EXPECT_EQ(Served(r), c[k.node].info.name) << k.key;
    if (r) {
      EXPECT_EQ(r->coordinator, c.Key(k.node)) << k.key;
    }
  }
  // The key's columns in key order, whatever the order of the markers.
  auto pair = (*s)->Prepare("SELECT node FROM one.pair WHERE b = ? AND a = ?");
  ASSERT_TRUE(pair) << pair.error().message();
  // The markers are b, a and the key is (a, b), so a is value 1 and b is value 0. The values below
  // are bound in marker order.
  EXPECT_EQ(pair->partitionKey, (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(Served((*s)->Execute(*pair, {std::string("x"), Int(1)}, 0)), "A");

  // A replica in the local data centre first; a remote replica before a local node that holds
  // none (LOCAL_ONE would find no replica there).
  struct Dc {
    std::string local, query;
    int32_t key;
    std::string want;
  } dcs[] = {{"dc2", "SELECT node FROM both.kv WHERE k = ?", 1, "C"},
             {"dc2", "SELECT node FROM both.kv WHERE k = ?", 42, "C"},
             {"dc1", "SELECT node FROM both.kv WHERE k = ?", 2, "A"},
             {"dc2", "SELECT node FROM one.kv WHERE k = ?", 42, "A"},
             {"dc9", "SELECT node FROM one.kv WHERE k = ?", 1, "B"}};
  // For key 2 the ring reaches C first, but the dc1 replica is the next dc1 node, A at 1e18, and
  // that one is local. With dc9 no node is local, so B is served as a remote replica.
  for (const auto& d : dcs) {
    auto local = Session::Open(To(c[0], d.local));
    ASSERT_TRUE(local) << local.error().message();
    auto p = (*local)->Prepare(d.query);
    ASSERT_TRUE(p);
    EXPECT_EQ(Served((*local)->Execute(*p, {Int(d.key)}, 0)), d.want) << d.local << " " << d.query << " " << d.key;
  }
}

TEST(CqlSession, RoundRobinOverTheLiveNodesLocalDatacenterFirst) {
  Cluster c(ThreeNodes());
  Keyspaces(c);
  struct Case {
    std::string local;
    std::set<std::string> want;
  } cases[] = {{"", {"A", "B", "C"}}, {"dc1", {"A", "B"}}, {"dc2", {"C"}}, {"dc9", {"A", "B", "C"}}};
  for (const auto& k : cases) {
    auto s = Session::Open(To(c[0], k.local));
    ASSERT_TRUE(s) << s.error().message();
    // Neither a plain statement nor one that binds only part of the key has a token.
    auto part = (*s)->Prepare("SELECT node FROM one.pair WHERE a = ?");
    ASSERT_TRUE(part);
    std::set<std::string> served;
    // Each request moves the session's turn on by one, so twelve in a row pass over every node of
    // the preferred group. Nodes of the other data centre stay in the plan behind them and are not
    // reached while a local one answers.
    for (int i = 0; i < 6; ++i) {
      served.insert(Served((*s)->Query("SELECT node FROM one.kv")));
      served.insert(Served((*s)->Execute(*part, {Int(i)}, 0)));
    }
    EXPECT_EQ(served, k.want) << k.local;
  }
}

TEST(CqlSession, ReadsSystemPeersWhereThereIsNoPeersV2) {
  auto infos = ThreeNodes();
  // Without a port in system.peers the address alone must tell the nodes apart.
  infos[1].address = "127.0.0.2";
  infos[2].address = "127.0.0.3";
  Cluster c(infos, false, true);
  Keyspaces(c);
  auto s = Session::Open(To(c[0]));
  ASSERT_TRUE(s) << s.error().message();
  auto p = (*s)->Prepare("SELECT node FROM one.kv WHERE k = ?");
  ASSERT_TRUE(p);
  auto r = (*s)->Execute(*p, {Int(2)}, 0);
  EXPECT_EQ(Served(r), "C");
  if (r) {
    EXPECT_EQ(r->coordinator, c.Key(2));
  }
}

TEST(CqlSession, SkipsAFailingNodeAndTriesItAgainLater) {
  Cluster c(ThreeNodes());
  Keyspaces(c);
  // A delay no pause of a loaded machine between two calls reaches.
  Options o = To(c[0]);
  o.reconnectDelay = std::chrono::seconds(3);
  auto s = Session::Open(o);
  ASSERT_TRUE(s) << s.error().message();
  auto p = (*s)->Prepare("SELECT node FROM one.kv WHERE k = ?");
  ASSERT_TRUE(p);

  c[1].closeOnExecute = true;  // B drops the connection instead of answering
  // B is the only replica, yet the plan goes on to the other nodes after it, and these fake nodes
  // answer for any key.
  auto r = (*s)->Execute(*p, {Int(1)}, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_NE(Served(r), "B");
  c[1].closeOnExecute = false;
  EXPECT_NE(Served((*s)->Execute(*p, {Int(1)}, 0)), "B") << "left out for a while";
  // Once the delay is over B is planned first again. Its broken connection is dropped from the
  // pool and a new one opened.
  EXPECT_TRUE(Eventually([&] { return Served((*s)->Execute(*p, {Int(1)}, 0)) == "B"; })) << "tried again after the delay";

  c.Stop(c[2]);  // C refuses connections
  r = (*s)->Execute(*p, {Int(2)}, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_NE(Served(r), "C");
}

TEST(CqlSession, FollowsTopologyAndStatusEvents) {
  auto infos = ThreeNodes();
  infos.push_back({"D", "127.0.0.1", "dc1", "r1", {-4000000000000000000}});  // would own int 1
  Cluster c(infos);
  Keyspaces(c);
  // Hidden before the session opens, so that the first topology read does not already include D.
  c[3].listed = false;
  auto s = Session::Open(To(c[0]));  // the events come from A
  ASSERT_TRUE(s) << s.error().message();
  {
    std::lock_guard lock(c[0].mu);
    EXPECT_NE(c[0].registeredFor.find("TOPOLOGY_CHANGE"), std::string::npos);
    EXPECT_NE(c[0].registeredFor.find("STATUS_CHANGE"), std::string::npos);
  }
  auto p = (*s)->Prepare("SELECT node FROM one.kv WHERE k = ?");
  ASSERT_TRUE(p);
  auto servedKey1 = [&] { return Served((*s)->Execute(*p, {Int(1)}, 0)); };
  ASSERT_EQ(servedKey1(), "B");

  // The request that takes the event in is itself planned with B out, so the check sees the change
  // although B may be tried again 200 ms later.
  c.Event(c[0], "STATUS_CHANGE", "DOWN", 1);
  EXPECT_TRUE(Eventually([&] { return servedKey1() != "B"; })) << "B is down";
  c.Event(c[0], "STATUS_CHANGE", "UP", 1);
  EXPECT_TRUE(Eventually([&] { return servedKey1() == "B"; })) << "B is up";

  // Listed before the event is sent, since the event only makes the session read the peer tables
  // again. D's -4e18 then lies between int 1's -4.1e18 and B's -3.5e18.
  c[3].listed = true;
  c.Event(c[0], "TOPOLOGY_CHANGE", "NEW_NODE", 3);
  EXPECT_TRUE(Eventually([&] { return servedKey1() == "D"; })) << "D joined";
}

TEST(CqlSession, PreparesAgainOnANodeThatDoesNotKnowTheStatement) {
  Cluster c(ThreeNodes());
  Keyspaces(c);
  // Set before Open because a connection copies the switch when it starts.
  c[1].unprepareOnce = true;
  auto s = Session::Open(To(c[0]));
  ASSERT_TRUE(s) << s.error().message();
  auto p = (*s)->Prepare("SELECT node FROM one.kv WHERE k = ?");
  ASSERT_TRUE(p);
  EXPECT_EQ(Served((*s)->Execute(*p, {Int(1)}, 0)), "B");
  // The refused EXECUTE is not counted, so one means that the retry reached B and that B served it
  // once.
  EXPECT_EQ(c[1].executes, 1);
}

TEST(CqlSession, TwoConnectionsPerNodeCarryingConcurrentRequests) {
  Cluster c({{"A", "127.0.0.1", "dc1", "r1", {0}}});
  Keyspaces(c);
  // The delay keeps requests unanswered long enough for the twelve threads to overlap.
  c[0].delayMs = 300;
  auto s = Session::Open(To(c[0]));
  ASSERT_TRUE(s) << s.error().message();
  auto p = (*s)->Prepare("SELECT node FROM one.kv WHERE k = ?");
  ASSERT_TRUE(p);
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&, i] {
      if (Served((*s)->Execute(*p, {Int(i)}, 0)) == "A") ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, 12);
  // The control connection is also in the node's pool and carries requests, so only one more is
  // opened before the limit of two.
  EXPECT_EQ(c[0].connections, 2) << "two connections, the second opened while the first was busy";
  EXPECT_GT(c[0].maxInFlight, 1) << "requests share a connection";
}

}  // namespace
}  // namespace orvane::cql
