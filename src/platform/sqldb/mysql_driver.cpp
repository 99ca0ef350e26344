// The "mysql" driver over libmariadb (MySQL and MariaDB servers). Statements with arguments go
// through server-side prepared statements; statements without arguments through the text
// protocol. Multiple statements per call and LOAD DATA LOCAL are never enabled.
#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/strings.h"
#include "platform/sqldb/internal.h"

namespace orvane::platform::sqldb {
namespace {

// Opens connections to a MySQL or MariaDB server, runs statements on them and turns the cells that
// come back into Value rows. MySQLDriver gets a logged-in handle from OpenHandle and gives it to a
// MySQLConn, whose queries return row objects that read from that same handle as they go. Such a
// row object has to be closed before the connection runs its next statement or is destroyed.
// Statements run under a Watchdog that, on cancel, sets the connection's bad_ flag, kills the
// statement over a second connection and shuts the socket. Failure then reports the context's
// error in place of the client library's message.
constexpr unsigned kBinaryCharset = 63;

// The fallback applies when the key is absent; a key present with an empty value gives the empty
// string, not the fallback.
std::string Param(const Params& params, const std::string& key, std::string fallback = "") {
  auto it = params.find(key);
  return it == params.end() ? fallback : it->second;
}

// "Error 1146 (42S02): Table 'x.t' doesn't exist", as the Go client writes server errors.
std::string ErrorText(unsigned code, const char* state, const char* message) {
  return fmt::format("Error {} ({}): {}", code, state ? state : "HY000", message ? message : "");
}

// Reads the error kept in the handle, so it has to be called before mysql_close and before another
// call on the handle replaces the error.
std::string ConnError(MYSQL* m) {
  return ErrorText(mysql_errno(m), mysql_sqlstate(m), mysql_error(m));
}

// The statement keeps its own error, which goes away with it: callers build this text before
// mysql_stmt_close.
std::string StmtError(MYSQL_STMT* s) {
  return ErrorText(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s));
}

// The type name that the Go client reports.
std::string TypeName(const MYSQL_FIELD& f) {
  // The server sends the same type code for a text column and its binary twin (TEXT and BLOB, CHAR
  // and BINARY); the character set number is what tells them apart.
  bool binary = f.charsetnr == kBinaryCharset;
  bool unsignedFlag = (f.flags & UNSIGNED_FLAG) != 0;
  // Puts the sign in front of the name: an INT column with UNSIGNED_FLAG becomes "UNSIGNED INT",
  // one without it stays "INT".
  auto num = [&](const char* name) {
    return unsignedFlag ? std::string("UNSIGNED ") + name : std::string(name);
  };
  switch (f.type) {
    case MYSQL_TYPE_BIT:
      // Its width tells a flag from an n-bit number.
      return f.length > 1 ? fmt::format("BIT({})", f.length) : std::string("BIT");
    case MYSQL_TYPE_TINY_BLOB:
      return binary ? "TINYBLOB" : "TINYTEXT";
    case MYSQL_TYPE_MEDIUM_BLOB:
      return binary ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case MYSQL_TYPE_LONG_BLOB:
      return binary ? "LONGBLOB" : "LONGTEXT";
    case MYSQL_TYPE_BLOB:
      return binary ? "BLOB" : "TEXT";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return "DATE";
    case MYSQL_TYPE_DATETIME:
      return "DATETIME";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return "DECIMAL";
    case MYSQL_TYPE_DOUBLE:
      return "DOUBLE";
    case MYSQL_TYPE_ENUM:
      return "ENUM";
    case MYSQL_TYPE_FLOAT:
      return "FLOAT";
    case MYSQL_TYPE_GEOMETRY:
      return "GEOMETRY";
    case MYSQL_TYPE_INT24:
      return num("MEDIUMINT");
    case MYSQL_TYPE_JSON:
      return "JSON";
    case MYSQL_TYPE_LONG:
      return num("INT");
    case MYSQL_TYPE_LONGLONG:
      return num("BIGINT");
    case MYSQL_TYPE_SHORT:
      return num("SMALLINT");
    case MYSQL_TYPE_TINY:
      return num("TINYINT");
    case MYSQL_TYPE_STRING:
      return binary ? "BINARY" : "CHAR";
    case MYSQL_TYPE_SET:
      return "SET";
    case MYSQL_TYPE_TIME:
      return "TIME";
    case MYSQL_TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return binary ? "VARBINARY" : "VARCHAR";
    case MYSQL_TYPE_YEAR:
      return "YEAR";
    case MYSQL_TYPE_NULL:
      return "NULL";
    // A type code not listed above gives an empty name rather than an error, so the query still
    // runs.
    default:
      return "";
  }
}

// The types read as int64_t. TextCell and MySQLStmtRows::Start both use this test, so a type added
// here changes both the text and the prepared path.
bool IsIntegerType(enum_field_types t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG ||
         t == MYSQL_TYPE_INT24 || t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR;
}

// The types that become a DateTime. TIME is left out, as it has no calendar date, and reaches the
// caller as text.
bool IsDateTimeType(enum_field_types t) {
  return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_NEWDATE || t == MYSQL_TYPE_DATETIME ||
         t == MYSQL_TYPE_TIMESTAMP;
}

// Decides between Bytes and std::string for a cell. BIT and GEOMETRY are binary whatever their
// character set; the string and blob types are binary when their character set is the binary one;
// the rest, such as DECIMAL or ENUM, are read as text.
bool IsBinary(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
      return true;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return f.charsetnr == kBinaryCharset;
    default:
      return false;
  }
}

