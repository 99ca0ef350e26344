/*
 * Turns connection settings into JDBC addresses for Oracle and Db2, and maps their column types to
 * Java class names. Small helpers read one setting each, and the address builders combine them,
 * leaving out optional parameters that are unset or not positive. Both type mappers work in the
 * same order: normalize the name, look it up in an exact table, then fall back to tests for parts
 * of the name, with String as the last resort. No state is kept between calls apart from constant
 * tables.
 */
#include <map>
#include <vector>

#include "base/numfmt.h"
#include "base/strings.h"
#include "sqldialect/dialects.h"

namespace orvane::sqldialect {

// ---------------------------------------------------------------------------------------------
// Oracle

std::optional<OracleNumberArgs> parseOracleNumberArgs(std::string_view text) {
  // Reads precision and scale from a declared type. "NUMBER(10,2)" has its parentheses at 6 and
  // 11, so the inside is "10,2" and the result is precision 10, scale 2.
  std::string t = TrimUpper(text);
  size_t open = t.find('(');
  size_t close = t.find(')');
  // At least one character must stand between the parentheses: "NUMBER()" gives 6 and 7, and 7 is
  // less than 8, so it has no arguments. The same test rejects a closing parenthesis that comes
  // before the opening one.
  if (open == std::string::npos || close == std::string::npos || close < open + 2) {
    return std::nullopt;
  }
  std::string inside = strings::TrimSpace(std::string_view(t).substr(open + 1, close - open - 1));
  std::vector<std::string> pieces = strings::Split(inside, ",");
  auto precision = strings::ParseInt(strings::TrimSpace(pieces[0]));
  if (!precision) return std::nullopt;
  // Scale stays 0 when only a precision is written, so "NUMBER(5)" counts as a whole-number type.
  OracleNumberArgs args{*precision, 0};
  if (pieces.size() >= 2) {
    auto scale = strings::ParseInt(strings::TrimSpace(pieces[1]));
    if (!scale) return std::nullopt;
    args.scale = *scale;
  }
  return args;
}

bool OracleConnectAsSID(const ConnectionConfig& config) {
  // Any other value makes the database name a service name in the address.
  return TrimLower(option(config, "oracleConnectAs")) == "sid";
}

// Either setting is enough to turn TLS on. A protocol of "tcp" does not override the SSL mode, so
// "tcp" together with "require" still gives true.
bool OracleUseTCPS(const ConnectionConfig& config) {
  std::string protocol = TrimLower(option(config, "oracleProtocol"));
  if (protocol == "tcps" || protocol == "ssl" || protocol == "true") return true;
  std::string ssl = TrimLower(config.sslMode);
  for (std::string_view m : {"ssl", "tcps", "true", "require", "required", "verify-ca", "verify_ca",
                             "verify-full", "verify_full"}) {
    if (ssl == m) return true;
  }
  return false;
}

bool OracleReadOnly(const ConnectionConfig& config) { return optionBool(config, "oracleReadOnly"); }

bool OracleShowSystemSchemas(const ConnectionConfig& config) {
  return optionBool(config, "oracleShowSystemSchemas");
}

// In seconds; JDBCURL converts it to milliseconds. Zero, the default, leaves the parameter out of
// the address.
int64_t OracleConnectTimeout(const ConnectionConfig& config) {
  return optionInt(config, "oracleConnectTimeout", 0);
}

// Rows fetched ahead per round trip. Zero or less leaves the driver's own default in place.
int64_t OracleFetchSize(const ConnectionConfig& config) {
  return optionInt(config, "oracleFetchSize", 0);
}

bool IsOracleSystemSchema(std::string_view name) {
  static const char* const kNames[] = {
      "SYS",        "SYSTEM",     "XDB",
      "MDSYS",      "CTXSYS",     "OUTLN",
      "DBSNMP",     "AUDSYS",     "ORDSYS",
      "ORDDATA",    "ORDPLUGINS", "SI_INFORMTN_SCHEMA",
      "WMSYS",      "EXFSYS",     "ANONYMOUS",
      "APPQOSSYS",  "DBSFWUSER",  "DVF",
      "DVSYS",      "GGSYS",      "GSMADMIN_INTERNAL",
      "GSMCATUSER", "GSMUSER",    "LBACSYS",
      "OJVMSYS",    "OLAPSYS",    "REMOTE_SCHEDULER_AGENT",
      "SYS$UMF",    "SYSBACKUP",  "SYSDG",
      "SYSKM",      "SYSRAC",     "XS$NULL",
  };
  std::string n = TrimUpper(name);
  for (const char* s : kNames) {
    if (n == s) return true;
  }
  // These cover families of schemas whose names vary. "GSM" has no underscore, so every name
  // starting with those letters counts as a system schema, while "APEXTOOLS" does not match
  // "APEX_".
  for (std::string_view prefix : {"APEX_", "FLOWS_", "ORDS_", "GSM"}) {
    if (strings::HasPrefix(n, prefix)) return true;
  }
  return false;
}

// Port 1521 is repeated as the fallback in JDBCURL, so the two must change together.
oracleDialect::oracleDialect()
    : BasicDialect(
          {"oracle", "Oracle", 1521, "disable", true, Quoting::kDouble, Match::kUpperLike}) {}

std::string oracleDialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "oracle.jdbc.OracleDriver");
}

