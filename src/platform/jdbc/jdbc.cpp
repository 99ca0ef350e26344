/*
 * Runs SQL over JDBC through a Java helper process that is spoken to in lines of JSON. Connections
 * share one helper, each with its own session number. Helper::Call files a promise under a fresh
 * id and sends the request; the reader thread matches a reply to its promise by that id, while
 * requests with id 0 have nobody waiting. Conn adds the session and the context's limits, and Rows
 * fetches further pages through its Conn. Once the helper's output ends, pending calls fail, its
 * connections turn bad and the next Connect starts a new helper.
 */
#include "platform/jdbc/jdbc.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/depth.h"
#include "base/process.h"
#include "base/strings.h"
#include "jasper/launch.h"
#include "jasper/runtime.h"
#include "platform/sqldb/internal.h"

namespace orvane::platform::jdbc {
namespace {

using nlohmann::json;
using sqldb::Context;
using sqldb::Value;
using namespace std::chrono_literals;

// A call whose reply has not come this long after its context's end is given up.
constexpr auto kReplyGrace = 10s;
constexpr int kFirstPage = 128;
constexpr int kNextPage = 512;
constexpr int kMaxReplyDepth = 64;

// Collects six bits per character and emits a byte once eight are held. Characters outside the
// alphabet, padding among them, are skipped and leftover bits dropped: "TWE=" gives 18 bits, which
// are the bytes "Ma" and two bits that go unused.
std::string Unbase64(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// A column as the helper describes it: its name, its server type and an exact decimal's places.
sqldb::ColumnType ColumnOf(const json& c) {
  sqldb::ColumnType out{c.value("name", std::string()), c.value("type", std::string()), std::nullopt};
  if (auto at = c.find("scale"); at != c.end() && at->is_number_integer()) out.scale = at->get<int64_t>();
  return out;
}

// Null, booleans, integers, finite doubles and strings travel as plain JSON. The rest becomes an
// object with one key, "double", "bytes" or "ts", the same tags Cell looks for in replies.
json Arg(const Value& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) {
    // JSON has no NaN or infinity, and dump would write them as null, so they go as tagged text.
    if (std::isfinite(*d)) return *d;
    return json{{"double", sqldb::DoubleText(*d)}};
  }
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* by = std::get_if<sqldb::Bytes>(&v)) return json{{"bytes", base64::Encode(by->data)}};
  if (auto* t = std::get_if<sqldb::DateTime>(&v)) {
    sqldb::DateTime whole = *t;
    std::string text = sqldb::DateTimeText(whole);
    if (t->nanosecond == 0) text += ".000000000";
    return json{{"ts", text}};
  }
  return nullptr;
}

// The way back from Arg. Arrays, and objects without a known tag, are handed on as their JSON
// text.
Value Cell(const json& c) {
  switch (c.type()) {
    case json::value_t::null: return Value{};
    case json::value_t::boolean: return Value(c.get<bool>());
    case json::value_t::number_integer: return Value(c.get<int64_t>());
    // The parser gives integers without a minus sign this type, so ordinary positive numbers
    // arrive here and not in the case above.
    case json::value_t::number_unsigned: return Value(static_cast<int64_t>(c.get<uint64_t>()));
    case json::value_t::number_float: return Value(c.get<double>());
    case json::value_t::string: return Value(c.get<std::string>());
    case json::value_t::object:
      if (auto it = c.find("bytes"); it != c.end()) return sqldb::Bytes{Unbase64(it->get<std::string>())};
      if (auto it = c.find("ts"); it != c.end()) {
        // A time that can't be parsed is kept as the text the helper sent, so the cell is not
        // lost.
        if (auto t = sqldb::ParseDateTimeText(it->get<std::string>(), false)) return *t;
        return Value(it->get<std::string>());
      }
      if (auto it = c.find("double"); it != c.end()) {
        std::string d = it->get<std::string>();
        // Apart from "NaN" only the first character counts: "-Infinity" gives minus infinity, text
        // without a leading minus gives plus infinity.
        if (d == "NaN") return std::numeric_limits<double>::quiet_NaN();
        return d[0] == '-' ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
      }
      return Value(c.dump());
    default: return Value(c.dump());
  }
}

// Attaches an SQLRecord when the reply has a state or a vendor code, with "" or 0 for the one that
// is absent. With neither, the error is the message alone.
Error ReplyError(const json& reply) {
  std::string message = reply.value("error", std::string("JDBC request failed"));
  if (!reply.contains("sqlState") && !reply.contains("vendorCode")) return Error(message);
  SQLRecord record{reply.value("sqlState", std::string()), reply.value("vendorCode", int64_t{0}),
                   message};
  return Error(message, std::move(record));
}

// ---------------------------------------------------------------------------------------------
// The helper process

class Helper : public std::enable_shared_from_this<Helper> {
 public:
  // Holds the lock through the start, so callers that arrive together wait and then share one
  // helper. A failed start leaves current as it was, and the next call tries again.
  static Result<std::shared_ptr<Helper>> Get() {
    std::lock_guard lock(CurrentMu());
    auto& current = Current();
    if (current && current->owner_ != ::getpid()) {
      // A forked child: the helper and its reader thread belong to the parent. Left alone (its
      // destructor would end the parent's helper), the child starts its own.
      new std::shared_ptr<Helper>(std::move(current));
      current.reset();
    }
    if (current && !current->Dead()) return current;
    ORVANE_ASSIGN(jasper::Runtime rt, jasper::FindRuntime());
    auto helper = std::shared_ptr<Helper>(new Helper());
    ORVANE_TRY(helper->Start(rt));
    current = helper;
    return helper;
  }