// A plain cast would keep the rounding error of the 32-bit value: 1.1f would become
// 1.10000002384185791.
double FloatToDouble(float f) {
  // Through the shortest text of the 32-bit value, so 1.1f reads as 1.1.
  char buf[32];
  // The shortest form of a float is well under 32 characters, so there is room left for the
  // terminator that to_chars does not write and strtod needs.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

// A cell from its text-protocol form.
Value TextCell(const MYSQL_FIELD& f, const char* data, unsigned long len) {
  // The text protocol marks SQL NULL with a null pointer; an empty string has a pointer and length
  // 0 and stays an empty string.
  if (!data) return Value{};
  std::string text(data, len);
  if (IsBinary(f)) return Value(Bytes{std::move(text)});
  if (IsIntegerType(f.type)) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text has to be a number that fits int64_t. An unsigned BIGINT of
    // 18446744073709551615 is out of range, so it is returned as text with its digits intact.
    if (ec == std::errc() && end == text.data() + text.size()) return Value(n);
    return Value(std::move(text));
  }
  if (f.type == MYSQL_TYPE_FLOAT || f.type == MYSQL_TYPE_DOUBLE) {
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // Text that strtod does not consume to the end is passed on unchanged instead of as a partly
    // read number.
    if (end && *end == '\0' && !text.empty()) return Value(d);
    return Value(std::move(text));
  }
  if (IsDateTimeType(f.type)) {
    // A date that ParseDateTimeText does not accept is not an error: it falls through and is
    // returned as text.
    if (auto t = ParseDateTimeText(text, false)) return Value(*t);
  }
  return Value(std::move(text));
}

class MySQLConn;

// Declared ahead of its definition because KillQuery opens a second connection with it.
Result<MYSQL*> OpenHandle(const Context& ctx, const Params& params,
                          std::chrono::milliseconds connectTimeout);

// Ends the statement running on the server thread: closing our socket alone leaves it running.
void KillQuery(const Params& params, unsigned long threadId) {
  // The background context keeps the caller's cancelled context from stopping the kill itself. The
  // three seconds bound the wait, since ending a Watchdog waits for an interrupt under way.
  auto ctx = Context::Background().WithTimeout(std::chrono::seconds(3));
  auto killer = OpenHandle(ctx, params, std::chrono::milliseconds(3000));
  // Without a second connection the kill is skipped silently; the caller still shuts the socket
  // down, which frees the blocked call.
  if (!killer) return;
  // KILL QUERY ends the running statement and leaves its session open, unlike a plain KILL, which
  // ends the connection.
  std::string sql = fmt::format("KILL QUERY {}", threadId);
  (void)mysql_real_query(*killer, sql.data(), static_cast<unsigned long>(sql.size()));
  mysql_close(*killer);
}

// Interrupting a blocked call: the server stops the statement, and shutting the socket down
// makes the client call return at once. (Repeating KILL QUERY while the call is still blocked
// stalls MariaDB's KILL under load.)
// The connection is marked bad as the interrupt starts: a kill that lands after the call has
// returned still leaves a shut socket (and a pending kill) behind, so it is never pooled again.
std::unique_ptr<Watchdog> KillingWatchdog(const Context& ctx, MYSQL* m, const Params& params,
                                          std::atomic<bool>* bad) {
  // The socket and thread id are read here, before the guarded call starts, because the interrupt
  // runs on another thread while that call is using the handle.
  my_socket fd = mysql_get_socket(m);
  unsigned long id = mysql_thread_id(m);
  // The lambda keeps a reference to the parameters and a pointer to the flag. Both belong to the
  // MySQLConn, so the watchdog has to end before the connection does.
  return std::make_unique<Watchdog>(ctx, [fd, id, &params, bad](int attempt) {
    // The Watchdog repeats its interrupt until the call returns; the first attempt does all the
    // work here and later ones do nothing.
    if (attempt > 0) return;
    bad->store(true);
    KillQuery(params, id);
    ::shutdown(fd, SHUT_RDWR);
  });
}

// The first word of a MySQL statement past blanks, comments and opening parentheses, in upper
// case; empty when an executable comment ("/*!") or an unclosed comment comes first.
std::string FirstWord(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    std::string_view rest = s.substr(i);
    // Skipping parentheses lets "(SELECT 1) UNION (SELECT 2)" be read as SELECT.
    if (static_cast<unsigned char>(c) <= ' ' || c == '(') {
      ++i;
    } else if (c == '#' || (rest.starts_with("--") &&
                            (rest.size() == 2 || static_cast<unsigned char>(rest[2]) <= ' '))) {
      // MySQL takes "--" as a comment only when a blank, a control character or the end of the
      // text follows. In "--1" it is two minus signs, so the scan stops there and the word comes
      // out empty. A line comment with no newline after it leaves no statement to name.
      size_t nl = s.find('\n', i);
      if (nl == std::string_view::npos) return "";
      i = nl + 1;
    } else if (rest.starts_with("/*")) {
      if (rest.starts_with("/*!") || rest.starts_with("/*M!")) return "";
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return "";
      i = end + 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
    word += static_cast<char>(s[i] >= 'a' ? s[i] - 'a' + 'A' : s[i]);
    ++i;
  }
  return word;
}

// Compares the first word alone and as a whole. An empty word from FirstWord matches nothing, so a
// statement whose kind cannot be read is refused. The check works along with the server's
// read-only transaction, which rejects writes inside an allowed kind, such as a WITH that leads
// into a DELETE.
bool ReadOnlyStatement(std::string_view sql) {
  static const char* const kAllowed[] = {"SELECT", "WITH",     "SHOW",   "DESCRIBE",
                                         "DESC",   "EXPLAIN"};
  std::string word = FirstWord(sql);
  for (const char* w : kAllowed) {
    if (word == w) return true;
  }
  return false;
}

