// The session: the cluster's nodes, their connections, and the choice of node for each request.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include "base/strings.h"
#include "platform/cql/connection.h"
#include "platform/cql/cql.h"
#include "platform/cql/ring.h"
#include "platform/cql/wire.h"

namespace orvane::cql {

using namespace wire;

namespace {

constexpr size_t kConnectionsPerHost = 2;
constexpr size_t kMaxEvents = 256;
constexpr std::chrono::milliseconds kLongestReconnectDelay{60000};

// Server errors after which another node may still serve the request.
constexpr uint32_t kUnavailable = 0x1000, kOverloaded = 0x1001, kBootstrapping = 0x1002, kUnprepared = 0x2500;

std::string QuoteName(std::string_view name) { return "\"" + strings::ReplaceAll(name, "\"", "\"\"") + "\""; }

void PutParams(std::string& b, const std::vector<std::optional<std::string>>& values, int32_t pageSize,
               const std::optional<std::string>& paging) {
  PutU16(b, kLocalOne);
  uint8_t flags = 0;
  if (!values.empty()) flags |= 0x01;
  if (pageSize > 0) flags |= 0x04;
  if (paging) flags |= 0x08;
  b.push_back(char(flags));
  if (!values.empty()) {
    PutU16(b, uint16_t(values.size()));
    for (const auto& v : values) PutBytes(b, v);
  }
  if (pageSize > 0) PutU32(b, uint32_t(pageSize));
  if (paging) PutBytes(b, paging);
}

std::string QueryBody(std::string_view cql, const std::vector<std::optional<std::string>>& values = {},
                      int32_t pageSize = 0, const std::optional<std::string>& paging = {}) {
  std::string body;
  PutLongString(body, cql);
  PutParams(body, values, pageSize, paging);
  return body;
}

uint32_t ErrorCode(std::string_view body) {
  Reader r{body};
  return r.U32();
}

Result<Rows> ReadResult(const std::string& body, const std::vector<Column>* known) {
  Reader r{body};
  int32_t kind = int32_t(r.U32());
  Rows rows;
  if (kind != 2) return rows;  // void, set keyspace, schema change
  int32_t flags = 0;
  rows.columns = r.Metadata(flags, &rows.pagingState);
  if ((flags & 0x0004) && known) rows.columns = *known;
  int32_t n = int32_t(r.U32());
  const size_t width = rows.columns.size();
  if (n > 0 && width == 0) return Fail("protocol error: malformed rows");
  // Every cell takes at least its four length bytes: a count past that is a lie.
  rows.rows.reserve(std::min(size_t(std::max(0, n)), r.d.size() / (4 * std::max<size_t>(width, 1))));
  for (int32_t i = 0; i < n && !r.bad; ++i) {
    std::vector<std::optional<std::string>> row;
    row.reserve(width);
    for (size_t c = 0; c < width; ++c) row.push_back(r.Bytes());
    rows.rows.push_back(std::move(row));
  }
  if (r.bad) return Fail("protocol error: malformed rows");
  return rows;
}

// The keyspace a SET_KEYSPACE result names, or nothing for other results.
std::optional<std::string> SetKeyspace(std::string_view body) {
  Reader r{body};
  if (r.U32() != 3) return std::nullopt;
  std::string ks = r.String();
  if (r.bad) return std::nullopt;
  return ks;
}

Result<Prepared> ReadPrepared(std::string_view body, std::string_view query) {
  Reader r{body};
  if (r.U32() != 4) return Fail("protocol error: PREPARE gave no prepared statement");
  Prepared p;
  p.id = r.ShortBytes();
  p.query = std::string(query);
  // Bind metadata: flags, count, the partition key's marker indexes, then the columns.
  int32_t flags = int32_t(r.U32());
  int32_t count = int32_t(r.U32());
  int32_t pk = int32_t(r.U32());
  for (int32_t i = 0; i < pk && !r.bad; ++i) p.partitionKey.push_back(r.U16());
  std::string gks, gtable;
  if (flags & 0x0001) {
    gks = r.String();
    gtable = r.String();
  }
  for (int32_t i = 0; i < count && !r.bad; ++i) {
    Column c;
    if (flags & 0x0001) {
      c.keyspace = gks;
      c.table = gtable;
    } else {
      c.keyspace = r.String();
      c.table = r.String();
    }
    c.name = r.String();
    c.type = r.ReadType();
    p.binds.push_back(std::move(c));
  }
  int32_t rflags = 0;
  p.results = r.Metadata(rflags, nullptr);
  if (r.bad) return Fail("protocol error: malformed prepared statement");
  if (!p.binds.empty()) p.keyspace = p.binds[0].keyspace;
  if (std::any_of(p.partitionKey.begin(), p.partitionKey.end(), [&](uint16_t i) { return i >= p.binds.size(); })) {
    p.partitionKey.clear();
  }
  return p;
}

// --- the cluster's nodes as its system tables describe them ---

struct NodeRow {
  std::string address;
  int port = 0;
  std::string datacenter, rack;
  std::vector<int64_t> tokens;
};

// A decoded cell of the named column; null when the table has no such column.
Value Cell(const Rows& rows, size_t row, std::string_view name) {
  for (size_t c = 0; c < rows.columns.size(); ++c) {
    if (rows.columns[c].name == name) return Decode(rows.columns[c].type, rows.rows[row][c]);
  }
  return {};
}

bool AnyAddress(const std::string& a) { return a.empty() || a == "0.0.0.0" || a == "::"; }

std::vector<int64_t> Tokens(const Value& v) {
  std::vector<int64_t> out;
  for (const auto& item : v.items) {
    int64_t t = 0;
    auto [p, ec] = std::from_chars(item.text.data(), item.text.data() + item.text.size(), t);
    if (ec == std::errc() && p == item.text.data() + item.text.size()) out.push_back(t);
  }
  return out;
}

struct Host {
  std::string address;
  int port = 0;
  std::string dial;  // what to connect to: the contact point's own name for the node reached by it
  std::string datacenter, rack;
  std::vector<int64_t> tokens;

