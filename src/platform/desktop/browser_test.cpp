/*
 * Tests the loopback host from outside: a real server is started for each test, spoken to over
 * HTTP, and judged by its replies. The fixture supplies the pages and the bound calls as two
 * lambdas, starts the host, and keeps Run on a thread of its own while the test body acts as the
 * page. Requests pass the host's checks on token, Host and Origin before they reach those lambdas,
 * and a shared counter shows how many calls got through. The event tests add a second thread that
 * collects the server-sent stream, so a test can wait for a message while it also posts answers.
 */
#include "platform/desktop/browser.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/depth.h"

namespace orvane::platform::desktop {
namespace {

using namespace std::chrono_literals;

struct Fixture : ::testing::Test {
  void SetUp() override {
    AppOptions options;
    options.name = "test";
    // Paths arrive without the leading slash, and "/" as "index.html". A path under files/ yields
    // an asset with no bytes but a disk path: "files/p.pdf" drops its first 6 characters and
    // becomes servedDir + "/p.pdf". That file need not exist; the lambda does not look.
    options.assets = [this](std::string_view path) -> std::optional<Asset> {
      if (path == "index.html") return Asset{"<p>main</p>", "text/html; charset=utf-8"};
      if (path == "assets/main-AbC123xy.js") return Asset{"1;", "text/javascript"};
      if (path.starts_with("files/")) return Asset{{}, "application/pdf", servedDir + "/" + std::string(path.substr(6))};
      return std::nullopt;
    };
    // The id picks the behaviour a test needs: 7 fails, 11 is slow and serialised, 9 reports its
    // thread's stack size, and other ids echo their input. The arguments are pasted in as raw
    // JSON, so id 3 with [1] gives {"id":3,"args":[1]}.
    options.call = [this](uint32_t id, std::string_view args) -> Result<std::string> {
      calls++;
      // The quotes in the text make a reply that forgets to escape JSON show up in the tests.
      if (id == 7) return Fail("band \"x\" not found");
      if (id == 11) {
        // One at a time and a millisecond each, as calls on one document are.
        std::lock_guard<std::mutex> lock(serial);
        std::this_thread::sleep_for(1ms);
        return std::string(args);
      }
      // Must be measured here, on the thread the host runs the call on; the test's own thread
      // would tell nothing about the workers.
      if (id == 9) {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        return std::to_string(size);
      }
      return "{\"id\":" + std::to_string(id) + ",\"args\":" + std::string(args) + "}";
    };
    app = NewBrowserApplication(options);
    // Start binds the port before the thread exists, so Port, Origin and Token can be used as soon
    // as SetUp returns. Run blocks until the program ends and therefore needs its own thread.
    ASSERT_TRUE(app->Start());
    loop = std::thread([this] { (void)app->Run(); });
  }
  void TearDown() override {
    app->Quit();
    // A test may already have joined the thread after closing the last window; joining it a second
    // time would throw.
    if (loop.joinable()) loop.join();
  }

  httplib::Client Client() {
    httplib::Client c("127.0.0.1", app->Port());
    c.set_read_timeout(5, 0);
    return c;
  }
  // Adds the run's token to the given headers, which is what a request needs to be let in. Host is
  // filled in by the client itself.
  httplib::Headers Own(httplib::Headers extra = {}) {
    extra.emplace("X-Orvane-Token", app->Token());
    return extra;
  }

