/*
 * Turns Snowflake connection settings into a JDBC URL and driver properties, and column types into
 * Java classes. Small readers trim each option and apply its default; JDBCURL collects their
 * results in a sorted map, lets the free-form additional properties fill only what is still unset,
 * and encodes the whole as a query string. The key passphrase is left out of the URL and handed
 * over through SnowflakeJDBCProperties. The one piece of shared state is a process-wide test
 * address, guarded by a mutex.
 */
#include <mutex>
#include <map>

#include "base/strings.h"
#include "sqldialect/dialects.h"

namespace orvane::sqldialect {
namespace {

// Stripped from what the user typed and appended again in JDBCURL, so both places must use the
// same value.
constexpr std::string_view kServiceDomain = "snowflakecomputing.com";

// Go's url.QueryEscape.
std::string QueryEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Without the cast a byte above 0x7F could be negative, and c >> 4 would index before kHex. "a
    // b&c" becomes "a+b%26c", and the bytes C3 BC become "%C3%BC".
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string stripSnowflakeHostSuffix(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  std::string suffix = "." + std::string(kServiceDomain);
  // Lower case serves only the comparison; the account part that remains keeps its letter case.
  if (strings::HasSuffix(strings::ToLower(t), suffix)) t.resize(t.size() - suffix.size());
  t = strings::TrimPrefix(t, "https://");
  t = strings::TrimPrefix(t, "http://");
  if (!t.empty() && t.back() == '/') t.pop_back();
  return strings::TrimSpace(t);
}

// The accountIdentifier option wins and the host is the fallback. The result is empty when both
// are blank.
std::string SnowflakeAccountIdentifier(const ConnectionConfig& config) {
  std::string account = strings::TrimSpace(option(config, "accountIdentifier"));
  if (account.empty()) account = strings::TrimSpace(config.host);
  return stripSnowflakeHostSuffix(account);
}

std::string SnowflakeSchema(const ConnectionConfig& config) {
  std::string s = strings::TrimSpace(option(config, "schema"));
  return s.empty() ? "PUBLIC" : s;
}

std::string SnowflakeWarehouse(const ConnectionConfig& config) {
  return strings::TrimSpace(option(config, "warehouse"));
}

std::string SnowflakeRole(const ConnectionConfig& config) {
  return strings::TrimSpace(option(config, "role"));
}

std::string SnowflakePrivateKeyFile(const ConnectionConfig& config) {
  return strings::TrimSpace(option(config, "privateKeyFile"));
}

// Spellings are compared trimmed and in lower case, so " JWT " selects key pair. An empty or
// unknown value falls through to password mode.
SnowflakeAuthenticator SnowflakeAuthenticatorMode(const ConnectionConfig& config) {
  std::string v = TrimLower(option(config, "authenticator"));
  if (v == "keypair" || v == "key_pair" || v == "jwt" || v == "snowflake_jwt" ||
      v == "snowflake-jwt") {
    return std::string(SnowflakeAuthKeyPair);
  }
  if (v == "oauth") return std::string(SnowflakeAuthOAuth);
  if (v == "externalbrowser" || v == "external_browser") {
    return std::string(SnowflakeAuthExternalBrowser);
  }
  return std::string(SnowflakeAuthPassword);
}

// Empty for every mode but key pair. In that mode the connection's password is the passphrase of
// the key file, not a login password. Blank values are left out rather than passed as empty
// properties.
std::map<std::string, std::string> SnowflakeJDBCProperties(const ConnectionConfig& config) {
  std::map<std::string, std::string> props;
  if (SnowflakeAuthenticatorMode(config) != SnowflakeAuthKeyPair) return props;
  props["authenticator"] = "snowflake_jwt";
  std::string file = SnowflakePrivateKeyFile(config);
  if (!file.empty()) props["private_key_file"] = file;
  std::string pass = strings::TrimSpace(config.password);
  if (!pass.empty()) props["private_key_file_pwd"] = pass;
  return props;
}

// Used both when stored text is stripped and when properties are parsed, so a name added here is
// dropped in both places. Case and surrounding blanks do not matter.
bool IsSnowflakeSecretProperty(std::string_view key) {
  std::string lower = strings::ToLower(strings::TrimSpace(key));
  return lower == "password" || lower == "passcode" || lower == "private_key" ||
         lower == "privatekey" || lower == "private_key_file_pwd" || lower == "private_key_pwd" ||
         lower == "token";
}

// Works on the raw text and keeps the other entries, their order and their spacing:
// "role=R;token=x" becomes "role=R". Entries without "=" stay, even though
// SnowflakeAdditionalProperties ignores them.
std::string StripSnowflakeSecretProperties(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto& line : strings::Split(text, "\n")) {
    std::vector<std::string> kept;
    for (const auto& raw : strings::Split(line, ";")) {
      size_t eq = raw.find('=');
      if (eq != std::string::npos && IsSnowflakeSecretProperty(std::string_view(raw).substr(0, eq))) continue;
      kept.push_back(raw);
    }
    lines.push_back(strings::Join(kept, ";"));
  }
  return strings::Join(lines, "\n");
}

// Entries are separated by newlines or semicolons and cut at the first "=", so "a=b=c" gives the
// key "a" and the value "b=c". A repeated key keeps its last value. Empty values are kept here,
// but JDBCURL skips them.
std::map<std::string, std::string> SnowflakeAdditionalProperties(const ConnectionConfig& config) {
  std::map<std::string, std::string> props;
  std::string text = strings::TrimSpace(option(config, "additionalProperties"));
  if (text.empty()) return props;
  for (const auto& line : strings::Split(text, "\n")) {
    for (const auto& raw : strings::Split(line, ";")) {
      std::string entry = strings::TrimSpace(raw);
      size_t eq = entry.find('=');
      if (entry.empty() || eq == std::string::npos) continue;
      std::string key = strings::TrimSpace(std::string_view(entry).substr(0, eq));
      std::string value = strings::TrimSpace(std::string_view(entry).substr(eq + 1));
      if (key.empty()) continue;
      if (IsSnowflakeSecretProperty(key)) continue;
      props[key] = value;
    }
  }
  return props;
}

bool SnowflakeShowSystemSchemas(const ConnectionConfig& config) {
  return optionBool(config, "snowflakeShowSystemSchemas");
}

// The final prefix test covers qualified names: "snowflake.core" is a system schema,
// "snowflake_core" is not.
bool IsSnowflakeSystemSchema(std::string_view name) {
  std::string n = TrimUpper(name);
  for (std::string_view s :
       {"SNOWFLAKE", "ACCOUNT_USAGE", "INFORMATION_SCHEMA", "ORGANIZATION_USAGE",
        "READER_ACCOUNT_USAGE", "SNOWFLAKE_SAMPLE_DATA"}) {
    if (n == s) return true;
  }
  return strings::HasPrefix(n, "SNOWFLAKE.");
}

// Reduces a type to its bare lower-case name: "NUMBER(38,0)" gives "number" and
// "PUBLIC"::GEOGRAPHY gives "geography". Arguments are cut before the qualifier, so a dot inside
// the parentheses is not taken for a separator. declaredType counts only when typeName is blank.
std::string normalizeSnowflakeType(std::string_view typeName, std::string_view declaredType) {
  std::string t = TrimLower(typeName);
  if (t.empty()) t = TrimLower(declaredType);
  t = strings::ReplaceAll(t, "\"", "");
  if (size_t paren = t.find('('); paren != std::string::npos) {
    t = strings::TrimSpace(std::string_view(t).substr(0, paren));
  }
  t = strings::ReplaceAll(t, "::", ".");
  if (size_t dot = t.rfind('.'); dot != std::string::npos) t = t.substr(dot + 1);
  return strings::TrimSpace(t);
}

bool IsSnowflakeSpatialType(std::string_view text) {
  std::string n = normalizeSnowflakeType(text, "");
  return n == "geography" || n == "geometry";
}

// Does not check that the type is spatial: "number" comes back as "NUMBER". Callers who need that
// ask IsSnowflakeSpatialType. Blank input gives GEOMETRY.
std::string NormalizeSnowflakeSpatialType(std::string_view text) {
  std::string n = normalizeSnowflakeType(text, "");
  if (n.empty()) return "GEOMETRY";
  return strings::ToUpper(n);
}

snowflakeDialect::snowflakeDialect()
    : BasicDialect({"snowflake", "Snowflake", 443, "", true, Quoting::kDouble, Match::kILike}) {}

std::string snowflakeDialect::JDBCDriverClass(const ConnectionConfig& c) const {
  return DriverOr(c, "net.snowflake.client.jdbc.SnowflakeDriver");
}

namespace {
// Function-local statics are built on first use, so neither the mutex nor the address depends on
// the initialization order of other files. TestAddress returns a reference, so the lock must be
// held while it is read or written.
std::mutex& TestAddressMu() {
  static std::mutex mu;
  return mu;
}
std::pair<std::string, int>& TestAddress() {
  static std::pair<std::string, int> address;
  return address;
}
}  // namespace

// Affects every snowflakeDialect in the process until the next call; an empty host brings the
// normal address back.
void UseSnowflakeAddressForTesting(std::string host, int port) {
  std::lock_guard lock(TestAddressMu());
  TestAddress() = {std::move(host), port};
}

std::string snowflakeDialect::JDBCURL(const ConnectionConfig& c) const {
  std::map<std::string, std::string> params;
  std::pair<std::string, int> test;
  {
    // Host and port are copied together under the lock, and the rest of the method uses that copy.
    // A concurrent change cannot mix two addresses or switch the URL form halfway.
    std::lock_guard lock(TestAddressMu());
    test = TestAddress();
  }
  if (!test.first.empty()) {
    // The test host name does not carry the account, so it travels as a parameter.
    params["account"] = SnowflakeAccountIdentifier(c);
    params["ssl"] = "off";
  }
  std::string db = strings::TrimSpace(c.database);
  if (!db.empty()) params["db"] = db;
  params["schema"] = SnowflakeSchema(c);
  if (std::string w = SnowflakeWarehouse(c); !w.empty()) params["warehouse"] = w;
  if (std::string r = SnowflakeRole(c); !r.empty()) params["role"] = r;
  std::string mode = SnowflakeAuthenticatorMode(c);
  if (mode == SnowflakeAuthOAuth) {
    params["authenticator"] = "oauth";
  } else if (mode == SnowflakeAuthExternalBrowser) {
    params["authenticator"] = "externalbrowser";
  } else if (mode == SnowflakeAuthKeyPair) {
    params["authenticator"] = "snowflake_jwt";
    if (std::string f = SnowflakePrivateKeyFile(c); !f.empty()) params["private_key_file"] = f;
  } else {
    params["authenticator"] = "snowflake";
  }
  // Settings made above win over additional properties. schema and authenticator always have a
  // value by now, so an entry for either has no effect, while "warehouse" is taken when its own
  // option is blank.
  for (const auto& [key, value] : SnowflakeAdditionalProperties(c)) {
    if (key.empty() || value.empty()) continue;
    auto it = params.find(key);
    if (it != params.end() && !it->second.empty()) continue;
    params[key] = value;
  }
  std::string query;
  for (const auto& [key, value] : params) {  // std::map: ascending byte order
    if (!query.empty()) query += '&';
    query += QueryEscape(key) + "=" + QueryEscape(value);
  }
  if (!test.first.empty()) {
    return "jdbc:snowflake://" + test.first + ":" + std::to_string(test.second) + "/?" + query;
  }
  // The account forms the first part of the host name. The configured port is not read here.
  return "jdbc:snowflake://" + JDBCHost(SnowflakeAccountIdentifier(c)) + "." +
         std::string(kServiceDomain) + "/?" + query;
}

std::string snowflakeDialect::MapJavaClass(std::string_view typeName,
                                           std::string_view declaredType) const {
  // Looked up by the normalized name, so precision and scale play no part: NUMBER(10,0) and
  // NUMBER(10,2) both give BigDecimal. "double precision" needs its own entry because normalizing
  // keeps inner blanks.
  static const std::map<std::string, std::string, std::less<>> kExact = {
      // Every integer name is NUMBER(38,0) on Snowflake, wider than 32 bits.
      {"int", "java.lang.Long"},
      {"integer", "java.lang.Long"},
      {"smallint", "java.lang.Long"},
      {"tinyint", "java.lang.Long"},
      {"byteint", "java.lang.Long"},
      {"bigint", "java.lang.Long"},
      {"number", "java.math.BigDecimal"},
      {"numeric", "java.math.BigDecimal"},
      {"decimal", "java.math.BigDecimal"},
      {"real", "java.lang.Double"},
      {"float", "java.lang.Double"},
      {"float4", "java.lang.Double"},
      {"float8", "java.lang.Double"},
      {"double", "java.lang.Double"},
      {"double precision", "java.lang.Double"},
      {"boolean", "java.lang.Boolean"},
      {"date", "java.sql.Date"},
      {"time", "java.sql.Time"},
      {"datetime", "java.sql.Timestamp"},
      {"timestamp", "java.sql.Timestamp"},
      {"timestamptz", "java.sql.Timestamp"},
      {"timestamp_tz", "java.sql.Timestamp"},
      {"timestampltz", "java.sql.Timestamp"},
      {"timestampntz", "java.sql.Timestamp"},
      {"timestamp_ltz", "java.sql.Timestamp"},
      {"timestamp_ntz", "java.sql.Timestamp"},
      {"char", "java.lang.String"},
      {"character", "java.lang.String"},
      {"varchar", "java.lang.String"},
      {"nvarchar", "java.lang.String"},
      {"text", "java.lang.String"},
      {"string", "java.lang.String"},
      {"array", "java.lang.String"},
      {"object", "java.lang.String"},
      {"variant", "java.lang.String"},
      {"binary", "[B"},
      {"varbinary", "[B"},
      {"geometry", "java.lang.Object"},
      {"geography", "java.lang.Object"},
  };
  std::string t = normalizeSnowflakeType(typeName, declaredType);
  if (auto it = kExact.find(t); it != kExact.end()) return it->second;
  // The order matters: "timestamp" contains "time", and "datetime" contains both "date" and
  // "time". A name such as "timestamp with time zone" is not in the table and is caught here.
  if (Has(t, "timestamp") || Has(t, "datetime")) return "java.sql.Timestamp";
  if (Has(t, "date")) return "java.sql.Date";
  if (Has(t, "time")) return "java.sql.Time";
  if (Has(t, "bool")) return "java.lang.Boolean";
  if (Has(t, "float") || Has(t, "double") || Has(t, "real")) return "java.lang.Double";
  if (Has(t, "number") || Has(t, "decimal") || Has(t, "numeric")) return "java.math.BigDecimal";
  if (Has(t, "binary")) return "[B";
  return "java.lang.String";
}

}  // namespace orvane::sqldialect
