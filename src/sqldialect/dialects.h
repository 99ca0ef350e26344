// The sixteen dialect types and the helpers they share; included by the dialect sources only.
#pragma once

#include <string>
#include <string_view>

#include "sqldialect/dialect.h"

namespace orvane::sqldialect {

enum class Quoting { kDouble, kDoubleTrimmed, kBacktick, kBracket, kBigQuery };
enum class Match { kILike, kLowerLike, kUpperLike, kLike, kEquals };

std::string QuoteWith(Quoting rule, std::string_view ident);
std::string MatchWith(Match form, std::string_view column, std::string_view value);

struct DialectTraits {
  std::string_view id;
  std::string_view name;
  int64_t port;
  std::string_view sslMode;
  bool gis;
  Quoting quoting;
  Match match;
};

// The fixed answers of the dialect table; sources without JDBC access keep the empty texts.
class BasicDialect : public Dialect {
 public:
  explicit constexpr BasicDialect(const DialectTraits& traits) : traits_(traits) {}

  int64_t DefaultPort() const override { return traits_.port; }
  std::string DefaultSSLMode() const override { return std::string(traits_.sslMode); }
  std::string ID() const override { return std::string(traits_.id); }
  std::string JDBCDriverClass(const ConnectionConfig&) const override { return ""; }
  std::string JDBCURL(const ConnectionConfig&) const override { return ""; }
  std::string Name() const override { return std::string(traits_.name); }
  std::string QuoteIdent(std::string_view ident) const override {
    return QuoteWith(traits_.quoting, ident);
  }
  std::string RewriteILike(std::string_view column, std::string_view value) const override {
    return MatchWith(traits_.match, column, value);
  }
  bool SupportsGIS() const override { return traits_.gis; }
  bool SupportsILike() const override { return traits_.match == Match::kILike; }

 protected:
  // The jdbcDriver option when set, else the given class.
  static std::string DriverOr(const ConnectionConfig& config, std::string_view fallback);

 private:
  DialectTraits traits_;
};

#define ORVANE_DIALECT(type)                                                \
  class type final : public BasicDialect {                                  \
   public:                                                                  \
    type();                                                                 \
    std::string JDBCDriverClass(const ConnectionConfig& c) const override;  \
    std::string JDBCURL(const ConnectionConfig& c) const override;          \
    std::string MapJavaClass(std::string_view typeName,                     \
                             std::string_view declaredType) const override; \
  }

ORVANE_DIALECT(arcgisDialect);
ORVANE_DIALECT(bigqueryDialect);
ORVANE_DIALECT(cassandraDialect);
ORVANE_DIALECT(csvDialect);
ORVANE_DIALECT(db2Dialect);
ORVANE_DIALECT(duckdbDialect);
ORVANE_DIALECT(excelDialect);
ORVANE_DIALECT(geoserverDialect);
ORVANE_DIALECT(jsonDialect);
ORVANE_DIALECT(mysqlDialect);
ORVANE_DIALECT(oracleDialect);
ORVANE_DIALECT(postgresDialect);
ORVANE_DIALECT(snowflakeDialect);
ORVANE_DIALECT(sqliteDialect);
ORVANE_DIALECT(sqlServerDialect);
ORVANE_DIALECT(xmlDialect);

#undef ORVANE_DIALECT

// Text helpers of the type maps.
std::string Lower(std::string_view s);      // lower-cased, not trimmed
std::string TrimLower(std::string_view s);  // trimmed and lower-cased
std::string TrimUpper(std::string_view s);  // trimmed and upper-cased
bool Has(std::string_view s, std::string_view part);

// JDBC address parts. Names are written as they are when they hold only characters that cannot
// change an address's structure; any other byte is percent-encoded, so a crafted name can at
// worst name a host or database that does not exist.
std::string JDBCHost(std::string_view host);
// A path segment (database name) for drivers that percent-decode it (PostgreSQL, MySQL).
std::string JDBCPathSegment(std::string_view name);
// An Oracle service name or SID, or a Db2 database name: the drivers read these literally.
std::string JDBCPlainName(std::string_view name);

}  // namespace orvane::sqldialect
