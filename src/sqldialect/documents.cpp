/*
 * Defines the dialects for document files, ArcGIS, GeoServer, BigQuery, Cassandra and DuckDB, each
 * a fixed set of traits passed to BasicDialect plus overrides for the JDBC driver, the JDBC
 * address and the Java class of a column type. The type lookup takes a type name and a declared
 * type, and the dialects differ in which one wins: the document, ArcGIS and GeoServer lookups
 * start from the type name, the provider-backed ones from the declared type. Only DuckDB reads the
 * connection config. Calls share nothing but constant tables, so their order does not matter.
 */
#include <filesystem>
#include <map>
#include <system_error>

#include "base/strings.h"
#include "provider/bigquery/types.h"
#include "provider/cassandra/types.h"
#include "provider/duckdb/files.h"
#include "provider/duckdb/types.h"
#include "sqldialect/dialects.h"

namespace orvane::sqldialect {
namespace {

// The declared type counts only when the type name is blank, so "text" with a declared "int" gives
// String. Names are compared whole, in lower case: " Integer " becomes "integer" and gives Long,
// while "bigint" matches nothing and falls to String.
std::string documentClass(std::string_view typeName, std::string_view declaredType) {
  std::string t = TrimLower(typeName);
  if (t.empty()) t = TrimLower(declaredType);
  if (t == "int" || t == "long" || t == "integer") return "java.lang.Long";
  if (t == "float" || t == "double" || t == "decimal") return "java.lang.Double";
  if (t == "bool" || t == "boolean") return "java.lang.Boolean";
  if (t == "date") return "java.sql.Date";
  if (t == "datetime" || t == "timestamp") return "java.sql.Timestamp";
  return "java.lang.String";
}

// The declared type when it is not blank, else the type name; both trimmed.
std::string preferDeclared(std::string_view typeName, std::string_view declaredType) {
  std::string d = strings::TrimSpace(declaredType);
  return d.empty() ? strings::TrimSpace(typeName) : d;
}

constexpr DialectTraits Document(std::string_view id, std::string_view name) {
  return {id, name, 0, "", false, Quoting::kDouble, Match::kLike};
}

}  // namespace

// Writes the constructor and the three overrides for one document class, which must already
// declare them. Type mapping goes through documentClass for all of these classes, so they cannot
// drift apart.
#define ORVANE_DOCUMENT_DIALECT(type, id, name)                                   \
  type::type() : BasicDialect(Document(id, name)) {}                              \
  std::string type::JDBCDriverClass(const ConnectionConfig&) const { return ""; } \
  std::string type::JDBCURL(const ConnectionConfig&) const { return ""; }         \
  std::string type::MapJavaClass(std::string_view t, std::string_view d) const {  \
    return documentClass(t, d);                                                   \
  }

ORVANE_DOCUMENT_DIALECT(csvDialect, "csv", "CSV")
ORVANE_DOCUMENT_DIALECT(excelDialect, "excel", "Excel")
ORVANE_DOCUMENT_DIALECT(jsonDialect, "json", "JSON")
ORVANE_DOCUMENT_DIALECT(xmlDialect, "xml", "XML")

#undef ORVANE_DOCUMENT_DIALECT

// ---------------------------------------------------------------------------------------------
// ArcGIS

arcgisDialect::arcgisDialect()
    : BasicDialect(
          {"arcgis", "ArcGIS Feature Server", 0, "", true, Quoting::kDouble, Match::kILike}) {}

std::string arcgisDialect::JDBCDriverClass(const ConnectionConfig&) const { return ""; }
std::string arcgisDialect::JDBCURL(const ConnectionConfig&) const { return ""; }

// The type name is tried first against ArcGIS's own names, exactly and with case, then the
// declared type by fragments in lower case. A name outside the table, such as esriFieldTypeString,
// is decided by the declared type alone.
std::string arcgisDialect::MapJavaClass(std::string_view typeName,
                                        std::string_view declaredType) const {
  static const std::map<std::string, std::string, std::less<>> kFieldTypes = {
      {"esriFieldTypeOID", "java.lang.Integer"},
      {"esriFieldTypeInteger", "java.lang.Integer"},
      {"esriFieldTypeSmallInteger", "java.lang.Integer"},
      {"esriFieldTypeDouble", "java.lang.Double"},
      {"esriFieldTypeSingle", "java.lang.Double"},
      {"esriFieldTypeDate", "java.util.Date"},
      {"esriFieldTypeGeometry", "java.lang.Object"},
  };
  if (auto it = kFieldTypes.find(strings::TrimSpace(typeName)); it != kFieldTypes.end()) {
    return it->second;
  }
  std::string d = Lower(declaredType);
  // The first fragment found decides, so the order of these tests is part of the result.
  // "timestamp" has no "date" in it but is caught by "time"; text with no known fragment becomes
  // String.
  if (Has(d, "int")) return "java.lang.Integer";
  if (Has(d, "double") || Has(d, "float")) return "java.lang.Double";
  if (Has(d, "date") || Has(d, "time")) return "java.util.Date";
  if (Has(d, "geom")) return "java.lang.Object";
  return "java.lang.String";
}

// ---------------------------------------------------------------------------------------------
// GeoServer

geoserverDialect::geoserverDialect()
    : BasicDialect({"geoserver", "GeoServer", 0, "", true, Quoting::kDouble, Match::kILike}) {}

std::string geoserverDialect::JDBCDriverClass(const ConnectionConfig&) const { return ""; }
std::string geoserverDialect::JDBCURL(const ConnectionConfig&) const { return ""; }

std::string geoserverDialect::MapJavaClass(std::string_view typeName,
                                           std::string_view declaredType) const {
  // Lower case comes first because the prefixes and the table keys are written that way:
  // "xsd:dateTime" becomes "xsd:datetime", then "datetime", and gives Timestamp.
  std::string t = TrimLower(typeName);
  t = strings::TrimPrefix(t, "xsd:");
  t = strings::TrimPrefix(t, "xs:");
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"int", "java.lang.Integer"},
      {"short", "java.lang.Integer"},
      {"byte", "java.lang.Integer"},
      // XML Schema's integer and its signed kinds have no bound.
      {"integer", "java.lang.Long"},
      {"negativeinteger", "java.lang.Long"},
      {"positiveinteger", "java.lang.Long"},
      {"nonnegativeinteger", "java.lang.Long"},
      {"nonpositiveinteger", "java.lang.Long"},
      {"long", "java.lang.Long"},
      {"float", "java.lang.Double"},
      {"double", "java.lang.Double"},
      {"decimal", "java.math.BigDecimal"},
      {"boolean", "java.lang.Boolean"},
      {"date", "java.sql.Date"},
      {"datetime", "java.sql.Timestamp"},
      {"time", "java.sql.Timestamp"},
  };
  if (auto it = kExact.find(t); it != kExact.end()) return it->second;
  // Geometry properties keep their gml: prefix, so "gml:PointPropertyType" is caught here after
  // missing the table; the second test catches the same name without a prefix.
  if (Has(t, "gml:") || Has(t, "propertytype")) return "java.lang.Object";
  std::string d = Lower(declaredType);
  if (Has(d, "geom")) return "java.lang.Object";
  if (d == "integer") return "java.lang.Long";
  if (d == "double") return "java.lang.Double";
  if (d == "decimal") return "java.math.BigDecimal";
  if (d == "boolean") return "java.lang.Boolean";
  if (d == "date") return "java.sql.Date";
  if (d == "timestamp" || d == "time") return "java.sql.Timestamp";
  return "java.lang.String";
}