// TLS and SID are independent choices, and each combination has its own address form. For host db
// and name ORCL, a plain service gives "jdbc:oracle:thin:@//db:1521/ORCL" and a plain SID gives
// "jdbc:oracle:thin:@db:1521:ORCL", where the colon before the name is what marks it as a SID.
std::string oracleDialect::JDBCURL(const ConnectionConfig& c) const {
  std::string host = JDBCHost(strings::TrimSpace(c.host));
  std::string name = JDBCPlainName(strings::TrimSpace(c.database));
  std::string port = numfmt::Int(portOr(c.port, 1521));
  bool tcps = OracleUseTCPS(c);
  bool sid = OracleConnectAsSID(c);
  std::string base;
  if (!tcps && !sid) {
    base = "jdbc:oracle:thin:@//" + host + ":" + port + "/" + name;
  } else if (!tcps) {
    base = "jdbc:oracle:thin:@" + host + ":" + port + ":" + name;
  } else if (!sid) {
    base = "jdbc:oracle:thin:@tcps://" + host + ":" + port + "/" + name;
  } else {
    base = "jdbc:oracle:thin:@(DESCRIPTION=(ADDRESS=(PROTOCOL=TCPS)(HOST=" + host +
           ")(PORT=" + port + "))(CONNECT_DATA=(SID=" + name + ")))";
  }
  std::vector<std::string> params;
  if (int64_t fetch = OracleFetchSize(c); fetch > 0) {
    params.push_back("defaultRowPrefetch=" + numfmt::Int(fetch));
  }
  if (int64_t timeout = OracleConnectTimeout(c); timeout > 0) {
    // The driver expects milliseconds here, so a setting of 10 becomes 10000.
    params.push_back("oracle.net.CONNECT_TIMEOUT=" + numfmt::Int(timeout * 1000));
  }
  if (OracleReadOnly(c)) params.push_back("readOnly=true");
  // Returning early keeps a bare question mark off the end of the address.
  if (params.empty()) return base;
  return base + "?" + strings::Join(params, "&");
}