  // Never starts a helper. It gives null before the first start and in a forked child, and may
  // give one that is already dead.
  static std::shared_ptr<Helper> Running() {
    std::lock_guard lock(CurrentMu());
    if (Current() && Current()->owner_ != ::getpid()) return nullptr;
    return Current();
  }

  // The kill ends the helper's output, which makes ReadLoop return; without it the join would last
  // as long as the child runs.
  ~Helper() {
    if (thread_.joinable()) {
      Kill();
      thread_.join();
    }
  }

  bool Dead() const {
    std::lock_guard lock(mu_);
    return dead_;
  }
  int Pid() const { return pid_; }
  // A negative pid signals the whole process group. The check for pid_ > 0 matters because kill
  // with 0 would hit the caller's own group, and a dead helper's number may already belong to
  // another process.
  void Kill() {
    if (pid_ > 0 && !Dead()) ::kill(-pid_, SIGKILL);
  }

  // Sends the request and waits for its reply until `until` (none: as long as it takes).
  Result<json> Call(json request, std::optional<Context::Clock::time_point> until) {
    // Shared, because ReadLoop may have taken the promise out of pending_ just as this call times
    // out, and then sets it after the call has returned.
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto future = promise->get_future();
    int64_t id;
    {
      // The check and the registration share one lock with the end of ReadLoop, so a call is
      // either refused here or failed there, not left waiting. Registering comes before sending
      // because the reply may arrive before Send returns. The first id is 1, which leaves 0 for
      // requests without a waiter.
      std::lock_guard lock(mu_);
      if (dead_) return Fail("the JDBC helper has ended: " + endText_);
      id = ++nextId_;
      pending_[id] = promise;
    }
    request["id"] = id;
    if (!Send(request)) {
      Forget(id);
      return Fail("the JDBC helper has ended: " + EndText());
    }
    if (until) {
      if (future.wait_until(*until) != std::future_status::ready) {
        // A reply that comes later finds no promise, and ReadLoop drops it or, if it opened a
        // session, closes that session.
        Forget(id);
        return Fail("the JDBC helper did not answer in time");
      }
    }
    return future.get();
  }

  bool Send(const json& request) {
    // Invalid UTF-8 is replaced, where dump would otherwise throw. Line breaks inside strings are
    // escaped, so a request stays on one line, as the protocol needs.
    std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // Keeps lines of different threads from mixing, and keeps ReadLoop from resetting child_
    // during a write.
    std::lock_guard lock(writeMu_);
    if (!child_ || Dead()) return false;
    return child_->Write(line, process::Child::Clock::now() + 30s);
  }

 private:
  Helper() = default;