// Rows of a statement sent without arguments, read from the server one at a time. It owns the
// result and the watchdog and borrows the connection, which has to outlive it. A null result
// stands for a statement that returned no rows.
class MySQLTextRows final : public DriverRows {
 public:
  MySQLTextRows(MySQLConn* conn, MYSQL_RES* res, const Context& ctx,
                std::unique_ptr<Watchdog> watchdog);
  ~MySQLTextRows() override { (void)Close(); }
  const std::vector<ColumnType>& Columns() const override { return columns_; }
  Result<bool> Next(std::vector<Value>& row) override;
  Status Close() override;

 private:
  MySQLConn* conn_;
  MYSQL_RES* res_;
  Context ctx_;
  std::unique_ptr<Watchdog> watchdog_;
  std::vector<ColumnType> columns_;
  std::vector<MYSQL_FIELD> fields_;
};

// Rows of a prepared statement, which it owns and closes. Start has to succeed before Next, as it
// binds the buffers that each fetch writes into.
class MySQLStmtRows final : public DriverRows {
 public:
  MySQLStmtRows(MySQLConn* conn, MYSQL_STMT* stmt, const Context& ctx,
                std::unique_ptr<Watchdog> watchdog);
  ~MySQLStmtRows() override { (void)Close(); }
  // Kept apart from the constructor because reading the metadata and binding can fail, and the
  // failure has to reach the caller as a Status.
  Status Start();
  // Closing ends the read-only run: rollback and session reset.
  void EndRunOnClose() { endRun_ = true; }
  const std::vector<ColumnType>& Columns() const override { return columns_; }
  Result<bool> Next(std::vector<Value>& row) override;
  Status Close() override;

 private:
  // Where the client library writes one column of the current row. The binds in binds_ point into
  // these cells, so cells_ must not be resized after Start.
  struct Cell {
    std::string buffer;
    // The full length of the cell as sent by the server; it can be larger than the buffer, which
    // is how Next notices a cut-off value.
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
    int64_t integer = 0;
    double dbl = 0;
    float flt = 0;
    MYSQL_TIME time{};
  };

  MySQLConn* conn_;
  MYSQL_STMT* stmt_;
  Context ctx_;
  std::unique_ptr<Watchdog> watchdog_;
  std::vector<ColumnType> columns_;
  std::vector<MYSQL_FIELD> fields_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<Cell> cells_;
  bool done_ = false;
  bool endRun_ = false;
};

