// SQL dialects: what the rest of the program must know about each kind of source's SQL and about
// how the Java report engine reaches it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::sqldialect {

using provider::ConnectionConfig;

// One SQL dialect. The dialects are stateless constants; none of the operations fails.
class Dialect {
 public:
  virtual ~Dialect() = default;

  // The port filled into a connection without one; 0 where the source has no network port.
  virtual int64_t DefaultPort() const = 0;
  // The SSL mode filled into a connection without one; empty where the source has none.
  virtual std::string DefaultSSLMode() const = 0;
  virtual std::string ID() const = 0;
  // Empty where the report engine has no JDBC access to the source.
  virtual std::string JDBCDriverClass(const ConnectionConfig& config) const = 0;
  virtual std::string JDBCURL(const ConnectionConfig& config) const = 0;
  // The Java class of a report field; typeName is the precise type name (a column's UDTName),
  // declaredType the declared or described type (its DataType). Never empty.
  virtual std::string MapJavaClass(std::string_view typeName,
                                   std::string_view declaredType) const = 0;
  virtual std::string Name() const = 0;
  virtual std::string QuoteIdent(std::string_view ident) const = 0;
  // A predicate matching the column against the value without regard to case; both texts are
  // inserted as they are.
  virtual std::string RewriteILike(std::string_view column, std::string_view value) const = 0;
  virtual bool SupportsGIS() const = 0;
  virtual bool SupportsILike() const = 0;
};

// The canonical provider identifier: trimmed and lower-cased, "" -> "postgis", and the aliases
// "postgres", "postgresql" -> "postgis", "mariadb" -> "mysql", "mssql" -> "sqlserver",
// "gpkg", "geopackage" -> "sqlite". Any other identifier comes back trimmed and lower-cased.
std::string NormalizeProviderID(std::string_view id);

// The dialect of a provider identifier; unknown identifiers get the PostgreSQL dialect.
const Dialect& ForProvider(std::string_view providerID);

// A schema as the dialect quotes it in a table reference. Snowflake lists the schemas of a
// connection without a database as DATABASE.SCHEMA: the two parts are quoted apart.
std::string QuoteSchema(const Dialect& dialect, std::string_view schema);

// The sources whose saved connections get the dialect's default port and SSL mode.
bool IsSQLProvider(std::string_view providerID);
// The sources the report engine reaches over JDBC.
bool IsJDBCProvider(std::string_view providerID);

// Connection option readers shared by the dialects and the relational providers.
std::string option(const ConnectionConfig& config, std::string_view key);
// On for "true", "1" or "yes" (trimmed, any case).
bool optionBool(const ConnectionConfig& config, std::string_view key);
// The trimmed value as a base-10 integer; fallback when empty, unreadable or below 0.
int64_t optionInt(const ConnectionConfig& config, std::string_view key, int64_t fallback);
// The "jdbcDriver" option, trimmed.
std::string jdbcDriverOverride(const ConnectionConfig& config);
int64_t portOr(int64_t port, int64_t fallback);

// A string literal holding the text, by the dialect's rules (no dialect: PostgreSQL).
// backslashEscapes is the server's reading of a backslash inside '…' where an open connection
// told it (platform::sqldb::SessionInfo); unknown, the literal reads the same under every
// setting (PostgreSQL E'…', MySQL a hexadecimal utf8mb4 text). Fails for a NUL character.
Result<std::string> TextLiteral(const Dialect* dialect, std::string_view text,
                                std::optional<bool> backslashEscapes = std::nullopt);

// ---------------------------------------------------------------------------------------------
// Trailing semicolons and row-limit wrappers.

// The SQL without its trailing top-level semicolons, what only follows them (blanks and
// comments) and trailing blanks; the dialect (or none) gives the comment and quoting rules.
std::string TrimTrailingSemicolon(std::string_view sql, const Dialect* dialect = nullptr);
// Passes one SELECT (or WITH … SELECT) statement, after trailing semicolons; fails for another
// kind of statement, several statements, a data-changing WITH part, or an unclosed comment,
// literal or quoted name.
Status CheckSingleQuery(std::string_view sql, const Dialect* dialect = nullptr);
// The statement is of a kind that only reads and answers rows (SELECT, a WITH query without a
// data-changing part, VALUES, TABLE, SHOW, DESCRIBE); judged from its words, before it runs.
bool ReturnsRows(std::string_view sql, const Dialect* dialect = nullptr);

