/*
 * Tests the outbound HTTP client: first the helpers for addresses, service URLs, login headers and
 * bounded reads, then whole requests against two HTTP servers on 127.0.0.1. The Loopback fixture
 * starts both servers for each of its tests, and their paths produce the redirects, oversized
 * bodies, error statuses and delays the tests ask about. Many error messages are compared as exact
 * text, so a change of wording in the client shows up here. The hanging-lookup test needs no
 * server, because its resolver callback blocks until the test releases it.
 */
#include "netsafe/netsafe.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace orvane::netsafe {
namespace {

bool Public(const char* text) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return IsPublicAddress(reinterpret_cast<sockaddr*>(&v4));
  }
  EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
  v6.sin6_family = AF_INET6;
  return IsPublicAddress(reinterpret_cast<sockaddr*>(&v6));
}

TEST(Netsafe, OnlyPublicAddressesAreAllowed) {
  // Loopback, private, link-local (cloud metadata), shared, multicast, documentation, reserved.
  for (const char* refused :
       {"127.0.0.1", "127.9.9.9", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
        "169.254.169.254", "100.64.0.1", "0.0.0.0", "224.0.0.1", "240.0.0.1", "255.255.255.255",
        "192.0.2.1", "198.18.0.1", "::1", "::", "fe80::1", "fc00::1", "fd12::1", "ff02::1",
        "2001:db8::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "64:ff9b::a00:1"}) {
    EXPECT_FALSE(Public(refused)) << refused;
  }
  for (const char* allowed : {"8.8.8.8", "1.1.1.1", "172.32.0.1", "93.184.216.34",
                              "2606:4700:4700::1111", "::ffff:8.8.8.8"}) {
    EXPECT_TRUE(Public(allowed)) << allowed;
  }
}

TEST(Netsafe, OnlyWebSchemesAreFetched) {
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/x.png", "gopher://x/"}) {
    EXPECT_FALSE(Get(url)) << url;
  }
}

// Blanks around an address are dropped, and blanks alone count as no address. Without a scheme the
// answer is "invalid service URL", not the scheme message, and an empty user name before the @
// still counts as credentials.
TEST(ValidateServiceURL, Cases) {
  struct Case {
    const char* in;
    const char* want;  // "" accepted
  } cases[] = {
      {"  https://gis.example.com/arcgis/rest/services/X/FeatureServer  ", ""},
      {"HTTPS://gis.example.com/x", ""},
      {"http://10.0.0.5:8080/geoserver", ""},
      {"", "service URL is required"},
      {" \t ", "service URL is required"},
      {"ftp://gis.example.com/x", "service URL must use http or https"},
      {"gis.example.com/arcgis/rest", "invalid service URL"},
      {"http://:8080/x", "invalid service URL"},
      {"http://bob:pw@gis.example.com/x", "service URL must not include credentials"},
      {"http://bob@gis.example.com/x", "service URL must not include credentials"},
      {"https://@gis.example.com/x", "service URL must not include credentials"},
  };
  for (const auto& c : cases) {
    Status s = ValidateServiceURL(c.in);
    EXPECT_EQ(s ? "" : s.error().message(), c.want) << c.in;
  }
}

TEST(BasicAuth, HeaderKeepsThePasswordAsStored) {
  EXPECT_EQ(BasicAuthHeader(" bob ", " pw "), "Basic Ym9iOiBwdyA=");
  EXPECT_EQ(BasicAuthHeader("bob", ""), "Basic Ym9iOg==");
  EXPECT_EQ(BasicAuthHeader("  ", "secret"), "");
  Request r;
  r.headers = {{"authorization", "old"}, {"Accept", "x"}};
  ApplyBasicAuth(r, "", "pw");
  EXPECT_EQ(r.headers.size(), 2u);
  ApplyBasicAuth(r, "bob", "");
  ASSERT_EQ(r.headers.size(), 2u);
  // The old entry was matched without regard to case and removed, and the new one went to the end,
  // so Accept is now at index 0.
  EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Authorization", "Basic Ym9iOg=="}));
}

TEST(ReadLimited, StopsOneBytePastTheLimit) {
  // Makes a source of total bytes that counts what it has handed out through the caller's pointer.
  // It gives the smaller of the room offered and what remains, so it answers 0, the end mark, once
  // total is reached.
  auto source = [](size_t total, size_t* read) {
    return [total, read](char* buf, size_t n) -> Result<size_t> {
      const size_t k = std::min(n, total - *read);
      std::fill(buf, buf + k, 'x');
      *read += k;
      return k;
    };
  };
  size_t read = 0;
  auto exact = ReadLimited(source(DefaultMaxBodyBytes, &read), 0);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), size_t(DefaultMaxBodyBytes));
  read = 0;
  EXPECT_EQ(ReadLimited(source(40'000'000, &read), 0).error().message(), "response too large");
  // Of the 40,000,000 bytes on offer 8,388,609 are taken: the one extra byte tells a body over the
  // limit from one that just fills it.
  EXPECT_EQ(read, size_t(DefaultMaxBodyBytes) + 1);
  auto failing = [](char*, size_t) -> Result<size_t> { return Fail("connection reset"); };
  EXPECT_EQ(ReadLimited(failing, 10).error().message(), "connection reset");
}