  bool up = true;
  Clock::time_point retryAt{};
  std::chrono::milliseconds backoff{0};
  std::vector<std::shared_ptr<Connection>> pool;
  std::mutex opening;  // one thread opens this node's connections at a time

  std::string Key() const { return address.find(':') != std::string::npos ? fmt::format("[{}]:{}", address, port)
                                                                          : fmt::format("{}:{}", address, port); }
};
using HostPtr = std::shared_ptr<Host>;

struct Answer {
  Reply reply;
  HostPtr host;
  std::shared_ptr<Connection> conn;
};

}  // namespace

struct Session::Impl {
  Options options;

  mutable std::mutex mu;  // everything below but the events
  std::vector<HostPtr> hosts;
  std::vector<HostPtr> ringHosts;  // the nodes of ring's indexes
  std::unique_ptr<TokenRing> ring;
  std::shared_ptr<Connection> control;  // the connection the events arrive on
  Clock::time_point controlRetryAt{};
  bool refresh = false;  // the topology changed: read it again
  std::string keyspace;
  std::map<std::string, std::optional<Replication>> replication;
  uint64_t counter = 0;

  std::mutex maintaining;  // one thread reconnects or reads the topology at a time

  std::mutex eventsMu;
  std::vector<std::string> events;
  bool eventsLost = false;

  ~Impl() {
    std::vector<std::shared_ptr<Connection>> all;
    {
      std::lock_guard lock(mu);
      for (auto& h : hosts) {
        for (auto& c : h->pool) all.push_back(std::move(c));
        h->pool.clear();
      }
      all.push_back(std::move(control));
    }
    all.clear();  // their reader threads end before anything they call into goes
  }

  // Events wait for the next request; past a few hundred, the topology is read afresh instead.
  Connection::EventHandler Handler() {
    return [this](std::string_view body) {
      std::lock_guard lock(eventsMu);
      if (events.size() < kMaxEvents) events.emplace_back(body);
      else eventsLost = true;
    };
  }

