// The "sqlite" driver over libsqlite3.
#include <fmt/format.h>
#include <sqlite3.h>

#include <thread>

#include "base/strings.h"
#include "platform/sqldb/internal.h"

namespace orvane::platform::sqldb {
namespace {

// Runs SQL on SQLite through its C interface and hands the results back as generic driver objects.
// Connecting opens one handle and wraps it in a connection, which compiles statements, binds
// arguments and steps through scripts itself, while a query gives its compiled statement to a rows
// object that steps it on demand. Rows keep a raw pointer to their connection, so the connection
// must outlive them. Both watch the call's context: a watchdog interrupts a running step, and the
// busy handler stops waiting for locks. A read-only run opens a transaction first, and closing its
// rows rolls it back.
std::string Param(const Params& params, const std::string& key, std::string fallback = "") {
  auto it = params.find(key);
  return it == params.end() ? fallback : it->second;
}

// Only blanks and comments: what may follow the one statement of a query.
bool OnlyBlanksAndComments(std::string_view s) {
  // The text here is what SQLite left unread after the first statement. For "SELECT 1; -- done"
  // that is " -- done", which passes; for "SELECT 1; SELECT 2" it is " SELECT 2", which is refused
  // at the S.
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      size_t nl = s.find('\n', i);
      // A line comment without a newline runs to the end of the text, so nothing can follow it.
      if (nl == std::string_view::npos) return true;
      i = nl + 1;
    } else if (s.substr(i, 2) == "/*") {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Declared early because rows point to their connection while the connection creates rows; the
// SQLiteRows bodies that need the full class come after it.
class SQLiteConn;

// Owns the compiled statement and finalizes it in Close, which the destructor also calls. The
// statement first runs at the first Next, so errors from running it appear there and not in Query.
class SQLiteRows final : public DriverRows {
 public:
  SQLiteRows(SQLiteConn* conn, sqlite3_stmt* stmt, const Context& ctx);
  ~SQLiteRows() override { (void)Close(); }
  // Closing ends the read-only run's transaction.
  void RollbackOnClose() { rollback_ = true; }

  const std::vector<ColumnType>& Columns() const override { return columns_; }
  Result<bool> Next(std::vector<Value>& row) override;
  Status Close() override;

 private:
  SQLiteConn* conn_;
  sqlite3_stmt* stmt_;
  Context ctx_;
  std::unique_ptr<Watchdog> watchdog_;
  std::vector<ColumnType> columns_;
  bool done_ = false;
  bool rollback_ = false;
};

class SQLiteConn final : public DriverConn {
 public:
  SQLiteConn(sqlite3* db, bool readOnly, int busyMs)
      : db_(db), readOnly_(readOnly), busyMs_(busyMs) {
    // SQLite keeps this pointer for later calls to Busy, so the object must stay at one address
    // while the handle is open.
    sqlite3_busy_handler(db_, &SQLiteConn::Busy, this);
  }
  ~SQLiteConn() override { sqlite3_close_v2(db_); }

  // The call now running; the busy handler stops waiting for a lock when it ends.
  void SetContext(const Context& ctx) { ctx_ = ctx; }

  Result<std::unique_ptr<DriverRows>> Query(const Context& ctx, std::string_view sql,
                                            const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    SetContext(ctx);
    ORVANE_ASSIGN(sqlite3_stmt * stmt, PrepareOne(sql));
    // Until SQLiteRows takes over the statement, a failure here has to finalize it.
    if (auto bound = Bind(stmt, args); !bound) {
      sqlite3_finalize(stmt);
      return std::unexpected(bound.error());
    }
    return std::unique_ptr<DriverRows>(new SQLiteRows(this, stmt, ctx));
  }

  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    SetContext(ctx);
    // The watchdog covers the whole call, so a script shares one deadline across its statements.
    Watchdog watchdog(ctx, [db = db_](int) { sqlite3_interrupt(db); });
    int64_t changes = 0;
    // Arguments belong to exactly one statement, so a call with arguments goes through PrepareOne,
    // which refuses a second one.
    if (!args.empty()) {
      ORVANE_ASSIGN(sqlite3_stmt * stmt, PrepareOne(sql));
      auto status = Bind(stmt, args);
      if (status) status = StepToEnd(stmt, ctx, watchdog);
      sqlite3_finalize(stmt);
      ORVANE_TRY(status);
      return static_cast<int64_t>(sqlite3_changes64(db_));
    }
    // A script of several statements, run in order.
    std::string text(sql);
    const char* tail = text.c_str();
    while (*tail) {
      sqlite3_stmt* stmt = nullptr;
      const char* next = nullptr;
      // Each statement is compiled only after the ones before it have run, so "CREATE TABLE t(a);
      // INSERT INTO t VALUES(1)" finds its table. A failure stops the script there.
      if (sqlite3_prepare_v2(db_, tail, -1, &stmt, &next) != SQLITE_OK)
        return ErrorOf(ctx, watchdog);
      tail = next;
      // A piece with only blanks or comments compiles to no statement, such as the newline after
      // the last semicolon.
      if (!stmt) continue;
      auto status = CheckReadOnly(stmt);
      if (status) status = StepToEnd(stmt, ctx, watchdog);
      sqlite3_finalize(stmt);
      ORVANE_TRY(status);
      changes += sqlite3_changes64(db_);
    }
    return changes;
  }

  Status Ping(const Context& ctx) override { return ctx.Err(); }

  Status Begin(const Context& ctx, const TxOptions& options) override {
    ORVANE_TRY(Exec(ctx, "BEGIN", {}));
    // SQLite itself gets a plain BEGIN. This flag makes CheckReadOnly refuse writing statements
    // until Commit or Rollback clears it.
    txReadOnly_ = options.readOnly;
    return Ok();
  }

  Status Commit(const Context& ctx) override {
    txReadOnly_ = false;
    ORVANE_TRY(Exec(ctx, "COMMIT", {}));
    return Ok();
  }

  Status Rollback(const Context& ctx) override {
    txReadOnly_ = false;
    ORVANE_TRY(Exec(ctx, "ROLLBACK", {}));
    return Ok();
  }

  bool Bad() const override { return bad_; }

  Result<std::vector<ColumnType>> Describe(const Context& ctx, std::string_view sql) override {
    ORVANE_TRY(ctx.Err());
    // Compiling is enough to know the result columns; the statement is never stepped. One that
    // returns no rows gives an empty list.
    ORVANE_ASSIGN(sqlite3_stmt * stmt, PrepareOne(sql));
    std::vector<ColumnType> columns = ColumnsOf(stmt);
    sqlite3_finalize(stmt);
    return columns;
  }

  Result<std::unique_ptr<DriverRows>> QueryReadOnly(const Context& ctx, std::string_view sql,
                                                    const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    SetContext(ctx);
    ORVANE_TRY(Exec(ctx, "BEGIN", {}));
    // The result is kept instead of returned at once on failure, because the transaction is
    // already open and each error path below must reach EndRun.
    auto stmt = PrepareOne(sql, true);
    Status status = stmt ? Ok() : Status(std::unexpected(stmt.error()));
    // SQLite also counts COMMIT and ROLLBACK as read-only statements. They have no columns, so
    // this check keeps them from ending the transaction around the run.
    if (status && sqlite3_column_count(*stmt) == 0) {
      status = Fail("sql: only a statement that returns rows can run read-only");
    }
    if (status) status = Bind(*stmt, args);
    if (!status) {
      if (stmt) sqlite3_finalize(*stmt);
      EndRun();
      return std::unexpected(status.error());
    }
    auto rows = std::make_unique<SQLiteRows>(this, *stmt, ctx);
    rows->RollbackOnClose();
    return std::unique_ptr<DriverRows>(std::move(rows));
  }

  SessionInfo Session() const override { return SessionInfo{false}; }

  void EndRun() {
    // A bad connection is not rolled back here; closing its handle discards the open transaction.
    if (bad_) return;
    // A fresh context is used because the query's own may have ended, and Exec would then refuse
    // to send the ROLLBACK.
    if (!Exec(Context::Background().WithTimeout(std::chrono::seconds(10)), "ROLLBACK", {})) {
      bad_ = true;
    }
  }

  void MarkBad() { bad_ = true; }
  sqlite3* db() const { return db_; }

  std::unexpected<Error> ErrorOf(const Context& ctx, const Watchdog& watchdog) {
    // Once the watchdog has fired, the connection is marked bad even if the failure had another
    // cause.
    if (watchdog.Fired()) bad_ = true;
    // The context's error goes first, so the caller sees the deadline or cancellation and not
    // SQLite's message about an interrupt.
    if (auto err = ctx.Err(); !err) return std::unexpected(err.error());
    return Fail(sqlite3_errmsg(db_));
  }

  static std::vector<ColumnType> ColumnsOf(sqlite3_stmt* stmt) {
    std::vector<ColumnType> columns;
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      // Only a result that comes straight from a table column has a declared type. An expression
      // such as count(*) gives null and so an empty type name, while "varchar(10)" becomes
      // "VARCHAR(10)".
      const char* decl = sqlite3_column_decltype(stmt, i);
      columns.push_back(ColumnType{name ? name : "", decl ? strings::ToUpper(decl) : ""});
    }
    return columns;
  }