// ---------------------------------------------------------------------------------------------
// BigQuery, Cassandra, DuckDB: the providers' type maps

bigqueryDialect::bigqueryDialect()
    : BasicDialect(
          {"bigquery", "Google BigQuery", 0, "", false, Quoting::kBigQuery, Match::kLowerLike}) {}

std::string bigqueryDialect::JDBCDriverClass(const ConnectionConfig&) const { return ""; }
std::string bigqueryDialect::JDBCURL(const ConnectionConfig&) const { return ""; }

std::string bigqueryDialect::MapJavaClass(std::string_view typeName,
                                          std::string_view declaredType) const {
  return provider::bigquery::MapJavaClass(preferDeclared(typeName, declaredType));
}

cassandraDialect::cassandraDialect()
    : BasicDialect({"cassandra", "Apache Cassandra", 9042, "", false, Quoting::kDoubleTrimmed,
                    Match::kEquals}) {}

std::string cassandraDialect::JDBCDriverClass(const ConnectionConfig&) const { return ""; }
std::string cassandraDialect::JDBCURL(const ConnectionConfig&) const { return ""; }

std::string cassandraDialect::MapJavaClass(std::string_view typeName,
                                           std::string_view declaredType) const {
  std::string d = strings::TrimSpace(declaredType);
  // A type name may carry a second part after a spaced middle dot, and only what stands before the
  // first one is passed on. A declared type is passed on whole.
  if (d.empty()) {
    d = strings::TrimSpace(typeName);
    if (size_t kind = d.find(" \u00b7 "); kind != std::string::npos) {
      d = strings::TrimSpace(std::string_view(d).substr(0, kind));
    }
  }
  return provider::cassandra::MapJavaClass(d);
}

duckdbDialect::duckdbDialect()
    : BasicDialect({"duckdb", "DuckDB", 0, "", false, Quoting::kDoubleTrimmed, Match::kILike}) {}

std::string duckdbDialect::JDBCDriverClass(const ConnectionConfig&) const {
  return "org.duckdb.DuckDBDriver";
}

std::string duckdbDialect::JDBCURL(const ConnectionConfig& c) const {
  // File mode and a blank path both give the bare prefix, which DuckDB takes as an in-memory
  // database.
  if (provider::duckdb::ConnectionMode(c) == provider::duckdb::ModeFiles) return "jdbc:duckdb:";
  std::string path = strings::TrimSpace(provider::duckdb::DatabasePath(c));
  if (path.empty()) return "jdbc:duckdb:";
  std::error_code ec;
  // Made absolute so the address names the same file whatever directory its reader runs in. The
  // file need not exist: ./data/a.duckdb under /srv becomes /srv/data/a.duckdb. With ec a failure
  // does not throw, and the trimmed path is used as it was given.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (!ec) path = absolute.lexically_normal().string();
  // Slashes go in last, because normalizing writes backslashes on Windows.
  return "jdbc:duckdb:" + strings::ReplaceAll(path, "\\", "/");
}

std::string duckdbDialect::MapJavaClass(std::string_view typeName,
                                        std::string_view declaredType) const {
  return provider::duckdb::MapJavaClass(preferDeclared(typeName, declaredType));
}

}  // namespace orvane::sqldialect