  std::unique_ptr<BrowserApplication> app;
  std::string servedDir = ::testing::TempDir() + "orvane-browser-files";
  std::thread loop;
  // Atomic because the host runs calls on its own threads while the test reads the count.
  std::atomic<int> calls{0};
  std::mutex serial;
};

// Each case is tried on a call, on the page and on the event stream, since a check missing on one
// route would not show on the others. The last line then proves that no refused POST reached the
// call function.
TEST_F(Fixture, RequestsWithoutTheRightTokenHostOrOriginAreRefused) {
  const std::string host = "127.0.0.1:" + std::to_string(app->Port());
  struct Case {
    const char* why;
    httplib::Headers headers;
    std::string query;
  };
  // The cases with a wrong Origin or Host carry the right token, so nothing but that header can
  // cause their 403.
  const Case cases[] = {
      {"no token", {}, ""},
      {"another token", {{"X-Orvane-Token", std::string(64, 'a')}}, ""},
      {"token in the query of a POST", {}, "?token=" + app->Token()},
      {"a foreign origin",
       {{"X-Orvane-Token", app->Token()}, {"Origin", "http://evil.example"}},
       ""},
      {"another port as origin",
       {{"X-Orvane-Token", app->Token()}, {"Origin", "http://127.0.0.1:1"}},
       ""},
      {"a foreign host name", {{"X-Orvane-Token", app->Token()}, {"Host", "evil.example"}}, ""},
      {"a cookie with another token", {{"Cookie", "orvane_token_" + std::to_string(app->Port()) + "=x"}}, ""},
  };
  auto c = Client();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    // The query is added to the POST alone. For that case the two GETs below carry no token at all
    // and are refused for that reason.
    auto post = c.Post(("/__orvane/call/1" + k.query).c_str(), k.headers, "[]", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 403);
    // Without this header a browser does not let a page of another origin read the reply.
    EXPECT_FALSE(post->has_header("Access-Control-Allow-Origin"));
    auto get = c.Get("/", k.headers);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 403);
    auto events = c.Get("/__orvane/events", k.headers);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 403);
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(Fixture, StartAddressSetsAStrictCookieThatServesLaterRequests) {
  auto c = Client();
  auto first = c.Get(("/?token=" + app->Token()).c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "<p>main</p>");
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  // Keeps name=value and drops the attributes after the first semicolon, as a browser does when it
  // sends a cookie back.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  // The client stores no cookies, so the pair is sent by hand. No token header goes along: the
  // cookie alone must open the call, with the host's own origin accepted beside it.
  auto later = c.Post("/__orvane/call/3", {{"Cookie", pair},
                                           {"Origin", app->Origin()}},
                      "[1,\"a\"]", "application/json");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
  EXPECT_EQ(later->body, "{\"result\":{\"id\":3,\"args\":[1,\"a\"]}}");
  EXPECT_FALSE(later->has_header("Access-Control-Allow-Origin"));
}

// A process whose threads would start with small stacks.
struct SmallStacks : Fixture {
  // The default applies to threads created afterwards without attributes of their own, so it has
  // to be set before Fixture::SetUp starts the host. It holds for the whole process and is not put
  // back afterwards.
  void SetUp() override {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256u << 10);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    Fixture::SetUp();
  }
};

// Calls run on threads with the stack the readers' depth limits are set for, whatever the
// stacks the program was started with.
TEST_F(SmallStacks, CallsRunOnWorkerStacks) {
  auto c = Client();
  auto r = c.Post("/__orvane/call/9", Own(), "[]", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // Id 9 answers a bare number, which is valid JSON and so arrives as a numeric result.
  EXPECT_GE(nlohmann::json::parse(r->body)["result"].get<size_t>(), depth::kWorkerStackBytes);
}

TEST_F(Fixture, ErrorsRejectTheCallWithTheirText) {
  auto c = Client();
  auto r = c.Post("/__orvane/call/7", Own(), "[]", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"error\":\"band \\\"x\\\" not found\"}");
  auto missing = c.Get("/nothing.js", Own());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto traversal = c.Get("/../etc/passwd", Own());
  ASSERT_TRUE(traversal);
  // The exact refusal is left open; what matters is that a path climbing out of the assets is not
  // served.
  EXPECT_NE(traversal->status, 200);
}

// Reads the process's resident memory from Linux's status file. Words are read until "VmRSS:", and
// the rest of any other line is skipped; "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152. Without
// such a line, or without the file, the answer is 0.
size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      size_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

// Sends a call whose header announces bytes of body, but only the first megabyte of it, and
// answers the reply as it stands: a refusal comes before the body is read.
std::string PartialCall(int port, const std::string& token, size_t bytes) {
  // A plain socket is used because the announced length must be larger than what is sent, which an
  // HTTP client would not do.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
  // The body sent is two opening characters and 1 MiB of x. MSG_NOSIGNAL matters in the send
  // below: if the host has already closed the connection, the write fails with an error instead of
  // a SIGPIPE that would end the test process.
  std::string head = "POST /__orvane/call/7 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nX-Orvane-Token: " + token + "\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + std::to_string(bytes) + "\r\n\r\n[\"" +
                     std::string(1u << 20, 'x');
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  // After 10 seconds of silence recv fails, so a host that waits for the rest of the body yields
  // an empty reply and not a hanging test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    // The error object ends in these two characters. Stopping here avoids waiting for the host to
    // close the connection.
    if (reply.find("\"}") != std::string::npos) break;
  }
  ::close(fd);
  return reply;
}

// Bodies of 10 MiB must pass, while 50 MiB announced or 40 MiB streamed must be refused, so the
// limit is pinned between those sizes. Sixty accepted bodies come to about 600 MiB in all; growth
// under 150 MiB at the end shows that their memory is not held.
TEST_F(Fixture, LargeBodiesAreBoundedAndTheirMemoryReturns) {
  // Read only by the last check, which is compiled out under AddressSanitizer; hence maybe_unused.
  [[maybe_unused]] const size_t start = ResidentBytes();
  auto c = Client();
  c.set_read_timeout(30, 0);
  c.set_write_timeout(30, 0);
  c.set_tcp_nodelay(true);
  const std::string ten = "[\"" + std::string(10u << 20, 'x') + "\"]";
  for (int i = 0; i < 60; ++i) {
    auto r = c.Post("/__orvane/call/7", Own(), ten, "application/json");
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->body, "{\"error\":\"band \\\"x\\\" not found\"}");
  }
  EXPECT_EQ(calls, 60);
  for (int i = 0; i < 10; ++i) {
    std::string reply = PartialCall(app->Port(), app->Token(), 50u << 20);
    // rfind from position 0 can match only at the start, so this tests the status line and not
    // some later text.
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("{\"error\":\"request too large\"}"), std::string::npos);
  }
  // A body with no stated length is cut off at the limit as it arrives.
  auto chunked = c.Post(
      "/__orvane/call/7", Own(),
      [](size_t offset, httplib::DataSink& sink) {
        static const std::string block(1u << 20, 'x');
        // Blocks of 1 MiB go out at offsets 0 to 39 MiB, so the stream would end after 40 MiB if
        // the host took it all.
        if (offset >= (40u << 20)) {
          sink.done();
          return true;
        }
        return sink.write(block.data(), block.size());
      },
      "application/json");
  // The host may drop the connection while the client is still writing, and then there is no reply
  // to read. Both outcomes are accepted; the call count below must hold in either.
  if (chunked) {
    EXPECT_EQ(chunked->status, 413);
    EXPECT_EQ(chunked->body, "{\"error\":\"request too large\"}");
  }
  EXPECT_EQ(calls, 60) << "a body over the limit reaches no operation";
  // Not under AddressSanitizer, which keeps freed blocks in quarantine.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(ResidentBytes(), start + (150u << 20));
