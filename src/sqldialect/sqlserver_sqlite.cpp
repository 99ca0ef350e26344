/*
 * Builds JDBC URLs and chooses driver classes and Java column classes for SQL Server and for
 * SQLite with GeoPackage. The dialect constructors hand shared facts such as default port and
 * quoting style to BasicDialect, and the overrides supply what differs. For SQL Server, host and
 * database text is escaped by separate helpers before it joins the URL, because semicolons
 * separate properties there. Both type mappers lower-case the name first and test specific names
 * before looser substrings, so the order of their checks decides the result.
 */
#include <map>
#include <vector>

#include "base/numfmt.h"
#include "base/strings.h"
#include "sqldialect/dialects.h"

namespace orvane::sqldialect {
namespace {

// A connection-string value: braced when it holds a character that would end or split it, with
// "}" doubled inside the braces (the driver's own escaping).
std::string SQLServerValue(std::string_view v) {
  // For a}b the inner brace is doubled and the whole is wrapped, giving {a}}b}. Without the
  // doubling the value would end right after the a.
  if (v.find_first_of(";{}=") == std::string_view::npos) return std::string(v);
  return "{" + strings::ReplaceAll(v, "}", "}}") + "}";
}

// A server name, optionally with "\instance"; other structural characters are percent-encoded
// so they cannot add properties (the driver then fails to resolve the name).
std::string SQLServerHost(std::string_view host) {
  size_t slash = host.find('\\');
  if (slash == std::string_view::npos) return JDBCHost(host);
  // Each half is encoded on its own so that the separating backslash stays literal. Only the first
  // backslash splits; a later one is passed to JDBCHost as part of the second half.
  return JDBCHost(host.substr(0, slash)) + "\\" + JDBCHost(host.substr(slash + 1));
}

// Compares whole names, so the caller must pass lower-case text with no length or other suffix.
bool isGeoPackageGeometry(std::string_view t) {
  static const char* const kTypes[] = {
      "geometry",        "point",        "linestring",         "polygon",        "multipoint",
      "multilinestring", "multipolygon", "geometrycollection", "circularstring", "compoundcurve",
      "curvepolygon",    "multicurve",   "multisurface",       "curve",          "surface",
  };
  for (const char* k : kTypes) {
    if (t == k) return true;
  }
  return false;
}

}  // namespace

// A blank option counts as on, so encryption has to be turned off explicitly, for example with
// false or 0.
bool SQLServerEncrypt(const ConnectionConfig& config) {
  std::string v = TrimLower(option(config, "encrypt"));
  return v.empty() || v == "true" || v == "1" || v == "yes";
}

bool SQLServerTrustServerCertificate(const ConnectionConfig& config) {
  return optionBool(config, "trustServerCertificate");
}

// Matching ignores case and surrounding spaces. The list leaves out dbo, so the usual default
// schema is not reported as a system one.
bool IsSQLServerSystemSchema(std::string_view name) {
  static const char* const kSchemas[] = {
      "sys",           "INFORMATION_SCHEMA", "guest",
      "db_owner",      "db_accessadmin",     "db_securityadmin",
      "db_ddladmin",   "db_backupoperator",  "db_datareader",
      "db_datawriter", "db_denydatareader",  "db_denydatawriter",
  };
  std::string n = strings::TrimSpace(name);
  for (const char* s : kSchemas) {
    if (strings::EqualFold(n, s)) return true;
  }
  return false;
}

// The host field is read only when the database field is blank; if both are blank the path is
// empty.
std::string SQLiteFilePath(const ConnectionConfig& config) {
  std::string path = strings::TrimSpace(config.database);
  if (path.empty()) path = strings::TrimSpace(config.host);
  return path;
}

std::string FormatSQLiteJDBCURL(std::string_view path) {
  std::string p = strings::TrimSpace(path);
  if (p.empty()) return "jdbc:sqlite:";
  // Backslashes become slashes, so C:\data\a.gpkg gives jdbc:sqlite:C:/data/a.gpkg.
  return "jdbc:sqlite:" + strings::ReplaceAll(p, "\\", "/");
}

// ---------------------------------------------------------------------------------------------
// SQL Server

sqlServerDialect::sqlServerDialect()
    : BasicDialect({"sqlserver", "Microsoft SQL Server", 1433, "", true, Quoting::kBracket,
                    Match::kLowerLike}) {}

std::string sqlServerDialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "com.microsoft.sqlserver.jdbc.SQLServerDriver");
}

std::string sqlServerDialect::JDBCURL(const ConnectionConfig& c) const {
  std::string host = strings::TrimSpace(c.host);
  std::string database = strings::TrimSpace(c.database);
  std::vector<std::string> props;
  // A blank database is left out altogether, and the server then picks the login's default
  // database.
  if (!database.empty()) props.push_back("databaseName=" + SQLServerValue(database));
  props.push_back(std::string("encrypt=") + (SQLServerEncrypt(c) ? "true" : "false"));
  props.push_back(std::string("trustServerCertificate=") +
                  (SQLServerTrustServerCertificate(c) ? "true" : "false"));
  return "jdbc:sqlserver://" + SQLServerHost(host) + ":" + numfmt::Int(portOr(c.port, 1433)) + ";" +
         strings::Join(props, ";") + ";";
}