 private:
  // Waits for a lock in short naps while the call's context lasts, up to the busy timeout.
  static int Busy(void* self, int count) {
    auto* conn = static_cast<SQLiteConn*>(self);
    auto now = std::chrono::steady_clock::now();
    // SQLite counts calls from 0 for each lock it waits on, so the first call starts the clock.
    if (count == 0) conn->busySince_ = now;
    // Returning 0 makes SQLite give up with a busy error; returning 1 makes it try the lock again.
    if (conn->ctx_.Done()) return 0;
    auto end = conn->busySince_ + std::chrono::milliseconds(conn->busyMs_);
    if (now >= end) return 0;
    // The shortest limit wins. The first ten naps last at most 2 ms and later ones 20 ms; with 5
    // ms left of the busy timeout, a later nap lasts at most 5 ms.
    auto nap = std::min<std::chrono::steady_clock::duration>(
        {end - now, conn->ctx_.Remaining(std::chrono::milliseconds(20)),
         std::chrono::milliseconds(count < 10 ? 2 : 20)});
    std::this_thread::sleep_for(nap);
    return 1;
  }

  Result<sqlite3_stmt*> PrepareOne(std::string_view sql, bool requireReadOnly = false) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The copy adds the ending NUL that a string_view may lack. The tail points into this copy, so
    // it must be examined before returning.
    std::string text(sql);
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, &tail) !=
        SQLITE_OK) {
      return Fail(sqlite3_errmsg(db_));
    }
    if (tail && !OnlyBlanksAndComments(tail)) {
      sqlite3_finalize(stmt);
      return Fail("sqlite: only one statement is allowed");
    }
    if (!stmt) return Fail("sqlite: empty statement");
    if (auto ro = CheckReadOnly(stmt, requireReadOnly); !ro) {
      sqlite3_finalize(stmt);
      return std::unexpected(ro.error());
    }
    return stmt;
  }

  Status CheckReadOnly(sqlite3_stmt* stmt, bool require = false) {
    // Any one of three sources is enough: this call, the connection's mode or the open
    // transaction. The check comes after compiling and before the first step, so a refused
    // statement has changed nothing.
    if ((require || readOnly_ || txReadOnly_) && !sqlite3_stmt_readonly(stmt)) {
      return Fail("sqlite: statement is not read-only");
    }
    return Ok();
  }

  Status Bind(sqlite3_stmt* stmt, const std::vector<Value>& args) {
    // This is the highest parameter number, not the count of marks: a lone ?3 needs three
    // arguments, and a :name used twice needs one.
    int want = sqlite3_bind_parameter_count(stmt);
    if (want != static_cast<int>(args.size())) {
      return Failf("sql: expected {} arguments, got {}", want, args.size());
    }
    for (int i = 0; i < want; ++i) {
      const Value& v = args[static_cast<size_t>(i)];
      int rc = SQLITE_OK;
      // SQLite numbers parameters from 1, the vector from 0.
      int idx = i + 1;
      if (IsNull(v)) {
        rc = sqlite3_bind_null(stmt, idx);
      } else if (auto* b = std::get_if<bool>(&v)) {
        rc = sqlite3_bind_int64(stmt, idx, *b ? 1 : 0);
      } else if (auto* n = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, idx, *n);
      } else if (auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt, idx, *d);
      } else if (auto* s = std::get_if<std::string>(&v)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the rows may step the statement
        // after the arguments are gone.
        rc = sqlite3_bind_text64(stmt, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else if (auto* by = std::get_if<Bytes>(&v)) {
        rc = sqlite3_bind_blob64(stmt, idx, by->data.data(), by->data.size(), SQLITE_TRANSIENT);
      } else if (auto* t = std::get_if<DateTime>(&v)) {
        std::string text = DateTimeText(*t);
        rc =
            sqlite3_bind_text64(stmt, idx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) return Fail(sqlite3_errmsg(db_));
    }
    return Ok();
  }

  Status StepToEnd(sqlite3_stmt* stmt, const Context& ctx, const Watchdog& watchdog) {
    while (true) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) return Ok();
      return ErrorOf(ctx, watchdog);
    }
  }

  sqlite3* db_;
  bool readOnly_;
  int busyMs_;
  Context ctx_;
  std::chrono::steady_clock::time_point busySince_;
  bool txReadOnly_ = false;
  bool bad_ = false;
};

