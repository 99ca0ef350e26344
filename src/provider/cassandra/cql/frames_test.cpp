// Hosts, messages, and what a real node never sends, from a server that plays scripted frames.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/depth.h"
#include "base/hostile_test.h"
#include "platform/cql/testframes.h"
#include "provider/cassandra/cql/provider.h"

namespace orvane::provider::cassandra {
namespace {

TEST(CassandraHosts, ContactPointsAndLabel) {
  ConnectionConfig c;
  // Both ";" and "," separate hosts, blanks are trimmed, a port on a host is dropped, and DB1
  // repeats db1 because case is ignored. Two hosts remain, so the label reads "db1(+1)" with port
  // 9042, not the 9043 written here.
  c.host = "db1:9043; db2 ,DB1";
  EXPECT_EQ(ContactPoints(c), (std::vector<std::string>{"db1", "db2"}));
  EXPECT_EQ(hostPortLabel(c), "db1(+1):9042");
  c.host = "[::1]:9042";
  EXPECT_EQ(ContactPoints(c), std::vector<std::string>{"::1"});
  // An IPv6 address without brackets has several colons, and its last group must not be cut off as
  // a port.
  c.host = "::1";
  EXPECT_EQ(ContactPoints(c), std::vector<std::string>{"::1"});
  // Separators and blanks alone leave no host, which TestConnection reports as an error of its
  // own.
  c.host = " ;,\t\n";
  EXPECT_EQ(hostPortLabel(c), ":9042");
  Provider p;
  EXPECT_EQ(p.TestConnection(c).error().message(), "unable to contact Cassandra host: hosts are required");
}

TEST(CassandraMessages, FriendlyErrors) {
  // The flag picks the function, as the same kind of text reads differently by phase: a missing
  // table is a connection error in friendlyErr but an unknown table in friendlyQueryErr. The ALLOW
  // FILTERING advice passes without a prefix, and the text from the word password onwards is
  // replaced, in any case of letters.
  struct Case {
    bool query;
    std::string in, want;
  } cases[] = {
      {false, "Authentication failed: bad credentials", "authentication failed"},
      {false, "unknown datacenter", "cannot connect to Cassandra: unknown datacenter"},
      {false, "table does not exist", "cannot connect to Cassandra: table does not exist"},
      {false, "dial tcp 1.2.3.4:9042: connection refused",
       "unable to contact Cassandra host: dial tcp 1.2.3.4:9042: connection refused"},
      {false, "read: i/o timeout", "connection timed out: read: i/o timeout"},
      {false, "lookup h: no such host", "unable to contact Cassandra host: lookup h: no such host"},
      {true, "unconfigured table x", "unknown table: unconfigured table x"},
      {true, "Cannot execute this query as it might involve data filtering and thus may have unpredictable "
             "performance. If you want to execute this query despite the performance unpredictability, use ALLOW "
             "FILTERING",
       "Cannot execute this query as it might involve data filtering and thus may have unpredictable performance. If "
       "you want to execute this query despite the performance unpredictability, use ALLOW FILTERING"},
      {true, "syntax error: line 1:0 no viable alternative", "invalid CQL: syntax error: line 1:0 no viable alternative"},
      {true, "login with Password hunter2 refused", "login with [redacted]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.query ? friendlyQueryErr(c.in) : friendlyErr(c.in), c.want) << c.in;
  // The limit of 280 counts the text before the ellipsis, not the ellipsis itself.
  EXPECT_EQ(shortErr(std::string(1000, 'x')), std::string(280, 'x') + "…");
}

// --- a server that answers with scripted frames ---

using namespace cql::testframes;

// One text column "v" of ks.t.
std::string Meta(uint32_t flags, const std::string& paging) {
  // Flag 0x0001 says that keyspace and table are given once for all columns, and 0x0002 that more
  // pages follow. The paging state must come right after the column count, since the reader takes
  // the fields in that order.
  std::string m = U32(0x0001 | flags) + U32(1);
  if (flags & 0x0002) m += Bytes(paging);
  return m + Str("ks") + Str("t") + Str("v") + U16(0x000D);
}

// A node that speaks just enough of the native protocol for one client. It accepts a single
// connection, answers its frames one by one and leaves the reply to an execute to the script,
// which returns the opcode and the body. The script runs on the node's thread.
class FakeNode {
 public:
  using Script = std::function<std::pair<uint8_t, std::string>(int execute)>;

  explicit FakeNode(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname reads it back for port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 4);
    // The socket already listens here, so a client can connect as soon as the constructor returns,
    // even before Serve reaches accept.
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listening socket down wakes an accept that no client ever answered. Once a client
  // is connected, Serve ends when that client closes, and the join waits for it.
  ~FakeNode() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    int executes = 0;
    for (;;) {
      char h[9];
      if (!ReadN(c, h, 9)) break;
      // The body length is the last four header bytes, high byte first: 00 00 01 02 is 258. The
      // casts to uint8_t matter because a signed char of 0x80 or more would spread its sign bit
      // over the upper bytes.
      uint32_t len = (uint32_t(uint8_t(h[5])) << 24) | (uint32_t(uint8_t(h[6])) << 16) |
                     (uint32_t(uint8_t(h[7])) << 8) | uint8_t(h[8]);
      std::string body(len, '\0');
      if (!ReadN(c, body.data(), len)) break;
      std::pair<uint8_t, std::string> reply;
      switch (uint8_t(h[4])) {
        // Startup and register requests are both answered with READY, which has no body.
        case 0x01:
        case 0x0B: reply = {0x02, ""}; break;
        // A prepared result: the id "p1" with its length, then the metadata of the parameters
        // (none), then that of the result's one text column.
        case 0x09: reply = {0x08, U32(4) + U16(2) + "p1" + U32(0x0001) + U32(0) + U32(0) + Str("ks") + Str("t") +
                                      Meta(0, "")};
          break;
        // The count is raised before the call, so a script sees 1 for the first page.
        case 0x0A: reply = script_(++executes); break;
        // Other requests get an empty (void) result, so the client is not left waiting.
        default: reply = {0x08, U32(1)};
      }
      // 0x84 is the response bit with protocol version 4. The two stream bytes are copied from the
      // request, as the client uses them to match a reply to its request.
      std::string frame = {char(0x84), 0, h[2], h[3], char(reply.first)};
      frame += U32(uint32_t(reply.second.size())) + reply.second;
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
      // end the test program.
      if (::send(c, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(c);
  }

  Script script_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(CassandraFrames, ErrorsANodeSeldomSends) {
  std::string multibyte;
  while (multibyte.size() < 1000) multibyte += "ü";  // two bytes each
  struct Case {
    std::string what;
    FakeNode::Script script;
    std::function<void(const std::string&)> check;
  } cases[] = {
      {"read timeout",
       [](int) { return std::pair<uint8_t, std::string>{0x00, ErrorBody(0x1200, "Operation timed out - received only 0 responses.") + U16(1) + U32(0) + U32(1) + "\0"}; },
       [](const std::string& m) { EXPECT_TRUE(m.starts_with("query timeout: timeout: Operation timed out")) << m; }},
      {"long multi-byte text",
       [&](int) { return std::pair<uint8_t, std::string>{0x00, ErrorBody(0x0000, multibyte)}; },
       [](const std::string& m) {
         // 280 bytes of text plus the three bytes of the ellipsis in UTF-8.
         EXPECT_LE(m.size(), 280u + 3u);
         EXPECT_TRUE(m.ends_with("…")) << m;
         std::string body = m.substr(0, m.size() - 3);
         // The text is made of two-byte letters, so an odd length would mean half a letter was
         // left at the end.
         EXPECT_EQ(body.size() % 2, 0u) << "cut inside a character";
         for (size_t i = 0; i < body.size(); i += 2) EXPECT_EQ(body.substr(i, 2), "ü");
       }},
      {"password in the text",
       [](int) { return std::pair<uint8_t, std::string>{0x00, ErrorBody(0x2200, "bad Password: s3cret")}; },
       [](const std::string& m) { EXPECT_EQ(m, "bad [redacted]"); }},
      {"failing later page",
       [](int n) {
         // Page one is a valid row with a paging state, so the client comes back for more and gets
         // the error. The fetch must then fail rather than pass off one row as the full result.
         if (n == 1) return std::pair<uint8_t, std::string>{0x08, U32(2) + Meta(0x0002, "next") + U32(1) + Bytes("a")};
         return std::pair<uint8_t, std::string>{0x00, ErrorBody(0x1300, "page two failed")};
       },
       [](const std::string& m) { EXPECT_EQ(m, "page two failed"); }},
  };
  for (auto& c : cases) {
    // A node serves one connection, so every case gets a new one.
    FakeNode node(c.script);
    ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = node.port();
    auto rows = FetchTypedRows("SELECT v FROM ks.t", {}, 0, config);
    ASSERT_FALSE(rows) << c.what;
    c.check(rows.error().message());
  }
}

// A column type of nested lists far past any real schema is refused by the type reader, on the
// thread kind the program reads rows on.
TEST(CassandraFrames, NestedCollectionTypesAreBounded) {
  // Nested types invite a recursive reader, and a worker's stack is where too deep a recursion
  // would overflow.
  depth::RunOnWorkerStack([] {
    for (int levels : hostile::kLevels) {
      std::string type;
      // Each 0x0020 opens a list whose element type follows, and 0x000D closes the chain with
      // text: two levels give list<list<text>>.
      for (int i = 0; i < levels; ++i) type += U16(0x0020);
      type += U16(0x000D);
      FakeNode node([&](int) {
        // The row count is 0, so the refusal must come from reading the column type, not from a
        // value. The prepare reply still describes a plain text column.
        return std::pair<uint8_t, std::string>{0x08, U32(2) + U32(0x0001) + U32(1) + Str("ks") + Str("t") + Str("v") +
                                                          type + U32(0)};
      });
      ConnectionConfig config;
      config.host = "127.0.0.1";
      config.port = node.port();
      auto rows = FetchTypedRows("SELECT v FROM ks.t", {}, 0, config);
      ASSERT_FALSE(rows) << levels;
      EXPECT_EQ(rows.error().message(), "protocol error: malformed rows");
    }
  });
}

}  // namespace
}  // namespace orvane::provider::cassandra