std::string sqlServerDialect::MapJavaClass(std::string_view typeName,
                                           std::string_view declaredType) const {
  std::string t = TrimLower(typeName);
  // The declared type counts only when the reported name is blank; it does not correct a name that
  // is present.
  if (t.empty()) t = TrimLower(declaredType);
  if (size_t paren = t.find('('); paren != std::string::npos) {
    t = strings::TrimSpace(std::string_view(t).substr(0, paren));
  }
  // Drops a schema prefix once the arguments are gone: sys.geography is looked up as geography,
  // and numeric(18,2) has already become numeric.
  if (size_t dot = t.rfind('.'); dot != std::string::npos) t = t.substr(dot + 1);
  // Exact names must be tried before the substring tests below. SQL Server's timestamp is a binary
  // row version, yet it contains "time" and would otherwise come out as a date; bit and geography
  // would fall through to String.
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"bit", "java.lang.Boolean"},
      {"int", "java.lang.Integer"},
      {"integer", "java.lang.Integer"},
      {"tinyint", "java.lang.Integer"},
      {"smallint", "java.lang.Integer"},
      {"bigint", "java.lang.Long"},
      {"real", "java.lang.Double"},
      {"float", "java.lang.Double"},
      {"money", "java.lang.Double"},
      {"smallmoney", "java.lang.Double"},
      {"decimal", "java.lang.Double"},
      {"numeric", "java.lang.Double"},
      {"date", "java.util.Date"},
      {"time", "java.util.Date"},
      {"datetime", "java.util.Date"},
      {"datetime2", "java.util.Date"},
      {"smalldatetime", "java.util.Date"},
      {"datetimeoffset", "java.util.Date"},
      {"char", "java.lang.String"},
      {"nchar", "java.lang.String"},
      {"varchar", "java.lang.String"},
      {"nvarchar", "java.lang.String"},
      {"text", "java.lang.String"},
      {"ntext", "java.lang.String"},
      {"xml", "java.lang.String"},
      {"sysname", "java.lang.String"},
      {"uniqueidentifier", "java.lang.String"},
      {"binary", "[B"},
      {"varbinary", "[B"},
      {"image", "[B"},
      {"timestamp", "[B"},
      {"rowversion", "[B"},
      {"geography", "java.lang.Object"},
      {"geometry", "java.lang.Object"},
  };
  // Names with extra words miss the table and go on to the substring tests: "bigint identity"
  // contains "int" and "big", so it becomes Long.
  if (auto it = kExact.find(t); it != kExact.end()) return it->second;
  if (Has(t, "binary") || Has(t, "image")) return "[B";
  if (Has(t, "int")) return Has(t, "big") ? "java.lang.Long" : "java.lang.Integer";
  if (Has(t, "decimal") || Has(t, "numeric") || Has(t, "float") || Has(t, "real") ||
      Has(t, "money")) {
    return "java.lang.Double";
  }
  if (Has(t, "date") || Has(t, "time")) return "java.util.Date";
  return "java.lang.String";
}

// ---------------------------------------------------------------------------------------------
// SQLite

sqliteDialect::sqliteDialect()
    : BasicDialect(
          {"sqlite", "SQLite / GeoPackage", 0, "", true, Quoting::kDouble, Match::kLowerLike}) {}

std::string sqliteDialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "org.sqlite.JDBC");
}

std::string sqliteDialect::JDBCURL(const ConnectionConfig& c) const {
  return FormatSQLiteJDBCURL(SQLiteFilePath(c));
}

// SQLite accepts nearly free text as a column type, so apart from the geometry names this looks
// for fragments and leaves lengths in place: varchar(20) matches none and ends as String, as does
// a column with no type at all.
std::string sqliteDialect::MapJavaClass(std::string_view typeName,
                                        std::string_view declaredType) const {
  std::string t = TrimLower(typeName);
  if (t.empty()) t = TrimLower(declaredType);
  // Kept apart from t so that a reported type matching none of the earlier tests can still be
  // recognised as geometry by its declaration.
  std::string f = TrimLower(declaredType);
  // GeoPackage geometry types first: "point" and "multipoint" contain "int".
  if (isGeoPackageGeometry(t)) return "java.lang.Object";
  // Every SQLite integer is 64-bit, whatever its column was declared as.
  if (Has(t, "int")) return "java.lang.Long";
  // The short fragments "floa" and "doub" are the ones SQLite itself uses to give a column REAL
  // affinity, so "double precision" is covered too.
  if (Has(t, "real") || Has(t, "floa") || Has(t, "doub") || Has(t, "numeric") ||
      Has(t, "decimal")) {
    return "java.lang.Double";
  }
  if (Has(t, "blob") || Has(t, "binary")) return "[B";
  if (Has(t, "bool")) return "java.lang.Boolean";
  if (Has(t, "date") || Has(t, "time")) return "java.util.Date";
  if (t == "geometry" || Has(f, "geometry")) return "java.lang.Object";
  return "java.lang.String";
}

}  // namespace orvane::sqldialect