  // --- topology ---

  Result<Rows> Simple(Connection& c, std::string_view cql) {
    ORVANE_ASSIGN(auto reply, c.Send(kQuery, QueryBody(cql), Clock::now() + options.requestTimeout));
    if (reply.op == kError) return Fail(ErrorText(reply.body));
    if (reply.op != kResult) return Fail("protocol error: unexpected reply to QUERY");
    return ReadResult(reply.body, nullptr);
  }

  static Status Register(Connection& c, Clock::time_point deadline) {
    std::string body;
    PutU16(body, 2);
    PutString(body, "TOPOLOGY_CHANGE");
    PutString(body, "STATUS_CHANGE");
    ORVANE_ASSIGN(auto reply, c.Send(kRegister, body, deadline));
    if (reply.op == kError) return Fail(ErrorText(reply.body));
    if (reply.op != kReady) return Fail("protocol error: unexpected reply to REGISTER");
    return Ok();
  }

  // The node the connection reached and its peers. A server that will not tell leaves the
  // node alone (a transport failure is an error).
  Result<std::vector<NodeRow>> ReadTopology(Connection& c) {
    std::vector<NodeRow> out;
    NodeRow self{c.address(), c.port(), "", "", {}};
    auto local = Simple(c, "SELECT * FROM system.local");
    if (!local && c.broken()) return std::unexpected(local.error());
    if (local && !local->rows.empty()) {
      self.datacenter = Cell(*local, 0, "data_center").text;
      self.rack = Cell(*local, 0, "rack").text;
      self.tokens = Tokens(Cell(*local, 0, "tokens"));
    }
    out.push_back(std::move(self));
    auto peers = Simple(c, "SELECT * FROM system.peers_v2");
    if (!peers && !c.broken()) peers = Simple(c, "SELECT * FROM system.peers");
    if (!peers && c.broken()) return std::unexpected(peers.error());
    if (!peers) return out;
    for (size_t i = 0; i < peers->rows.size(); ++i) {
      NodeRow n;
      Value native = Cell(*peers, i, "native_address");
      n.address = native.null() ? Cell(*peers, i, "rpc_address").text : native.text;
      if (AnyAddress(n.address)) n.address = Cell(*peers, i, "peer").text;
      if (n.address.empty()) continue;
      Value port = Cell(*peers, i, "native_port");
      n.port = port.null() || port.integer <= 0 ? options.port : int(port.integer);
      n.datacenter = Cell(*peers, i, "data_center").text;
      n.rack = Cell(*peers, i, "rack").text;
      n.tokens = Tokens(Cell(*peers, i, "tokens"));
      out.push_back(std::move(n));
    }
    return out;
  }

  // Takes over a topology read on the connection c (reached as dial): nodes seen before keep
  // their state and connections, c becomes the control connection.
  void Apply(std::vector<NodeRow> nodes, const std::shared_ptr<Connection>& c, const std::string& dial) {
    std::vector<std::shared_ptr<Connection>> dropped;
    std::lock_guard lock(mu);
    std::vector<HostPtr> next;
    for (auto& n : nodes) {
      HostPtr h;
      for (auto& old : hosts) {
        if (old->address == n.address && old->port == n.port) h = old;
      }
      if (!h) {
        h = std::make_shared<Host>();
        h->address = n.address;
        h->port = n.port;
        h->dial = n.address;
      }
      h->datacenter = std::move(n.datacenter);
      h->rack = std::move(n.rack);
      h->tokens = std::move(n.tokens);
      if (std::none_of(next.begin(), next.end(), [&](const HostPtr& x) { return x == h; })) next.push_back(h);
    }
    for (auto& old : hosts) {
      if (std::find(next.begin(), next.end(), old) == next.end()) {
        for (auto& conn : old->pool) dropped.push_back(std::move(conn));
        old->pool.clear();
      }
    }
    for (auto& h : next) {
      if (h->address != c->address() || h->port != c->port()) continue;
      h->dial = dial;
      h->up = true;
      h->backoff = {};
      if (h->pool.size() < kConnectionsPerHost && std::find(h->pool.begin(), h->pool.end(), c) == h->pool.end()) {
        h->pool.push_back(c);
      }
    }
    hosts = std::move(next);
    ringHosts.clear();
    std::vector<RingNode> ringNodes;
    for (auto& h : hosts) {
      if (h->tokens.empty()) continue;
      ringHosts.push_back(h);
      ringNodes.push_back({h->datacenter, h->rack, h->tokens});
    }
    ring = std::make_unique<TokenRing>(std::move(ringNodes));
    if (control != c) dropped.push_back(std::exchange(control, c));
    refresh = false;
    // dropped connections close here, after the lock (declared first, destroyed last)
  }