  static std::mutex& CurrentMu() {
    static std::mutex mu;
    return mu;
  }
  static std::shared_ptr<Helper>& Current() {
    static std::shared_ptr<Helper> h;
    return h;
  }

  std::string EndText() const {
    std::lock_guard lock(mu_);
    return endText_;
  }

  void Forget(int64_t id) {
    std::lock_guard lock(mu_);
    pending_.erase(id);
  }

  // Returns once the child runs or has failed to start. From then on the reader thread owns the
  // reading side until the output ends.
  Status Start(const jasper::Runtime& rt) {
    jasper::RunnerStart start;
    start.className = std::string(kHelperClass);
    start.timeout = 0ms;
    start.useArchive = false;
    start.jvmArgs = {"--add-opens=java.base/java.nio=ALL-UNNAMED"};
    process::Command cmd = jasper::RunnerCommand(rt, start);
    // The child dies with the thread that started it, so the reader thread starts it.
    std::promise<Status> started;
    auto startedFuture = started.get_future();
    // Taking started by reference works because Start stays in get() until the thread has set it;
    // the thread must not touch it after that.
    thread_ = std::thread([this, cmd, &started] {
      auto child = process::Child::Start(cmd);
      if (!child) {
        {
          std::lock_guard lock(mu_);
          dead_ = true;
          endText_ = child.error().message();
        }
        started.set_value(std::unexpected(child.error()));
        return;
      }
      {
        // The child is stored before Start is told of success, so the first Send finds it.
        std::lock_guard lock(writeMu_);
        child_ = std::move(*child);
        pid_ = child_->pid();
      }
      started.set_value(Ok());
      ReadLoop();
    });
    return startedFuture.get();
  }

  // Runs on the reader thread, the one place that sets or resets child_, which is why it reads
  // through child_ without writeMu_.
  void ReadLoop() {
    std::string line;
    while (true) {
      auto r = child_->ReadLine(line, process::Child::Clock::now() + 24h);
      // An idle helper is no error: after 24 hours without a line the wait simply begins again.
      if (r == process::Child::Read::kTimedOut) continue;
      if (r == process::Child::Read::kEnded) break;
      json reply = json::parse(line, nullptr, false);
      // Output that is not a JSON object is skipped, so a stray line does not end the connection.
      if (reply.is_discarded() || !reply.is_object()) continue;
      int64_t id = reply.value("id", int64_t{0});
      // The cells come from the database: a value nested past any column type is refused before
      // anything copies or walks it.
      const bool tooDeep = !depth::JSONWithin(reply, kMaxReplyDepth);
      std::shared_ptr<std::promise<Result<json>>> promise;
      {
        // Whoever takes the entry out of pending_ settles the promise, so it is set at most once.
        // That happens after the lock is released.
        std::lock_guard lock(mu_);
        if (auto it = pending_.find(id); it != pending_.end()) {
          promise = it->second;
          pending_.erase(it);
        }
      }
      if (promise && tooDeep) {
        promise->set_value(Failf("jdbc helper reply nests JSON deeper than {} levels", kMaxReplyDepth));
      } else if (promise) {
        promise->set_value(std::move(reply));
      } else if (reply.contains("session") && reply.value("ok", false)) {
        // A connection opened for a call that gave up waiting.
        Send(json{{"op", "close"}, {"session", reply["session"]}, {"id", 0}});
      }
    }
    std::string err = strings::TrimSpace(child_->TakeErr());
    std::map<int64_t, std::shared_ptr<std::promise<Result<json>>>> failed;
    {
      // With both locks held no write is under way and no call can register between setting dead_
      // and emptying pending_. The order is writeMu_ before mu_, as in Send, which calls Dead; the
      // reverse could deadlock.
      std::lock_guard writeLock(writeMu_);
      std::lock_guard lock(mu_);
      dead_ = true;
      endText_ = child_->EndText();
      if (endText_.empty()) endText_ = "its output closed";
      // Keeps the last 400 bytes of the error output: from 1000 bytes it takes those from offset
      // 600 on.
      if (!err.empty()) endText_ += ": " + err.substr(err.size() > 400 ? err.size() - 400 : 0);
      failed.swap(pending_);
      child_.reset();
    }
    for (auto& [id, p] : failed) p->set_value(Fail("the JDBC helper has ended: " + endText_));
  }

