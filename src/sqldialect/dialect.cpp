/*
 * Holds what the dialects share: quoting of names, match predicates, text literals, JDBC address
 * parts and option readers, plus the lookup from a provider identifier to its dialect. The lookup
 * and the membership tests pass through NormalizeProviderID first, so aliases are resolved in one
 * place and the lists below hold canonical names only. A dialect picks its quoting rule and match
 * form through enum values in its traits, and QuoteWith and MatchWith carry them out.
 */
#include "sqldialect/dialect.h"

#include "base/strings.h"
#include "sqldialect/dialects.h"

namespace orvane::sqldialect {

std::string Lower(std::string_view s) { return strings::ToLower(s); }
std::string TrimLower(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }
std::string TrimUpper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }
bool Has(std::string_view s, std::string_view part) { return s.find(part) != s.npos; }

std::string QuoteWith(Quoting rule, std::string_view ident) {
  switch (rule) {
    case Quoting::kDouble:
      return "\"" + strings::ReplaceAll(ident, "\"", "\"\"") + "\"";
    case Quoting::kDoubleTrimmed: {
      std::string t = strings::TrimSpace(ident);
      // A blank name gives empty text here, not an empty pair of quotes as kDouble would.
      if (t.empty()) return t;
      return QuoteWith(Quoting::kDouble, t);
    }
    case Quoting::kBacktick:
      return "`" + strings::ReplaceAll(ident, "`", "``") + "`";
    case Quoting::kBracket:
      return "[" + strings::ReplaceAll(ident, "]", "]]") + "]";
    case Quoting::kBigQuery: {
      std::string t = strings::TrimSpace(ident);
      if (t.empty()) return t;
      if (t.find('.') == std::string::npos) {
        // Backslashes are doubled before backticks are escaped; in the other order, the backslash
        // added for a backtick would itself be doubled.
        return "`" + strings::ReplaceAll(strings::ReplaceAll(t, "\\", "\\\\"), "`", "\\`") + "`";
      }
      std::vector<std::string> parts = strings::Split(t, ".");
      // After the split no part holds a dot, so the recursion ends one level down. Parts are
      // trimmed one by one and a blank one stays empty: "proj. .t" gives `proj`..`t`.
      for (auto& part : parts) part = QuoteWith(Quoting::kBigQuery, part);
      return strings::Join(parts, ".");
    }
  }
  return std::string(ident);
}

std::string MatchWith(Match form, std::string_view column, std::string_view value) {
  std::string c(column);
  std::string v(value);
  switch (form) {
    case Match::kILike:
      return c + " ILIKE " + v;
    // Folding both sides to one case makes a plain LIKE ignore case.
    case Match::kLowerLike:
      return "LOWER(" + c + ") LIKE LOWER(" + v + ")";
    case Match::kUpperLike:
      return "UPPER(" + c + ") LIKE UPPER(" + v + ")";
    case Match::kLike:
      return c + " LIKE " + v;
    case Match::kEquals:
      return c + " = " + v;
  }
  return c;
}

Result<std::string> TextLiteral(const Dialect* dialect, std::string_view text,
                                std::optional<bool> backslashEscapes) {
  if (text.find('\0') != std::string_view::npos) {
    return Failf("text value {} holds a NUL character, which SQL text cannot carry",
                 strings::Quote(text));
  }
  std::string id = dialect ? dialect->ID() : "postgis";
  bool backslash = text.find('\\') != std::string_view::npos;
  // The branches for MySQL's hexadecimal form and for BigQuery start from the raw text instead,
  // since neither doubles the single quote.
  std::string quotes = strings::ReplaceAll(text, "'", "''");
  // An unset backslashEscapes equals neither true nor false in these comparisons, so an unknown
  // setting takes the E'' form. The text a\b becomes E'a\\b', or 'a\b' where the server is known
  // to read backslashes literally.
  if (id == "postgis") {
    // E'' reads backslashes the same way whatever standard_conforming_strings says.
    if (!backslash || backslashEscapes == false) return "'" + quotes + "'";
    return "E'" + strings::ReplaceAll(quotes, "\\", "\\\\") + "'";
  }
  if (id == "mysql") {
    // Without a backslash in the text the setting cannot matter, so the plain form serves even
    // when it is unknown.
    if (!backslash || backslashEscapes == false) return "'" + quotes + "'";
    if (backslashEscapes == true) return "'" + strings::ReplaceAll(quotes, "\\", "\\\\") + "'";
    // The server's NO_BACKSLASH_ESCAPES is unknown: a hexadecimal text reads alike either way.
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    return "_utf8mb4 X'" + hex + "'";
  }
  if (id == "snowflake") {
    return "'" + strings::ReplaceAll(quotes, "\\", "\\\\") + "'";
  }
  if (id == "bigquery") {
    // The backslash goes first, or the ones added by the next steps would be doubled too. Line
    // breaks become escapes because a single-quoted BigQuery literal cannot span lines.
    std::string body = strings::ReplaceAll(text, "\\", "\\\\");
    body = strings::ReplaceAll(body, "'", "\\'");
    body = strings::ReplaceAll(body, "\n", "\\n");
    body = strings::ReplaceAll(body, "\r", "\\r");
    return "'" + body + "'";
  }
  return "'" + quotes + "'";
}