  // Events that arrived since the last request; called with mu held.
  void TakeEvents() {
    std::vector<std::string> taken;
    {
      std::lock_guard lock(eventsMu);
      taken.swap(events);
      refresh = refresh || std::exchange(eventsLost, false);
    }
    const auto now = Clock::now();
    for (const auto& body : taken) {
      Reader r{body};
      const std::string type = r.String(), change = r.String();
      const uint8_t n = r.U8();
      const std::string_view bytes = r.Take(n);
      const int port = int(r.U32());
      if (r.bad) continue;
      if (type == "TOPOLOGY_CHANGE") {
        refresh = true;
        continue;
      }
      if (type != "STATUS_CHANGE") continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (n == 4) inet_ntop(AF_INET, bytes.data(), text, sizeof text);
      else if (n == 16) inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
      HostPtr h;
      for (auto& x : hosts) {
        if (x->address == text && (x->port == port || !h)) h = x;
      }
      if (!h) {
        refresh = refresh || change == "UP";
        continue;
      }
      if (change == "UP") {
        h->up = true;
        h->backoff = {};
        h->retryAt = now;
      } else if (change == "DOWN") {
        h->up = false;
        h->retryAt = now + options.reconnectDelay;
      }
    }
  }

  // Before a request: events taken in, a lost control connection replaced, a changed topology
  // read again.
  void Maintain() {
    bool reconnect = false, reread = false;
    {
      std::lock_guard lock(mu);
      TakeEvents();
      reconnect = (!control || control->broken()) && Clock::now() >= controlRetryAt;
      reread = refresh;
    }
    if (!reconnect && !reread) return;
    std::unique_lock busy(maintaining, std::try_to_lock);
    if (!busy) return;  // another request is at it
    if (!reconnect) {
      std::shared_ptr<Connection> c;
      std::string dial;
      {
        std::lock_guard lock(mu);
        c = control;
        for (auto& h : hosts) {
          if (!c) break;
          if (h->address == c->address() && h->port == c->port()) dial = h->dial;
        }
      }
      if (!c) return;
      if (auto nodes = ReadTopology(*c)) return Apply(std::move(*nodes), c, dial);
    }
    std::vector<std::pair<HostPtr, std::string>> candidates;
    {
      std::lock_guard lock(mu);
      for (auto& h : Plan(std::nullopt, std::nullopt)) candidates.emplace_back(h, h->dial);
    }
    for (auto& [h, dial] : candidates) {
      const auto deadline = Clock::now() + options.connectTimeout;
      auto c = Connection::Open(options, dial, h->port, Handler());
      if (c && Register(**c, deadline)) {
        if (auto nodes = ReadTopology(**c)) return Apply(std::move(*nodes), *c, dial);
      }
      MarkDown(*h);
    }
    std::lock_guard lock(mu);
    controlRetryAt = Clock::now() + options.reconnectDelay;
  }

  // --- choosing nodes ---