// Turns result metadata into column descriptions. Null metadata, from a statement without a result
// set, gives an empty list.
std::vector<ColumnType> ColumnsOf(MYSQL_RES* meta, std::vector<MYSQL_FIELD>* fields) {
  std::vector<ColumnType> columns;
  if (!meta) return columns;
  unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* f = mysql_fetch_fields(meta);
  for (unsigned i = 0; i < n; ++i) {
    // Copies the field structure, but pointers in the copy, such as its name, still belong to the
    // result. MySQLStmtRows::Start frees that result, so after it only plain members such as type
    // and flags may be read.
    if (fields) fields->push_back(f[i]);
    ColumnType c{f[i].name ? f[i].name : "", TypeName(f[i])};
    if (f[i].type == MYSQL_TYPE_NEWDECIMAL || f[i].type == MYSQL_TYPE_DECIMAL) {
      // The digits after the decimal point: 2 for a DECIMAL(10,2). Other types leave the scale at
      // its default.
      c.scale = f[i].decimals;
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

// One server session. It owns the handle, and the row objects it returns point back to it, so they
// have to be gone before it is destroyed.
class MySQLConn final : public DriverConn {
 public:
  MySQLConn(MYSQL* m, Params params, bool readOnly)
      : m_(m), connParams_(std::move(params)), readOnly_(readOnly) {}
  ~MySQLConn() override { mysql_close(m_); }

  Result<std::unique_ptr<DriverRows>> Query(const Context& ctx, std::string_view sql,
                                            const std::vector<Value>& args) override {
    ORVANE_TRY(checkTxStatement(sql));
    ORVANE_TRY(ctx.Err());
    // Made before the statement is sent and then moved into the row object, so a cancel can still
    // interrupt the fetching of rows after Query has returned.
    auto watchdog = KillingWatchdog(ctx, m_, connParams_, &bad_);
    if (args.empty()) {
      if (mysql_real_query(m_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        return Failure(ctx, *watchdog, ConnError(m_));
      }
      // KILL QUERY can end a statement normally (SLEEP returns 1): the call still failed.
      if (watchdog->Fired()) return Failure(ctx, *watchdog, "interrupted");
      // Leaves the rows on the server side of the socket instead of loading them all into memory;
      // the handle is busy until the result has been read or freed.
      MYSQL_RES* res = mysql_use_result(m_);
      // A null result has two meanings: with a field count above zero the result could not be
      // read, with zero the statement simply had none, and the row object then yields no rows.
      if (!res && mysql_field_count(m_) != 0) return Failure(ctx, *watchdog, ConnError(m_));
      return std::unique_ptr<DriverRows>(new MySQLTextRows(this, res, ctx, std::move(watchdog)));
    }
    ORVANE_ASSIGN(MYSQL_STMT * stmt, Prepare(ctx, sql, args, *watchdog));
    // The flag is checked even after a successful execute, because a killed statement can end as
    // if it had finished normally.
    if (mysql_stmt_execute(stmt) != 0 || watchdog->Fired()) {
      std::string message = StmtError(stmt);
      mysql_stmt_close(stmt);
      return Failure(ctx, *watchdog, message);
    }
    auto rows = std::make_unique<MySQLStmtRows>(this, stmt, ctx, std::move(watchdog));
    // On failure the row object is destroyed here, and its Close releases the statement and the
    // watchdog.
    ORVANE_TRY(rows->Start());
    return std::unique_ptr<DriverRows>(std::move(rows));
  }

  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args) override {
    ORVANE_TRY(checkTxStatement(sql));
    return run(ctx, sql, args);
  }

  // Holds the caller's statements to the read-only kinds inside a read-only transaction. Query and
  // Exec call it; run does not, so the driver's own COMMIT, ROLLBACK and SET statements get
  // through.
  Status checkTxStatement(std::string_view sql) const {
    if (txReadOnly_ && !ReadOnlyStatement(sql)) {
      return Fail(
          "sql: only SELECT, WITH, SHOW, DESCRIBE and EXPLAIN statements can run in a read-only "
          "transaction");
    }
    return Ok();
  }

  // Runs a statement to its end and returns the affected rows. Exec reaches it after its check;
  // Begin, Commit, Rollback and EndRun call it directly.
  Result<int64_t> run(const Context& ctx, std::string_view sql, const std::vector<Value>& args) {
    ORVANE_TRY(ctx.Err());
    auto watchdog = KillingWatchdog(ctx, m_, connParams_, &bad_);
    if (args.empty()) {
      if (mysql_real_query(m_, sql.data(), static_cast<unsigned long>(sql.size())) != 0 ||
          watchdog->Fired()) {
        return Failure(ctx, *watchdog, ConnError(m_));
      }
      // A statement that returns rows has to have them read off the connection, or the next
      // command would fail as out of sync.
      if (MYSQL_RES* res = mysql_store_result(m_)) mysql_free_result(res);
      my_ulonglong n = mysql_affected_rows(m_);
      // The client library reports "no count" as the largest unsigned value, which would turn into
      // -1; callers get 0 instead.
      return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<int64_t>(n);
    }
    ORVANE_ASSIGN(MYSQL_STMT * stmt, Prepare(ctx, sql, args, *watchdog));
    if (mysql_stmt_execute(stmt) != 0 || watchdog->Fired()) {
      std::string message = StmtError(stmt);
      mysql_stmt_close(stmt);
      return Failure(ctx, *watchdog, message);
    }
    // Read before the close, which frees the statement that holds the count.
    my_ulonglong n = mysql_stmt_affected_rows(stmt);
    mysql_stmt_close(stmt);
    return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<int64_t>(n);
  }

  Status Ping(const Context& ctx) override {
    auto watchdog = KillingWatchdog(ctx, m_, connParams_, &bad_);
    if (mysql_ping(m_) != 0) return Failure(ctx, *watchdog, ConnError(m_));
    return Ok();
  }

  // DDL commits implicitly, so START TRANSACTION READ ONLY does not hold against it: a
  // read-only transaction takes only the statement kinds of QueryReadOnly.
  Status Begin(const Context& ctx, const TxOptions& options) override {
    ORVANE_TRY(
        run(ctx, options.readOnly ? "START TRANSACTION READ ONLY" : "START TRANSACTION", {}));
    // Set after the server has accepted the transaction, so a failed Begin does not leave the
    // connection restricted.
    txReadOnly_ = options.readOnly;
    return Ok();
  }
  Status Commit(const Context& ctx) override {
    txReadOnly_ = false;
    ORVANE_TRY(run(ctx, "COMMIT", {}));
    return Ok();
  }
  Status Rollback(const Context& ctx) override {
    txReadOnly_ = false;
    ORVANE_TRY(run(ctx, "ROLLBACK", {}));
    return Ok();
  }

  bool Bad() const override { return bad_; }
  void MarkBad() { bad_ = true; }
  MYSQL* handle() const { return m_; }

  // Prepares the statement and reads its metadata without executing it, so it has no effect on
  // data. A statement that returns no rows gives an empty list.
  Result<std::vector<ColumnType>> Describe(const Context& ctx, std::string_view sql) override {
    ORVANE_TRY(ctx.Err());
    auto watchdog = KillingWatchdog(ctx, m_, connParams_, &bad_);
    MYSQL_STMT* stmt = mysql_stmt_init(m_);
    if (!stmt) return Fail("out of memory");
    if (mysql_stmt_prepare(stmt, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
      std::string message = StmtError(stmt);
      mysql_stmt_close(stmt);
      return Failure(ctx, *watchdog, message);
    }
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    std::vector<ColumnType> columns = ColumnsOf(meta, nullptr);
    if (meta) mysql_free_result(meta);
    mysql_stmt_close(stmt);
    return columns;
  }

  // START TRANSACTION READ ONLY alone lets DDL commit implicitly and SET lift the mode, so the
  // statement kind is checked first, and the session is reset afterwards.
  Result<std::unique_ptr<DriverRows>> QueryReadOnly(const Context& ctx, std::string_view sql,
                                                    const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    if (!ReadOnlyStatement(sql)) {
      return Fail(
          "sql: only SELECT, WITH, SHOW, DESCRIBE and EXPLAIN statements can run read-only");
    }
    ORVANE_TRY(run(ctx, "START TRANSACTION READ ONLY", {}));
    auto watchdog = KillingWatchdog(ctx, m_, connParams_, &bad_);
    // Prepared even when there are no arguments, because preparing tells whether the statement
    // returns rows before anything is executed.
    auto stmt = Prepare(ctx, sql, args, *watchdog);
    if (!stmt) {
      // The transaction is already open, so a failed prepare has to end it. After an interrupt the
      // socket is shut and the connection marked bad, so there is nothing left to roll back on it.
      if (!watchdog->Fired()) EndRun();
      return std::unexpected(stmt.error());
    }
    // No metadata means no result set; such a statement is refused here, before it has run.
    MYSQL_RES* meta = mysql_stmt_result_metadata(*stmt);
    if (!meta) {
      mysql_stmt_close(*stmt);
      EndRun();
      return Fail("sql: only a statement that returns rows can run read-only");
    }
    mysql_free_result(meta);
    if (mysql_stmt_execute(*stmt) != 0 || watchdog->Fired()) {
      std::string message = StmtError(*stmt);
      mysql_stmt_close(*stmt);
      auto failed = Failure(ctx, *watchdog, message);
      if (!watchdog->Fired()) EndRun();
      return failed;
    }
    auto rows = std::make_unique<MySQLStmtRows>(this, *stmt, ctx, std::move(watchdog));
    // From here on the row object ends the transaction when it closes, also when Start fails and
    // it is destroyed at once.
    rows->EndRunOnClose();
    ORVANE_TRY(rows->Start());
    return std::unique_ptr<DriverRows>(std::move(rows));
  }

  // Rolls back and resets the session (variables, modes, temporary tables, locks).
  void EndRun() {
    // A bad connection is not pooled again, and its statements would only fail on a broken socket.
    if (bad_) return;
    // Uses its own time limit, so the cleanup still runs when the caller's context has ended by
    // the time the rows are closed.
    auto ctx = Context::Background().WithTimeout(std::chrono::seconds(10));
    // The order matters: the reset also clears the session's read-only default, so a connection
    // opened read-only has to set it again afterwards. If one step fails, the state of the session
    // is unknown and the connection is given up.
    if (!run(ctx, "ROLLBACK", {}) || mysql_reset_connection(m_) != 0 ||
        (readOnly_ && !run(ctx, "SET SESSION TRANSACTION READ ONLY", {}))) {
      bad_ = true;
    }
  }

  SessionInfo Session() const override {
    unsigned int status = 0;
    // Reads the status flags from the server's last answer without a round trip, which is why
    // Connect sends something first. If they cannot be read, the default SessionInfo is returned.
    if (mariadb_get_infov(m_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return {};
    return SessionInfo{(status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0};
  }

  // Builds the error for a failed call and decides whether the connection can be used again. The
  // row classes use it too, so that a cancel during a fetch reads the same as one during
  // execution.
  std::unexpected<Error> Failure(const Context& ctx, const Watchdog& watchdog,
                                 const std::string& message) {
    unsigned code = mysql_errno(m_);
    // These two codes mean the connection itself is lost. Other errors, such as a syntax error,
    // leave the session usable.
    if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST) bad_ = true;
    if (watchdog.Fired()) {
      bad_ = true;
      auto err = ctx.Err();
      // The kill or the shut socket produced the message, so the context's cancel or deadline
      // error is what tells the caller the real cause.
      if (!err) return std::unexpected(err.error());
    }
    return Fail(message);
  }

 private:
  // Prepares the statement and binds its arguments. On success the caller owns the statement and
  // has to close it; on failure it has been closed here.
  Result<MYSQL_STMT*> Prepare(const Context& ctx, std::string_view sql,
                              const std::vector<Value>& args, const Watchdog& watchdog) {
    MYSQL_STMT* stmt = mysql_stmt_init(m_);
    if (!stmt) return Fail("out of memory");
    if (mysql_stmt_prepare(stmt, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
      std::string message = StmtError(stmt);
      mysql_stmt_close(stmt);
      return Failure(ctx, watchdog, message);
    }
    unsigned long want = mysql_stmt_param_count(stmt);
    // The client library reads as many binds as the statement has placeholders, so a shorter array
    // would be read past its end. "a = ? AND b = ?" with one argument is refused as expected 2,
    // got 1.
    if (want != args.size()) {
      mysql_stmt_close(stmt);
      return Failf("sql: expected {} arguments, got {}", want, args.size());
    }
    // The arrays get their full size before the loop because the binds keep pointers into them;
    // growing one later would leave those pointers dangling. The next Prepare overwrites them, so
    // a statement has to be executed before another is prepared.
    params_.assign(args.size(), MYSQL_BIND{});
    paramText_.assign(args.size(), std::string());
    paramInt_.assign(args.size(), 0);
    paramDouble_.assign(args.size(), 0);
    paramTime_.assign(args.size(), MYSQL_TIME{});
    for (size_t i = 0; i < args.size(); ++i) {
      MYSQL_BIND& b = params_[i];
      const Value& v = args[i];
      if (IsNull(v)) {
        b.buffer_type = MYSQL_TYPE_NULL;
      } else if (auto* x = std::get_if<bool>(&v)) {
        // Booleans travel as the integers 1 and 0, since MySQL's BOOL is a TINYINT.
        paramInt_[i] = *x ? 1 : 0;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &paramInt_[i];
      } else if (auto* n = std::get_if<int64_t>(&v)) {
        paramInt_[i] = *n;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &paramInt_[i];
      } else if (auto* d = std::get_if<double>(&v)) {
        paramDouble_[i] = *d;
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &paramDouble_[i];
      } else if (auto* s = std::get_if<std::string>(&v)) {
        paramText_[i] = *s;
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = paramText_[i].data();
        // The length is passed along with the pointer, so text with a zero byte inside is sent
        // whole.
        b.buffer_length = static_cast<unsigned long>(paramText_[i].size());
      } else if (auto* by = std::get_if<Bytes>(&v)) {
        paramText_[i] = by->data;
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = paramText_[i].data();
        b.buffer_length = static_cast<unsigned long>(paramText_[i].size());
      } else if (auto* t = std::get_if<DateTime>(&v)) {
        MYSQL_TIME& mt = paramTime_[i];
        mt.year = static_cast<unsigned>(t->year);
        mt.month = static_cast<unsigned>(t->month);
        mt.day = static_cast<unsigned>(t->day);
        mt.hour = static_cast<unsigned>(t->hour);
        mt.minute = static_cast<unsigned>(t->minute);
        mt.second = static_cast<unsigned>(t->second);
        // The client library counts microseconds, so the last three digits are cut off, not
        // rounded: 123456789 ns is sent as 123456.
        mt.second_part = static_cast<unsigned long>(t->nanosecond / 1000);
        mt.time_type = MYSQL_TIMESTAMP_DATETIME;
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &mt;
      }
    }
    if (!args.empty() && mysql_stmt_bind_param(stmt, params_.data()) != 0) {
      std::string message = StmtError(stmt);
      mysql_stmt_close(stmt);
      return Fail(message);
    }
    return stmt;
  }

  MYSQL* m_;
  // The watchdog's interrupt refers to this copy, so it must not change while a call is running.
  Params connParams_;  // for the second connection that stops a statement
  bool readOnly_;
  // Atomic because the watchdog's thread sets it while the calling thread may read it.
  std::atomic<bool> bad_ = false;
  // Inside a transaction begun read-only: only the read-only statement kinds run.
  bool txReadOnly_ = false;
  // Parameter buffers live until the statement has been executed.
  std::vector<MYSQL_BIND> params_;
  std::vector<std::string> paramText_;
  std::vector<int64_t> paramInt_;
  std::vector<double> paramDouble_;
  std::vector<MYSQL_TIME> paramTime_;
};

MySQLTextRows::MySQLTextRows(MySQLConn* conn, MYSQL_RES* res, const Context& ctx,
                             std::unique_ptr<Watchdog> watchdog)
    : conn_(conn), res_(res), ctx_(ctx), watchdog_(std::move(watchdog)) {
  columns_ = ColumnsOf(res_, &fields_);
}

Result<bool> MySQLTextRows::Next(std::vector<Value>& row) {
  // True after Close and for a statement without a result set.
  if (!res_) return false;
  MYSQL_ROW r = mysql_fetch_row(res_);
  // Checked before the null row below: a killed statement can look like the normal end of the
  // result, and a cut-off result must not pass for a complete one.
  if (watchdog_ && watchdog_->Fired()) return conn_->Failure(ctx_, *watchdog_, "interrupted");
  if (!r) {
    // mysql_fetch_row returns null both at the end and on failure; the error number tells which.
    if (mysql_errno(conn_->handle()) != 0) {
      return conn_->Failure(ctx_, *watchdog_, ConnError(conn_->handle()));
    }
    return false;
  }
  // The lengths belong to the row just fetched. They are needed because a cell can contain zero
  // bytes and so cannot be measured as a C string.
  unsigned long* lengths = mysql_fetch_lengths(res_);
  row.assign(fields_.size(), Value{});
  for (size_t i = 0; i < fields_.size(); ++i) row[i] = TextCell(fields_[i], r[i], lengths[i]);
  return true;
}

// Can be called again without effect, as the destructor does after an explicit Close. The result
// is freed while the watchdog still lives, so a cancel can cut short the reading of a long
// remainder.
Status MySQLTextRows::Close() {
  if (res_) {
    mysql_free_result(res_);  // reads what is left of the result
    res_ = nullptr;
  }
  if (watchdog_) {
    if (watchdog_->Fired()) conn_->MarkBad();
    watchdog_.reset();
  }
  return Ok();
}

MySQLStmtRows::MySQLStmtRows(MySQLConn* conn, MYSQL_STMT* stmt, const Context& ctx,
                             std::unique_ptr<Watchdog> watchdog)
    : conn_(conn), stmt_(stmt), ctx_(ctx), watchdog_(std::move(watchdog)) {}

Status MySQLStmtRows::Start() {
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
  if (!meta) {
    // No result set, as for an UPDATE: the columns stay empty and Next answers false at once.
    done_ = true;
    return Ok();
  }
  columns_ = ColumnsOf(meta, &fields_);
  unsigned n = static_cast<unsigned>(fields_.size());
  binds_.assign(n, MYSQL_BIND{});
  cells_.assign(n, Cell{});
  for (unsigned i = 0; i < n; ++i) {
    const MYSQL_FIELD& f = fields_[i];
    MYSQL_BIND& b = binds_[i];
    Cell& c = cells_[i];
    b.is_null = &c.isNull;
    b.length = &c.length;
    b.error = &c.error;
    // An unsigned BIGINT can exceed int64_t, so it takes the text branch below and arrives as
    // digits. The smaller unsigned types fit: the largest INT UNSIGNED is 4294967295.
    if (IsIntegerType(f.type) && !((f.flags & UNSIGNED_FLAG) && f.type == MYSQL_TYPE_LONGLONG)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.integer;
      b.is_unsigned = (f.flags & UNSIGNED_FLAG) ? 1 : 0;
    } else if (f.type == MYSQL_TYPE_FLOAT) {
      b.buffer_type = MYSQL_TYPE_FLOAT;
      b.buffer = &c.flt;
    } else if (f.type == MYSQL_TYPE_DOUBLE) {
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.dbl;
    } else if (IsDateTimeType(f.type)) {
      // DATE columns use the same buffer type as DATETIME; their time of day comes out as zero.
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &c.time;
    } else {
      // A starting size, not a limit: Next enlarges the buffer when a cell turns out longer.
      // DECIMAL, TIME and JSON columns come this way too.
      c.buffer.resize(256);
      b.buffer_type = IsBinary(f) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
      b.buffer = c.buffer.data();
      b.buffer_length = static_cast<unsigned long>(c.buffer.size());
    }
  }
  // The loop has taken what it needs from the metadata, and binding uses binds_ alone.
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt_, binds_.data()) != 0) {
    return conn_->Failure(ctx_, *watchdog_, StmtError(stmt_));
  }
  return Ok();
}

Result<bool> MySQLStmtRows::Next(std::vector<Value>& row) {
  if (done_ || !stmt_) return false;
  int rc = mysql_stmt_fetch(stmt_);
  if (watchdog_ && watchdog_->Fired()) {
    done_ = true;
    return conn_->Failure(ctx_, *watchdog_, "interrupted");
  }
  if (rc == MYSQL_NO_DATA) {
    done_ = true;
    return false;
  }
  // 1 is the error result. A truncated row has a different code and goes on to the loop, where
  // each cell's length is checked.
  if (rc == 1) {
    done_ = true;
    return conn_->Failure(ctx_, *watchdog_, StmtError(stmt_));
  }
  row.assign(fields_.size(), Value{});
  for (size_t i = 0; i < fields_.size(); ++i) {
    Cell& c = cells_[i];
    MYSQL_BIND& b = binds_[i];
    // The row was filled with empty Values, so a NULL cell needs no further work; its buffer may
    // still hold data from an earlier row.
    if (c.isNull) continue;
    switch (b.buffer_type) {
      case MYSQL_TYPE_LONGLONG:
        row[i] = c.integer;
        break;
      case MYSQL_TYPE_FLOAT:
        // Kept equal to what the text protocol gives, where the server has already written the
        // float as short decimal text.
        row[i] = FloatToDouble(c.flt);
        break;
      case MYSQL_TYPE_DOUBLE:
        row[i] = c.dbl;
        break;
      case MYSQL_TYPE_DATETIME:
        // Microseconds are scaled back to nanoseconds: 123456 becomes 123456000.
        row[i] = DateTime{static_cast<int>(c.time.year),
                          static_cast<int>(c.time.month),
                          static_cast<int>(c.time.day),
                          static_cast<int>(c.time.hour),
                          static_cast<int>(c.time.minute),
                          static_cast<int>(c.time.second),
                          static_cast<int>(c.time.second_part * 1000)};
        break;
      default: {
        // With a 256-byte buffer and a cell of 1000 bytes, the fetch has stored the first 256 and
        // set the length to 1000. The cell is still held by the client library, so it can be read
        // again from offset 0.
        if (c.length > c.buffer.size()) {
          // Truncated: fetch the whole cell into a larger buffer.
          c.buffer.resize(c.length);
          MYSQL_BIND full = b;
          full.buffer = c.buffer.data();
          full.buffer_length = c.length;
          if (mysql_stmt_fetch_column(stmt_, &full, static_cast<unsigned>(i), 0) != 0) {
            return conn_->Failure(ctx_, *watchdog_, StmtError(stmt_));
          }
          b.buffer = c.buffer.data();
          b.buffer_length = static_cast<unsigned long>(c.buffer.size());
          // The resize may have moved the buffer, and the statement still holds the old address.
          // Binding again makes later rows land in the new, larger one.
          mysql_stmt_bind_result(stmt_, binds_.data());
        }
        // The length decides what is taken, since the buffer does not shrink and can hold
        // leftovers of a longer cell behind a short one.
        std::string text(c.buffer.data(), c.length);
        if (b.buffer_type == MYSQL_TYPE_BLOB) {
          row[i] = Bytes{std::move(text)};
        } else {
          row[i] = std::move(text);
        }
      }
    }
  }
  return true;
}

// The order matters: the statement is closed first to free the connection, then the watchdog ends
// so that a late cancel cannot kill the cleanup, and EndRun comes last with its own statements.
Status MySQLStmtRows::Close() {
  if (stmt_) {
    mysql_stmt_close(stmt_);
    stmt_ = nullptr;
  }
  if (watchdog_) {
    if (watchdog_->Fired()) conn_->MarkBad();
    watchdog_.reset();
  }
  if (endRun_) {
    // Cleared before the call so that a second Close, such as the destructor's, does not reset the
    // session again.
    endRun_ = false;
    conn_->EndRun();
  }
  return Ok();
}

// Waits for what a non-blocking call asked for, in slices, so the context can end the wait.
Result<int> WaitFor(MYSQL* m, int status, const Context& ctx,
                    std::chrono::steady_clock::time_point deadline) {
  // Two limits apply: the deadline for the whole connect, and the client library's own timeout for
  // this step when it asked for one. The earlier one ends the wait.
  auto waitEnd = deadline;
  if (status & MYSQL_WAIT_TIMEOUT) {
    waitEnd = std::min(waitEnd, std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(mysql_get_timeout_value_ms(m)));
  }
  while (true) {
    ORVANE_TRY(ctx.Err());
    auto now = std::chrono::steady_clock::now();
    // Tested before the step's timeout, so that reaching the overall deadline is an error and not
    // one more event for the client library.
    if (now >= deadline) return Fail("i/o timeout");
    if (now >= waitEnd) return MYSQL_WAIT_TIMEOUT;
    // A wait of 120 ms becomes polls of about 50, 50 and 20 ms, with the context checked before
    // each, so a cancel is noticed within about 50 ms.
    auto slice = std::min<std::chrono::steady_clock::duration>(waitEnd - now,
                                                               std::chrono::milliseconds(50));
    pollfd pfd{mysql_get_socket(m), 0, 0};
    if (status & MYSQL_WAIT_READ) pfd.events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE) pfd.events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT) pfd.events |= POLLPRI;
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count());
    // Less than a millisecond left would round down to 0 and make the loop spin; 1 keeps it
    // sleeping.
    int rc = poll(&pfd, 1, ms < 1 ? 1 : ms);
    // A signal that interrupts the poll is not a failure: the loop checks the time and polls
    // again.
    if (rc < 0 && errno != EINTR) return Fail("poll failed");
    if (rc > 0) {
      int events = 0;
      // A hang-up or socket error is reported as readable, so that the client library tries to
      // read and finds the error itself.
      if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) events |= MYSQL_WAIT_READ;
      if (pfd.revents & POLLOUT) events |= MYSQL_WAIT_WRITE;
      if (pfd.revents & POLLPRI) events |= MYSQL_WAIT_EXCEPT;
      return events;
    }
  }
}

// A logged-in client handle; connecting is non-blocking so the context can end it.
Result<MYSQL*> OpenHandle(const Context& ctx, const Params& params,
                          std::chrono::milliseconds connectTimeout) {
  ORVANE_TRY(ctx.Err());
  static std::once_flag once;
  // Library initialisation is not safe to run from several threads at once, and connections may be
  // opened in parallel.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* m = mysql_init(nullptr);
  if (!m) return Fail("out of memory");
  auto limit = ctx.Remaining(connectTimeout);
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The option takes whole seconds: 1.2 s becomes 2, and the minimum of 1 keeps a short limit from
  // becoming 0.
  unsigned connectSeconds = static_cast<unsigned>(CeilSeconds(limit, 1));
  // A read or write that stalls longer than the call may last ends it (the watchdog ends it
  // earlier when the context does).
  unsigned ioSeconds = static_cast<unsigned>(
      CeilSeconds(ctx.Remaining(std::chrono::hours(1)) > connectTimeout
                      ? ctx.Remaining(std::chrono::hours(1))
                      : std::chrono::steady_clock::duration(connectTimeout),
                  1));
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectSeconds);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &ioSeconds);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &ioSeconds);
  unsigned noLocalInfile = 0;
  // Stops the server from asking the client to send it a local file.
  mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &noLocalInfile);
  // A multi-byte client character set such as gbk can swallow an escaping backslash.
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Needed for the mysql_real_connect_start and mysql_real_connect_cont calls below, which hand
  // control back instead of blocking.
  mysql_optionsv(m, MYSQL_OPT_NONBLOCK, 0);

  // Lower-cased, so "TRUE" and "true" act alike. A value other than "true", "skip-verify" or
  // "false" is handled as "preferred".
  std::string tls = strings::ToLower(Param(params, "tls", "preferred"));
  my_bool on = 1;
  my_bool off = 0;
  if (tls == "true") {
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    std::string ca = Param(params, "tls-ca");
    if (!ca.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, ca.c_str());
    // This plugin sends the password as plain text, so it is enabled solely in the branch where
    // TLS is enforced and the server's certificate is verified.
    if (Param(params, "allow-cleartext") == "true") {
      mysql_optionsv(m, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &on);
    }
  } else if (tls == "skip-verify") {
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
  } else if (tls == "false") {
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &off);
  } else {
    // "preferred": TLS when the server offers it, without verification.
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
    mysql_ssl_set(m, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::string host = Param(params, "host", "127.0.0.1");
  // A port that does not parse as a number falls back to 3306 where it is used below.
  auto port = strings::ParseInt(Param(params, "port", "3306"));
  std::string user = Param(params, "user");
  std::string password = Param(params, "password");
  std::string database = Param(params, "database");
  std::string socket = Param(params, "unix_socket");
  MYSQL* ret = nullptr;
  // Returns 0 when the connect has finished, well or not, or else the events it waits for. The
  // loop passes those to WaitFor and hands back what happened until the status is 0; ret then
  // tells success from failure.
  int status = mysql_real_connect_start(&ret, m, host.c_str(), user.c_str(), password.c_str(),
                                        database.empty() ? nullptr : database.c_str(),
                                        port ? static_cast<unsigned>(*port) : 3306u,
                                        socket.empty() ? nullptr : socket.c_str(), 0);
  while (status != 0) {
    auto events = WaitFor(m, status, ctx, deadline);
    if (!events) {
      // The handle is closed on each failing path from here on; on success it passes to the
      // caller.
      mysql_close(m);
      return std::unexpected(events.error());
    }
    status = mysql_real_connect_cont(&ret, m, *events);
  }
  if (!ret) {
    unsigned code = mysql_errno(m);
    // Taken before mysql_close, as the text lives in the handle.
    std::string message = ConnError(m);
    if (code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_UNKNOWN_HOST ||
        code == CR_SERVER_LOST) {
      // Failures to reach the server name the address that was tried; errors sent by the server
      // itself, such as a refused login, keep the "Error 1045 (28000): ..." form.
      message = fmt::format("dial tcp {}:{}: {}", host, port ? *port : 3306, mysql_error(m));
    }
    mysql_close(m);
    return Fail(message);
  }
  // The client library turns a TLS demand without verification into "preferred"; a plain
  // connection is refused here instead.
  if ((tls == "skip-verify" || tls == "true") && !mysql_get_ssl_cipher(m)) {
    mysql_close(m);
    return Fail("TLS/SSL error: SSL is required, but the server does not support it");
  }
  return m;
}

// Creates the connections and holds no state of its own, so one instance can serve them all.
class MySQLDriver final : public Driver {
 public:
  Result<std::unique_ptr<DriverConn>> Connect(const Context& ctx, const Params& params,
                                              const ConnectOptions& options) override {
    ORVANE_ASSIGN(MYSQL * m, OpenHandle(ctx, params, options.connectTimeout));
    // Wrapped at once, so that the handle is closed if the first statement below fails.
    auto conn = std::unique_ptr<MySQLConn>(new MySQLConn(m, params, options.readOnly));
    // Either answer carries the session's status flags, the backslash mode among them.
    if (options.readOnly) {
      // Makes read-only the default for the session's later transactions. EndRun repeats this
      // statement after it resets the session.
      ORVANE_TRY(conn->Exec(ctx, "SET SESSION TRANSACTION READ ONLY", {}));
    } else {
      ORVANE_TRY(conn->Ping(ctx));
    }
    return std::unique_ptr<DriverConn>(std::move(conn));
  }
};

}  // namespace

std::shared_ptr<Driver> NewMySQLDriver() { return std::make_shared<MySQLDriver>(); }

}  // namespace orvane::platform::sqldb