std::string oracleDialect::MapJavaClass(std::string_view typeName,
                                        std::string_view declaredType) const {
  // The name "[B" is how the JVM writes the class of a byte array. The table is consulted before
  // the looser tests below because some entries would be missed by them: BINARY_INTEGER contains
  // none of their words and would end up as String.
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"CHAR", "java.lang.String"},
      {"NCHAR", "java.lang.String"},
      {"VARCHAR", "java.lang.String"},
      {"VARCHAR2", "java.lang.String"},
      {"NVARCHAR2", "java.lang.String"},
      {"CLOB", "java.lang.String"},
      {"NCLOB", "java.lang.String"},
      {"LONG", "java.lang.String"},
      {"JSON", "java.lang.String"},
      {"ROWID", "java.lang.String"},
      {"UROWID", "java.lang.String"},
      {"XMLTYPE", "java.lang.String"},
      {"SYS.XMLTYPE", "java.lang.String"},
      // INT, INTEGER and SMALLINT are NUMBER(38) on Oracle, wider than 32 bits.
      {"INT", "java.lang.Long"},
      {"INTEGER", "java.lang.Long"},
      {"SMALLINT", "java.lang.Long"},
      {"PLS_INTEGER", "java.lang.Integer"},
      {"BINARY_INTEGER", "java.lang.Integer"},
      {"REAL", "java.lang.Double"},
      {"FLOAT", "java.lang.Double"},
      {"BINARY_FLOAT", "java.lang.Double"},
      {"BINARY_DOUBLE", "java.lang.Double"},
      {"DOUBLE PRECISION", "java.lang.Double"},
      {"DATE", "java.util.Date"},
      {"TIMESTAMP", "java.util.Date"},
      {"TIMESTAMPTZ", "java.util.Date"},
      {"TIMESTAMPLTZ", "java.util.Date"},
      {"TIMESTAMP WITH TIME ZONE", "java.util.Date"},
      {"TIMESTAMP WITH LOCAL TIME ZONE", "java.util.Date"},
      {"BOOLEAN", "java.lang.Boolean"},
      {"RAW", "[B"},
      {"LONG RAW", "[B"},
      {"BLOB", "[B"},
      {"BFILE", "[B"},
      {"SDO_GEOMETRY", "java.lang.Object"},
      {"MDSYS.SDO_GEOMETRY", "java.lang.Object"},
  };
  std::string name = TrimUpper(typeName);
  if (name.empty()) name = TrimUpper(declaredType);
  // Cuts off length or precision, so "VARCHAR2(20)" is looked up as "VARCHAR2". Text after the
  // parentheses goes too: "TIMESTAMP(6) WITH TIME ZONE" becomes "TIMESTAMP", which maps to the
  // same class.
  if (size_t paren = name.find('('); paren != std::string::npos) {
    name = strings::TrimSpace(std::string_view(name).substr(0, paren));
  }
  if (auto it = kExact.find(name); it != kExact.end()) return it->second;
  if (name == "NUMBER" || name == "NUMERIC" || name == "DECIMAL" || name == "DEC") {
    // The arguments come from the declared type because they have been cut from the name.
    // NUMBER(9) gives Integer, as nine digits always fit in 32 bits. NUMBER(10) to NUMBER(18) give
    // Long, as eighteen digits always fit in 64. NUMBER(19), NUMBER(9,2) and a bare NUMBER give
    // Double.
    auto args = parseOracleNumberArgs(declaredType);
    if (args && args->scale == 0 && args->precision <= 9) return "java.lang.Integer";
    if (args && args->scale == 0 && args->precision >= 10 && args->precision <= 18) {
      return "java.lang.Long";
    }
    return "java.lang.Double";
  }
  if (Has(name, "TIMESTAMP") || Has(name, "DATE")) return "java.util.Date";
  // The first-letter test limits the general LOB match to names beginning with B, so character LOB
  // names stay with String.
  if (Has(name, "RAW") || Has(name, "BLOB") || (Has(name, "LOB") && name[0] == 'B')) return "[B";
  if (Has(name, "NUMBER") || Has(name, "FLOAT") || Has(name, "DOUBLE") || Has(name, "DECIMAL")) {
    return "java.lang.Double";
  }
  return "java.lang.String";
}

// ---------------------------------------------------------------------------------------------
// Db2