  // The nodes to try, in order; called with mu held. Replicas of the token first (those in the
  // local data centre before the others), then the remaining nodes in round robin, local data
  // centre first. A node left out after a failure comes back once its delay has passed; when
  // every node is out, all are tried.
  std::vector<HostPtr> Plan(const std::optional<int64_t>& token, const std::optional<Replication>& repl) {
    const auto now = Clock::now();
    const uint64_t turn = counter++;
    auto local = [&](const Host& h) {
      return options.localDatacenter.empty() || h.datacenter == options.localDatacenter;
    };
    auto eligible = [&](const Host& h) { return h.up || now >= h.retryAt; };
    auto rotated = [&](std::vector<HostPtr> v) {
      if (!v.empty()) std::rotate(v.begin(), v.begin() + ptrdiff_t(turn % v.size()), v.end());
      return v;
    };
    std::vector<HostPtr> plan;
    auto add = [&](const HostPtr& h) {
      if (std::find(plan.begin(), plan.end(), h) == plan.end()) plan.push_back(h);
    };
    if (token && repl && ring) {
      std::vector<HostPtr> near, far;
      for (size_t i : ring->Replicas(*token, *repl)) {
        const HostPtr& h = ringHosts[i];
        if (eligible(*h)) (local(*h) ? near : far).push_back(h);
      }
      for (const auto& h : rotated(near)) add(h);
      for (const auto& h : far) add(h);
    }
    std::vector<HostPtr> near, far;
    for (const auto& h : hosts) {
      if (eligible(*h)) (local(*h) ? near : far).push_back(h);
    }
    for (const auto& h : rotated(near)) add(h);
    for (const auto& h : rotated(far)) add(h);
    if (plan.empty()) {
      for (const auto& h : hosts) add(h);
    }
    return plan;
  }

  void MarkDown(Host& h) {
    std::lock_guard lock(mu);
    h.up = false;
    h.backoff = h.backoff.count() == 0 ? options.reconnectDelay : std::min(h.backoff * 2, kLongestReconnectDelay);
    h.retryAt = Clock::now() + h.backoff;
  }

  void MarkUp(Host& h) {
    std::lock_guard lock(mu);
    h.up = true;
    h.backoff = {};
  }

  // A connection of the node: the least busy one, a new one while it has fewer than two and
  // every one is busy.
  Result<std::shared_ptr<Connection>> Acquire(Host& h) {
    std::vector<std::shared_ptr<Connection>> dead;  // closed outside the lock
    auto pick = [&](bool& more) {
      std::erase_if(h.pool, [&](const std::shared_ptr<Connection>& c) {
        if (!c->broken()) return false;
        dead.push_back(c);
        return true;
      });
      std::shared_ptr<Connection> best;
      int bestLoad = 0;
      for (const auto& c : h.pool) {
        const int load = c->inFlight();
        if (!best || load < bestLoad) {
          best = c;
          bestLoad = load;
        }
      }
      more = !best || (bestLoad > 0 && h.pool.size() < kConnectionsPerHost);
      return best;
    };
    bool more = false;
    std::shared_ptr<Connection> best;
    {
      std::lock_guard lock(mu);
      best = pick(more);
    }
    if (!more) return best;
    std::lock_guard opening(h.opening);
    {
      std::lock_guard lock(mu);
      best = pick(more);
    }
    if (!more) return best;
    std::string dial;
    int port = 0;
    {
      std::lock_guard lock(mu);
      dial = h.dial;
      port = h.port;
    }
    auto c = Connection::Open(options, dial, port);
    if (!c) {
      if (best) return best;
      return std::unexpected(c.error());
    }
    std::lock_guard lock(mu);
    h.pool.push_back(*c);
    return *c;
  }

  // Brings the connection to the session's keyspace. A failure of the connection is the
  // returned error; the server's refusal of the keyspace goes to refused.
  Status SyncKeyspace(Connection& c, std::optional<Error>& refused) {
    std::string want;
    {
      std::lock_guard lock(mu);
      if (c.keyspace == keyspace) return Ok();
      want = keyspace;
    }
    ORVANE_ASSIGN(auto reply, c.Send(kQuery, QueryBody("USE " + QuoteName(want)), Clock::now() + options.requestTimeout));
    if (reply.op == kError) {
      refused = Error(ErrorText(reply.body));
      return Ok();
    }
    std::lock_guard lock(mu);
    c.keyspace = want;
    return Ok();
  }

