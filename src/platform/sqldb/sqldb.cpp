/*
 * Puts one common front on the database drivers: a driver registry, a connection pool, the handle,
 * row and transaction objects callers use, date helpers, and a watchdog that interrupts calls
 * outliving their context. A DB call leases a connection from the Pool and wraps it in a shared
 * ConnHandle; results and transactions hold that handle, and the connection goes back when the
 * last of them lets go. Rows must therefore be closed or read to the end before their connection
 * can serve others. One mutex guards the pool's state and is released while connections are opened
 * or destroyed.
 */
#include "platform/sqldb/sqldb.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/numfmt.h"
#include "base/strings.h"
#include "platform/sqldb/internal.h"

namespace orvane::platform::sqldb {

// ---------------------------------------------------------------------------------------------
// Drivers

namespace {

// Function-local statics are built on first use, so a driver can register from another file's
// static initializer whatever the initialization order.
std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

// std::less<> lets FindDriver search by string_view without building a string. Hold RegistryMutex
// while using the map.
std::map<std::string, std::shared_ptr<Driver>, std::less<>>& Registered() {
  static std::map<std::string, std::shared_ptr<Driver>, std::less<>> drivers;
  return drivers;
}

}  // namespace

// A second registration under the same name replaces the first. A null driver makes FindDriver
// fall back to the built-in one.
void RegisterDriver(std::string name, std::shared_ptr<Driver> driver) {
  std::lock_guard lock(RegistryMutex());
  Registered()[std::move(name)] = std::move(driver);
}

// A registered driver wins over a built-in of the same name. Built-ins are created on first
// request, outside the lock, and then shared by later callers. An unknown name gives null.
std::shared_ptr<Driver> FindDriver(std::string_view name) {
  {
    std::lock_guard lock(RegistryMutex());
    auto it = Registered().find(name);
    if (it != Registered().end() && it->second) return it->second;
  }
  if (name == "sqlite" || name == "sqlite3") {
    static const auto d = NewSQLiteDriver();
    return d;
  }
  if (name == "postgres") {
    static const auto d = NewPostgresDriver();
    return d;
  }
  if (name == "mysql") {
    static const auto d = NewMySQLDriver();
    return d;
  }
  if (name == "sqlserver") {
    static const auto d = NewSQLServerDriver();
    return d;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// What a driver may leave to the defaults

namespace {

// Rows of a read-only transaction, rolled back when they close.
class RollbackRows final : public DriverRows {
 public:
  RollbackRows(DriverConn* conn, std::unique_ptr<DriverRows> rows)
      : conn_(conn), rows_(std::move(rows)) {}
  ~RollbackRows() override { (void)Close(); }
  const std::vector<ColumnType>& Columns() const override {
    return rows_ ? rows_->Columns() : none_;
  }
  // Must not be called after Close, which clears rows_. Rows keeps to this by dropping its own
  // pointer when it closes.
  Result<bool> Next(std::vector<Value>& row) override { return rows_->Next(row); }
  // The result is closed before the rollback so that the connection is free for it. The rollback
  // runs even if closing failed, and the first error is the one returned. With rows_ cleared, a
  // second call, such as the destructor's, does nothing.
  Status Close() override {
    if (!rows_) return Ok();
    Status status = rows_->Close();
    rows_.reset();
    // The caller's context may have expired by now, so the rollback gets 10 s of its own.
    Status rolled = conn_->Rollback(Context::Background().WithTimeout(std::chrono::seconds(10)));
    return status ? rolled : status;
  }

 private:
  // Not owned. The ConnHandle in Rows keeps it alive, as Rows::Close closes the rows before it
  // lets go of the handle.
  DriverConn* conn_;
  std::unique_ptr<DriverRows> rows_;
  std::vector<ColumnType> none_;
};

}  // namespace

Result<std::vector<ColumnType>> DriverConn::Describe(const Context&, std::string_view) {
  return Fail(std::string(kDescribeUnsupported));
}

// On success the transaction stays open until the returned rows are closed. If the query fails it
// is rolled back here, so that the connection does not return to the pool inside a transaction.
Result<std::unique_ptr<DriverRows>> DriverConn::QueryReadOnly(const Context& ctx,
                                                              std::string_view sql,
                                                              const std::vector<Value>& args) {
  ORVANE_TRY(Begin(ctx, TxOptions{true}));
  auto rows = Query(ctx, sql, args);
  if (!rows) {
    (void)Rollback(Context::Background().WithTimeout(std::chrono::seconds(10)));
    return std::unexpected(rows.error());
  }
  return std::unique_ptr<DriverRows>(new RollbackRows(this, std::move(*rows)));
}

// ---------------------------------------------------------------------------------------------
// Watchdog

Watchdog::Watchdog(const Context& ctx, std::function<void(int)> interrupt) {
  auto deadline = ctx.Deadline();
  std::stop_token token = ctx.stop_token();
  // With neither a deadline nor a way to cancel, no thread is started and state_ stays null, which
  // Finish and Fired report as not fired.
  if (!deadline && !token.stop_possible()) return;
  state_ = std::make_shared<State>();
  auto state = state_;
  if (token.stop_possible()) {
    // If the context is already cancelled, the callback runs right here, and the thread started
    // below finds the flag set and does not wait.
    onCancel_.emplace(token, std::function<void()>([state] {
                        std::lock_guard lock(state->mu);
                        state->cancelled = true;
                        state->cv.notify_all();
                      }));
  }
  thread_ = std::thread([state, deadline, interrupt = std::move(interrupt)] {
    std::unique_lock lock(state->mu);
    auto stop = [&] { return state->done || state->cancelled; };
    if (deadline) {
      state->cv.wait_until(lock, *deadline, stop);
    } else {
      state->cv.wait(lock, stop);
    }
    // Finishing wins: once done is set, no interrupt is sent even if the deadline has passed too.
    if (state->done) return;
    state->fired = true;
    // Under the lock: the destructor waits for it.
    for (int attempt = 0; !state->done; ++attempt) {
      interrupt(attempt);
      state->cv.wait_for(lock, kInterruptRepeat, [&] { return state->done; });
    }
  });
}

Watchdog::~Watchdog() { Finish(); }

// Resetting onCancel_ waits for a callback running on another thread, and that callback needs the
// mutex, so the reset must come before the lock. After the join no interrupt can run, so the
// connection can go on to other work. Calling it again gives the same answer.
bool Watchdog::Finish() {
  onCancel_.reset();
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mu);
    state_->done = true;
    state_->cv.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  return state_->fired;
}

bool Watchdog::Fired() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->fired;
}

// Rounds up, so 1200 ms gives 2 rather than 1, then limits the result to min and one day.
// Fractions of a millisecond are cut first: 500 µs counts as 0 and gives min.
int CeilSeconds(std::chrono::steady_clock::duration d, int min) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  int64_t s = (ms + 999) / 1000;
  if (s < min) s = min;
  if (s > 86400) s = 86400;
  return static_cast<int>(s);
}

