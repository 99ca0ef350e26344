// Tests only: the Cassandra node of scripts/testenv (ORVANE_TEST_CASSANDRA_*), waited for once.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/strings.h"
#include "platform/cql/cql.h"
#include "provider/provider.h"

namespace orvane::provider::cassandra::testnode {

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
    ConnectionConfig c;
    c.provider = "cassandra";
    c.host = host;
    c.port = port;
    c.username = user;
    c.password = password;
    c.database = std::move(keyspace);
    c.options["connectionMethod"] = "standard";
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
    return n;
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