  // One request to the cluster: down the plan until a node answers. A node that cannot be
  // reached or does not answer in time is left out for a while; a node that cannot serve the
  // request now (unavailable, overloaded, starting) passes it on; a node that does not know a
  // prepared statement gets it prepared again.
  Result<Answer> Request(uint8_t op, std::string body, const std::optional<int64_t>& token, const std::string& ks,
                         const Prepared* prepared) {
    Maintain();
    std::optional<Replication> repl;
    if (token && !ks.empty()) repl = ReplicationOf(ks);
    std::vector<HostPtr> plan;
    {
      std::lock_guard lock(mu);
      plan = Plan(token, repl);
    }
    std::optional<Error> last;
    for (const auto& host : plan) {
      auto conn = Acquire(*host);
      if (!conn) {
        MarkDown(*host);
        last = conn.error();
        continue;
      }
      std::optional<Error> refused;
      if (Status st = SyncKeyspace(**conn, refused); !st) {
        MarkDown(*host);
        last = st.error();
        continue;
      }
      if (refused) return std::unexpected(*refused);
      auto reply = (*conn)->Send(op, body, Clock::now() + options.requestTimeout);
      if (reply && reply->op == kError && ErrorCode(reply->body) == kUnprepared && prepared) {
        auto again = (*conn)->Send(kPrepare, [&] {
          std::string b;
          PutLongString(b, prepared->query);
          return b;
        }(), Clock::now() + options.requestTimeout);
        if (again && again->op == kResult) {
          if (auto p = ReadPrepared(again->body, prepared->query); p && p->id != prepared->id) {
            std::string rest = body.substr(2 + prepared->id.size());
            body.clear();
            PutString(body, p->id);
            body += rest;
          }
          reply = (*conn)->Send(op, body, Clock::now() + options.requestTimeout);
        } else if (again) {
          reply = std::move(again);
        } else {
          reply = std::unexpected(again.error());
        }
      }
      if (!reply) {
        MarkDown(*host);
        last = reply.error();
        continue;
      }
      if (reply->op == kError) {
        const uint32_t code = ErrorCode(reply->body);
        if (code == kUnavailable || code == kOverloaded || code == kBootstrapping) {
          last = Error(ErrorText(reply->body));
          continue;
        }
        return Fail(ErrorText(reply->body));
      }
      MarkUp(*host);
      return Answer{std::move(*reply), host, std::move(*conn)};
    }
    return Fail(last ? *last : Error("no hosts available"));
  }