std::string DoubleText(double v) { return numfmt::Shortest(v); }

// The fraction appears only when it is not zero, and then with nine digits: 123456000 becomes
// ".123456000".
std::string DateTimeText(const DateTime& t) {
  std::string s = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.year, t.month, t.day,
                              t.hour, t.minute, t.second);
  if (t.nanosecond != 0) s += fmt::format(".{:09d}", t.nanosecond);
  return s;
}

namespace {

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last and lets one formula give the month starts. 1970-01-01 is thus day 306 of year
// 1969 and comes out as 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, not 0.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. It sets only year, month and day; the caller fills in the time.
void CivilFromDays(int64_t z, DateTime& t) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t m = mp + (mp < 10 ? 3 : -9);
  t.year = static_cast<int>(yoe + era * 400 + (m <= 2));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

// Exactly `width` digits at pos.
std::optional<int> Digits(std::string_view s, size_t& pos, size_t width) {
  if (pos + width > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += width;
  return v;
}

// Moves pos only on a match, so callers can try several characters at the same place.
bool Eat(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

// Reads a date, then an optional time with an optional fraction. With withZone an offset may
// follow the time, and the result is then in UTC; without an offset the time stays as written.
// Text left over gives nullopt, so "0044-03-15 BC" is not taken for a date.
std::optional<DateTime> ParseDateTimeText(std::string_view s, bool withZone) {
  DateTime t;
  size_t pos = 0;
  size_t yearEnd = s.find('-');
  // The first dash ends the year, which must have 4 to 6 digits. A leading minus puts the dash at
  // 0 and is refused.
  if (yearEnd == std::string_view::npos || yearEnd < 4 || yearEnd > 6) return std::nullopt;
  auto year = Digits(s, pos, yearEnd);
  if (!year || !Eat(s, pos, '-')) return std::nullopt;
  auto month = Digits(s, pos, 2);
  if (!month || !Eat(s, pos, '-')) return std::nullopt;
  auto day = Digits(s, pos, 2);
  if (!day) return std::nullopt;
  t.year = *year;
  t.month = *month;
  t.day = *day;
  if (pos < s.size()) {
    if (!Eat(s, pos, ' ') && !Eat(s, pos, 'T')) return std::nullopt;
    auto h = Digits(s, pos, 2);
    if (!h || !Eat(s, pos, ':')) return std::nullopt;
    auto mi = Digits(s, pos, 2);
    if (!mi || !Eat(s, pos, ':')) return std::nullopt;
    auto sec = Digits(s, pos, 2);
    if (!sec) return std::nullopt;
    t.hour = *h;
    t.minute = *mi;
    t.second = *sec;
    if (Eat(s, pos, '.')) {
      int nanos = 0;
      size_t digits = 0;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Digits after the ninth are dropped without rounding, and shorter fractions are padded
        // below: ".25" becomes 250000000.
        if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return std::nullopt;
      for (size_t i = digits; i < 9; ++i) nanos *= 10;
      t.nanosecond = nanos;
    }
  }
  if (withZone && pos < s.size()) {
    int sign = s[pos] == '+' ? 1 : s[pos] == '-' ? -1 : 0;
    if (sign == 0) return std::nullopt;
    ++pos;
    int offset = 0;
    int scale = 3600;
    // Hours, then optional minutes and seconds, with scale going 3600, 60, 1. For "+05:30" the
    // offset is 19800.
    for (int part = 0; part < 3 && pos < s.size(); ++part) {
      if (part > 0 && !Eat(s, pos, ':')) return std::nullopt;
      auto v = Digits(s, pos, 2);
      if (!v) return std::nullopt;
      offset += *v * scale;
      scale /= 60;
    }
    // Local time less its offset is UTC: 2024-01-01 00:30:00+05:30 becomes 2023-12-31 19:00:00.
    int64_t secs = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
                   t.second - sign * offset;
    // Rounds down before 1970 too, so rest stays within 0 to 86399: -1 gives day -1 and rest
    // 86399.
    int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    int64_t rest = secs - days * 86400;
    CivilFromDays(days, t);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
  }
  if (pos != s.size()) return std::nullopt;
  return t;
}

// ---------------------------------------------------------------------------------------------
// Pool

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  // The creation time travels with the connection, so its lifetime counts from the connect and not
  // from the last use.
  struct Lease {
    std::unique_ptr<DriverConn> conn;
    Clock::time_point created;
  };

  Pool(std::shared_ptr<Driver> driver, Params params, Options options)
      : driver_(std::move(driver)), params_(std::move(params)), options_(options) {
    if (options_.connectTimeout <= std::chrono::milliseconds::zero()) {
      options_.connectTimeout = std::chrono::milliseconds(30000);
    }
  }

  ~Pool() { Close(); }

  Result<Lease> Acquire(const Context& ctx);
  void Release(std::unique_ptr<DriverConn> conn, Clock::time_point created);
  void Close();
  DB::PoolStats Stats() const;

 private:
  struct Idle {
    std::unique_ptr<DriverConn> conn;
    Clock::time_point created;
    Clock::time_point since;
  };

  // A limit of zero or less is off. The lifetime runs from the connect, the idle time from the
  // last return to the pool.
  bool Expired(const Idle& idle, Clock::time_point now) const {
    if (options_.connMaxLifetime.count() > 0 && now - idle.created >= options_.connMaxLifetime) {
      return true;
    }
    return options_.connMaxIdleTime.count() > 0 && now - idle.since >= options_.connMaxIdleTime;
  }

  std::shared_ptr<Driver> driver_;
  Params params_;
  Options options_;
  mutable std::mutex mu_;
  // The _any variant is needed for waits that take a stop_token.
  std::condition_variable_any cv_;
  // Taken from the front and returned to the back, so the connection idle longest is used next.
  std::deque<Idle> idle_;
  // Counts idle connections, leased ones and those still being opened.
  int open_ = 0;
  bool closed_ = false;
};

// A connection taken from the pool, given back when the last holder lets go.
struct ConnHandle {
  ConnHandle(std::shared_ptr<Pool> p, std::unique_ptr<DriverConn> c, Pool::Clock::time_point t)
      : pool(std::move(p)), conn(std::move(c)), created(t) {}
  ~ConnHandle() { pool->Release(std::move(conn), created); }

  // Keeps the pool alive after its DB is gone; Release then finds closed_ set and closes the
  // connection.
  std::shared_ptr<Pool> pool;
  std::unique_ptr<DriverConn> conn;
  Pool::Clock::time_point created;
};

Result<Pool::Lease> Pool::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
  // Every wake-up comes back here, so closed_, the context and the idle list are checked afresh.
  // After a timeout or cancel, ctx.Err() ends the loop.
  while (true) {
    if (closed_) return Fail("sql: database is closed");
    ORVANE_TRY(ctx.Err());
    auto now = Clock::now();
    while (!idle_.empty()) {
      Idle idle = std::move(idle_.front());
      idle_.pop_front();
      if (Expired(idle, now) || idle.conn->Bad()) {
        --open_;
        lock.unlock();
        idle.conn.reset();
        lock.lock();
        continue;
      }
      return Lease{std::move(idle.conn), idle.created};
    }
    if (options_.maxOpenConns <= 0 || open_ < options_.maxOpenConns) {
      // The slot is taken before the lock is released, so calls arriving during the connect cannot
      // exceed maxOpenConns. A failed connect gives it back and wakes one waiter to try in its
      // place.
      ++open_;
      lock.unlock();
      ConnectOptions co;
      co.connectTimeout = options_.connectTimeout;
      co.readOnly = options_.readOnly;
      auto conn = driver_->Connect(ctx, params_, co);
      lock.lock();
      if (!conn) {
        --open_;
        cv_.notify_one();
        return std::unexpected(conn.error());
      }
      return Lease{std::move(*conn), Clock::now()};
    }
    auto wake = [&] {
      return closed_ || !idle_.empty() ||
             (options_.maxOpenConns > 0 && open_ < options_.maxOpenConns);
    };
    std::stop_token token = ctx.stop_token();
    if (auto deadline = ctx.Deadline()) {
      cv_.wait_until(lock, token, *deadline, wake);
    } else {
      cv_.wait(lock, token, wake);
    }
  }
}

// Keeps the connection or closes it, and wakes one waiter either way, since an idle connection and
// a free slot both serve it. With maxIdleConns at 0 none is kept.
void Pool::Release(std::unique_ptr<DriverConn> conn, Clock::time_point created) {
  if (!conn) return;
  std::unique_lock lock(mu_);
  auto now = Clock::now();
  Idle idle{std::move(conn), created, now};
  if (closed_ || idle.conn->Bad() || Expired(idle, now) ||
      static_cast<int>(idle_.size()) >= options_.maxIdleConns) {
    --open_;
    cv_.notify_one();
    lock.unlock();
    idle.conn.reset();
    return;
  }
  idle_.push_back(std::move(idle));
  cv_.notify_one();
}

void Pool::Close() {
  // Declared outside the locked block, so the idle connections are destroyed after the mutex is
  // released. Leased ones stay counted until Release.
  std::deque<Idle> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    idle.swap(idle_);
    cv_.notify_all();
  }
}