// Two loopback servers: the first serves the cases, the second stands for another server (another
// port) that a redirect may lead to.
class Loopback : public ::testing::Test {
 protected:
  // The handlers are registered before the ports are known. Those that build addresses capture
  // this and read base_, other_ and port_ when a request arrives, by which time the end of this
  // method has set them.
  void SetUp() override {
    const std::string exact(DefaultMaxBodyBytes, 'a');
    const std::string over(DefaultMaxBodyBytes + 1, 'b');
    server_.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("arrived", "text/plain");
      } else {
        res.set_redirect(base_ + "/hop/" + std::to_string(n - 1));
      }
    });
    server_.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/x");
    });
    server_.Get("/to-user", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://bob:pw@127.0.0.1:" + std::to_string(port_) + "/hop/0");
    });
    server_.Get("/to-other", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other_ + "/echo");
    });
    server_.Get("/to-self", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base_ + "/echo");
    });
    server_.Post("/post-other", [this](const httplib::Request&, httplib::Response& res) {
      // 307 asks the client to repeat the POST with its body at the new address, the case in which
      // a form could reach another server.
      res.status = 307;
      res.set_header("Location", other_ + "/echo");
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
    };
    server_.Get("/echo", echo);
    other_server_.Get("/echo", echo);
    other_server_.Post("/echo", [this](const httplib::Request&, httplib::Response& res) {
      other_posts_++;
      res.set_content("posted", "text/plain");
    });
    server_.Get("/exact", [exact](const httplib::Request&, httplib::Response& res) {
      res.set_content(exact, "application/octet-stream");
    });
    server_.Get("/over", [over](const httplib::Request&, httplib::Response& res) {
      // Chunked encoding announces no length, so the client can find the one byte too many only by
      // reading.
      res.set_chunked_content_provider("application/octet-stream", [over](size_t, httplib::DataSink& sink) {
        sink.write(over.data(), over.size());
        sink.done();
        return true;
      });
    });
    server_.Get("/declared", [](const httplib::Request&, httplib::Response& res) {
      // 40,000,000 bytes declared and sent slowly: a client that read them would time out.
      res.set_content_provider(40'000'000, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 // 611 chunks of 65,536 bytes at 50 ms each take about 30 seconds,
                                 // well over the 10 second limit of the test that asks for this
                                 // path.
                                 std::string chunk(1 << 16, 'c');
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    server_.Get("/denied", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_content("no", "text/plain");
    });
    server_.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      // 10 MiB is more than the standard 8 MiB limit, so reading this error page in full would
      // fail as too large.
      res.set_content_provider(10u << 20, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
        const std::string chunk(1 << 16, 'g');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    server_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    const int otherPort = other_server_.bind_to_any_port("127.0.0.1");
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    other_ = "http://127.0.0.1:" + std::to_string(otherPort);
    threads_.emplace_back([this] { server_.listen_after_bind(); });
    threads_.emplace_back([this] { other_server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !(server_.is_running() && other_server_.is_running()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void TearDown() override {
    server_.stop();
    other_server_.stop();
    // The threads must be joined before their std::thread objects are destroyed; destroying a
    // joinable one ends the process.
    for (auto& t : threads_) t.join();
  }

  httplib::Server server_, other_server_;
  std::vector<std::thread> threads_;
  int port_ = 0;
  std::string base_, other_;
  std::atomic<int> other_posts_{0};
};

TEST_F(Loopback, RedirectsAreCheckedAndBounded) {
  Client client(std::chrono::seconds(5));
  auto four = client.Get(base_ + "/hop/4");
  ASSERT_TRUE(four) << four.error().message();
  EXPECT_EQ(four->body, "arrived");
  EXPECT_EQ(four->url, base_ + "/hop/0");
  // The fifth redirect, from /hop/1 to /hop/0, reaches the hop check with made at 5, past the
  // limit of 4. The message names the refused target, not the address first asked for.
  EXPECT_EQ(client.Get(base_ + "/hop/5").error().message(),
            "Get \"" + base_ + "/hop/0\": stopped after too many redirects");
  EXPECT_EQ(client.Get(base_ + "/to-ftp").error().message(),
            "Get \"ftp://127.0.0.1/x\": service URL must use http or https");
  // The address in the message carries no credentials either.
  EXPECT_EQ(client.Get(base_ + "/to-user").error().message(),
            "Get \"" + base_ + "/hop/0\": service URL must not include credentials");
}

TEST_F(Loopback, LoginsAndBodiesStayWithTheirServer) {
  Client client(std::chrono::seconds(5));
  Headers auth = {{"Authorization", "Basic Ym9iOg=="}};
  EXPECT_EQ(client.Get(base_ + "/to-self", auth)->body, "auth=Basic Ym9iOg==");
  // The other server differs from the first only in its port, and that is enough for the login to
  // be dropped.
  EXPECT_EQ(client.Get(base_ + "/to-other", auth)->body, "auth=");
  EXPECT_EQ(client.PostForm(base_ + "/post-other", {{"password", "pw"}}).error().message(),
            "Post \"" + other_ + "/echo\": redirect to another server refused");
  // The form is refused outright, not sent on without its fields, so the other server must have
  // seen no POST.
  EXPECT_EQ(other_posts_.load(), 0);
}

TEST_F(Loopback, BodiesAreCapped) {
  Client client(std::chrono::seconds(10));
  auto exact = client.Get(base_ + "/exact");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->body.size(), size_t(DefaultMaxBodyBytes));
  EXPECT_EQ(client.Get(base_ + "/over").error().message(),
            "Get \"" + base_ + "/over\": response too large");
  EXPECT_EQ(client.Get(base_ + "/declared").error().message(),
            "Get \"" + base_ + "/declared\": response too large");
  auto prefix = client.Get(base_ + "/exact", {}, {512, true});
  ASSERT_TRUE(prefix) << prefix.error().message();
  EXPECT_EQ(prefix->body, std::string(512, 'a'));
}

TEST_F(Loopback, ErrorBodiesAreReadToTheirLimitOnly) {
  auto gone = Client(std::chrono::seconds(5)).Get(base_ + "/gone", {}, {.errorBytes = 4096});
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, std::string(4096, 'g'));
  // errorBytes applies only to statuses outside 2xx: this 200 answer keeps all 7 bytes despite the
  // limit of 4.
  auto ok = Client(std::chrono::seconds(5)).Get(base_ + "/hop/0", {}, {.errorBytes = 4});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "arrived");
}

// A resolver that never answers holds at most kMaxPendingLookups threads, however many
// requests wait on it; the ones past them fail at once.
TEST(GuardedFetch, HangingLookupsAreBounded) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int running = 0, most = 0, calls = 0;
  GuardedOptions o;
  o.timeout = std::chrono::milliseconds(100);
  o.allow = AnyAddress;
  o.lookup = [&](std::string_view) -> Result<std::vector<std::string>> {
    std::unique_lock lock(mu);
    ++calls;
    most = std::max(most, ++running);
    // The wait gives up mu, so further lookups can enter and be counted while earlier ones hang.
    cv.wait(lock, [&] { return release; });
    --running;
    return Fail("gave up");
  };
  for (int i = 0; i < kMaxPendingLookups + 4; ++i) {
    auto r = Fetch("http://hangs.test/x", o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FetchFailure::kFailed);
  }
  {
    std::lock_guard lock(mu);
    // Twelve fetches reach the resolver 8 times: a fetch that times out leaves its lookup running
    // and its place taken, so the last 4 fail before their lookup starts.
    EXPECT_EQ(calls, kMaxPendingLookups);
    EXPECT_LE(most, kMaxPendingLookups);
    release = true;
  }
  cv.notify_all();
  // The threads are gone once their lookups end: new lookups run again.
  o.lookup = [](std::string_view) -> Result<std::vector<std::string>> { return Fail("no such host"); };
  std::string message;
  // A place comes free only when its thread finishes, so the first tries may still be turned away.
  // Up to 6000 tries with 10 ms between them allow about a minute.
  for (int i = 0; i < 6000 && message != "no such host"; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    message = Fetch("http://hangs.test/x", o).error().message;
  }
  EXPECT_EQ(message, "no such host");
}

TEST_F(Loopback, StatusTimeoutsAndRefusedAddresses) {
  auto denied = Client(std::chrono::seconds(5)).Get(base_ + "/denied?token=SECRET");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->StatusText(), "401 Unauthorized");
  // The client's 300 ms run out before the 1500 ms stall ends. The closing quote right after
  // /stall shows that the query, with its token, is left out of the message.
  auto late = Client(std::chrono::milliseconds(300)).Get(base_ + "/stall?token=SECRET");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message().starts_with("Get \"" + base_ + "/stall\": "))
      << late.error().message();
  Request r;
  r.url = base_ + "/stall";
  // The request's own 200 ms end before the client's 5 seconds, and that case has a fixed message.
  r.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  EXPECT_EQ(Client(std::chrono::seconds(5)).Do(r).error().message(),
            "Get \"" + base_ + "/stall\": context deadline exceeded");
  ClientOptions publicOnly;
  publicOnly.allow = IsPublicAddress;
  EXPECT_EQ(Client(publicOnly).Get(base_ + "/echo").error().message(),
            "address 127.0.0.1 is not allowed");
}

}  // namespace
}  // namespace orvane::netsafe
