#include <map>

#include "base/numfmt.h"
#include "base/strings.h"
#include "sqldialect/dialects.h"

namespace orvane::sqldialect {
namespace {

std::string sslOr(std::string_view mode, std::string_view fallback) {
  return strings::TrimSpace(mode).empty() ? std::string(fallback) : std::string(mode);
}

std::string jdbcUseSSL(std::string_view jdbcMode) {
  return jdbcMode == "DISABLED" ? "false" : "true";
}

// PostgreSQL types whose names contain "int", "date" or "time" without being integers or dates.
std::optional<std::string> postgresSpecialClass(std::string_view name) {
  static const char* const kGeometric[] = {"point", "line",    "lseg",  "box",
                                           "path",  "polygon", "circle"};
  for (const char* g : kGeometric) {
    if (name == g) return std::string("java.lang.Object");
  }
  if (Has(name, "interval") || strings::HasSuffix(name, "range")) {
    return std::string("java.lang.String");
  }
  return std::nullopt;
}

bool isMySQLSpatial(std::string_view t) {
  static const char* const kSpatial[] = {
      "geometry",        "point",        "linestring",         "polygon",        "multipoint",
      "multilinestring", "multipolygon", "geometrycollection", "geomcollection",
  };
  for (const char* s : kSpatial) {
    if (t == s) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PostgreSQL

postgresDialect::postgresDialect()
    : BasicDialect(
          {"postgis", "PostgreSQL", 5432, "prefer", true, Quoting::kDouble, Match::kILike}) {}

std::string postgresDialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "org.postgresql.Driver");
}

std::string postgresDialect::JDBCURL(const ConnectionConfig& c) const {
  // Literals written for the report stay literals whatever the server's default says.
  return "jdbc:postgresql://" + JDBCHost(c.host) + ":" + numfmt::Int(portOr(c.port, 5432)) + "/" +
         JDBCPathSegment(c.database) + "?sslmode=" + JDBCPathSegment(sslOr(c.sslMode, "prefer")) +
         "&options=-c%20standard_conforming_strings%3Don";
}

std::string postgresDialect::MapJavaClass(std::string_view typeName,
                                          std::string_view declaredType) const {
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"bool", "java.lang.Boolean"},
      {"int2", "java.lang.Integer"},
      {"int4", "java.lang.Integer"},
      {"serial", "java.lang.Integer"},
      {"int8", "java.lang.Long"},
      {"bigserial", "java.lang.Long"},
      {"float4", "java.lang.Double"},
      {"float8", "java.lang.Double"},
      // Money is read exactly from its numeric form: the driver cannot read "1,234.56" as a
      // number, and the designer's SQL casts the column (querybuilder).
      {"money", "java.math.BigDecimal"},
      {"decimal", "java.lang.Double"},
      {"numeric", "java.lang.Double"},
      {"date", "java.util.Date"},
      {"time", "java.util.Date"},
      {"timetz", "java.util.Date"},
      {"timestamp", "java.util.Date"},
      {"timestamptz", "java.util.Date"},
      {"bytea", "[B"},
      {"geometry", "java.lang.Object"},
      {"geography", "java.lang.Object"},
  };
  std::string t = Lower(typeName);
  if (auto it = kExact.find(t); it != kExact.end()) return it->second;
  std::string d = Lower(declaredType);
  // Geometric, interval and range types before the containment tests: "point" and "interval"
  // contain "int", "daterange" contains "date".
  if (auto special = postgresSpecialClass(strings::TrimSpace(t))) return *special;
  if (auto special = postgresSpecialClass(strings::TrimSpace(d))) return *special;
  // A 64-bit integer read as java.lang.Integer would keep its low 32 bits.
  if (Has(d, "bigint") || Has(d, "int8")) return "java.lang.Long";
  if (Has(d, "int")) return "java.lang.Integer";
  if (Has(d, "double") || Has(d, "numeric") || Has(d, "decimal") || Has(d, "real")) {
    return "java.lang.Double";
  }
  if (Has(d, "bool")) return "java.lang.Boolean";
  if (Has(d, "date") || Has(d, "time")) return "java.util.Date";
  if (Has(d, "bytea") || Has(d, "binary")) return "[B";
  return "java.lang.String";
}

// ---------------------------------------------------------------------------------------------
// MySQL

std::string mapMySQLJDBCSSL(std::string_view mode) {
  std::string m = TrimLower(mode);
  if (m == "false" || m == "disable" || m == "disabled") return "DISABLED";
  // "true" asks for TLS: falling back to a plain connection would weaken it.
  if (m == "require" || m == "required" || m == "true") return "REQUIRED";
  if (m == "verify-ca" || m == "verify_ca") return "VERIFY_CA";
  if (m == "verify-full" || m == "verify_full" || m == "verify-identity" ||
      m == "verify_identity") {
    return "VERIFY_IDENTITY";
  }
  return "PREFERRED";
}

std::string MapMySQLGoTLS(std::string_view mode) {
  std::string jdbc = mapMySQLJDBCSSL(mode);
  if (jdbc == "DISABLED") return "false";
  if (jdbc == "REQUIRED") return "skip-verify";
  if (jdbc == "VERIFY_CA" || jdbc == "VERIFY_IDENTITY") return "true";
  return "preferred";
}

bool MySQLAllowCleartextPasswords(std::string_view goTLS) { return goTLS == "true"; }

mysqlDialect::mysqlDialect()
    : BasicDialect(
          {"mysql", "MySQL", 3306, "preferred", false, Quoting::kBacktick, Match::kLowerLike}) {}

