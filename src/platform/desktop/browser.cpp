#include "platform/desktop/browser.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/depth.h"
#include "base/json.h"
#include "base/spare_text.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "platform/desktop/host_common.h"

namespace orvane::platform::desktop {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrefix = "/__orvane/";
constexpr std::string_view kHashedAssets = "/assets/";
// A page that never answers a dialog must not hold the call for ever.
constexpr auto kDialogLimit = 15min;

std::string RandomToken() {
  uint8_t b[32];
  uuid::RandomBytes(b, sizeof b);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string CookieValue(const std::string& header, std::string_view name) {
  for (const std::string& part : strings::Split(header, ";")) {
    std::string p = strings::TrimSpace(part);
    if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=') {
      return p.substr(name.size() + 1);
    }
  }
  return "";
}

// A file on disk, read in pieces as the client takes them; 404 when it cannot be opened.
void SendFile(httplib::Response& res, const std::string& path, const std::string& mimeType) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!*file || ec) {
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_content_provider(static_cast<size_t>(size), mimeType,
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::array<char, 1 << 16> buf{};
                             file->seekg(static_cast<std::streamoff>(offset));
                             file->read(buf.data(), static_cast<std::streamsize>(std::min(length, buf.size())));
                             const auto got = file->gcount();
                             return got > 0 && sink.write(buf.data(), static_cast<size_t>(got));
                           });
}

// Sends a body as it stands. cpp-httplib compresses a set_content body for any client that
// accepts it, Brotli at its slowest setting: nearly two seconds for the 1.3 MB pdf.js worker
// alone. Over loopback that only delays the page, and a sized content provider is left as it is.
void SendUncompressed(httplib::Response& res, std::string body, const std::string& mimeType) {
  if (body.empty()) {
    res.set_content(std::string(), mimeType);
    return;
  }
  auto held = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(held->size(), mimeType,
                           [held](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(held->data() + offset, length);
                           });
}

// Sends the parts one after another as one body, without joining them: a call's answer can be
// megabytes, and every copy of it is fresh pages to fault in. Once sent, the middle part's
// buffer is kept for the next answer.
void SendJoined(httplib::Response& res, std::array<std::string, 3> parts, const std::string& mimeType) {
  std::shared_ptr<const std::array<std::string, 3>> held(
      new std::array<std::string, 3>(std::move(parts)), [](std::array<std::string, 3>* p) {
        spare_text::Give(std::move((*p)[1]));
        delete p;
      });
  size_t total = 0;
  for (const auto& p : *held) total += p.size();
  res.set_content_provider(total, mimeType,
                           [held](size_t offset, size_t length, httplib::DataSink& sink) {
                             const size_t end = offset + length;
                             size_t at = 0;
                             for (const auto& p : *held) {
                               const size_t from = std::max(offset, at);
                               const size_t to = std::min(end, at + p.size());
                               if (from < to && !sink.write(p.data() + (from - at), to - from)) return false;
                               at += p.size();
                             }
                             return true;
                           });
}

std::string TooLarge() {
  std::string body = "{\"error\":";
  json::AppendQuoted(body, kRequestTooLarge);
  return body + "}";
}

// A page's JSON message with the text field key; null (and a 400 answer) otherwise.
nlohmann::json PageMessage(const httplib::Request& req, httplib::Response& res, const char* key) {
  nlohmann::json msg = nlohmann::json::parse(req.body, nullptr, false);
  if (!msg.is_object() || !msg.contains(key) || !msg[key].is_string()) {
    res.status = 400;
    return nullptr;
  }
  return msg;
}

std::string FiltersJSON(const std::vector<FileFilter>& filters) {
  nlohmann::json list = nlohmann::json::array();
  for (const FileFilter& f : filters) {
    list.push_back({{"displayName", f.displayName}, {"pattern", f.pattern}});
  }
  return list.dump();
}

