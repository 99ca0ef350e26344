#include "docsource/jsonurl/get.h"
#include "docsource/jsonurl/validate.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "base/test_files.h"

namespace orvane::docsource::jsonurl {
namespace {

// A loopback server on the given address, counting the requests it answers.
struct Server {
  httplib::Server svr;
  std::thread thread;
  int port = 0;
  // Atomic because server threads raise it while the test thread reads it.
  std::atomic<int> hits{0};
  explicit Server(const char* addr = "127.0.0.1") {
    // Runs before routing, so a request for an unknown path is counted too. Unhandled lets the
    // normal route go on to answer.
    svr.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++hits;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The system picks a free port, so servers don't collide. Binding happens before the thread
    // starts, which means port is already set when url is first called.
    port = svr.bind_to_any_port(addr);
    thread = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Server() {
    // The order matters: stop makes listen_after_bind return, and only then can join finish. A
    // std::thread destroyed while still joinable would end the process.
    svr.stop();
    thread.join();
  }
  // host only changes the text of the address; the policy's lookup decides where a name such as
  // a.test leads.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port) + path;
  }
};

// Shut until the test opens it, or for 20 s at most: longer than the short limits the tests set and
// shorter than the default limit, so only a request cut at its own limit fails while it is shut.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Wait() {
    std::unique_lock lock(mu);
    // The predicate is tested before sleeping, so a caller arriving after Open returns at once,
    // and a spurious wake-up goes back to waiting.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
  void Open() {
    {
      // The flag changes under the mutex, so a waiter cannot miss the notification between testing
      // open and going to sleep.
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
};
// Opens the gate when the scope ends, even when an ASSERT returns early. Declared after the
// servers, it is destroyed before them, so a handler still waiting is let go before the server's
// thread is joined.
struct OpenAtEnd {
  std::shared_ptr<Gate> gate;
  ~OpenAtEnd() { gate->Open(); }
};

// Counts 127.0.0.1 (only) as public, and maps the test names to loopback addresses.
policy testPolicy() {
  policy p;
  p.allowIP = [](const std::vector<uint8_t>& ip) {
    return (ip == std::vector<uint8_t>{127, 0, 0, 1}) || allowedIP(ip, false);
  };
  p.lookup = [](std::string_view host) -> Result<std::vector<std::string>> {
    if (host == "a.test") return std::vector<std::string>{"127.0.0.1"};
    if (host == "b.test") return std::vector<std::string>{"127.0.0.2"};
    return Fail("no such host");
  };
  return p;
}

TEST(JSONDownload, StandardPolicyRefusesLoopbackUnconnected) {
  Server a;
  a.svr.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); });
  // allowIP stays empty, so the standard rule applies; only the lookup is replaced, to make a.test
  // resolve to 127.0.0.1.
  policy standard;
  standard.lookup = testPolicy().lookup;
  EXPECT_EQ(fetch(a.url("/x", "a.test"), standard).error().message(), "JSON URL is not allowed");
  for (const char* host : {"2130706433", "0177.0.0.1", "[::ffff:127.0.0.1]", "[64:ff9b::7f00:1]", "[2002:7f00:1::]", "127.0.0.1"}) {
    auto r = Get(a.url("/x", host));
    ASSERT_FALSE(r) << host;
    EXPECT_EQ(r.error().message(), "JSON URL is not allowed") << host;
  }
  EXPECT_EQ(a.hits, 0);
}

TEST(JSONDownload, RedirectsStatusesAndSizes) {
  Server a, b("127.0.0.2");
  // Exactly the size cap: /whole sends this much and must pass, /over sends one byte more and must
  // fail.
  const std::string big(kMaxBytes, ' ');
  a.svr.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1]", "application/json"); });
  a.svr.Get("/to-b", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(b.url("/ok", "b.test")); });
  a.svr.Get("/to-private", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://10.0.0.5/x"); });
  a.svr.Get("/to-localhost", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(b.url("/ok", "localhost")); });
  // /hop/n redirects n times before it answers: /hop/5 uses up the default limit of 5 and
  // succeeds, while /hop/6 needs one more and is refused.
  a.svr.Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    if (n == 0) return res.set_content("[0]", "application/json");
    res.set_redirect(a.url("/hop/" + std::to_string(n - 1), "a.test"));
  });
  a.svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  a.svr.Get("/declared", [](const httplib::Request&, httplib::Response& res) {
    // Above the cap of 33554432 bytes.
    res.set_header("Content-Length", "40000000");
    // Nothing is ever sent: the client must refuse on the header alone.
    res.set_content_provider(40000000, "application/json", [](size_t, size_t, httplib::DataSink&) {
      return false;
    });
  });
  a.svr.Get("/whole", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/json"); });
  a.svr.Get("/over", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big + " ", "application/json"); });
  // Shared, and copied into the handler and the lookup below, so that the gate lives as long as
  // whichever of them still waits on it.
  auto gate = std::make_shared<Gate>();
  a.svr.Get("/slow", [gate](const httplib::Request&, httplib::Response& res) {
    gate->Wait();
    res.set_content("[]", "application/json");
  });
  b.svr.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("[2]", "application/json"); });

  const policy p = testPolicy();
  EXPECT_EQ(*fetch(a.url("/ok", "a.test"), p), "[1]");
  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {"/to-b", "JSON URL is not allowed"},
      {"/to-private", "JSON URL is not allowed"},
      {"/to-localhost", "JSON URL is not allowed"},
      {"/hop/6", "JSON URL is not allowed"},
      {"/missing", "JSON URL returned HTTP 404"},
      {"/declared", "JSON response is too large"},
      {"/over", "JSON response is too large"},
  };
  for (const auto& c : cases) {
    auto r = fetch(a.url(c.path, "a.test"), p);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message(), c.want) << c.path;
    // Messages must not reveal the address; this prefix matches both loopback addresses in use.
    EXPECT_EQ(r.error().message().find("127.0.0"), std::string::npos);
  }
  // Two of the cases redirect to b's port, so zero hits shows that the refusal came before any
  // request reached it.
  EXPECT_EQ(b.hits, 0);
  EXPECT_EQ(*fetch(a.url("/hop/5", "a.test"), p), "[0]");
  EXPECT_EQ(fetch(a.url("/whole", "a.test"), p)->size(), kMaxBytes);

  // A server that does not answer and a lookup that does not end are cut at the one-second limit.
  OpenAtEnd openAtEnd{gate};
  policy quick = p;
  quick.timeout = std::chrono::seconds(1);
  auto slow = fetch(a.url("/slow", "a.test"), quick);
  // On an unexpected success the body is compared instead, so the failure output shows what came
  // back.
  EXPECT_EQ(slow ? *slow : slow.error().message(), "JSON URL request failed");
  // Blocks inside name resolution, before there is a connection: the time limit has to cover the
  // lookup as well as the transfer.
  quick.lookup = [gate](std::string_view) -> Result<std::vector<std::string>> {
    gate->Wait();
    return std::vector<std::string>{"127.0.0.1"};
  };
  auto stuck = fetch(a.url("/ok", "a.test"), quick);
  EXPECT_EQ(stuck ? *stuck : stuck.error().message(), "JSON URL request failed");
}