std::string mysqlDialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "com.mysql.cj.jdbc.Driver");
}

std::string mysqlDialect::JDBCURL(const ConnectionConfig& c) const {
  std::string mode = mapMySQLJDBCSSL(sslOr(c.sslMode, "preferred"));
  std::string url = "jdbc:mysql://" + JDBCHost(c.host) + ":" + numfmt::Int(portOr(c.port, 3306)) +
                    "/" + JDBCPathSegment(c.database) + "?useSSL=" + jdbcUseSSL(mode);
  // Fetching the server's RSA key over a connection whose peer is not verified hands the
  // password to whoever answers; with a verified peer the key is trustworthy.
  if (mode == "VERIFY_CA" || mode == "VERIFY_IDENTITY") url += "&allowPublicKeyRetrieval=true";
  // A multi-byte client character set such as gbk could swallow an escaping backslash.
  url += "&serverTimezone=UTC&sslMode=" + mode + "&characterEncoding=UTF-8";
  // A zero date ("0000-00-00") is no day: read as null, it prints empty instead of stopping
  // the report.
  url += "&zeroDateTimeBehavior=CONVERT_TO_NULL";
  // Date-times are read as the server writes them. With the UTC of serverTimezone the driver
  // would take a DATETIME for a UTC time and move it into the local zone: 12:00 printed 13:00 in
  // Berlin.
  url += "&preserveInstants=false";
  return url;
}

std::string mysqlDialect::MapJavaClass(std::string_view typeName,
                                       std::string_view declaredType) const {
  std::string t = TrimLower(typeName);
  if (t.empty()) t = TrimLower(declaredType);
  std::string f = TrimLower(declaredType);
  if (t == "tinyint" && (Has(f, "tinyint(1)") || f == "boolean" || f == "bool")) {
    return "java.lang.Boolean";
  }
  // Unsigned integers reach twice the signed range: INT UNSIGNED 2^32-1 needs a Long, BIGINT
  // UNSIGNED 2^64-1 a BigDecimal (the report engine sums those; it has no BigInteger sum).
  // "bigint unsigned", "bigint(20) unsigned", or a result column's "unsigned bigint".
  std::string_view bare = t;
  if (bare.starts_with("unsigned ")) bare.remove_prefix(9);
  const std::string base(bare.substr(0, bare.find_first_of(" (")));
  if (Has(f, "unsigned") || Has(t, "unsigned")) {
    if (base == "bigint") return "java.math.BigDecimal";
    if (base == "int" || base == "integer") return "java.lang.Long";
  }
  if (base == "time") return "java.lang.String";
  // BIT(n) holds an n-bit number; only BIT and BIT(1) are a flag.
  if (base == "bit") {
    const std::string_view width = Has(t, "(") ? std::string_view(t) : std::string_view(f);
    const size_t open = width.find('(');
    if (open != std::string_view::npos && width.substr(open) != "(1)") return "java.lang.Long";
  }
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"bit", "java.lang.Boolean"},
      {"bool", "java.lang.Boolean"},
      {"boolean", "java.lang.Boolean"},
      {"int", "java.lang.Integer"},
      {"integer", "java.lang.Integer"},
      {"tinyint", "java.lang.Integer"},
      {"smallint", "java.lang.Integer"},
      {"mediumint", "java.lang.Integer"},
      {"bigint", "java.lang.Long"},
      {"dec", "java.lang.Double"},
      {"decimal", "java.lang.Double"},
      {"numeric", "java.lang.Double"},
      {"fixed", "java.lang.Double"},
      {"float", "java.lang.Double"},
      {"double", "java.lang.Double"},
      {"real", "java.lang.Double"},
      {"date", "java.util.Date"},
      // A MySQL TIME is a span of -838:59:59 to 838:59:59, which java.sql.Time cannot hold (the
      // driver refuses one outside a day): its text prints as the server shows it.
      {"time", "java.lang.String"},
      {"year", "java.util.Date"},
      {"datetime", "java.util.Date"},
      {"timestamp", "java.util.Date"},
      {"char", "java.lang.String"},
      {"nchar", "java.lang.String"},
      {"varchar", "java.lang.String"},
      {"nvarchar", "java.lang.String"},
      {"text", "java.lang.String"},
      {"tinytext", "java.lang.String"},
      {"mediumtext", "java.lang.String"},
      {"longtext", "java.lang.String"},
      {"enum", "java.lang.String"},
      {"set", "java.lang.String"},
      {"json", "java.lang.String"},
      {"blob", "[B"},
      {"tinyblob", "[B"},
      {"mediumblob", "[B"},
      {"longblob", "[B"},
      {"binary", "[B"},
      {"varbinary", "[B"},
  };
  if (auto it = kExact.find(t); it != kExact.end()) return it->second;
  // Spatial types before the containment tests: "point" and "multipoint" contain "int".
  if (isMySQLSpatial(t)) return "java.lang.Object";
  if (Has(t, "blob") || Has(t, "binary")) return "[B";
  if (Has(t, "int")) return Has(t, "big") ? "java.lang.Long" : "java.lang.Integer";
  if (Has(t, "decimal") || Has(t, "numeric") || Has(t, "float") || Has(t, "double")) {
    return "java.lang.Double";
  }
  if (Has(t, "date") || Has(t, "time")) return "java.util.Date";
  return "java.lang.String";
}

}  // namespace orvane::sqldialect