SQLiteRows::SQLiteRows(SQLiteConn* conn, sqlite3_stmt* stmt, const Context& ctx)
    : conn_(conn), stmt_(stmt), ctx_(ctx) {
  // This watchdog lives until Close, so time the caller spends between rows also counts against
  // the deadline.
  watchdog_ = std::make_unique<Watchdog>(ctx_, [db = conn->db()](int) { sqlite3_interrupt(db); });
  columns_ = SQLiteConn::ColumnsOf(stmt_);
}

Result<bool> SQLiteRows::Next(std::vector<Value>& row) {
  // Stepping a finished statement would run it again from the start, so done_ blocks that after
  // the end and after an error.
  if (done_ || !stmt_) return false;
  // Another call on the connection may have set its own context since the last row; the busy
  // handler must follow this query's.
  conn_->SetContext(ctx_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE) {
    done_ = true;
    return false;
  }
  if (rc != SQLITE_ROW) {
    done_ = true;
    return conn_->ErrorOf(ctx_, *watchdog_);
  }
  int n = sqlite3_column_count(stmt_);
  row.assign(static_cast<size_t>(n), Value{});
  for (int i = 0; i < n; ++i) {
    // The type belongs to the cell, not the column, so one column can give an integer in one row
    // and text in the next. NULL cells keep the default Value from above.
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        row[i] = static_cast<int64_t>(sqlite3_column_int64(stmt_, i));
        break;
      case SQLITE_FLOAT:
        row[i] = sqlite3_column_double(stmt_, i);
        break;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        // The length is read after the text pointer, because fetching the text may convert it and
        // change its size. Using the length also keeps embedded NUL characters.
        row[i] = std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
        break;
      }
      case SQLITE_BLOB: {
        // SQLite returns a null pointer for a blob of length zero, which becomes empty Bytes.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        row[i] =
            Bytes{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))};
        break;
      }
      default:
        break;
    }
  }
  return true;
}