DB::PoolStats Pool::Stats() const {
  std::lock_guard lock(mu_);
  return DB::PoolStats{open_, static_cast<int>(idle_.size())};
}

// ---------------------------------------------------------------------------------------------
// Rows

Rows::Rows(std::shared_ptr<ConnHandle> handle, std::unique_ptr<DriverRows> rows)
    : handle_(std::move(handle)), rows_(std::move(rows)) {}

Rows::Rows(Rows&&) noexcept = default;

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = std::move(other.handle_);
    rows_ = std::move(other.rows_);
    row_ = std::move(other.row_);
  }
  return *this;
}

Rows::~Rows() { (void)Close(); }

std::vector<std::string> Rows::Columns() const {
  std::vector<std::string> names;
  for (const auto& c : ColumnTypes()) names.push_back(c.name);
  return names;
}

// The list is empty after Close, so read it before the Next call that reaches the end.
const std::vector<ColumnType>& Rows::ColumnTypes() const {
  static const std::vector<ColumnType> kNone;
  return rows_ ? rows_->Columns() : kNone;
}

// Closes by itself at the end or on an error, which frees the connection without an explicit
// Close. Another call then fails.
Result<bool> Rows::Next() {
  if (!rows_) return Fail("sql: Rows are closed");
  auto more = rows_->Next(row_);
  if (!more) {
    (void)Close();
    return more;
  }
  if (!*more) {
    row_.clear();
    // An error from closing is returned instead of the normal end, so a failed rollback of a
    // read-only run is not lost.
    ORVANE_TRY(Close());
  }
  return more;
}