  // The process that made the helper. After a fork getpid differs from it, which is how Get and
  // Running recognise a helper that is the parent's.
  const int owner_ = ::getpid();
  // Guards dead_, endText_, nextId_ and pending_; writeMu_ guards writing and the child_ pointer.
  mutable std::mutex mu_;
  std::mutex writeMu_;
  std::unique_ptr<process::Child> child_;
  std::thread thread_;
  int pid_ = 0;
  bool dead_ = false;
  std::string endText_;
  int64_t nextId_ = 0;
  std::map<int64_t, std::shared_ptr<std::promise<Result<json>>>> pending_;
};

// The grace leaves time for a cancelled statement's reply to arrive: a deadline 5 seconds away
// means waiting up to 15. Without a deadline the wait has no limit.
std::optional<Context::Clock::time_point> Until(const Context& ctx) {
  if (auto d = ctx.Deadline()) return *d + kReplyGrace;
  return std::nullopt;
}

// Since 0 stands for no deadline, less than a millisecond is rounded up: 0.4 ms is cut to 0 and
// sent as 1.
int64_t RemainingMs(const Context& ctx) {
  if (!ctx.Deadline()) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.Remaining(24h)).count();
  return ms < 1 ? 1 : ms;
}

// ---------------------------------------------------------------------------------------------
// Connections and rows

class Conn;

// Holds one page of a result at a time. The Conn is a plain pointer that Next and Close use, and
// the destructor calls Close, so the Conn must outlive its Rows.
class Rows final : public sqldb::DriverRows {
 public:
  Rows(Conn* conn, const Context& ctx, std::vector<sqldb::ColumnType> columns, json page)
      : conn_(conn), ctx_(ctx), columns_(std::move(columns)) {
    Take(std::move(page));
  }
  ~Rows() override { (void)Close(); }
  const std::vector<sqldb::ColumnType>& Columns() const override { return columns_; }
  Result<bool> Next(std::vector<Value>& row) override;
  Status Close() override;

  // A page without "done" counts as the last one, so a malformed reply can't keep Next asking for
  // more.
  void Take(json page) {
    buffer_ = std::move(page["rows"]);
    at_ = 0;
    done_ = page.value("done", true);
  }

 private:
  Conn* conn_;
  Context ctx_;
  std::vector<sqldb::ColumnType> columns_;
  json buffer_ = json::array();
  size_t at_ = 0;
  bool done_ = true;
  bool closed_ = false;
};

class Conn final : public sqldb::DriverConn {
 public:
  Conn(std::shared_ptr<Helper> helper, int64_t session, bool readOnly)
      : helper_(std::move(helper)), session_(session), readOnly_(readOnly) {}
  // Nobody waits for the answer. A dead helper has taken its sessions with it, so nothing is sent
  // then.
  ~Conn() override {
    if (!helper_->Dead()) helper_->Send(json{{"op", "close"}, {"session", session_}, {"id", 0}});
  }

  // One request of this session under ctx: a cancel goes to the JVM when ctx ends first.
  Result<json> Call(const Context& ctx, json request) {
    ORVANE_TRY(ctx.Err());
    request["session"] = session_;
    Result<json> reply;
    {
      // The watchdog's scope is the request alone, so it is gone before the session's next
      // request. Only attempts divisible by ten send the cancel: 10 and 20 do, 11 to 19 do not.
      sqldb::Watchdog dog(ctx, [this](int attempt) {
        if (attempt % 10 == 0) helper_->Send(json{{"op", "cancel"}, {"session", session_}, {"id", 0}});
      });
      reply = helper_->Call(std::move(request), Until(ctx));
    }
    if (!reply) {
      // No usable reply came, so the session's state is unknown and Bad reports it from now on. An
      // error the helper reports itself leaves the connection usable.
      bad_ = true;
      return reply;
    }
    if (!reply->value("ok", false)) {
      // A statement cancelled by the watchdog fails with the database's own message; the caller
      // gets the context's error in its place.
      if (auto err = ctx.Err(); !err) return std::unexpected(err.error());
      return std::unexpected(ReplyError(*reply));
    }
    return reply;
  }