Status SQLiteRows::Close() {
  if (stmt_) {
    // The order matters: the statement ends before its transaction, and the query's watchdog is
    // gone before ROLLBACK runs. Each step clears its own mark, so a second Close does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  if (watchdog_) {
    if (watchdog_->Fired()) conn_->MarkBad();
    watchdog_.reset();
  }
  if (rollback_) {
    rollback_ = false;
    conn_->EndRun();
  }
  return Ok();
}

class SQLiteDriver final : public Driver {
 public:
  Result<std::unique_ptr<DriverConn>> Connect(const Context& ctx, const Params& params,
                                              const ConnectOptions& options) override {
    ORVANE_TRY(ctx.Err());
    std::string path = Param(params, "path");
    if (path.empty()) return Fail("sqlite: a database path is required");
    // Plain file names only: a "file:" name would be read as a URI with its own options.
    if (strings::HasPrefix(strings::ToLower(path), "file:")) path = "./" + path;
    // Only an explicit create mode makes a new, empty database for a missing file.
    std::string mode = strings::ToLower(Param(params, "mode", "rw"));
    // The flag is used twice: it opens the file read-only, and it makes the connection refuse
    // writing statements itself.
    bool readOnly = options.readOnly || mode == "ro";
    int flags = readOnly       ? SQLITE_OPEN_READONLY
                : mode == "rw" ? SQLITE_OPEN_READWRITE
                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      // The message is copied before the close because its memory belongs to the handle. A failed
      // open usually still leaves a handle to close; it is null when SQLite could not allocate
      // one.
      std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      return Fail(message);
    }
    sqlite3_extended_result_codes(db, 1);
    // An unknown "name" must be an error, not the string 'name' (a filter on a missing column
    // would match every row).
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    auto busy = strings::ParseInt(Param(params, "busy_timeout", "5000"));
    // Values from 0 to 3600000 ms are taken as given, so "250" waits a quarter of a second and "0"
    // gives up at once; "3600001" falls back to 5000.
    int busyMs = busy && *busy >= 0 && *busy <= 3600000 ? static_cast<int>(*busy) : 5000;
    return std::unique_ptr<DriverConn>(new SQLiteConn(db, readOnly, busyMs));
  }
};

}  // namespace

std::shared_ptr<Driver> NewSQLiteDriver() { return std::make_shared<SQLiteDriver>(); }

}  // namespace orvane::platform::sqldb