// The result is closed before the handle is dropped, because dropping it may pass the connection
// to another caller.
Status Rows::Close() {
  Status status = Ok();
  if (rows_) {
    status = rows_->Close();
    rows_.reset();
  }
  handle_.reset();
  return status;
}

// ---------------------------------------------------------------------------------------------
// Tx

Tx::Tx(std::shared_ptr<ConnHandle> handle) : handle_(std::move(handle)) {}
Tx::Tx(Tx&&) noexcept = default;

Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    if (handle_ && !done_)
      (void)Rollback(Context::Background().WithTimeout(std::chrono::seconds(10)));
    handle_ = std::move(other.handle_);
    done_ = other.done_;
  }
  return *this;
}

// A transaction dropped unfinished is rolled back while the handle is still held; the outcome is
// ignored.
Tx::~Tx() {
  if (handle_ && !done_)
    (void)Rollback(Context::Background().WithTimeout(std::chrono::seconds(10)));
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
  ORVANE_ASSIGN(auto rows, handle_->conn->Query(ctx, sql, args));
  // The rows share the handle, so the connection stays out of the pool until the transaction has
  // ended and they are closed.
  return Rows(handle_, std::move(rows));
}

Result<int64_t> Tx::Exec(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
  return handle_->conn->Exec(ctx, sql, args);
}

