// The generic SQL interface: a database handle opened by driver name, with a connection pool,
// queries with bound (server-side) parameters, rows, column names and database type names.
//
//   auto db = DB::Open("postgres", {{"host", h}, {"port", p}, {"dbname", d}, {"user", u},
//                                   {"password", pw}});
//   auto ctx = Context::Background().WithTimeout(std::chrono::seconds(30));
//   auto rows = (*db)->Query(ctx, "SELECT name FROM t WHERE id = $1", {int64_t{7}});
//   while (true) { ORVANE_ASSIGN(bool more, rows->Next()); if (!more) break; ... }
//
// A context's deadline or cancellation ends the call at once: connecting, a running statement
// (PostgreSQL cancel request, MySQL KILL QUERY from a second connection, sqlite3_interrupt) and
// a wait for an SQLite lock. An interrupted connection is closed rather than reused.
//
// Drivers and their parameters:
//   sqlite   path (a file, or ":memory:"), mode ("ro", "rw" or "rwc"; default "rw": only "rwc"
//            creates a missing file), busy_timeout (milliseconds, default 5000). Double-quoted
//            texts are names only, never strings. Placeholders ?, ?NNN, :name.
//   postgres libpq keywords (host, port, dbname, user, password, sslmode, sslrootcert, ...).
//            Every connection sets standard_conforming_strings on and client_encoding UTF8.
//            Placeholders $1, $2, ... Text values cannot hold NUL. DATE, TIMESTAMP and
//            TIMESTAMPTZ cells (ISO output) come back as DateTime, TIMESTAMPTZ in UTC.
//   mysql    host, port, user, password, database, unix_socket, tls ("false", "preferred",
//            "skip-verify" or "true"; default "preferred"), tls-ca (a CA file for "true"),
//            allow-cleartext ("true": only honoured with tls "true"). The client character set
//            is always utf8mb4. Placeholders ?.
//   sqlserver host (optionally "host\instance"), port (default 1433), user, password, database
//            (the login's default when empty), encrypt ("true" requires encryption; default
//            "true"), TrustServerCertificate ("true" skips the certificate checks; otherwise the
//            chain is verified against the system CAs and the host name checked), "dial
//            timeout" and "connection timeout" (seconds). TDS 7.4 over FreeTDS db-lib, UTF-8
//            client character set. Placeholders @p1, @p2, ... (sent as sp_executesql
//            parameters).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/sqldb/context.h"
#include "platform/sqldb/driver.h"

namespace orvane::platform::sqldb {

struct Options {
  // Connections open at once; 0 means no limit.
  int maxOpenConns = 0;
  // Idle connections kept for reuse; 0 keeps none.
  int maxIdleConns = 2;
  // 0 means no limit.
  std::chrono::milliseconds connMaxLifetime{0};
  std::chrono::milliseconds connMaxIdleTime{0};
  // The limit of every connection attempt; never unlimited (0 means the default, 30 s).
  std::chrono::milliseconds connectTimeout{30000};
  // Every query is a read-only run (QueryReadOnly); Exec and Begin are refused.
  bool readOnly = false;
};

class Pool;
struct ConnHandle;

class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  std::vector<std::string> Columns() const;
  const std::vector<ColumnType>& ColumnTypes() const;
  // Advances to the next row; false at the end (the rows are then closed).
  Result<bool> Next();
  // The cells of the current row.
  const std::vector<Value>& Values() const { return row_; }
  Status Close();

 private:
  friend class DB;
  friend class Tx;
  Rows(std::shared_ptr<ConnHandle> handle, std::unique_ptr<DriverRows> rows);

  std::shared_ptr<ConnHandle> handle_;
  std::unique_ptr<DriverRows> rows_;
  std::vector<Value> row_;
};

// A transaction on one connection; rolled back when dropped without Commit.
class Tx {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx();

  Result<Rows> Query(const Context& ctx, std::string_view sql, const std::vector<Value>& args = {});
  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args = {});
  Status Commit(const Context& ctx);
  Status Rollback(const Context& ctx);

 private:
  friend class DB;
  explicit Tx(std::shared_ptr<ConnHandle> handle);

  std::shared_ptr<ConnHandle> handle_;
  bool done_ = false;
};

class DB {
 public:
  // Checks the driver name; connections are made when first needed (Ping makes one).
  static Result<std::shared_ptr<DB>> Open(std::string_view driverName, Params params,
                                          Options options = {});
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  Status Ping(const Context& ctx);
  // One statement with bound parameters; on a read-only handle, a read-only run.
  Result<Rows> Query(const Context& ctx, std::string_view sql, const std::vector<Value>& args = {});
  // A read-only run: one statement (never a multi-statement text), which must produce a result
  // set (checked before it runs where the driver can describe it), inside a read-only
  // transaction of our own that is rolled back when the rows close; the session is reset before
  // the connection goes back to the pool. MySQL also refuses, before running, statements that
  // are not SELECT, WITH, SHOW, DESCRIBE or EXPLAIN.
  Result<Rows> QueryReadOnly(const Context& ctx, std::string_view sql,
                             const std::vector<Value>& args = {});
  // The result columns of one statement, from preparing it without running it (no row is read,
  // no transaction opened). Fails with kDescribeUnsupported for drivers that cannot.
  Result<std::vector<ColumnType>> Describe(const Context& ctx, std::string_view sql);
  // The session facts of a pooled connection, for writing literals the server reads right.
  Result<SessionInfo> Session(const Context& ctx);
  // Refused on a read-only handle.
  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args = {});
  // Refused on a read-only handle.
  Result<Tx> Begin(const Context& ctx, TxOptions options = {});
  // Closes idle connections; connections in use close when released.
  void Close();

  struct PoolStats {
    int open = 0;
    int idle = 0;
  };
  PoolStats Stats() const;

 private:
  DB(std::shared_ptr<Pool> pool, bool readOnly);
  std::shared_ptr<Pool> pool_;
  bool readOnly_;
};

}  // namespace orvane::platform::sqldb