  // The keyspace's replication, read once per session; nothing when it cannot be read.
  std::optional<Replication> ReplicationOf(const std::string& ks) {
    if (ks == "system" || ks == "system_schema") return Replication{};  // each node's own tables
    {
      std::lock_guard lock(mu);
      if (auto it = replication.find(ks); it != replication.end()) return it->second;
    }
    std::string name = ks;
    auto answer = Request(kQuery, QueryBody("SELECT replication FROM system_schema.keyspaces WHERE keyspace_name = ?",
                                            {std::optional(name)}),
                          std::nullopt, "", nullptr);
    if (!answer) return std::nullopt;
    auto rows = ReadResult(answer->reply.body, nullptr);
    if (!rows) return std::nullopt;
    std::optional<Replication> r;
    if (!rows->rows.empty() && !rows->columns.empty()) {
      std::map<std::string, std::string> options;
      for (const auto& [k, v] : Decode(rows->columns[0].type, rows->rows[0][0]).entries) options[k.text] = v.text;
      r = Replication::Parse(options);
    }
    std::lock_guard lock(mu);
    replication[ks] = r;
    return r;
  }
};

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

Result<std::unique_ptr<Session>> Session::Open(const Options& options) {
  if (options.hosts.empty()) return Fail("no hosts available");
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  std::optional<Error> first;
  std::vector<std::string> failed;
  for (const auto& host : options.hosts) {
    const auto deadline = Clock::now() + options.connectTimeout;
    auto c = Connection::Open(options, host, options.port, impl->Handler());
    Status st = c ? Impl::Register(**c, deadline) : Status(std::unexpected(c.error()));
    Result<std::vector<NodeRow>> nodes = st ? impl->ReadTopology(**c) : std::unexpected(st.error());
    if (!nodes) {
      if (!first) first = nodes.error();
      failed.push_back(host);
      continue;
    }
    impl->Apply(std::move(*nodes), *c, host);
    break;
  }
  if (!impl->control) return std::unexpected(*first);
  // A contact point that did not answer is not asked again at once.
  for (const auto& h : impl->hosts) {
    if (std::find(failed.begin(), failed.end(), h->address) != failed.end()) impl->MarkDown(*h);
  }
  if (!options.keyspace.empty()) {
    auto& c = *impl->control;
    ORVANE_ASSIGN(auto reply, c.Send(kQuery, QueryBody("USE " + QuoteName(options.keyspace)),
                                     Clock::now() + options.requestTimeout));
    if (reply.op == kError) return Fail(ErrorText(reply.body));
    if (auto ks = SetKeyspace(reply.body)) {
      impl->keyspace = *ks;
      c.keyspace = *ks;
    }
  }
  return std::unique_ptr<Session>(new Session(std::move(impl)));
}

Result<Rows> Session::Query(std::string_view cql, const std::vector<std::optional<std::string>>& values,
                            int32_t pageSize, const std::optional<std::string>& pagingState) {
  ORVANE_ASSIGN(auto a, impl_->Request(kQuery, QueryBody(cql, values, pageSize, pagingState), std::nullopt, "", nullptr));
  if (a.reply.op != kResult) return Fail("protocol error: unexpected reply to QUERY");
  if (auto ks = SetKeyspace(a.reply.body)) {
    std::lock_guard lock(impl_->mu);
    impl_->keyspace = *ks;
    a.conn->keyspace = *ks;
  }
  ORVANE_ASSIGN(auto rows, ReadResult(a.reply.body, nullptr));
  rows.coordinator = a.host->Key();
  return rows;
}

Result<Prepared> Session::Prepare(std::string_view cql) {
  std::string body;
  PutLongString(body, cql);
  ORVANE_ASSIGN(auto a, impl_->Request(kPrepare, std::move(body), std::nullopt, "", nullptr));
  if (a.reply.op != kResult) return Fail("protocol error: unexpected reply to PREPARE");
  return ReadPrepared(a.reply.body, cql);
}

Result<Rows> Session::Execute(const Prepared& prepared, const std::vector<std::optional<std::string>>& values,
                              int32_t pageSize, const std::optional<std::string>& pagingState) {
  std::string body;
  PutString(body, prepared.id);
  PutParams(body, values, pageSize, pagingState);
  std::optional<int64_t> token;
  if (!prepared.partitionKey.empty()) {
    std::vector<std::string_view> parts;
    for (uint16_t i : prepared.partitionKey) {
      if (i >= values.size() || !values[i]) break;
      parts.push_back(*values[i]);
    }
    if (parts.size() == prepared.partitionKey.size()) token = Murmur3Token(RoutingKey(parts));
  }
  ORVANE_ASSIGN(auto a, impl_->Request(kExecute, std::move(body), token, prepared.keyspace, &prepared));
  if (a.reply.op != kResult) return Fail("protocol error: unexpected reply to EXECUTE");
  ORVANE_ASSIGN(auto rows, ReadResult(a.reply.body, &prepared.results));
  if (rows.columns.empty()) rows.columns = prepared.results;
  rows.coordinator = a.host->Key();
  return rows;
}

}  // namespace orvane::cql