std::string BasicDialect::DriverOr(const ConnectionConfig& config, std::string_view fallback) {
  std::string override = jdbcDriverOverride(config);
  return override.empty() ? std::string(fallback) : override;
}

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(std::string_view s, std::string_view keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex after the
    // shift.
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c) || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High half first, so a space (0x20) is written as %20; a multi-byte UTF-8 character becomes
      // one such triple per byte.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool IsIPv6Literal(std::string_view s) {
  if (s.find(':') == std::string_view::npos) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string JDBCHost(std::string_view host) {
  // An address already in brackets is kept, so it is not wrapped twice; "::1" gets its brackets
  // below. Without these two cases the colons would be percent-encoded.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
      IsIPv6Literal(host.substr(1, host.size() - 2))) {
    return std::string(host);
  }
  if (IsIPv6Literal(host)) return "[" + std::string(host) + "]";
  return PercentEncode(host, "");
}

std::string JDBCPathSegment(std::string_view name) { return PercentEncode(name, ""); }

// "$", "#" and "@" stay as written, because a driver that does not decode the name would otherwise
// look for "A%24B" in place of "A$B".
std::string JDBCPlainName(std::string_view name) { return PercentEncode(name, "$#@"); }

// ---------------------------------------------------------------------------------------------

std::string NormalizeProviderID(std::string_view id) {
  std::string p = TrimLower(id);
  if (p.empty() || p == "postgres" || p == "postgresql") return "postgis";
  if (p == "mariadb") return "mysql";
  if (p == "mssql") return "sqlserver";
  if (p == "gpkg" || p == "geopackage") return "sqlite";
  return p;
}

std::string QuoteSchema(const Dialect& dialect, std::string_view schema) {
  // Only the first dot separates: "DB.A.B" is quoted as the parts DB and A.B. In other dialects a
  // dot is left to QuoteIdent.
  const size_t dot = schema.find('.');
  if (dialect.ID() != "snowflake" || dot == std::string_view::npos) {
    return dialect.QuoteIdent(schema);
  }
  return dialect.QuoteIdent(strings::TrimSpace(schema.substr(0, dot))) + "." +
         dialect.QuoteIdent(strings::TrimSpace(schema.substr(dot + 1)));
}

const Dialect& ForProvider(std::string_view providerID) {
  // The first call builds all the dialects, and they live until the program exits, so callers may
  // keep the returned reference. Equal identifiers and aliases give the same object.
  static const arcgisDialect arcgis;
  static const bigqueryDialect bigquery;
  static const cassandraDialect cassandra;
  static const csvDialect csv;
  static const db2Dialect db2;
  static const duckdbDialect duckdb;
  static const excelDialect excel;
  static const geoserverDialect geoserver;
  static const jsonDialect json;
  static const mysqlDialect mysql;
  static const oracleDialect oracle;
  static const postgresDialect postgres;
  static const snowflakeDialect snowflake;
  static const sqliteDialect sqlite;
  static const sqlServerDialect sqlserver;
  static const xmlDialect xml;

  std::string id = NormalizeProviderID(providerID);
  if (id == "mysql") return mysql;
  if (id == "sqlserver") return sqlserver;
  if (id == "oracle") return oracle;
  if (id == "db2") return db2;
  if (id == "sqlite") return sqlite;
  if (id == "snowflake") return snowflake;
  if (id == "bigquery") return bigquery;
  if (id == "duckdb") return duckdb;
  if (id == "cassandra") return cassandra;
  if (id == "csv") return csv;
  if (id == "excel") return excel;
  if (id == "json") return json;
  if (id == "xml") return xml;
  if (id == "arcgis") return arcgis;
  if (id == "geoserver") return geoserver;
  return postgres;
}

bool IsSQLProvider(std::string_view providerID) {
  // Unlike ForProvider, an unknown identifier gets no fallback here: "qgis" has the PostgreSQL
  // dialect but is no SQL provider. "cassandra" has a dialect of its own and is left out too.
  std::string id = NormalizeProviderID(providerID);
  for (std::string_view p :
       {"postgis", "mysql", "sqlserver", "oracle", "db2", "sqlite", "snowflake", "bigquery",
        "duckdb", "csv", "excel", "json", "xml", "arcgis", "geoserver"}) {
    if (id == p) return true;
  }
  return false;
}

bool IsJDBCProvider(std::string_view providerID) {
  std::string id = NormalizeProviderID(providerID);
  // A subset of the IsSQLProvider list, without BigQuery, the file formats, ArcGIS and GeoServer.
  for (std::string_view p :
       {"postgis", "mysql", "sqlserver", "oracle", "db2", "sqlite", "snowflake", "duckdb"}) {
    if (id == p) return true;
  }
  return false;
}

std::string option(const ConnectionConfig& config, std::string_view key) {
  return provider::Option(config, key);
}

bool optionBool(const ConnectionConfig& config, std::string_view key) {
  std::string v = TrimLower(option(config, key));
  return v == "true" || v == "1" || v == "yes";
}

int64_t optionInt(const ConnectionConfig& config, std::string_view key, int64_t fallback) {
  std::string v = strings::TrimSpace(option(config, key));
  if (v.empty()) return fallback;
  auto n = strings::ParseInt(v);
  // Zero passes as a real value: "0" with fallback 7 gives 0, while "-5" gives 7.
  if (!n || *n < 0) return fallback;
  return *n;
}

std::string jdbcDriverOverride(const ConnectionConfig& config) {
  return strings::TrimSpace(option(config, "jdbcDriver"));
}

// Zero and negative ports both count as not set.
int64_t portOr(int64_t port, int64_t fallback) { return port > 0 ? port : fallback; }

}  // namespace orvane::sqldialect