bool Db2UseSSL(const ConnectionConfig& config) {
  // Unlike the Oracle check, this one looks at the SSL mode alone and does not accept "ssl" or
  // "tcps".
  std::string m = TrimLower(config.sslMode);
  for (std::string_view v :
       {"true", "require", "required", "verify-ca", "verify_ca", "verify-full", "verify_full"}) {
    if (m == v) return true;
  }
  return false;
}

bool Db2ReadOnly(const ConnectionConfig& config) { return optionBool(config, "db2ReadOnly"); }

bool Db2ShowSystemSchemas(const ConnectionConfig& config) {
  return optionBool(config, "db2ShowSystemSchemas");
}

// In seconds and passed on unscaled, since the driver's loginTimeout uses seconds as well.
int64_t Db2ConnectTimeout(const ConnectionConfig& config) {
  return optionInt(config, "db2ConnectTimeout", 0);
}

// Only whole names count, ignoring case and outer space. There is no prefix rule, so a schema
// called "SYSDATA" is treated as an ordinary one.
bool IsDb2SystemSchema(std::string_view name) {
  std::string n = TrimUpper(name);
  for (std::string_view s :
       {"SYSIBM", "SYSCAT", "SYSSTAT", "SYSFUN", "SYSPROC", "SYSIBMADM", "SYSTOOLS", "SQLJ",
        "NULLID", "SYSPUBLIC", "SYS", "SYSIBMINTERNAL", "SYSIBMTS", "SYSIBMACC", "IBMCONSOLE"}) {
    if (n == s) return true;
  }
  return false;
}

std::string NormalizeDb2Identifier(std::string_view name) {
  std::string n = strings::TrimSpace(name);
  // A quoted name keeps its case and has doubled quotes reduced to one, so "My""T" in quotes
  // becomes My"T. An unquoted name is folded to upper case as Db2 does, so orders becomes ORDERS.
  // The length test stops a single quote character from being taken as both the opening and the
  // closing one.
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"') {
    return strings::ReplaceAll(std::string_view(n).substr(1, n.size() - 2), "\"\"", "\"");
  }
  return strings::ToUpper(n);
}

// Port 50000 is repeated as the fallback in JDBCURL and has to stay the same in both places.
db2Dialect::db2Dialect()
    : BasicDialect(
          {"db2", "IBM Db2", 50000, "disable", true, Quoting::kDouble, Match::kLowerLike}) {}

std::string db2Dialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "com.ibm.db2.jcc.DB2Driver");
}

std::string db2Dialect::JDBCURL(const ConnectionConfig& c) const {
  std::string base = "jdbc:db2://" + JDBCHost(strings::TrimSpace(c.host)) + ":" +
                     numfmt::Int(portOr(c.port, 50000)) + "/" +
                     JDBCPlainName(strings::TrimSpace(c.database));
  std::vector<std::string> props;
  if (Db2UseSSL(c)) props.push_back("sslConnection=true");
  if (int64_t timeout = Db2ConnectTimeout(c); timeout > 0) {
    props.push_back("loginTimeout=" + numfmt::Int(timeout));
  }
  if (Db2ReadOnly(c)) props.push_back("readOnly=true");
  if (props.empty()) return base;
  return base + ":" + strings::Join(props, ";") + ";";
}