  // The reply carries the columns and the first page together, so a result that fits in 128 rows
  // can be done after one request.
  Result<std::unique_ptr<sqldb::DriverRows>> Run(const Context& ctx, std::string_view sql,
                                                 const std::vector<Value>& args, bool readOnly) {
    json a = json::array();
    for (const auto& v : args) a.push_back(Arg(v));
    ORVANE_ASSIGN(json reply, Call(ctx, json{{"op", "query"},
                                            {"sql", sql},
                                            {"args", std::move(a)},
                                            {"page", kFirstPage},
                                            {"readOnly", readOnly},
                                            {"timeoutMs", RemainingMs(ctx)}}));
    std::vector<sqldb::ColumnType> columns;
    for (const auto& c : reply["columns"]) columns.push_back(ColumnOf(c));
    // The columns were copied out above because the reply is moved into Rows here, which keeps its
    // rows.
    return std::unique_ptr<sqldb::DriverRows>(new Rows(this, ctx, std::move(columns), std::move(reply)));
  }

  Result<std::unique_ptr<sqldb::DriverRows>> Query(const Context& ctx, std::string_view sql,
                                                   const std::vector<Value>& args) override {
    return Run(ctx, sql, args, readOnly_);
  }
  Result<std::unique_ptr<sqldb::DriverRows>> QueryReadOnly(const Context& ctx, std::string_view sql,
                                                           const std::vector<Value>& args) override {
    return Run(ctx, sql, args, true);
  }
  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args) override {
    json a = json::array();
    for (const auto& v : args) a.push_back(Arg(v));
    ORVANE_ASSIGN(json reply, Call(ctx, json{{"op", "exec"},
                                            {"sql", sql},
                                            {"args", std::move(a)},
                                            {"timeoutMs", RemainingMs(ctx)}}));
    return reply.value("affected", int64_t{0});
  }
  Status Ping(const Context& ctx) override {
    // A ping without a deadline gets 5000 ms, as 0 would mean no limit.
    int64_t ms = RemainingMs(ctx);
    ORVANE_TRY(Call(ctx, json{{"op", "ping"}, {"timeoutMs", ms == 0 ? 5000 : ms}}));
    return Ok();
  }
  Status Begin(const Context& ctx, const sqldb::TxOptions& options) override {
    // A read-only connection makes the transaction read-only even if the options don't ask for it.
    ORVANE_TRY(Call(ctx, json{{"op", "begin"}, {"readOnly", options.readOnly || readOnly_}}));
    return Ok();
  }
  Status Commit(const Context& ctx) override {
    ORVANE_TRY(Call(ctx, json{{"op", "commit"}}));
    return Ok();
  }
  Status Rollback(const Context& ctx) override {
    ORVANE_TRY(Call(ctx, json{{"op", "rollback"}}));
    return Ok();
  }
  bool Bad() const override { return bad_ || helper_->Dead(); }

  Result<std::vector<sqldb::ColumnType>> Describe(const Context& ctx, std::string_view sql) override {
    ORVANE_ASSIGN(json reply, Call(ctx, json{{"op", "describe"}, {"sql", sql}}));
    std::vector<sqldb::ColumnType> out;
    for (const auto& c : reply["columns"]) out.push_back(ColumnOf(c));
    return out;
  }

 private:
  friend class Rows;
  std::shared_ptr<Helper> helper_;
  int64_t session_;
  bool readOnly_;
  bool bad_ = false;
};

// Serves rows from the buffer and fetches a page when it is used up. Later pages run under the
// context of the original query, so its end stops the reading too. After a failed fetch the cursor
// still counts as open, and Close will send its "end".
Result<bool> Rows::Next(std::vector<Value>& row) {
  if (closed_) return false;
  // A loop, since a page may be empty without being the last.
  while (at_ >= buffer_.size()) {
    if (done_) {
      closed_ = true;
      return false;
    }
    ORVANE_ASSIGN(json page, conn_->Call(ctx_, json{{"op", "next"}, {"page", kNextPage}}));
    Take(std::move(page));
  }
  const json& r = buffer_[at_++];
  row.clear();
  row.reserve(r.size());
  for (const auto& c : r) row.push_back(Cell(c));
  return true;
}