#endif
}

// Many pages calling at once on keep-alive connections, more than the host has workers: every
// one of them is answered while the others go on calling, none waits for the others to stop.
TEST_F(Fixture, EveryClientIsAnsweredWhileOthersKeepCalling) {
  constexpr int kClients = 32;
  std::atomic<bool> stop{false};
  std::atomic<int> failed{0};
  std::mutex whyMu;
  std::string why;
  // Sized at once and never grown, because atomics can be neither copied nor moved. Each client
  // writes its own slot.
  std::vector<std::atomic<int>> answered(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      auto c = Client();
      c.set_keep_alive(true);
      const std::string body = "[" + std::to_string(i) + "]";
      while (!stop) {
        auto r = c.Post("/__orvane/call/11", Own(), body, "application/json");
        // Every client sends its own number and expects it back, so an answer delivered to the
        // wrong connection fails too. After a failure the client records the reason and leaves.
        if (!r || r->status != 200 || r->body != "{\"result\":" + body + "}") {
          ++failed;
          std::lock_guard<std::mutex> lock(whyMu);
          why += "client " + std::to_string(i) + ": " +
                 (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error())) + "\n";
          return;
        }
        // An answer that arrives after stop does not count: it could have been waiting for the
        // others to finish, which is just what the test must rule out.
        if (!stop) ++answered[i];
      }
    });
  }
  // Every client calls until each has been answered: none is left waiting for the others to stop.
  auto everyoneAnswered = [&] {
    return std::all_of(answered.begin(), answered.end(), [](const std::atomic<int>& n) { return n > 0; });
  };
  // Ends when all have been answered, at the first failure, or after 120 seconds. Calls to id 11
  // run one at a time and sleep a millisecond, so one round of 32 clients takes at least 32 ms.
  for (auto until = std::chrono::steady_clock::now() + 120s;
       !everyoneAnswered() && failed == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed, 0) << why;
  for (int i = 0; i < kClients; ++i) EXPECT_GT(answered[i], 0) << "client " << i << " was never answered";
}

