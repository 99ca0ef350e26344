// What a database driver implements for the generic SQL interface. The built-in drivers are
// "sqlite", "postgres", "mysql" and "sqlserver"; other modules add theirs with RegisterDriver.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/sqldb/context.h"

namespace orvane::platform::sqldb {

// Binary data, kept apart from text.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// A date and time of day without a zone, as the server reported it.
struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  bool operator==(const DateTime&) const = default;
};

// A bound parameter or a cell. monostate is SQL NULL.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, DateTime>;

inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Connection settings by name; each driver documents its keys.
using Params = std::map<std::string, std::string>;

struct ColumnType {
  std::string name;
  // The server's type name in upper case ("INT4", "VARCHAR", "GEOMETRY"); empty when unknown.
  std::string databaseTypeName;
  // The decimals of an exact decimal column, where the driver reports them.
  std::optional<int64_t> scale;
};

struct TxOptions {
  bool readOnly = false;
};

// What an open connection knows of its session.
struct SessionInfo {
  // Whether the server reads a backslash inside '…' as an escape: MySQL unless its sql_mode
  // holds NO_BACKSLASH_ESCAPES, PostgreSQL when standard_conforming_strings is off. Empty when
  // the driver cannot tell.
  std::optional<bool> backslashEscapes;
};

// The message of Describe on a driver that cannot describe a statement without running it.
inline constexpr std::string_view kDescribeUnsupported = "sql: driver cannot describe statements";

struct ConnectOptions {
  // The limit of one connection attempt, handshake and login included (the context's deadline
  // applies as well when it is earlier).
  std::chrono::milliseconds connectTimeout{30000};
  // Every statement of the connection must leave the data unchanged.
  bool readOnly = false;
};

// An open result. Cells are read row by row; Close releases the statement.
class DriverRows {
 public:
  virtual ~DriverRows() = default;
  virtual const std::vector<ColumnType>& Columns() const = 0;
  // Fills row with the next row's cells; false at the end.
  virtual Result<bool> Next(std::vector<Value>& row) = 0;
  virtual Status Close() = 0;
};

// One connection, used by one thread at a time.
class DriverConn {
 public:
  virtual ~DriverConn() = default;
  // The context bounds the statement and the reading of its rows.
  virtual Result<std::unique_ptr<DriverRows>> Query(const Context& ctx, std::string_view sql,
                                                    const std::vector<Value>& args) = 0;
  // The number of rows affected.
  virtual Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                               const std::vector<Value>& args) = 0;
  virtual Status Ping(const Context& ctx) = 0;
  virtual Status Begin(const Context& ctx, const TxOptions& options) = 0;
  virtual Status Commit(const Context& ctx) = 0;
  virtual Status Rollback(const Context& ctx) = 0;
  // The connection broke (or a statement was interrupted) and must not be reused.
  virtual bool Bad() const = 0;

  // The result columns of one statement, from preparing it; nothing runs. The default fails
  // with kDescribeUnsupported.
  virtual Result<std::vector<ColumnType>> Describe(const Context& ctx, std::string_view sql);
  // A read-only run of one statement (see DB::QueryReadOnly). The default runs the query in a
  // read-only transaction that is rolled back when the rows close; the built-in drivers do more.
  virtual Result<std::unique_ptr<DriverRows>> QueryReadOnly(const Context& ctx,
                                                            std::string_view sql,
                                                            const std::vector<Value>& args);
  virtual SessionInfo Session() const { return {}; }
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Result<std::unique_ptr<DriverConn>> Connect(const Context& ctx, const Params& params,
                                                      const ConnectOptions& options) = 0;
};

// Adds a driver under a name; a later registration under the same name replaces it, and a null
// driver gives the name back to the built-in driver.
void RegisterDriver(std::string name, std::shared_ptr<Driver> driver);
// The driver of a name, built-in or registered; null when there is none.
std::shared_ptr<Driver> FindDriver(std::string_view name);

}  // namespace orvane::platform::sqldb