Status Tx::Commit(const Context& ctx) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
  // Set before the call, so the transaction counts as over even if the commit fails: later calls
  // are refused and the destructor sends no rollback.
  done_ = true;
  Status s = handle_->conn->Commit(ctx);
  handle_.reset();
  return s;
}

Status Tx::Rollback(const Context& ctx) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
  done_ = true;
  Status s = handle_->conn->Rollback(ctx);
  handle_.reset();
  return s;
}

// ---------------------------------------------------------------------------------------------
// DB

DB::DB(std::shared_ptr<Pool> pool, bool readOnly) : pool_(std::move(pool)), readOnly_(readOnly) {}

DB::~DB() { Close(); }

// Connects to nothing and fails only for an unknown driver. Wrong parameters show up at the first
// call that needs a connection.
Result<std::shared_ptr<DB>> DB::Open(std::string_view driverName, Params params, Options options) {
  auto driver = FindDriver(driverName);
  if (!driver) {
    return Failf("sql: unknown driver {} (forgotten import?)", strings::Quote(driverName));
  }
  bool readOnly = options.readOnly;
  return std::shared_ptr<DB>(
      new DB(std::make_shared<Pool>(std::move(driver), std::move(params), options), readOnly));
}

namespace {

// Wraps the lease at once, because one dropped without Release would stay counted in open_.
Result<std::shared_ptr<ConnHandle>> Take(const std::shared_ptr<Pool>& pool, const Context& ctx) {
  ORVANE_ASSIGN(auto lease, pool->Acquire(ctx));
  return std::make_shared<ConnHandle>(pool, std::move(lease.conn), lease.created);
}

}  // namespace

Status DB::Ping(const Context& ctx) {
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  return handle->conn->Ping(ctx);
}

Result<Rows> DB::Query(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  if (readOnly_) return QueryReadOnly(ctx, sql, args);
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  ORVANE_ASSIGN(auto rows, handle->conn->Query(ctx, sql, args));
  return Rows(std::move(handle), std::move(rows));
}

Result<Rows> DB::QueryReadOnly(const Context& ctx, std::string_view sql,
                               const std::vector<Value>& args) {
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  ORVANE_ASSIGN(auto rows, handle->conn->QueryReadOnly(ctx, sql, args));
  return Rows(std::move(handle), std::move(rows));
}

Result<std::vector<ColumnType>> DB::Describe(const Context& ctx, std::string_view sql) {
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  return handle->conn->Describe(ctx, sql);
}

Result<SessionInfo> DB::Session(const Context& ctx) {
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  return handle->conn->Session();
}

Result<int64_t> DB::Exec(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  if (readOnly_) return Fail("sql: the database is open read-only");
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  return handle->conn->Exec(ctx, sql, args);
}

// If the driver's Begin fails, dropping the handle returns the connection to the pool.
Result<Tx> DB::Begin(const Context& ctx, TxOptions options) {
  if (readOnly_) return Fail("sql: the database is open read-only");
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  ORVANE_TRY(handle->conn->Begin(ctx, options));
  return Tx(std::move(handle));
}

// Rows and transactions in progress keep their connections, which are closed on release.
void DB::Close() {
  if (pool_) pool_->Close();
}

DB::PoolStats DB::Stats() const { return pool_->Stats(); }

}  // namespace orvane::platform::sqldb
