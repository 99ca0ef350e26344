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

std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, std::shared_ptr<Driver>, std::less<>>& Registered() {
  static std::map<std::string, std::shared_ptr<Driver>, std::less<>> drivers;
  return drivers;
}

}  // namespace

void RegisterDriver(std::string name, std::shared_ptr<Driver> driver) {
  std::lock_guard lock(RegistryMutex());
  Registered()[std::move(name)] = std::move(driver);
}

std::shared_ptr<Driver> FindDriver(std::string_view name) {
  {
    std::lock_guard lock(RegistryMutex());
    auto it = Registered().find(name);
    if (it != Registered().end()) return it->second;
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
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Watchdog

Watchdog::Watchdog(const Context& ctx, std::function<void()> interrupt) {
  auto deadline = ctx.Deadline();
  std::stop_token token = ctx.stop_token();
  if (!deadline && !token.stop_possible()) return;
  state_ = std::make_shared<State>();
  auto state = state_;
  if (token.stop_possible()) {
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
    if (state->done) return;
    state->fired = true;
    interrupt();  // under the lock: the destructor waits for it
  });
}

Watchdog::~Watchdog() {
  onCancel_.reset();
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->done = true;
    state_->cv.notify_all();
  }
  thread_.join();
}

bool Watchdog::Fired() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->fired;
}

int CeilSeconds(std::chrono::steady_clock::duration d, int min) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  int64_t s = (ms + 999) / 1000;
  if (s < min) s = min;
  if (s > 86400) s = 86400;
  return static_cast<int>(s);
}

std::string DoubleText(double v) { return numfmt::Shortest(v); }

std::string DateTimeText(const DateTime& t) {
  std::string s = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.year, t.month, t.day,
                              t.hour, t.minute, t.second);
  if (t.nanosecond != 0) s += fmt::format(".{:09d}", t.nanosecond);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Pool

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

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
  std::condition_variable_any cv_;
  std::deque<Idle> idle_;
  int open_ = 0;
  bool closed_ = false;
};

// A connection taken from the pool, given back when the last holder lets go.
struct ConnHandle {
  ConnHandle(std::shared_ptr<Pool> p, std::unique_ptr<DriverConn> c, Pool::Clock::time_point t)
      : pool(std::move(p)), conn(std::move(c)), created(t) {}
  ~ConnHandle() { pool->Release(std::move(conn), created); }

  std::shared_ptr<Pool> pool;
  std::unique_ptr<DriverConn> conn;
  Pool::Clock::time_point created;
};

Result<Pool::Lease> Pool::Acquire(const Context& ctx) {
  std::unique_lock lock(mu_);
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

const std::vector<ColumnType>& Rows::ColumnTypes() const {
  static const std::vector<ColumnType> kNone;
  return rows_ ? rows_->Columns() : kNone;
}

Result<bool> Rows::Next() {
  if (!rows_) return Fail("sql: Rows are closed");
  auto more = rows_->Next(row_);
  if (!more) {
    (void)Close();
    return more;
  }
  if (!*more) {
    row_.clear();
    ORVANE_TRY(Close());
  }
  return more;
}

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

Tx::~Tx() {
  if (handle_ && !done_)
    (void)Rollback(Context::Background().WithTimeout(std::chrono::seconds(10)));
}

Result<Rows> Tx::Query(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
  ORVANE_ASSIGN(auto rows, handle_->conn->Query(ctx, sql, args));
  return Rows(handle_, std::move(rows));
}

Result<int64_t> Tx::Exec(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
  return handle_->conn->Exec(ctx, sql, args);
}

Status Tx::Commit(const Context& ctx) {
  if (!handle_ || done_) return Fail("sql: transaction has already been committed or rolled back");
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

DB::DB(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

DB::~DB() { Close(); }

Result<std::shared_ptr<DB>> DB::Open(std::string_view driverName, Params params, Options options) {
  auto driver = FindDriver(driverName);
  if (!driver) {
    return Failf("sql: unknown driver {} (forgotten import?)", strings::Quote(driverName));
  }
  return std::shared_ptr<DB>(
      new DB(std::make_shared<Pool>(std::move(driver), std::move(params), options)));
}

namespace {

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
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  ORVANE_ASSIGN(auto rows, handle->conn->Query(ctx, sql, args));
  return Rows(std::move(handle), std::move(rows));
}

Result<int64_t> DB::Exec(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  return handle->conn->Exec(ctx, sql, args);
}

Result<Tx> DB::Begin(const Context& ctx, TxOptions options) {
  ORVANE_ASSIGN(auto handle, Take(pool_, ctx));
  ORVANE_TRY(handle->conn->Begin(ctx, options));
  return Tx(std::move(handle));
}

void DB::Close() {
  if (pool_) pool_->Close();
}

DB::PoolStats DB::Stats() const { return pool_->Stats(); }

}  // namespace orvane::platform::sqldb