// Compressing for a loopback peer costs more time than it saves: pages and answers go out as
// they are, even to a client that accepts Brotli or gzip.
TEST_F(Fixture, PagesAndAnswersAreSentUncompressed) {
  auto c = Client();
  // Left on, the client would unpack a compressed body by itself and the comparison of bytes would
  // pass regardless.
  c.set_decompress(false);
  for (const char* accepted : {"gzip, deflate, br, zstd", "gzip"}) {
    SCOPED_TRACE(accepted);
    auto page = c.Get("/", Own({{"Accept-Encoding", accepted}}));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_EQ(page->body, "<p>main</p>");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto answer = c.Post("/__orvane/call/3", Own({{"Accept-Encoding", accepted}}), "[1]", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_header("Content-Encoding"));
    EXPECT_EQ(answer->body, "{\"result\":{\"id\":3,\"args\":[1]}}");
  }
}

// No answer of the host may be shown in a frame of another origin: the pages, their scripts,
// call answers, a missing file and a refusal all say so.
TEST_F(Fixture, NoAnswerMayBeFramedElsewhere) {
  auto c = Client();
  // A result counts as true once a reply has arrived, whatever its status, so the 404 and the 403
  // go through the same checks as the pages.
  std::vector<std::pair<std::string, httplib::Result>> answers;
  answers.emplace_back("the start address", c.Get(("/?token=" + app->Token()).c_str()));
  answers.emplace_back("the page", c.Get("/", Own()));
  answers.emplace_back("a script", c.Get("/assets/main-AbC123xy.js", Own()));
  answers.emplace_back("the runtime", c.Get("/__orvane/runtime.js", Own()));
  answers.emplace_back("a call", c.Post("/__orvane/call/3", Own(), "[]", "application/json"));
  answers.emplace_back("a missing file", c.Get("/nothing.js", Own()));
  answers.emplace_back("no token", c.Get("/"));
  for (const auto& [what, r] : answers) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "frame-ancestors 'self'");
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "SAMEORIGIN");
  }
}

// A file asset (a preview's PDF) is sent from the disk, whole, in pieces; a missing one is 404.
TEST_F(Fixture, FileAssetsAreSentFromTheDisk) {
  std::filesystem::create_directories(servedDir);
  std::string bytes = "%PDF-1.7\n";
  // The growing numbers make the content differ from place to place, so a piece that is lost,
  // repeated or out of order is noticed. The text starts "0", newline, "7919 ", "15838 " after the
  // header.
  for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i * 7919) + (i % 13 ? " " : "\n");
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before it is requested.
  std::ofstream(servedDir + "/p.pdf", std::ios::binary) << bytes;
  auto c = Client();
  auto got = c.Get("/files/p.pdf", Own());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(got->body.size(), bytes.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 300,000 bytes.
  EXPECT_TRUE(got->body == bytes);
  EXPECT_EQ(got->get_header_value("X-Frame-Options"), "SAMEORIGIN");
  // The asset function does return an asset for this path, so the 404 has to come from the host
  // finding no file on the disk. An unknown name such as /nothing.js takes the other way, through
  // nullopt.
  auto missing = c.Get("/files/gone.pdf", Own());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  std::filesystem::remove_all(servedDir);
}

// The page is fetched afresh on every load; its hashed scripts are kept by the browser.
TEST_F(Fixture, HashedAssetsAreKeptAndThePageIsNot) {
  auto c = Client();
  auto page = c.Get("/", Own());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  auto script = c.Get("/assets/main-AbC123xy.js", Own());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  // 31536000 seconds are 365 days. Keeping a script that long works because changed content gets a
  // new hashed name; the runtime below has a fixed name and is therefore not stored.
  EXPECT_EQ(script->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  auto runtime = c.Get("/__orvane/runtime.js", Own());
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->get_header_value("Cache-Control"), "no-store");
}