// Tells the helper only when pages are left unread; after the last page there is no cursor to end.
// Further calls do nothing.
Status Rows::Close() {
  if (closed_) return Ok();
  closed_ = true;
  if (done_) return Ok();
  done_ = true;
  // Ends the cursor (and a read-only run's transaction); the reply is not waited for.
  conn_->helper_->Send(json{{"op", "end"}, {"session", conn_->session_}, {"id", 0}});
  return Ok();
}

class Driver final : public sqldb::Driver {
 public:
  Result<std::unique_ptr<sqldb::DriverConn>> Connect(const Context& ctx, const sqldb::Params& params,
                                                     const sqldb::ConnectOptions& options) override {
    ORVANE_TRY(ctx.Err());
    auto get = [&](const char* key) {
      auto it = params.find(key);
      return it == params.end() ? std::string() : it->second;
    };
    // The shortest limit wins: a loginTimeout of 60 with a connectTimeout of 20 seconds gives 20,
    // and the context can lower that further. A loginTimeout that is absent, not a number or not
    // positive leaves 30.
    int login = 30;
    if (auto n = strings::ParseInt(get("loginTimeout")); n && *n > 0) login = static_cast<int>(*n);
    int byOptions = sqldb::CeilSeconds(options.connectTimeout, 1);
    if (options.connectTimeout.count() > 0 && byOptions < login) login = byOptions;
    if (ctx.Deadline()) login = std::min(login, sqldb::CeilSeconds(ctx.Remaining(24h), 1));
    json props = json::object();
    for (const auto& [k, v] : params) {
      // The prefix is nine characters long, so property.ssl is passed to the driver as ssl.
      if (strings::HasPrefix(k, "property.")) props[k.substr(9)] = v;
    }
    ORVANE_ASSIGN(auto helper, Helper::Get());
    // With a login of 30 seconds the reply is awaited for 40, or until the context's deadline plus
    // the grace if that is sooner.
    auto until = Context::Clock::now() + std::chrono::seconds(login) + kReplyGrace;
    if (auto d = ctx.Deadline(); d && *d + kReplyGrace < until) until = *d + kReplyGrace;
    // There is no session yet, so this goes straight to the helper, without a watchdog. The
    // private key is sent as base64 because Send would replace bytes that are not UTF-8.
    ORVANE_ASSIGN(json reply, helper->Call(json{{"op", "open"},
                                               {"url", get("url")},
                                               {"driver", get("driverClass")},
                                               {"user", get("user")},
                                               {"password", get("password")},
                                               {"privateKey", base64::Encode(get("privateKey"))},
                                               {"properties", std::move(props)},
                                               {"loginTimeout", login},
                                               {"readOnly", options.readOnly}},
                                          until));
    if (!reply.value("ok", false)) return std::unexpected(ReplyError(reply));
    return std::unique_ptr<sqldb::DriverConn>(
        new Conn(helper, reply.value("session", int64_t{0}), options.readOnly));
  }
};

}  // namespace

std::shared_ptr<sqldb::Driver> NewDriver() {
  // One instance serves every name: Driver has no fields, and what differs comes in with the
  // parameters.
  static const auto driver = std::make_shared<Driver>();
  return driver;
}

void RegisterDrivers() {
  for (const char* name : {"oracle", "db2", "snowflake"}) {
    // A name that already has a driver keeps it, so the order of registration decides, and a
    // second call changes nothing.
    if (!sqldb::FindDriver(name)) sqldb::RegisterDriver(name, NewDriver());
  }
}

// Gives 0 when this process has no live helper.
int HelperPid() {
  auto h = Helper::Running();
  return h && !h->Dead() ? h->Pid() : 0;
}

// Does not wait for the end: the reader thread notices it and marks the helper dead, after which
// the next Connect starts another.
void KillHelper() {
  if (auto h = Helper::Running()) h->Kill();
}

}  // namespace orvane::platform::jdbc