// The host's workers: each takes the connection that has waited longest. A worker holds its
// connection between calls, so the handlers ask Waiting() to hand a connection back (the answer
// closes it) while others wait; the client reconnects and takes its turn behind them.
class FairPool final : public httplib::TaskQueue {
 public:
  explicit FairPool(size_t workers) {
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      shutdown_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  bool Waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    return !jobs_.empty();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return shutdown_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

// One page listening on the event stream.
struct Subscriber {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
};

struct PendingDialog {
  bool answered = false;
  std::string path;
};

struct Window {
  WindowOptions options;
  bool shown = false;
};

class Browser final : public BrowserApplication {
 public:
  explicit Browser(AppOptions options) : options_(std::move(options)), token_(RandomToken()) {
    cookieName_ = "orvane_token";
    LimitAllocatorPools();
    depth::UseWorkerStacks();
  }

  ~Browser() override {
    Quit();
    if (serverThread_.joinable()) serverThread_.join();
    workers_.Wait();
  }

  std::string_view Host() const override { return "browser"; }

  Status Start() override {
    std::lock_guard<std::mutex> lock(startMu_);
    if (port_ > 0) return Ok();
    server_.new_task_queue = [this] {
      pool_ = new FairPool(kWorkers);
      return pool_;
    };
    server_.set_payload_max_length(kRequestLimit);
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status == 413) res.set_content(TooLarge(), "application/json");
    });
    // Answers go out at once; delayed acknowledgements would add 40 ms to each call.
    server_.set_tcp_nodelay(true);
    // The page keeps its connection for call after call; closing it every few answers makes
    // the page open a new one while a call waits. It is closed after an answer only while
    // other connections wait for a worker, and an idle one gives its worker back after a
    // second: with kWorkers workers no connection waits long behind the others.
    server_.set_keep_alive_max_count(1000);
    server_.set_keep_alive_timeout(1);
    server_.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      if (pool_ != nullptr && pool_->Waiting()) res.set_header("Connection", "close");
    });
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return Guard(req, res);
    });
    // The library listens with room for five connections not yet taken. Every answer given
    // while others wait closes its connection, so a page reconnects after most calls; with
    // more pages than that the kernel drops their handshakes, and a page whose request comes
    // in late finds its connection closed unanswered. The socket listens again with the
    // system's room.
    server_.set_socket_options([this](socket_t sock) {
      httplib::default_socket_options(sock);
      listening_ = sock;
    });
    Routes();
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return Fail("browser host: cannot bind a loopback port");
    if (listening_ >= 0) (void)::listen(listening_, SOMAXCONN);
    port_ = port;
    // One cookie per port, so two programs on one machine keep their own tokens.
    cookieName_ = "orvane_token_" + std::to_string(port);
    serverThread_ = std::thread([this] {
      server_.listen_after_bind();
      std::lock_guard<std::mutex> lock(stoppedMu_);
      stopped_ = true;
      stoppedCv_.notify_all();
    });
    return Ok();
  }

  std::string Origin() const override { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const override { return port_; }
  const std::string& Token() const override { return token_; }
  std::string StartAddress(std::string_view page) const override {
    return Origin() + std::string(page) + "?token=" + token_;
  }

  Status Run() override {
    ORVANE_TRY(Start());
    {
      std::lock_guard<std::mutex> lock(loopMu_);
      if (quit_) return Ok();
      loopRunning_ = true;
      loopThreadId_ = std::this_thread::get_id();
    }
    std::printf("Orvane Report Designer is ready: open %s\n",
                StartAddress(FirstPage()).c_str());
    std::fflush(stdout);
    handlers_.Started(workers_);
    std::unique_lock<std::mutex> lock(loopMu_);
    while (true) {
      loopCv_.wait(lock, [this] { return quit_ || !work_.empty(); });
      if (work_.empty() && quit_) break;
      auto work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
    loopRunning_ = false;
    lock.unlock();
    Broadcast(EventMessage("host:quit", "null"));
    CloseSubscribers();
    server_.stop();
    // The program ends as soon as this returns: the answers already on their way (the close's,
    // "host:quit") are written first, while a call still running is not waited for long.
    std::unique_lock<std::mutex> stopped(stoppedMu_);
    stoppedCv_.wait_for(stopped, 3s, [this] { return stopped_; });
    return Ok();
  }

  void Quit() override {
    {
      std::lock_guard<std::mutex> lock(loopMu_);
      quit_ = true;
    }
    loopCv_.notify_all();
    if (!loopRunning_) {
      CloseSubscribers();
      server_.stop();
    }
  }

  void On(std::string event, EventHandler handler) override {
    handlers_.On(std::move(event), std::move(handler));
  }
  void OnStarted(std::function<void()> handler) override {
    handlers_.OnStarted(std::move(handler));
  }

  void Emit(std::string_view event, std::string_view payloadJSON) override {
    Broadcast(EventMessage(event, payloadJSON));
  }

  Status CreateWindow(WindowOptions options) override {
    nlohmann::json msg = {{"name", options.name},   {"title", options.title},
                          {"url", options.url},     {"hidden", options.hidden},
                          {"width", options.width}, {"height", options.height}};
    {
      std::lock_guard<std::mutex> lock(winMu_);
      if (windows_.count(options.name)) return Failf("window {} exists", options.name);
      if (firstPage_.empty()) firstPage_ = options.url;
      std::string name = options.name;
      windows_[name] = Window{std::move(options), false};
    }
    Emit("host:window", msg.dump());
    return Ok();
  }

  bool HasWindow(std::string_view name) override {
    std::lock_guard<std::mutex> lock(winMu_);
    return windows_.find(std::string(name)) != windows_.end();
  }

  void ShowWindow(std::string_view name) override {
    std::string url;
    {
      std::lock_guard<std::mutex> lock(winMu_);
      auto it = windows_.find(std::string(name));
      if (it == windows_.end()) return;
      it->second.shown = true;
      url = it->second.options.url;
    }
    Emit("host:show", nlohmann::json({{"name", std::string(name)}, {"url", url}}).dump());
  }

  void CloseWindow(std::string_view name) override { (void)TryClose(std::string(name)); }

  Result<std::string> OpenFileDialog(const OpenDialogOptions& o) override {
    nlohmann::json req = {{"kind", "open"},
                          {"title", o.title},
                          {"directories", o.canChooseDirectories},
                          {"filters", nlohmann::json::parse(FiltersJSON(o.filters))}};
    return AskPage(std::move(req));
  }

  Result<std::string> SaveFileDialog(const SaveDialogOptions& o) override {
    nlohmann::json req = {{"kind", "save"},
                          {"title", o.message},
                          {"filename", o.filename},
                          {"filters", nlohmann::json::parse(FiltersJSON(o.filters))}};
    return AskPage(std::move(req));
  }

  void InvokeSync(std::function<void()> work) override {
    std::unique_lock<std::mutex> lock(loopMu_);
    if (!loopRunning_ || std::this_thread::get_id() == loopThread()) {
      lock.unlock();
      work();
      return;
    }
    bool done = false;
    std::condition_variable doneCv;
    work_.push_back([&] {
      work();
      std::lock_guard<std::mutex> l(loopMu_);
      done = true;
      doneCv.notify_all();
    });
    loopCv_.notify_all();
    doneCv.wait(lock, [&] { return done; });
  }

  Status RevealFile(const std::string& path) override {
    // The page shows where the file is; the host has no file manager of its own.
    Emit("host:reveal", nlohmann::json({{"path", path}}).dump());
    return Ok();
  }

 private:
  std::thread::id loopThread() const { return loopThreadId_; }

  std::string FirstPage() {
    std::lock_guard<std::mutex> lock(winMu_);
    return firstPage_.empty() ? "/" : firstPage_;
  }

  bool HostAllowed(const std::string& host) const {
    const std::string port = std::to_string(port_);
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
  }

  bool OriginAllowed(const std::string& origin) const {
    const std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
  }

  httplib::Server::HandlerResponse Guard(const httplib::Request& req, httplib::Response& res) {
    // No page of another site, nor of another port of this machine (ports do not make a site,
    // so the token's cookie would go with the frame), may show the host's pages in a frame. The
    // host's own pages may: a hidden window's page loads in a frame of the shown one.
    res.set_header("Content-Security-Policy", "frame-ancestors 'self'");
    res.set_header("X-Frame-Options", "SAMEORIGIN");
    auto refuse = [&] {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    };
    if (!HostAllowed(req.get_header_value("Host"))) return refuse();
    if (req.has_header("Origin") && !OriginAllowed(req.get_header_value("Origin"))) {
      return refuse();
    }
    const std::string cookie = CookieValue(req.get_header_value("Cookie"), cookieName_);
    const std::string header = req.get_header_value("X-Orvane-Token");
    const std::string query = req.get_param_value("token");
    if (SameSecret(cookie, token_) || SameSecret(header, token_)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (SameSecret(query, token_) && req.method == "GET") {
      res.set_header("Set-Cookie",
                     cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return refuse();
  }

  void Routes() {
    server_.Get(R"(/__orvane/runtime\.js)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(RuntimeScript("browser")), "text/javascript; charset=utf-8");
      res.set_header("Cache-Control", "no-store");
    });
    server_.Post(R"(/__orvane/call/(\d+))", [this](const httplib::Request& req,
                                                    httplib::Response& res,
                                                    const httplib::ContentReader& content) {
      // The body is read here, so that one over the limit is refused before it is held.
      std::string args;
      bool tooLarge = false;
      if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        tooLarge = length.size() > 12 || std::strtoull(length.c_str(), nullptr, 10) > kRequestLimit;
      }
      if (!tooLarge) {
        content([&](const char* data, size_t n) {
          if (args.size() + n > kRequestLimit) {
            tooLarge = true;
            return false;
          }
          args.append(data, n);
          return true;
        });
      }
      if (tooLarge) {
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content(TooLarge(), "application/json");
        return;
      }
      const unsigned long long id = std::stoull(req.matches[1]);
      Result<std::string> out =
          id > 0xFFFFFFFFull ? Result<std::string>(Fail("unknown binding"))
                             : options_.call(static_cast<uint32_t>(id), args);
      const size_t size = args.size();
      std::string().swap(args);
      if (out) {
        SendJoined(res, {"{\"result\":", std::move(*out), "}"}, "application/json");
      } else {
        std::string body = "{\"error\":";
        json::AppendQuoted(body, out.error().message());
        body += "}";
        SendUncompressed(res, std::move(body), "application/json");
      }
      ReturnFreedMemory(size);
    });
    server_.Post(R"(/__orvane/emit)", [this](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json msg = PageMessage(req, res, "event");
      if (msg.is_null()) return;
      std::string data = msg.contains("data") ? msg["data"].dump() : "null";
      handlers_.Dispatch(workers_, msg["event"].get<std::string>(), std::move(data));
      res.status = 204;
    });
    server_.Post(R"(/__orvane/dialog)", [this](const httplib::Request& req,
                                                httplib::Response& res) {
      nlohmann::json msg = PageMessage(req, res, "id");
      if (msg.is_null()) return;
      std::lock_guard<std::mutex> lock(dialogMu_);
      auto it = dialogs_.find(msg["id"].get<std::string>());
      if (it != dialogs_.end() && !it->second.answered) {
        it->second.answered = true;
        if (msg["path"].is_string()) it->second.path = msg["path"].get<std::string>();
        dialogCv_.notify_all();
      }
      res.status = 204;
    });
    server_.Post(R"(/__orvane/close)", [this](const httplib::Request& req,
                                               httplib::Response& res) {
      nlohmann::json msg = PageMessage(req, res, "name");
      if (msg.is_null()) return;
      const bool closed = TryClose(msg["name"].get<std::string>());
      res.set_content(closed ? "{\"closed\":true}" : "{\"closed\":false}", "application/json");
    });
    server_.Get(R"(/__orvane/events)", [this](const httplib::Request&, httplib::Response& res) {
      auto sub = std::make_shared<Subscriber>();
      {
        std::lock_guard<std::mutex> lock(subMu_);
        subscribers_.push_back(sub);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [sub](size_t, httplib::DataSink& sink) {
            std::unique_lock<std::mutex> lock(sub->mu);
            sub->cv.wait_for(lock, 15s, [&] { return sub->closed || !sub->queue.empty(); });
            // What was sent before the stream closed still reaches the page ("host:quit").
            if (sub->closed && sub->queue.empty()) {
              sink.done();
              return true;
            }
            if (sub->queue.empty()) {
              static constexpr std::string_view kBeat = ": keep-alive\n\n";
              return sink.write(kBeat.data(), kBeat.size());
            }
            std::string out;
            while (!sub->queue.empty()) {
              out += "data: " + sub->queue.front() + "\n\n";
              sub->queue.pop_front();
            }
            lock.unlock();
            return sink.write(out.data(), out.size());
          },
          [this, sub](bool) {
            {
              std::lock_guard<std::mutex> l(sub->mu);
              sub->closed = true;
            }
            std::lock_guard<std::mutex> lock(subMu_);
            subscribers_.remove(sub);
          });
    });
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = req.path;
      // The page of a window that has closed (the splash, opened again from the start address in
      // a new tab) hands over to the window that is shown.
      if (std::string shown = ShownInsteadOf(path); !shown.empty()) {
        res.set_redirect(shown);
        return;
      }
      if (path.empty() || path == "/") path = "/index.html";
      if (path.compare(0, kPrefix.size(), kPrefix) == 0 || path.find("..") != std::string::npos) {
        res.status = 404;
        return;
      }
      std::optional<Asset> asset = options_.assets ? options_.assets(path.substr(1)) : std::nullopt;
      if (!asset) {
        res.status = 404;
        res.set_content("not found\n", "text/plain; charset=utf-8");
        return;
      }
      // The page's scripts and styles carry their content's hash in their names, so a copy the
      // browser keeps is never stale: it is kept, and with it the compiled script, between loads.
      // Everything else (the page itself, pdf.js's files) is fetched afresh.
      res.set_header("Cache-Control", path.compare(0, kHashedAssets.size(), kHashedAssets) == 0
                                          ? "public, max-age=31536000, immutable"
                                          : "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      if (!asset->file.empty()) {
        SendFile(res, asset->file, asset->mimeType);
        return;
      }
      SendUncompressed(res, std::string(asset->data), asset->mimeType);
    });
  }

  std::string ShownInsteadOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(winMu_);
    if (!closedPages_.count(path)) return "";
    for (const auto& [name, w] : windows_) {
      if (w.options.url == path) return "";
    }
    for (const auto& [name, w] : windows_) {
      if (w.shown) return w.options.url;
    }
    return "";
  }

  bool TryClose(const std::string& name) {
    std::function<bool()> allow;
    {
      std::lock_guard<std::mutex> lock(winMu_);
      auto it = windows_.find(name);
      if (it == windows_.end()) return false;
      allow = it->second.options.allowClose;
    }
    bool ok = true;
    if (allow) InvokeSync([&] { ok = allow(); });
    if (!ok) return false;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(winMu_);
      auto it = windows_.find(name);
      if (it != windows_.end()) {
        closedPages_.insert(it->second.options.url);
        windows_.erase(it);
      }
      last = windows_.empty();
    }
    Emit("host:close", nlohmann::json({{"name", name}}).dump());
    // A browser tab cannot end the program by closing: the last window closed ends it.
    if (last) Quit();
    return true;
  }

  Result<std::string> AskPage(nlohmann::json request) {
    {
      std::lock_guard<std::mutex> lock(subMu_);
      if (subscribers_.empty()) return Fail("no page is open to show the dialog");
    }
    const std::string id = RandomToken().substr(0, 16);
    request["id"] = id;
    {
      std::lock_guard<std::mutex> lock(dialogMu_);
      dialogs_[id] = PendingDialog{};
    }
    Emit("host:dialog", request.dump());
    std::unique_lock<std::mutex> lock(dialogMu_);
    dialogCv_.wait_for(lock, kDialogLimit, [&] { return dialogs_[id].answered || quit_; });
    std::string path = strings::TrimSpace(dialogs_[id].path);
    dialogs_.erase(id);
    return path;
  }

  void Broadcast(const std::string& message) {
    std::lock_guard<std::mutex> lock(subMu_);
    for (auto& sub : subscribers_) {
      std::lock_guard<std::mutex> l(sub->mu);
      sub->queue.push_back(message);
      sub->cv.notify_all();
    }
  }

  void CloseSubscribers() {
    std::lock_guard<std::mutex> lock(subMu_);
    for (auto& sub : subscribers_) {
      std::lock_guard<std::mutex> l(sub->mu);
      sub->closed = true;
      sub->cv.notify_all();
    }
    {
      std::lock_guard<std::mutex> l(dialogMu_);
      dialogCv_.notify_all();
    }
  }

  // One page on loopback: a call, a dialog answer it waits for and the event stream need a
  // handful of threads, and every thread keeps allocator pools of its own.
  static constexpr size_t kWorkers = 8;

  AppOptions options_;
  std::string token_;
  std::string cookieName_;
  httplib::Server server_;
  // Made and owned by the server when it listens.
  FairPool* pool_ = nullptr;
  // The listening socket, seen as the server makes it.
  int listening_ = -1;
  std::thread serverThread_;
  std::mutex stoppedMu_;
  std::condition_variable stoppedCv_;
  bool stopped_ = false;
  std::mutex startMu_;
  std::atomic<int> port_{0};

  EventHandlers handlers_;
  Workers workers_;

  std::mutex loopMu_;
  std::condition_variable loopCv_;
  std::deque<std::function<void()>> work_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> loopRunning_{false};
  std::thread::id loopThreadId_;

  std::mutex winMu_;
  std::map<std::string, Window> windows_;
  std::set<std::string> closedPages_;
  std::string firstPage_;

  std::mutex subMu_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;

  std::mutex dialogMu_;
  std::condition_variable dialogCv_;
  std::map<std::string, PendingDialog> dialogs_;
};

}  // namespace

std::unique_ptr<BrowserApplication> NewBrowserApplication(AppOptions options) {
  return std::make_unique<Browser>(std::move(options));
}

}  // namespace orvane::platform::desktop