// The row-limit forms. Each fails when the SQL is not one query (CheckSingleQuery) or n is
// negative; a statement ending in a line comment gets a line feed before the form's tail.
// "SELECT * FROM (%s) AS _orvane_preview LIMIT %d"
Result<std::string> WrapLimit(std::string_view sql, int64_t n, const Dialect* dialect = nullptr);
// "%s LIMIT %d"
Result<std::string> AppendLimit(std::string_view sql, int64_t n, const Dialect* dialect = nullptr);
// The row-limit form of a dialect (Oracle, SQL Server and Db2 have their own); dialect may be
// null.
Result<std::string> WrapLimitDialect(const Dialect* dialect, std::string_view sql, int64_t n);
// "SELECT * FROM (%s) orvane_preview WHERE ROWNUM <= %d"
Result<std::string> WrapLimitRownum(std::string_view sql, int64_t n);

// ---------------------------------------------------------------------------------------------
// MySQL

// The MySQL JDBC driver's sslMode for a connection SSL mode.
std::string mapMySQLJDBCSSL(std::string_view mode);
// The MySQL client's TLS setting: "false", "preferred", "skip-verify" or "true".
std::string MapMySQLGoTLS(std::string_view mode);
// Whether a password may be sent in the clear under a TLS setting of MapMySQLGoTLS: only over
// a verified connection.
bool MySQLAllowCleartextPasswords(std::string_view goTLS);

// ---------------------------------------------------------------------------------------------
// SQL Server and SQLite

bool SQLServerEncrypt(const ConnectionConfig& config);
bool SQLServerTrustServerCertificate(const ConnectionConfig& config);
bool IsSQLServerSystemSchema(std::string_view name);
// Database trimmed, else Host trimmed.
std::string SQLiteFilePath(const ConnectionConfig& config);
std::string FormatSQLiteJDBCURL(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Snowflake

using SnowflakeAuthenticator = std::string;
inline constexpr std::string_view SnowflakeAuthPassword = "password";
inline constexpr std::string_view SnowflakeAuthKeyPair = "keypair";
inline constexpr std::string_view SnowflakeAuthOAuth = "oauth";
inline constexpr std::string_view SnowflakeAuthExternalBrowser = "externalbrowser";

std::string SnowflakeAccountIdentifier(const ConnectionConfig& config);
std::string stripSnowflakeHostSuffix(std::string_view text);
std::string SnowflakeSchema(const ConnectionConfig& config);
std::string SnowflakeWarehouse(const ConnectionConfig& config);
std::string SnowflakeRole(const ConnectionConfig& config);
std::string SnowflakePrivateKeyFile(const ConnectionConfig& config);
SnowflakeAuthenticator SnowflakeAuthenticatorMode(const ConnectionConfig& config);
std::map<std::string, std::string> SnowflakeJDBCProperties(const ConnectionConfig& config);
std::map<std::string, std::string> SnowflakeAdditionalProperties(const ConnectionConfig& config);
// Keys of additional properties that hold secrets (passwords, keys, tokens).
bool IsSnowflakeSecretProperty(std::string_view key);
// The additional-properties text without its secret entries, the rest kept as written.
std::string StripSnowflakeSecretProperties(std::string_view text);
bool SnowflakeShowSystemSchemas(const ConnectionConfig& config);
// Tests: JDBC addresses point at this plain-HTTP server (fakesnow) in place of the account's;
// an empty host restores the real address.
void UseSnowflakeAddressForTesting(std::string host, int port);
bool IsSnowflakeSystemSchema(std::string_view name);
std::string normalizeSnowflakeType(std::string_view typeName, std::string_view declaredType);
bool IsSnowflakeSpatialType(std::string_view text);
std::string NormalizeSnowflakeSpatialType(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Oracle

struct OracleNumberArgs {
  int64_t precision = 0;
  int64_t scale = 0;
};
std::optional<OracleNumberArgs> parseOracleNumberArgs(std::string_view text);
bool OracleConnectAsSID(const ConnectionConfig& config);
bool OracleUseTCPS(const ConnectionConfig& config);
bool OracleReadOnly(const ConnectionConfig& config);
bool OracleShowSystemSchemas(const ConnectionConfig& config);
int64_t OracleConnectTimeout(const ConnectionConfig& config);
int64_t OracleFetchSize(const ConnectionConfig& config);
bool IsOracleSystemSchema(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Db2

bool Db2UseSSL(const ConnectionConfig& config);
bool Db2ReadOnly(const ConnectionConfig& config);
bool Db2ShowSystemSchemas(const ConnectionConfig& config);
int64_t Db2ConnectTimeout(const ConnectionConfig& config);
bool IsDb2SystemSchema(std::string_view name);
std::string NormalizeDb2Identifier(std::string_view name);

}  // namespace orvane::sqldialect
