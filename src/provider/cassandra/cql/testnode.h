// Tests only: the Cassandra node and ring of scripts/testenv (ORVANE_TEST_CASSANDRA_*), each
// waited for once.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "platform/cql/cql.h"
#include "provider/provider.h"

namespace orvane::provider::cassandra::testnode {

inline ConnectionConfig NativeConfig(std::string hosts, int port, std::string keyspace) {
  ConnectionConfig c;
  c.provider = "cassandra";
  c.host = std::move(hosts);
  c.port = port;
  c.database = std::move(keyspace);
  c.options["connectionMethod"] = "standard";
  return c;
}

// The native port a node of scripts/testenv listens on: the one its folder's "port" names (a node
// that could not bind its first port is started again on another), else the one given.
inline int StartedPort(const std::string& dir, int given) {
  std::ifstream in(dir + "/port");
  int port = 0;
  return in >> port && port > 0 ? port : given;
}

struct Node {
  std::string host, user, password, dir;
  int port = 0;

  // Null without a node in the environment; a node that does not come up within 180 s fails the
  // test with the tail of its log.
  static const Node* Get() {
    static const std::unique_ptr<Node> node = Wait();
    return node.get();
  }

  // Why Get() gave no node.
  static std::string& Missing() {
    static std::string reason = "no Cassandra node (run under scripts/testenv)";
    return reason;
  }

  static bool InCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
  }

  ConnectionConfig Config(std::string keyspace) const {
    ConnectionConfig c = NativeConfig(host, port, std::move(keyspace));
    c.username = user;
    c.password = password;
    return c;
  }

  std::unique_ptr<cql::Session> Admin() const {
    cql::Options o;
    o.hosts = {host};
    o.port = port;
    o.username = user;
    o.password = password;
    o.requestTimeout = std::chrono::seconds(60);
    auto s = cql::Session::Open(o);
    if (!s) {
      ADD_FAILURE() << "admin session: " << s.error().message();
      return nullptr;
    }
    return std::move(*s);
  }

  // A loopback port that nothing listens on.
  static int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

 private:
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }

  static std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return s.size() > 4000 ? s.substr(s.size() - 4000) : s;
  }

  static std::unique_ptr<Node> Wait() {
    auto n = std::make_unique<Node>();
    n->dir = Env("ORVANE_TEST_CASSANDRA_DIR");
    if (n->dir.empty()) return nullptr;
    // scripts/testenv was told to leave the node out.
    if (Tail(n->dir + "/failed").starts_with("left out")) {
      Missing() = "no Cassandra node: " + strings::TrimSpace(Tail(n->dir + "/failed"));
      return nullptr;
    }
    n->host = Env("ORVANE_TEST_CASSANDRA_HOST");
    n->port = std::atoi(Env("ORVANE_TEST_CASSANDRA_PORT").c_str());
    n->user = Env("ORVANE_TEST_CASSANDRA_USER");
    n->password = Env("ORVANE_TEST_CASSANDRA_PASSWORD");
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!fs::exists(n->dir + "/ready")) {
      if (fs::exists(n->dir + "/failed") || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the Cassandra node did not come up; its log ends:\n" << Tail(n->dir + "/node.log");
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    n->port = StartedPort(n->dir, n->port);
    return n;
  }
};


// The two-node ring of scripts/testenv (ORVANE_TEST_CASSANDRA_RING_*): no logins, one native port,
// both nodes in data centre dc1.
struct Ring {
  struct Member {
    std::string address;
    int64_t token = 0;
    std::string dir;
  };
  int port = 0;
  std::vector<Member> members;

  static const Ring* Get() {
    static const std::unique_ptr<Ring> ring = Wait();
    return ring.get();
  }

  static std::string& Missing() {
    static std::string reason = "no Cassandra ring (run under scripts/testenv)";
    return reason;
  }

  std::string Key(size_t member) const { return members[member].address + ":" + std::to_string(port); }

  // The member whose range holds the token: the first token at or after it, wrapping around.
  size_t Owner(int64_t token) const {
    size_t best = members.size(), lowest = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i].token < members[lowest].token) lowest = i;
      if (members[i].token >= token && (best == members.size() || members[i].token < members[best].token)) best = i;
    }
    return best == members.size() ? lowest : best;
  }

  ConnectionConfig Config(std::string hosts, std::string keyspace) const {
    return NativeConfig(std::move(hosts), port, std::move(keyspace));
  }

  std::unique_ptr<cql::Session> Session(std::vector<std::string> hosts, std::string localDatacenter = "") const {
    cql::Options o;
    o.hosts = std::move(hosts);
    o.port = port;
    o.localDatacenter = std::move(localDatacenter);
    o.requestTimeout = std::chrono::seconds(60);
    auto s = cql::Session::Open(o);
    if (!s) {
      ADD_FAILURE() << "ring session: " << s.error().message();
      return nullptr;
    }
    return std::move(*s);
  }

  // Ends a member's process and waits until it is gone.
  void Stop(size_t member) const {
    std::ifstream in(members[member].dir + "/pid");
    int pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0) << "no process id for " << members[member].address;
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
      ::waitpid(pid, nullptr, WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  static std::unique_ptr<Ring> Wait() {
    const char* dir = std::getenv("ORVANE_TEST_CASSANDRA_RING_DIR");
    const char* port = std::getenv("ORVANE_TEST_CASSANDRA_RING_PORT");
    if (!dir || !port) return nullptr;
    auto r = std::make_unique<Ring>();
    r->port = std::atoi(port);
    r->members = {{"127.0.0.1", -(int64_t(1) << 62), std::string(dir) + "/n1"},
                  {"127.0.0.2", int64_t(1) << 62, std::string(dir) + "/n2"}};
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (const auto& m : r->members) {
      while (!fs::exists(m.dir + "/ready")) {
        if (fs::exists(m.dir + "/failed")) {
          std::ifstream in(m.dir + "/failed");
          std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          if (why.starts_with("left out")) {
            Missing() = "no Cassandra ring: " + strings::TrimSpace(why);
            return nullptr;
          }
          ADD_FAILURE() << "the ring node " << m.address << " failed: " << why;
          return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the ring node " << m.address << " did not come up";
          return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    r->port = StartedPort(r->members[0].dir, r->port);
    return r;
  }
};

}  // namespace orvane::provider::cassandra::testnode

// The node for the test, or the test ends: skipped on a machine without one, failed under CI
// (CI=true), where a missing node is a broken set-up.
#define ORVANE_REQUIRE_CASSANDRA(node)                                               \
  const auto* node = ::orvane::provider::cassandra::testnode::Node::Get();           \
  if (!node) {                                                                       \
    const std::string why = ::orvane::provider::cassandra::testnode::Node::Missing(); \
    if (::orvane::provider::cassandra::testnode::Node::InCI()) FAIL() << why;        \
    GTEST_SKIP() << why;                                                             \
  }

#define ORVANE_REQUIRE_CASSANDRA_RING(ring)                                            \
  const auto* ring = ::orvane::provider::cassandra::testnode::Ring::Get();            \
  if (!ring) {                                                                        \
    const std::string why = ::orvane::provider::cassandra::testnode::Ring::Missing(); \
    if (::orvane::provider::cassandra::testnode::Node::InCI()) FAIL() << why;         \
    GTEST_SKIP() << why;                                                              \
  }