std::string db2Dialect::MapJavaClass(std::string_view typeName,
                                     std::string_view declaredType) const {
  std::string name = TrimUpper(typeName);
  if (name.empty()) name = TrimUpper(declaredType);
  if (size_t paren = name.find('('); paren != std::string::npos) {
    name = strings::TrimSpace(std::string_view(name).substr(0, paren));
  }
  // Quotes and the schema are removed so that a qualified name finds its plain entry:
  // "DB2GSE"."ST_POINT" becomes DB2GSE.ST_POINT and then ST_POINT. A double colon is turned into a
  // dot first, so the cut at the last dot handles both separators.
  name = strings::ReplaceAll(name, "\"", "");
  name = strings::ReplaceAll(name, "'", "");
  name = strings::ReplaceAll(name, "::", ".");
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
  // INTEGER is a 32-bit type on Db2, so it maps to Integer here although the Oracle table uses
  // Long. DECIMAL is Double whatever its precision, as the arguments are not examined.
  static const std::map<std::string, std::string, std::less<>> kExact = {
      {"BIGINT", "java.lang.Long"},
      {"INT", "java.lang.Integer"},
      {"INTEGER", "java.lang.Integer"},
      {"SMALLINT", "java.lang.Integer"},
      {"TINYINT", "java.lang.Integer"},
      {"REAL", "java.lang.Double"},
      {"FLOAT", "java.lang.Double"},
      {"DOUBLE", "java.lang.Double"},
      {"DOUBLE PRECISION", "java.lang.Double"},
      {"DECIMAL", "java.lang.Double"},
      {"NUMERIC", "java.lang.Double"},
      {"DECFLOAT", "java.lang.Double"},
      {"BOOLEAN", "java.lang.Boolean"},
      {"BOOL", "java.lang.Boolean"},
      {"DATE", "java.util.Date"},
      {"TIME", "java.util.Date"},
      {"TIMESTAMP", "java.util.Date"},
      {"TIMESTAMP WITH TIME ZONE", "java.util.Date"},
      {"CHAR", "java.lang.String"},
      {"CHARACTER", "java.lang.String"},
      {"VARCHAR", "java.lang.String"},
      {"LONG VARCHAR", "java.lang.String"},
      {"CLOB", "java.lang.String"},
      {"DBCLOB", "java.lang.String"},
      {"GRAPHIC", "java.lang.String"},
      {"VARGRAPHIC", "java.lang.String"},
      {"LONG VARGRAPHIC", "java.lang.String"},
      {"XML", "java.lang.String"},
      {"JSON", "java.lang.String"},
      {"BLOB", "[B"},
      {"BINARY", "[B"},
      {"VARBINARY", "[B"},
      {"CHAR FOR BIT DATA", "[B"},
      {"VARCHAR FOR BIT DATA", "[B"},
      {"LONG VARCHAR FOR BIT DATA", "[B"},
      {"ST_GEOMETRY", "java.lang.Object"},
      {"ST_POINT", "java.lang.Object"},
      {"ST_LINESTRING", "java.lang.Object"},
      {"ST_POLYGON", "java.lang.Object"},
      {"ST_MULTIPOINT", "java.lang.Object"},
      {"ST_MULTILINESTRING", "java.lang.Object"},
      {"ST_MULTIPOLYGON", "java.lang.Object"},
      {"ST_GEOMCOLLECTION", "java.lang.Object"},
      {"ST_GEOMETRYCOLLECTION", "java.lang.Object"},
  };
  if (auto it = kExact.find(name); it != kExact.end()) return it->second;
  // This has to come before the INT test, because "POINT" contains "INT": a name such as ST_POINTZ
  // would otherwise be mapped to Integer.
  if (strings::HasPrefix(name, "ST_") &&
      (Has(name, "GEOM") || Has(name, "POINT") || Has(name, "LINE") || Has(name, "POLY"))) {
    return "java.lang.Object";
  }
  if (Has(name, "BLOB") || Has(name, "BINARY") || Has(name, "BIT DATA")) return "[B";
  // BIG is tested inside the INT branch so that variants of BIGINT keep their 64-bit range.
  if (Has(name, "INT")) return Has(name, "BIG") ? "java.lang.Long" : "java.lang.Integer";
  if (Has(name, "DEC") || Has(name, "NUM") || Has(name, "FLOAT") || Has(name, "DOUBLE") ||
      Has(name, "REAL")) {
    return "java.lang.Double";
  }
  if (Has(name, "DATE") || Has(name, "TIME")) return "java.util.Date";
  // Unknown types fall back to text.
  return "java.lang.String";
}

}  // namespace orvane::sqldialect