// Reads the event stream on its own thread and hands over each data line.
struct EventReader {
  EventReader(int port, const std::string& token) {
    thread = std::thread([this, port, token] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(10, 0);
      c.Get("/__orvane/events", {{"X-Orvane-Token", token}},
            [this](const char* data, size_t n) {
              std::lock_guard<std::mutex> lock(mu);
              buffer.append(data, n);
              cv.notify_all();
              // Returning false makes the client give up the request. This runs only when data
              // arrives, so a stop takes effect with the next event.
              return !stop;
            });
    });
  }
  // The next message whose event is name, as parsed JSON.
  nlohmann::json Next(const std::string& name) {
    std::unique_lock<std::mutex> lock(mu);
    while (true) {
      size_t end;
      while ((end = buffer.find("\n\n")) != std::string::npos) {
        std::string block = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (block.rfind("data: ", 0) != 0) continue;
        // Skips the 6 characters of "data: " and parses the rest.
        auto msg = nlohmann::json::parse(block.substr(6));
        if (msg["event"] == name) return msg;
      }
      if (!cv.wait_for(lock, 5s, [&] { return buffer.find("\n\n") != std::string::npos; })) {
        return nullptr;
      }
    }
  }
  // Only sets the flag. The caller has to cause one more event and then join the thread.
  void Stop() {
    stop = true;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::string buffer;
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST_F(Fixture, EventsTravelBothWaysAndDialogsAskThePage) {
  std::promise<std::string> got;
  app->On("app:frontend-ready", [&](std::string_view payload) { got.set_value(std::string(payload)); });
  EventReader events(app->Port(), app->Token());
  // Wait until the stream is subscribed: an emitted event must arrive.
  for (int i = 0; i < 50; i++) {
    app->Emit("ping", "1");
    std::unique_lock<std::mutex> lock(events.mu);
    if (events.cv.wait_for(lock, 100ms, [&] { return !events.buffer.empty(); })) break;
  }
  ASSERT_FALSE(events.Next("ping").is_null());

  auto c = Client();
  auto r = c.Post("/__orvane/emit", Own(), R"({"event":"app:frontend-ready","data":{"a":1}})",
                  "application/json");
  ASSERT_TRUE(r);
  // Taking the future after the request is fine: the promise keeps a value that was set earlier.
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), "{\"a\":1}");

  // SaveFileDialog returns only once the page has answered, and this test plays the page, so the
  // call needs a thread of its own.
  auto answer = std::async(std::launch::async, [&] {
    SaveDialogOptions o;
    o.message = "Save Report As";
    o.filename = "report.jrxml";
    return app->SaveFileDialog(o);
  });
  auto ask = events.Next("host:dialog");
  ASSERT_FALSE(ask.is_null());
  EXPECT_EQ(ask["data"]["title"], "Save Report As");
  EXPECT_EQ(ask["data"]["filename"], "report.jrxml");
  // The id from the request ties the answer to the waiting dialog. The blanks around the path
  // check that the host trims the ends and keeps the blank inside "My Report".
  nlohmann::json reply = {{"id", ask["data"]["id"]}, {"path", " /tmp/x/My Report.jrxml "}};
  ASSERT_TRUE(c.Post("/__orvane/dialog", Own(), reply.dump(), "application/json"));
  auto path = answer.get();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/tmp/x/My Report.jrxml");

  // A window whose hook refuses stays open.
  WindowOptions w;
  w.name = "splash";
  w.url = "/splash.html";
  w.allowClose = [] { return false; };
  ASSERT_TRUE(app->CreateWindow(w));
  auto close = c.Post("/__orvane/close", Own(), R"({"name":"splash"})", "application/json");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->body, "{\"closed\":false}");
  EXPECT_TRUE(app->HasWindow("splash"));

  // The order matters: the flag first, then an event to wake the reader so that it sees the flag,
  // then the join. Without the event the join would wait until the stream ends or times out.
  events.Stop();
  app->Emit("bye", "null");
  events.thread.join();
}

TEST_F(Fixture, AClosedWindowsPageHandsOverAndTheLastWindowClosedEndsTheProgram) {
  WindowOptions splash;
  splash.name = "splash";
  splash.url = "/splash.html";
  ASSERT_TRUE(app->CreateWindow(splash));
  WindowOptions main;
  main.name = "main";
  main.url = "/";
  // The main window starts hidden behind the splash and is shown before the splash closes, the
  // same hand-over a starting program makes.
  main.hidden = true;
  ASSERT_TRUE(app->CreateWindow(main));
  auto c = Client();
  // While the splash is open its page is served as it is.
  auto open = c.Get("/splash.html", Own());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 404);  // the fixture has no splash page
  app->ShowWindow("main");
  app->CloseWindow("splash");
  // A new tab on the start address lands on the main page, not on a splash that never ends.
  auto again = c.Get("/splash.html", Own());
  ASSERT_TRUE(again);
  // The client does not follow redirects unless told to, so the 302 itself can be seen.
  EXPECT_EQ(again->status, 302);
  EXPECT_EQ(again->get_header_value("Location"), "/");
  EXPECT_TRUE(app->HasWindow("main"));

  auto close = c.Post("/__orvane/close", Own(), R"({"name":"main"})", "application/json");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->body, "{\"closed\":true}");
  // join has no time limit, so it runs on another thread and the future is waited on for 5
  // seconds. Once it is done, TearDown finds nothing left to join.
  auto ended = std::async(std::launch::async, [&] { loop.join(); });
  EXPECT_EQ(ended.wait_for(5s), std::future_status::ready) << "Run goes on after the last window closed";
}

}  // namespace
}  // namespace orvane::platform::desktop