// An error page is never read past its first 4 KiB, whatever it declares; a redirect's body
// counts against the cap.
TEST(JSONDownload, ErrorAndRedirectBodiesAreBounded) {
  Server a;
  std::atomic<int> chunks{0};  // of 64 KiB, sent a little apart
  // Sends a body of the given length in 64 KiB pieces, 5 ms apart. The provider is called again
  // until the length is reached or the client hangs up, so chunks shows how much was sent before
  // the client let go.
  auto lazy = [&](httplib::Response& res, int status, size_t length) {
    res.status = status;
    res.set_content_provider(length, "text/html", [&](size_t, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::string chunk(1 << 16, 'x');
      ++chunks;
      return sink.write(chunk.data(), chunk.size());
    });
  };
  a.svr.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1]", "application/json"); });
  a.svr.Get("/gone", [&](const httplib::Request&, httplib::Response& res) { lazy(res, 404, 10u << 20); });
  // Declares 64 MiB, twice the cap, yet the expected message is the 404: for an error page the
  // status is reported, not the size.
  a.svr.Get("/huge-gone", [&](const httplib::Request&, httplib::Response& res) { lazy(res, 404, 64u << 20); });
  a.svr.Get("/fat-redirect", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(a.url("/ok", "a.test"));
    // The redirect carries a 2 MiB body of its own, which fits the default cap but not the 1 MiB
    // cap set below.
    res.set_content(std::string(2u << 20, 'r'), "text/html");
  });
  const policy p = testPolicy();
  EXPECT_EQ(fetch(a.url("/gone", "a.test"), p).error().message(), "JSON URL returned HTTP 404");
  // The answer came after the first of its 160 chunks, not after all of them.
  EXPECT_LT(chunks.load(), 40);
  EXPECT_EQ(fetch(a.url("/huge-gone", "a.test"), p).error().message(), "JSON URL returned HTTP 404");
  EXPECT_EQ(*fetch(a.url("/fat-redirect", "a.test"), p), "[1]");
  policy small = p;
  small.maxBytes = 1u << 20;
  EXPECT_EQ(fetch(a.url("/fat-redirect", "a.test"), small).error().message(), "JSON response is too large");
}

// Certificates made here with openssl: a test CA, a server certificate it signed for a.test,
// one it signed for another name, and a self-signed one for a.test.
TEST(JSONDownload, TLSCertificatesAreVerified) {
  testfiles::TempDir dir;
  const std::string d = dir.path();
  // set -e stops at the first failing command, so the exit status checked below covers every step
  // even though openssl's own messages are discarded.
  const std::string script =
      "set -e; cd '" + d + "'; "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=TestCA 2>/dev/null; "
      "for n in a other; do "
      "openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj /CN=$n.test 2>/dev/null; "
      "printf 'subjectAltName=DNS:%s.test' $n > $n.ext; "
      "openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $n.pem -days 1 -extfile $n.ext 2>/dev/null; "
      "done; "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 1 -subj /CN=a.test "
      "-addext subjectAltName=DNS:a.test 2>/dev/null";
  testfiles::WriteFile(d + "/make.sh", script);
  ASSERT_EQ(std::system(("bash '" + d + "/make.sh'").c_str()), 0);
  policy p = testPolicy();
  // Makes the test CA the trust anchor for these fetches.
  p.caFile = d + "/ca.pem";
  // Each failing case breaks one thing: other is signed by the trusted CA but names other.test,
  // while self names a.test but is signed by no trusted CA.
  for (const auto& [cert, want] : std::vector<std::pair<std::string, std::string>>{
           {"a", "[\"tls\"]"}, {"other", "JSON URL request failed"}, {"self", "JSON URL request failed"}}) {
    // The certificate is loaded at construction, so each case needs a server of its own.
    httplib::SSLServer svr((d + "/" + cert + ".pem").c_str(), (d + "/" + cert + ".key").c_str());
    svr.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("[\"tls\"]", "application/json"); });
    const int port = svr.bind_to_any_port("127.0.0.1");
    std::thread t([&] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto r = fetch("https://a.test:" + std::to_string(port) + "/ok", p);
    EXPECT_EQ(r ? *r : r.error().message(), want) << cert;
    svr.stop();
    t.join();
  }
}

}  // namespace
}  // namespace orvane::docsource::jsonurl
