// Messages, hosts and the texts and report values of CQL cells.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "base/base64.h"
#include "base/strings.h"
#include "provider/cassandra/cql/provider.h"
#include "provider/relational/errtext.h"

namespace orvane::provider::cassandra {

namespace {

// Matches any of the words as a plain substring, so callers must lower-case the text first and
// short words can match inside longer ones.
bool Has(std::string_view l, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (l.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Works on raw bytes: a dash goes before bytes 4, 6, 8 and 10, so 16 bytes give the usual 36
// characters and empty input gives empty text.
std::string UUIDText(std::string_view b) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
    // shift to a negative index.
    out += kHex[uint8_t(b[i]) >> 4];
    out += kHex[uint8_t(b[i]) & 15];
  }
  return out;
}

// RFC 3339 in UTC of milliseconds since the epoch, fraction without trailing zeros.
std::string TimestampText(int64_t ms) {
  // Division truncates towards zero, so a negative remainder takes one more day off and keeps the
  // time of day positive: -1 ms gives day -1 with 86399999 ms left, which is
  // 1969-12-31T23:59:59.999Z.
  int64_t days = ms / 86400000 - (ms % 86400000 < 0 ? 1 : 0);
  int64_t rest = ms - days * 86400000;
  // civil from days (proleptic Gregorian)
  int64_t z = days + 719468;
  // Eras are blocks of 400 years, or 146097 days, counted from 1 March of year 0. For ms = 0, z =
  // 719468 gives era 4, day 135080 of the era, year 369 of it and y = 1969.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = int64_t(yoe) + era * 400;
  // The day of the year counts from 1 March, which puts the leap day last. The epoch gives doy
  // 306, mp 10, hence day 1 and month 1.
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the March-based year before, so the epoch's 1969 becomes
  // 1970 here.
  if (m <= 2) ++y;
  int64_t secs = rest / 1000, milli = rest % 1000;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, secs / 3600, secs / 60 % 60, secs % 60);
  if (milli) {
    // Padding comes before trimming, or 5 ms would read as .5: 5 gives .005 and 120 gives .12. The
    // loop stops because milli is not zero.
    std::string f = fmt::format("{:03}", milli);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "Z";
}

// Builds the JSON of a cell, calling itself for nested items. It and formatCell hand over to each
// other by default, so a new kind needs its own case in at least one of the two switches;
// otherwise they would call each other without end.
json::Value Generic(const cql::Value& v) {
  using K = cql::Value::Kind;
  switch (v.kind) {
    case K::kNull: return nullptr;
    case K::kInt: return v.integer;
    case K::kBool: return v.boolean;
    case K::kFloat:
    // JSON has no NaN or infinity, so those go in as the text formatCell gives them.
    case K::kDouble: return std::isfinite(v.number) ? json::Value(v.number) : json::Value(formatCell(v));
    case K::kList: {
      json::Value a = json::Value::array();
      for (const auto& item : v.items) a.push_back(Generic(item));
      return a;
    }
    case K::kMap: {
      json::Value o = json::Value::object();
      // Object keys must be strings, so a map key of any kind is turned into its cell text. Two
      // keys with the same text end as one entry, holding the later value.
      for (const auto& [k, val] : v.entries) o[formatCell(k)] = Generic(val);
      return o;
    }
    case K::kUDT: {
      json::Value o = json::Value::object();
      for (const auto& [k, val] : v.fields) o[k] = Generic(val);
      return o;
    }
    default: return formatCell(v);
  }
}

std::string JSONText(const json::Value& j) {
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw on such a cell.
  std::string s = j.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  // Markup characters only occur inside strings here, so they can be escaped in place.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace

// Trims the text, drops everything from the first "password" on, in any letter case, and only then
// limits the length. "Wrong Password=abc" becomes "Wrong [redacted]". The position is found in the
// lower-cased copy and used on the original, so lower-casing has to keep byte offsets.
std::string shortErr(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  std::string l = strings::ToLower(s);
  if (auto p = l.find("password"); p != std::string::npos) s = s.substr(0, p) + "[redacted]";
  if (s.size() <= 280) return s;
  return relational::CutErrorText(s, 280);
}

// The groups are tried in order and the first match wins, so moving one changes the answer:
// "lookup db1: i/o timeout" is an unreachable host, not a timeout, because the lookup test comes
// first. Matching uses the whole message, while the result carries the shortened one.
std::string friendlyErr(std::string_view m) {
  const std::string l = strings::ToLower(m);
  const std::string s = shortErr(m);
  // The server's text is left out altogether here, unlike in the other branches.
  if (Has(l, {"authentication", "credentials", "bad credentials", "unauthorized"})) return "authentication failed";
  if (Has(l, {"local datacenter", "no local dc", "datacenter"})) {
    return Has(l, {"local", "dc"}) ? "invalid local datacenter: " + s : "cannot connect to Cassandra: " + s;
  }
  if (Has(l, {"keyspace", "does not exist"})) {
    return Has(l, {"keyspace"}) ? "keyspace does not exist: " + s : "cannot connect to Cassandra: " + s;
  }
  if (Has(l, {"no hosts available", "unable to connect to any hosts", "no connections were made"})) {
    return "no hosts available: " + s;
  }
  if (Has(l, {"no such host", "lookup", "unknown host"})) return "unable to contact Cassandra host: " + s;
  // One group, two answers: "i/o timeout" is reported as timed out, "connection refused" as a host
  // that cannot be contacted.
  if (Has(l, {"connection refused", "connectex", "dial tcp", "i/o timeout", "deadline exceeded", "timeout"})) {
    return Has(l, {"timeout", "deadline"}) ? "connection timed out: " + s : "unable to contact Cassandra host: " + s;
  }
  return "cannot connect to Cassandra: " + s;
}

// The same first-match scheme for a statement that failed after connecting. A message that fits no
// group comes back shortened but without a prefix.
std::string friendlyQueryErr(std::string_view m) {
  const std::string l = strings::ToLower(m);
  const std::string s = shortErr(m);
  if (Has(l, {"timeout", "deadline exceeded"})) return "query timeout: " + s;
  // "table" alone is too common a word, so it counts only together with "doesn't exist".
  if (Has(l, {"unconfigured table"}) || (Has(l, {"table"}) && Has(l, {"doesn't exist"}))) return "unknown table: " + s;
  if (Has(l, {"keyspace"}) && Has(l, {"does not exist", "unknown"})) return "unknown keyspace: " + s;
  if (Has(l, {"syntax error", "invalidquery", "invalid query"})) return "invalid CQL: " + s;
  if (Has(l, {"partition key", "need to provide", "filtering", "allow filtering"})) return s;
  if (Has(l, {"authentication", "unauthorized"})) return "authentication failed";
  return s;
}

std::vector<std::string> ContactPoints(const ConnectionConfig& config) {
  std::string text = strings::ReplaceAll(config.host, ";", ",");
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string field;
  auto flush = [&] {
    std::string f = strings::TrimSpace(field);
    field.clear();
    if (f.empty()) return;
    std::string host = f;
    if (f.front() == '[') {
      // For a bracketed address with a port, only the part between the brackets is kept; close > 1
      // demands that something stands there.
      if (auto close = f.find("]:"); close != std::string::npos && close > 1) host = f.substr(1, close - 1);
    } else if (auto colon = f.find(':'); colon != std::string::npos && f.find(':', colon + 1) == std::string::npos &&
                                         colon > 0) {
      // Exactly one colon means host and port. Two or more mean a bare IPv6 address, which stays
      // whole.
      host = f.substr(0, colon);
    }
    // Duplicates are compared without letter case, and the first spelling stays: "DB1, db1:9042"
    // gives just "DB1".
    if (seen.insert(strings::ToLower(host)).second) out.push_back(host);
  };
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush();
    } else {
      field += c;
    }
  }
  // The last entry has no separator after it, so it is flushed here. Empty fields, as between the
  // comma and the blank of "a, b", are dropped by flush.
  flush();
  return out;
}

// Three hosts on port 9042 give "h1(+2):9042"; with no host only ":9042" remains. A port that is
// zero or negative counts as 9042.
std::string hostPortLabel(const ConnectionConfig& config) {
  const int64_t port = config.port > 0 ? config.port : 9042;
  auto hosts = ContactPoints(config);
  if (hosts.empty()) return fmt::format(":{}", port);
  if (hosts.size() == 1) return fmt::format("{}:{}", hosts[0], port);
  return fmt::format("{}(+{}):{}", hosts[0], hosts.size() - 1, port);
}

bool ShowSystemKeyspaces(const ConnectionConfig& config) {
  std::string v = strings::ToLower(strings::TrimSpace(Option(config, "showSystemKeyspaces")));
  return v == "true" || v == "1" || v == "yes";
}

// The name is trimmed and lower-cased before the lookup, so entries of the set must be in lower
// case.
bool isSystemKeyspace(std::string_view name) {
  static const std::set<std::string, std::less<>> kSystem = {
      "system", "system_schema", "system_auth", "system_distributed", "system_traces",
      "system_views", "system_virtual_schema", "dse_system", "dse_system_local", "solr_admin"};
  return kSystem.contains(strings::ToLower(strings::TrimSpace(name)));
}

std::vector<ColumnInfo> toColumnInfos(const std::vector<columnMeta>& columns) {
  std::vector<ColumnInfo> out;
  for (const auto& c : columns) {
    ColumnInfo i;
    i.name = c.name;
    i.dataType = c.type;
    i.udtName = c.type;
    // The suffix starts with a blank, which is where normalizeTypeName cuts, so "timestamp ·
    // clustering" still maps to the class of timestamp.
    if (c.kind == "static") i.udtName += " · static";
    else if (c.kind == "clustering") i.udtName += " · clustering";
    else if (c.kind == "partition_key") i.udtName += " · partition key";
    i.isNullable = c.kind != "partition_key";
    // Only partition key columns are flagged as primary key and not nullable; a clustering column
    // shows its role in the suffix alone.
    i.isPrimaryKey = c.kind == "partition_key";
    out.push_back(std::move(i));
  }
  return out;
}

// Takes the shortest digits that read back as the same number and lets the exponent choose the
// form: -4 to 5 is written plainly, the rest in scientific form. So 100000 stays "100000", 1234567
// becomes "1.234567e+06" and 0.00001 becomes "1e-05".
std::string formatFloat(double v, bool single) {
  // As cqlsh and PostgreSQL show them.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // A float arrives widened to double; without narrowing it again, 0.1 would print as
  // 0.10000000149011612.
  std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, float(v), std::chars_format::scientific)
                                  : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  auto e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  if (exp < -4 || exp >= 6) {
    std::string mant = sci.substr(0, e);
    std::string digits = std::to_string(std::abs(exp));
    if (digits.size() < 2) digits = "0" + digits;
    return mant + "e" + (exp < 0 ? "-" : "+") + digits;
  }
  // Only exponents from -4 to 5 get here, so the plain form fits the buffer easily.
  r = single ? std::to_chars(buf, buf + sizeof buf, float(v), std::chars_format::fixed)
             : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// The display text of a cell. Null and empty text both give an empty string, so a caller that must
// tell them apart has to look at the kind.
std::string formatCell(const cql::Value& v) {
  using K = cql::Value::Kind;
  switch (v.kind) {
    case K::kNull: return "";
    case K::kText:
    case K::kDecimal:
    case K::kVarint:
    case K::kInet:
    case K::kDuration: return v.text;
    case K::kInt: return std::to_string(v.integer);
    case K::kBool: return v.boolean ? "true" : "false";
    case K::kFloat: return formatFloat(v.number, true);
    case K::kDouble: return formatFloat(v.number, false);
    case K::kTimestamp: return TimestampText(v.integer);
    // The integer counts days here, so it is scaled to milliseconds: day 1 gives
    // 1970-01-02T00:00:00Z.
    case K::kDate: return TimestampText(v.integer * 86400000);
    case K::kUUID: return UUIDText(v.text);
    case K::kBlob: return base64::Encode(v.text);
    // Lists, maps and user types end here as compact JSON with markup characters escaped.
    default: return JSONText(Generic(v));
  }
}

// Keeps numbers, booleans and null typed for the report and turns the rest into cell text. Unlike
// in Generic, a list becomes one JSON string instead of a nested array, and decimals and varints
// stay text, which keeps their digits.
json::Value jasperValue(const cql::Value& v) {
  using K = cql::Value::Kind;
  switch (v.kind) {
    case K::kNull: return nullptr;
    case K::kInt: return v.integer;
    case K::kFloat:
    case K::kDouble: return v.number;
    case K::kBool: return v.boolean;
    case K::kText: return v.text;
    default: return formatCell(v);
  }
}

}  // namespace orvane::provider::cassandra
