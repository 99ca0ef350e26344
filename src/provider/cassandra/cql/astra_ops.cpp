// The Astra Data API: JSON commands over HTTPS, a report query read for its table and its
// parameter filters, and document values converted for the report.
#include "provider/cassandra/cql/astra_ops.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

#include <re2/re2.h>

#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "jaspersql/family.h"
#include "model/bands.h"
#include "netsafe/netsafe.h"
#include "provider/cassandra/astra.h"
#include "provider/cassandra/types.h"

namespace orvane::provider::cassandra {

namespace {

using Clock = std::chrono::steady_clock;
// One path for the whole process, empty until SetAstraCAFileForTesting fills it. There is no lock,
// and newAstraClient copies the value while building a client, so set it before clients are built;
// a later change does not reach those that exist.
std::string& CAFile() {
  static std::string path;
  return path;
}

// What one operation needs to talk to the service. newAstraClient builds it after its checks, so
// code holding one can count on an https endpoint and a token that is not blank.
struct AstraClient {
  std::string endpoint, token;
  netsafe::Client http;
};

Result<AstraClient> newAstraClient(const ConnectionConfig& config) {
  std::string endpoint = AstraEndpoint(config);
  if (endpoint.empty()) return Fail("Astra API endpoint is required");
  // The comparison is made in lower case because a URL scheme is case insensitive. Plain http is
  // refused here, before a request could carry the token unencrypted.
  if (!strings::ToLower(endpoint).starts_with("https://")) return Fail("Astra API endpoint must be an https:// URL");
  std::string token = strings::TrimSpace(config.password);
  if (token.empty()) return Fail("Astra application token is required");
  netsafe::ClientOptions o;
  o.timeout = std::chrono::seconds(45);
  // The token goes only to the saved endpoint: no redirect is followed.
  o.hop = [](std::string_view, int) -> Status { return Fail("redirects are not followed"); };
  o.caFile = CAFile();
  return AstraClient{std::move(endpoint), std::move(token), netsafe::Client(std::move(o))};
}

// Makes a URL fit for the log: the query and fragment go first, then the user part of the
// authority. After the scheme, u:p@h/a?x=1 becomes h/a. Text without a scheme separator comes back
// as it was.
std::string redactAstraURL(std::string_view text) {
  std::string s(text);
  auto scheme = s.find("://");
  if (scheme == std::string::npos) return s;
  std::string rest = s.substr(scheme + 3);
  auto cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // The last @ is the one that ends the user part, so a password holding a raw @ is removed whole.
  // The search stays within the authority, which leaves an @ in the path alone.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  return s.substr(0, scheme + 3) + authority + (slash == std::string::npos ? "" : rest.substr(slash));
}

// Encodes a name for one path segment, byte by byte, so a character of several UTF-8 bytes gives
// several escapes. A slash has to be escaped: a/b becomes a%2Fb and cannot add a path level.
std::string Segment(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::strchr("-_.~$&+:=@", c)) {
      out += char(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Folds the errors array of a reply into one line. A message that is not empty is preferred over
// errorMessage, and a code is put in front, so code X with message Y reads "X: Y". Entries that
// are not objects or hold no usable text are skipped; if none is left, a general sentence stands
// in.
std::string astraErrorMessage(const json::Value& errors) {
  std::vector<std::string> parts;
  for (const auto& e : errors) {
    if (!e.is_object()) continue;
    std::string msg, code;
    if (auto m = e.find("message"); m != e.end() && m->is_string() && !m->get<std::string>().empty()) {
      msg = m->get<std::string>();
    } else if (auto em = e.find("errorMessage"); em != e.end() && em->is_string()) {
      msg = em->get<std::string>();
    }
    if (auto c = e.find("errorCode"); c != e.end() && c->is_string()) code = c->get<std::string>();
    if (!code.empty() && !msg.empty()) parts.push_back(code + ": " + msg);
    else if (!msg.empty()) parts.push_back(msg);
    else if (!code.empty()) parts.push_back(code);
  }
  if (parts.empty()) return "Astra Data API request failed";
  return shortErr(strings::Join(parts, "; "));
}

std::string friendlyAstraErr(std::string_view text) {
  std::string l = strings::ToLower(text);
  std::string s = shortErr(text);
  // Timeouts are tested first, so a text that mentions both a timeout and a failed name lookup is
  // reported as a timeout. The match runs on the lower case copy, while the message shown keeps
  // its original case.
  if (l.find("timeout") != std::string::npos || l.find("deadline") != std::string::npos ||
      l.find("timed out") != std::string::npos) {
    return "Astra connection timed out: " + s;
  }
  if (l.find("no such host") != std::string::npos || l.find("dial tcp") != std::string::npos ||
      l.find("connection refused") != std::string::npos || l.find("resolve") != std::string::npos ||
      l.find("couldn't connect") != std::string::npos) {
    return "unable to reach Astra API endpoint: " + s;
  }
  return "Astra Data API error: " + s;
}

std::string friendlyAstraHTTP(long status, std::string_view message) {
  std::string l = strings::ToLower(message);
  // The words count whatever the status is, so a 400 that mentions a token is also reported as an
  // authentication failure. This branch comes before the 404 test and leaves the server's text out
  // of the answer.
  if (status == 401 || status == 403 || l.find("unauthorized") != std::string::npos ||
      l.find("authentication") != std::string::npos || l.find("token") != std::string::npos) {
    return "Astra authentication failed: check application token";
  }
  std::string s = shortErr(message);
  if (status == 404) return "Astra resource not found: " + s;
  return fmt::format("Astra Data API HTTP {}: {}", status, s);
}

// A number as exact as its text allows: integers of 64 bits as integers, others that a double
// would change (more than 15 significant digits, or integers beyond 64 bits) as their text.
json::Value NumberValue(std::string_view t) {
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (t.find_first_of(".eE") == std::string_view::npos) {
    // Signed is tried before unsigned, and p == e demands that the whole text was used.
    // 9223372036854775808 overflows the first and fits the second; 18446744073709551616 fits
    // neither and stays text.
    int64_t i = 0;
    if (auto [p, ec] = std::from_chars(b, e, i); ec == std::errc() && p == e) return i;
    uint64_t u = 0;
    if (auto [p, ec] = std::from_chars(b, e, u); ec == std::errc() && p == e) return u;
    return std::string(t);
  }
  // Counts the significant digits of the mantissa: leading zeros are skipped, trailing zeros count
  // and the exponent is left out. 0.00123 has 3 and 1.50 has 3, so both become doubles;
  // 0.1234567890123456 has 16 and stays text, because a double reproduces only 15 decimal digits
  // in every case.
  int digits = 0;
  bool leading = true;
  for (char ch : t.substr(0, t.find_first_of("eE"))) {
    if (!std::isdigit(uint8_t(ch))) continue;
    if (leading && ch == '0') continue;
    leading = false;
    ++digits;
  }
  if (digits > 15) return std::string(t);
  double d = 0;
  std::from_chars(b, e, d);
  return d;
}

bool ReadKeepingNumbers(json::Reader& r, json::Value& out, int depth) {
  // Each nested object or array costs a stack frame, so the depth is bounded. The outermost value
  // has depth 0; a reply nested deeper than the bound is rejected as a whole.
  if (depth > 256) return false;
  switch (r.Peek()) {
    case json::Reader::Kind::kNull: out = nullptr; return r.ReadNull();
    case json::Reader::Kind::kBool: {
      bool v = false;
      if (!r.ReadBool(v)) return false;
      out = v;
      return true;
    }
    case json::Reader::Kind::kString: {
      std::string v;
      if (!r.ReadString(v)) return false;
      out = std::move(v);
      return true;
    }
    case json::Reader::Kind::kNumber: {
      std::string_view t;
      if (!r.ReadNumberText(t)) return false;
      out = NumberValue(t);
      return true;
    }
    case json::Reader::Kind::kObject: {
      if (!r.BeginObject()) return false;
      out = json::Value::object();
      std::string key;
      while (r.NextKey(key)) {
        json::Value v;
        if (!ReadKeepingNumbers(r, v, depth + 1)) return false;
        // A repeated key overwrites the earlier value, so the last one wins.
        out[key] = std::move(v);
      }
      // The loop also ends when reading the next key fails, so failed() has to tell a complete
      // object from a broken one. The array branch does the same.
      return !r.failed();
    }
    case json::Reader::Kind::kArray: {
      if (!r.BeginArray()) return false;
      out = json::Value::array();
      while (r.NextItem()) {
        json::Value v;
        if (!ReadKeepingNumbers(r, v, depth + 1)) return false;
        out.push_back(std::move(v));
      }
      return !r.failed();
    }
    default: return false;
  }
}

std::optional<json::Value> ParseReply(std::string_view body) {
  json::Reader r(body);
  json::Value v;
  if (!ReadKeepingNumbers(r, v, 0) || !r.Finish()) return std::nullopt;
  return v;
}

// Sends one command and returns its reply, which is always an object. The deadline is a point in
// time and not a duration, so a caller that passes the same one to several calls gives them a
// shared time budget.
Result<json::Value> post(const AstraClient& c, Clock::time_point deadline, const std::string& path,
                         const json::Value& body) {
  netsafe::Request req;
  req.method = "POST";
  req.url = c.endpoint + path;
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Token", c.token}};
  req.body = body.dump();
  req.deadline = deadline;
  log::Printf("[orvane-cassandra-astra] POST {}", redactAstraURL(req.url));
  auto resp = c.http.Do(req);
  if (!resp) {
    // The transport's text names the address, never the token.
    return Fail(friendlyAstraErr(resp.error().message()));
  }
  // A blank body counts as an empty object, so a success status without content is a reply with no
  // fields and not a parse error.
  json::Value reply = json::Value::object();
  if (!strings::TrimSpace(resp->body).empty()) {
    auto parsed = ParseReply(resp->body);
    if (!parsed || !parsed->is_object()) return Fail("invalid Astra Data API response: " + shortErr(resp->body));
    reply = std::move(*parsed);
  }
  // Errors in the body are looked at before the status. A reply with status 200 that carries
  // errors therefore fails, and a failing status that carries them is reported in their words and
  // not by its number.
  if (auto e = reply.find("errors"); e != reply.end() && e->is_array() && !e->empty()) {
    return Fail(astraErrorMessage(*e));
  }
  if (resp->status >= 200 && resp->status <= 299) return reply;
  std::string msg = strings::TrimSpace(resp->body);
  if (msg.empty()) msg = resp->StatusText();
  return Fail(friendlyAstraHTTP(resp->status, msg));
}

// Gives the type as CQL text, from a spec that is either a plain string or an object with a type
// member. Whatever cannot be read falls back to text, so a column is never left without a type.
std::string astraColumnType(const json::Value& spec) {
  if (spec.is_string()) return spec.get<std::string>();
  if (!spec.is_object()) return "text";
  auto text = [&](const char* key) -> std::string {
    auto it = spec.find(key);
    return it != spec.end() && it->is_string() ? it->get<std::string>() : "";
  };
  std::string t = text("type");
  if (t.empty()) return "text";
  // The API's own name says nothing about the real type here, so the CQL definition it supplies is
  // used when there is one.
  if (t == "UNSUPPORTED") {
    if (auto a = spec.find("apiSupport"); a != spec.end() && a->is_object()) {
      if (auto d = a->find("cqlDefinition"); d != a->end() && d->is_string() && !d->get<std::string>().empty()) {
        return d->get<std::string>();
      }
    }
    return "text";
  }
  // A list with valueType int becomes list<int>, and a map from text to int becomes map<text,
  // int>. The lambda yields an empty string for a member that is not a string, so an element type
  // given as an object leaves just the bare list, set or map.
  if ((t == "list" || t == "set") && !text("valueType").empty()) return t + "<" + text("valueType") + ">";
  if (t == "map" && !text("keyType").empty() && !text("valueType").empty()) {
    return "map<" + text("keyType") + ", " + text("valueType") + ">";
  }
  return t;
}

// Reads the columns and their key roles from a table definition. A missing or misshapen definition
// gives an empty list, not an error.
std::vector<columnMeta> astraColumnsFromDefinition(const json::Value* def) {
  std::vector<columnMeta> out;
  if (!def || !def->is_object()) return out;
  auto cols = def->find("columns");
  if (cols == def->end() || !cols->is_object()) return out;
  std::map<std::string, int64_t> partition, clustering;
  if (auto pk = def->find("primaryKey"); pk != def->end() && pk->is_object()) {
    // The partition key is looked for under two names, and the first that yields a column is used
    // alone. Merging both would number the positions twice.
    for (const char* key : {"partitionBy", "partitionKey"}) {
      if (!partition.empty()) break;
      if (auto list = pk->find(key); list != pk->end() && list->is_array()) {
        int64_t i = 0;
        for (const auto& n : *list) {
          if (n.is_string() && !n.get<std::string>().empty()) partition[n.get<std::string>()] = i++;
        }
      }
    }
    if (auto sort = pk->find("partitionSort"); sort != pk->end() && sort->is_object()) {
      int64_t i = 0;
      for (const auto& [k, v] : sort->items()) clustering[k] = i++;
    }
  }
  for (const auto& [name, spec] : cols->items()) {
    columnMeta m;
    m.name = name;
    m.type = astraColumnType(spec);
    // The partition key is tested first, so a column named in both lists counts as part of it.
    if (auto p = partition.find(name); p != partition.end()) {
      m.kind = "partition_key";
      m.position = p->second;
    } else if (auto c = clustering.find(name); c != clustering.end()) {
      m.kind = "clustering";
      m.position = c->second;
    } else {
      m.kind = "regular";
    }
    m.isPrimaryKey = m.kind != "regular";
    out.push_back(std::move(m));
  }
  auto rank = [](const std::string& k) { return k == "partition_key" ? 0 : k == "clustering" ? 1 : 3; };
  // Partition key columns come first, then clustering columns, then the rest. Keys follow their
  // position; regular columns are given none here, so their names decide, ignoring case.
  std::stable_sort(out.begin(), out.end(), [&](const columnMeta& a, const columnMeta& b) {
    if (rank(a.kind) != rank(b.kind)) return rank(a.kind) < rank(b.kind);
    if (a.position != b.position) return a.position < b.position;
    return strings::ToLower(a.name) < strings::ToLower(b.name);
  });
  return out;
}

// columns stays empty when the service answers with bare names.
struct TableDesc {
  std::string name;
  std::vector<columnMeta> columns;
};

// Lists the tables of a keyspace, sorted by name without regard to case. With explain set the
// reply is asked to describe each table; callers that need just names or a count pass false. A
// reply without status or tables gives an empty list and not a failure.
Result<std::vector<TableDesc>> listTables(const AstraClient& c, Clock::time_point deadline, const std::string& ks,
                                          bool explain) {
  json::Value body = {{"listTables", {{"options", {{"explain", explain}}}}}};
  ORVANE_ASSIGN(auto reply, post(c, deadline, "/api/json/v1/" + Segment(ks), body));
  std::vector<TableDesc> out;
  auto status = reply.find("status");
  if (status == reply.end() || !status->is_object()) return out;
  auto tables = status->find("tables");
  if (tables == status->end() || !tables->is_array()) return out;
  for (const auto& t : *tables) {
    // Both reply forms are accepted here: a bare string is the name alone, an object may carry the
    // definition too.
    if (t.is_string()) {
      out.push_back({t.get<std::string>(), {}});
    } else if (t.is_object()) {
      TableDesc d;
      if (auto n = t.find("name"); n != t.end() && n->is_string()) d.name = n->get<std::string>();
      if (auto def = t.find("definition"); def != t.end() && def->is_object()) d.columns = astraColumnsFromDefinition(&*def);
      out.push_back(std::move(d));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return strings::ToLower(a.name) < strings::ToLower(b.name); });
  return out;
}

// What findRows collected. documents never holds more entries than the limit asked for.
struct Found {
  std::vector<json::Value> documents;
  bool truncated = false;  // the limit was met with more pages left
};

Result<Found> findRows(const AstraClient& c, Clock::time_point deadline, const std::string& ks,
                       const std::string& table, const json::Value& filter, int64_t limit) {
  const std::string path = "/api/json/v1/" + Segment(ks) + "/" + Segment(table);
  Found out;
  std::string state;
  // Takes over one page. The state is cleared first, so a page without a nextPageState ends the
  // loop below instead of repeating the old one. The result counts the objects that arrived,
  // including those over the limit, so zero means that the page brought nothing.
  auto take = [&](const json::Value& reply) -> size_t {
    size_t added = 0;
    state.clear();
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) return 0;
    if (auto docs = data->find("documents"); docs != data->end() && docs->is_array()) {
      for (const auto& d : *docs) {
        if (!d.is_object()) continue;
        ++added;
        // Each page is requested with the full limit, so the last one can overshoot. With a limit
        // of 50 and pages of 20 the total goes 20, 40, 50; the last 10 are dropped and truncated
        // is set.
        if (int64_t(out.documents.size()) < limit) out.documents.push_back(d);
        else out.truncated = true;
      }
    }
    if (auto next = data->find("nextPageState"); next != data->end() && next->is_string()) state = next->get<std::string>();
    return added;
  };
  json::Value first = {{"find", {{"filter", filter}, {"options", {{"limit", limit}}}}}};
  ORVANE_ASSIGN(auto reply, post(c, deadline, path, first));
  take(reply);
  while (!state.empty() && int64_t(out.documents.size()) < limit) {
    // The filter is sent again with every page, next to the state that the previous page returned.
    json::Value next = {{"find",
                         {{"filter", filter},
                          {"options", {{"initialPageState", state}, {"limit", limit}, {"pageState", state}}}}}};
    // A failed later page fails the whole fetch: a silently short report is worse.
    ORVANE_ASSIGN(auto page, post(c, deadline, path, next));
    // A page that brings no documents but a new state could keep the loop going until the
    // deadline, so it ends the fetch.
    if (take(page) == 0) {
      state.clear();
      break;
    }
  }
  // Covers a limit met exactly: with a limit of 20, a first page of 20 and a state left over,
  // nothing was dropped, yet more rows may follow.
  if (!state.empty() && int64_t(out.documents.size()) >= limit) out.truncated = true;
  return out;
}

std::string DefaultKeyspace(const ConnectionConfig& config) {
  std::string k = strings::TrimSpace(config.database);
  return k.empty() ? "default_keyspace" : k;
}

// Reverses the quoting of quoteIdent: the outer quotes go and each doubled inner quote becomes
// one. The filter and the path need the bare name, since neither is CQL.
std::string unquoteIdent(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    return strings::ReplaceAll(std::string_view(t).substr(1, t.size() - 2), "\"\"", "\"");
  }
  return t;
}

}  // namespace

// Far above any query written for a report; the patterns below run in linear time, so the
// limit only bounds the memory a pasted text can take.
constexpr size_t kMaxAstraQueryBytes = 64 * 1024;

// SELECT … FROM [ks.]table [WHERE conditions] [LIMIT n], read from the text without comments.
// Only what the find command can honour is accepted: conditions it cannot apply would let
// excluded rows into the report.
Result<AstraQuery> parseAstraQuery(std::string_view query, const std::string& defaultKeyspace,
                                   const ParamValues& params) {
  // Measured on the raw text, comments included, so an oversized query is turned away before
  // anything scans it.
  if (query.size() > kMaxAstraQueryBytes) {
    return Failf("Astra Data API queries are limited to {} bytes", kMaxAstraQueryBytes);
  }
  const std::string text = strings::TrimSpace(jaspersql::StripComments(jaspersql::CassandraMember(), query));
  if (text.empty()) return Fail("query is empty");
  // A quoted name with doubled inner quotes, or a plain one. The patterns below share it, and its
  // groups do not capture: a capturing group would shift the submatches that each of them reads.
  static const std::string kName = R"((?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_]*))";
  // FullMatch has to account for the whole text, so an unknown clause makes the query fail instead
  // of being skipped. The select list is matched but not captured, and findRows sends no
  // projection.
  static const RE2 kShape(
      R"((?is)SELECT\s+.+?\s+FROM\s+()" + kName + R"((?:\s*\.\s*)" + kName +
      R"()*)(?:\s+WHERE\s+(.+?))?(\s+ORDER\s+BY\s+.+?)?(?:\s+LIMIT\s+(\d+))?(?:\s+ALLOW\s+FILTERING)?\s*;?)");
  re2::StringPiece ref, where, order, limit;
  // An absent group leaves its piece null, which tells it from an empty one.
  if (!RE2::FullMatch(text, kShape, &ref, &where, &order, &limit)) {
    return Fail("Astra Data API queries must be SELECT … FROM keyspace.table (mapped to Data API find, not CQL)");
  }
  // ORDER BY is part of the shape just so that it can be refused with its own message; otherwise
  // rows would silently arrive in another order.
  if (order.data() != nullptr) return Fail("Astra Data API queries cannot be sorted: ORDER BY is not supported");
  AstraQuery q;
  static const RE2 kPart("(" + kName + ")");
  std::vector<std::string> parts;
  re2::StringPiece rest = ref, part;
  while (RE2::FindAndConsume(&rest, kPart, &part)) parts.push_back(unquoteIdent(std::string_view(part.data(), part.size())));
  // One part is a table in the default keyspace, two are keyspace and table. The shape admits
  // longer chains such as a.b.c, which are refused here.
  if (parts.size() == 1) {
    q.keyspace = defaultKeyspace;
    q.table = parts[0];
  } else if (parts.size() == 2) {
    q.keyspace = parts[0];
    q.table = parts[1];
  } else {
    return Failf("invalid table reference: {}", std::string_view(ref.data(), ref.size()));
  }
  if (limit.data() != nullptr) {
    int64_t n = 0;
    std::from_chars(limit.data(), limit.data() + limit.size(), n);
    q.limit = n;
  }
  if (where.data() == nullptr) return q;
  static const RE2 kAnd(R"((?i)(\s+AND\s+))");
  static const RE2 kEq(R"(\s*()" + kName + R"()\s*=\s*\$P\{([^}]+)\}\s*)");
  static const RE2 kIn(R"((?i)\s*()" + kName + R"()\s+IN\s*\(\s*\$P\{([^}]+)\}\s*\)\s*)");
  std::map<std::string, json::Value> eq;
  std::vector<re2::StringPiece> conds;
  // Cuts the WHERE text at each AND. The pieces all point into text, which is why subtracting
  // their data pointers gives the length of the condition before the separator. "a = $P{x} AND b
  // IN ($P{y})" yields two conditions.
  for (re2::StringPiece left = where;;) {
    re2::StringPiece sep;
    if (!RE2::PartialMatch(left, kAnd, &sep)) {
      conds.push_back(left);
      break;
    }
    const auto before = static_cast<size_t>(sep.data() - left.data());
    conds.push_back(left.substr(0, before));
    left.remove_prefix(before + sep.size());
  }
  // Values come from report parameters alone; a literal such as a = 1 matches neither pattern and
  // fails the query.
  for (re2::StringPiece cond : conds) {
    std::string column, name;
    if (RE2::FullMatch(cond, kIn, &column, &name)) {
      auto v = params.find(name);
      if (v == params.end()) continue;
      // The parameter is spread into a list, as $in expects one: a parameter holding 1 and 2 gives
      // {"$in": [1, 2]} for the column.
      json::Value list = json::Value::array();
      for (auto& item : jaspersql::CoerceSlice(v->second)) list.push_back(std::move(item));
      q.filter[unquoteIdent(column)] = {{"$in", list}};
    } else if (RE2::FullMatch(cond, kEq, &column, &name)) {
      auto v = params.find(name);
      if (v == params.end()) continue;
      eq.emplace(unquoteIdent(column),
                 jaspersql::CoerceBindValue(jaspersql::CassandraMember(), v->second).ToJSON());
    } else {
      return Failf("Astra Data API filters must be column = $P{{name}} or column IN ($P{{name}}) joined by AND: {}",
                   strings::TrimSpace(std::string_view(cond.data(), cond.size())));
    }
  }
  for (auto& [col, v] : eq) {
    if (!q.filter.contains(col)) q.filter[col] = {{"$eq", std::move(v)}};
  }
  return q;
}

namespace {

// --- values ---

std::string Printed(const json::Value& v) {
  // Strings are returned directly because dump would wrap them in quotes and escape their content.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return formatFloat(v.get<double>(), false);
  if (v.is_null()) return "";
  return v.dump();
}

std::string JSONText(const json::Value& v) {
  // Invalid UTF-8 is replaced here, since dump would throw on it by default.
  std::string s = v.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  std::string out;
  for (char c : s) {
    // In serialized JSON these three characters occur only inside strings, so writing them as
    // escapes leaves the document equal in meaning while its text holds no markup characters.
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

// Converts only what is a whole number within 64 signed bits and otherwise returns nothing; it
// never rounds. 2.0 and "2" give 2, while 2.5 and "2a" give nothing.
std::optional<int64_t> asInt64(const json::Value& v) {
  // Unsigned has to be tested first, because is_number_integer is true for unsigned values as well
  // and get<int64_t> would wrap the large ones to negatives.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(v.get<uint64_t>());
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The upper bound is exclusive because 2 to the power 63 is itself a double but one more than
    // the largest int64_t. NaN differs from itself and so fails the first test.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return int64_t(d);
  }
  if (v.is_string()) {
    std::string s = strings::TrimSpace(v.get<std::string>());
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Strings matter here because NumberValue keeps numbers of more than 15 digits as text; for a
// floating point column this is where they become doubles after all.
std::optional<double> asFloat64(const json::Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    std::string s = strings::TrimSpace(v.get<std::string>());
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    double out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// A text that is none of the known words comes back unchanged, so the result is not always a
// boolean.
json::Value asBool(const json::Value& v) {
  if (v.is_boolean()) return v;
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    std::string s = strings::ToLower(strings::TrimSpace(v.get<std::string>()));
    if (s == "1" || s == "t" || s == "y" || s == "yes" || s == "true") return true;
    if (s == "0" || s == "f" || s == "n" || s == "no" || s == "false") return false;
  }
  return v;
}

std::string coerceStringNumber(const json::Value& v) { return strings::TrimSpace(Printed(v)); }

// Wraps the milliseconds in a CQL timestamp and uses the shared cell formatter, so times from the
// Data API read like any other timestamp cell. For a date, the part from the T on is cut off.
std::string UTCText(int64_t ms, bool dateOnly) {
  cql::Value t;
  t.kind = cql::Value::Kind::kTimestamp;
  t.integer = ms;
  std::string s = formatCell(t);
  return dateOnly ? s.substr(0, s.find('T')) : s;
}

// Chooses the form of a value by the Java class of its column. Values that do not fit a numeric
// class are returned as trimmed text instead of failing the row. Null does not get here from
// ConvertAstraValue, which handles it first.
json::Value convertByJavaClass(const std::string& cls, const json::Value& v) {
  auto cut = [&](int bits) -> json::Value {
    if (auto i = asInt64(v)) {
      // 64 bits leave early, because shifting a 64-bit value by 64 is undefined.
      if (bits == 64) return *i;
      // Keeps the low bits and extends the sign, as a narrowing cast in Java does. For a byte, 200
      // has its top bit set and becomes -56; for a short, 40000 becomes -25536.
      uint64_t mask = (uint64_t(1) << bits) - 1, low = uint64_t(*i) & mask;
      int64_t s = (low >> (bits - 1)) ? int64_t(low | ~mask) : int64_t(low);
      return s;
    }
    return coerceStringNumber(v);
  };
  if (cls == "java.lang.Byte") return cut(8);
  if (cls == "java.lang.Short") return cut(16);
  if (cls == "java.lang.Integer") return cut(32);
  if (cls == "java.lang.Long") return cut(64);
  if (cls == "java.lang.Float" || cls == "java.lang.Double") {
    if (auto d = asFloat64(v)) return *d;
    return coerceStringNumber(v);
  }
  if (cls == "java.lang.Boolean") return asBool(v);
  if (cls == "java.math.BigDecimal") {
    // Restricted to numbers so that a string is not rewritten: "007" or "1.50" keeps its digits
    // and goes through the string branch below.
    if (auto i = asInt64(v); i && v.is_number()) return std::to_string(*i);
    if (v.is_number_float()) {
      // Fixed notation avoids exponents, so 1e-7 is written as 0.0000001. The largest double has
      // 309 digits before the point, which the buffer holds with room to spare.
      char buf[512];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    if (v.is_number_unsigned()) return v.dump();
    if (v.is_string()) return strings::TrimSpace(v.get<std::string>());
    if (v.is_object()) {
      // A decimal may arrive wrapped in an object. The first of these members that holds a string
      // is used, and an object with none of them is shown as JSON.
      for (const char* k : {"value", "$decimal", "decimal"}) {
        if (auto it = v.find(k); it != v.end() && it->is_string()) return it->get<std::string>();
      }
      return JSONText(v);
    }
    return coerceStringNumber(v);
  }
  if (cls == "java.math.BigInteger") {
    if (v.is_number_integer()) return v.dump();
    if (v.is_number_float()) {
      char buf[512];
      // The fraction is dropped toward zero before printing, so 12.7 gives 12.
      auto r = std::to_chars(buf, buf + sizeof buf, std::trunc(v.get<double>()), std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    return coerceStringNumber(v);
  }
  if (cls == "java.sql.Timestamp" || cls == "java.util.Date" || cls == "java.time.LocalDate") {
    const bool date = cls == "java.time.LocalDate";
    if (v.is_number()) {
      double d = std::trunc(v.get<double>());
      int64_t n = v.is_number_integer() ? *asInt64(v) : int64_t(d);
      // Numbers up to this bound are taken as seconds and scaled: 1700000000 becomes
      // 1700000000000, while a value that is already 1700000000000 is left alone. Dates are not
      // scaled; their numbers are read as milliseconds.
      if (!date && n <= 100000000000) n *= 1000;
      return UTCText(n, date);
    }
    if (v.is_string()) {
      std::string s = strings::TrimSpace(v.get<std::string>());
      if (!date) return s;
      // A date column may hold a full timestamp, so the time is cut at the T. The next line
      // handles a blank or other separator by checking the dashes and keeping ten characters.
      if (auto t = s.find('T'); t != std::string::npos && t > 0) return s.substr(0, t);
      if (s.size() >= 10 && s[4] == '-' && s[7] == '-') return s.substr(0, 10);
      return s;
    }
    return coerceStringNumber(v);
  }
  if (cls == "java.util.UUID") return Printed(v);
  if (cls == "[B") return v.is_string() ? v.get<std::string>() : JSONText(v);
  if (v.is_string()) return v;
  if (v.is_number() || v.is_boolean()) return Printed(v);
  return JSONText(v);
}

// Used for columns whose type is not known. A whole number becomes an integer even if it came as a
// float, so 3.0 gives 3; arrays and objects become JSON text.
json::Value convertUnknownAstraValue(const json::Value& v) {
  if (v.is_null() || v.is_boolean() || v.is_string()) return v;
  if (v.is_number()) {
    if (auto i = asInt64(v)) return *i;
    return v.get<double>();
  }
  return JSONText(v);
}

bool astraDebugEnabled() {
  for (const char* name : {"ORVANE_CASSANDRA_DEBUG", "ORVANE_DEBUG"}) {
    const char* raw = std::getenv(name);
    std::string v = strings::ToLower(strings::TrimSpace(raw ? raw : ""));
    if (v == "1" || v == "true" || v == "yes") return true;
  }
  return false;
}

std::string Kind(const json::Value& v) { return v.type_name(); }

void debugTypeLog(std::string_view field, std::string_view type, std::string_view cls, const json::Value& raw,
                  const json::Value& out) {
  if (!astraDebugEnabled()) return;
  // Logs the JSON kinds of the values and not the values themselves, so report data stays out of
  // the log.
  log::Printf("[orvane-cassandra-astra] type field={} cassandraType={} jasperClass={} raw={} converted={}",
              field.empty() ? "(value)" : field, type, cls, Kind(raw), Kind(out));
}

// Documents need not have the same fields, so the columns are the union of their keys, in the
// order of the set and not of the query. {b: 1} and {a: 2} give columns a and b with rows ("",
// "1") and ("2", "").
PreviewResult mapsToPreview(const std::vector<json::Value>& docs) {
  PreviewResult out;
  std::set<std::string> names;
  for (const auto& d : docs) {
    for (const auto& [k, v] : d.items()) {
      if (!k.starts_with("$")) names.insert(k);
    }
  }
  out.columns.assign(names.begin(), names.end());
  for (const auto& d : docs) {
    std::vector<std::string> row;
    for (const auto& c : out.columns) {
      auto it = d.find(c);
      if (it == d.end() || it->is_null()) {
        // A missing or null field still adds a cell, which keeps each row aligned with the
        // columns.
        row.emplace_back();
      } else if (it->is_string()) {
        row.push_back(it->get<std::string>());
      } else if (it->is_array() || it->is_object()) {
        row.push_back(JSONText(*it));
      } else {
        row.push_back(Printed(*it));
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string Since(Clock::time_point start) {
  return process::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
}

}  // namespace

void SetAstraCAFileForTesting(std::string path) { CAFile() = std::move(path); }

json::Value ConvertAstraValue(const std::string& type, const json::Value& value) {
  if (value.is_null()) return nullptr;
  const std::string cls = MapJavaClass(type);
  json::Value out = convertByJavaClass(cls, value);
  debugTypeLog("", type, cls, value, out);
  return out;
}

TypedRow ConvertAstraRow(const std::map<std::string, std::string>& types, const json::Value& doc) {
  TypedRow row;
  for (const auto& [k, v] : doc.items()) {
    // Keys that start with $ are left out here as in mapsToPreview, so preview and report agree on
    // the fields.
    if (k.starts_with("$")) continue;
    if (auto t = types.find(k); t != types.end()) {
      row[k] = ConvertAstraValue(t->second, v);
    } else {
      row[k] = convertUnknownAstraValue(v);
      debugTypeLog(k, "(unknown)", MapJavaClass(""), v, row[k]);
    }
  }
  return row;
}

Result<ConnectionTestResult> astraTestConnection(const ConnectionConfig& config) {
  ORVANE_ASSIGN(auto c, newAstraClient(config));
  const std::string ks = DefaultKeyspace(config);
  // Listing the tables is the test: it needs the endpoint, the token and the keyspace to work
  // together. No table definitions are requested, as just the number is used.
  ORVANE_ASSIGN(auto tables, listTables(c, Clock::now() + std::chrono::seconds(30), ks, false));
  ConnectionTestResult r;
  r.connected = true;
  r.serverVersion = "Data API";
  r.database = ks;
  r.currentSchema = ks;
  r.driver = "Astra Data API";
  r.schemaCount = 1;
  r.tableCount = int64_t(tables.size());
  r.message = fmt::format("Connected · Astra Data API · keyspace {} · {} table(s)", ks, tables.size());
  log::Printf("[orvane-cassandra-astra] test ok endpoint={} keyspace={} tables={}", redactAstraURL(c.endpoint), ks,
              tables.size());
  return r;
}

Result<std::vector<SchemaInfo>> astraListSchemas(const ConnectionConfig& config) {
  // No request is made; the keyspace saved with the connection, or the fallback name, is the one
  // schema offered.
  return std::vector<SchemaInfo>{{DefaultKeyspace(config)}};
}

Result<std::vector<TableInfo>> astraListTables(const ConnectionConfig& config, const std::string& keyspace) {
  ORVANE_ASSIGN(auto c, newAstraClient(config));
  std::string ks = strings::TrimSpace(keyspace);
  if (ks.empty()) ks = DefaultKeyspace(config);
  ORVANE_ASSIGN(auto tables, listTables(c, Clock::now() + std::chrono::seconds(30), ks, false));
  std::vector<TableInfo> out;
  for (const auto& t : tables) {
    if (!t.name.empty()) out.push_back({ks, t.name, "table", "", ""});
  }
  return out;
}

Result<std::vector<ColumnInfo>> astraListColumns(const ConnectionConfig& config, const std::string& keyspace,
                                                 const std::string& table) {
  ORVANE_ASSIGN(auto c, newAstraClient(config));
  std::string ks = strings::TrimSpace(keyspace);
  if (ks.empty()) ks = DefaultKeyspace(config);
  // Columns come with the table listing, so one request fetches the definitions of the keyspace
  // and the wanted table is picked out of them, ignoring case.
  ORVANE_ASSIGN(auto tables, listTables(c, Clock::now() + std::chrono::seconds(30), ks, true));
  for (const auto& t : tables) {
    if (strings::EqualFold(t.name, table)) return toColumnInfos(t.columns);
  }
  return Failf("unknown table: {}.{}", ks, table);
}

Result<std::vector<std::string>> astraListPrimaryKeys(const ConnectionConfig& config, const std::string& keyspace,
                                                      const std::string& table) {
  ORVANE_ASSIGN(auto cols, astraListColumns(config, keyspace, table));
  std::vector<std::string> out;
  for (const auto& c : cols) {
    // Either sign is enough: the key flag or the word clustering in udtName.
    if (c.isPrimaryKey || strings::ToLower(c.udtName).find("clustering") != std::string::npos) out.push_back(c.name);
  }
  return out;
}

Result<PreviewResult> astraPreview(const ConnectionConfig& config, const std::string& query, const ParamValues& params,
                                   int64_t limit) {
  // The order matters: the statement check, the connection settings and the parse all have to pass
  // before anything is sent.
  ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::CassandraMember(), query));
  ORVANE_ASSIGN(auto c, newAstraClient(config));
  ORVANE_ASSIGN(auto q, parseAstraQuery(query, DefaultKeyspace(config), params));
  // The smaller limit wins. A caller passing 0 gets 100, and LIMIT 10 lowers that to 10, while
  // LIMIT 500 leaves it at 100.
  if (limit <= 0) limit = 100;
  if (q.limit) limit = std::min(limit, *q.limit);
  const auto start = Clock::now();
  // The 60 seconds cover all pages together, not each one.
  ORVANE_ASSIGN(auto found, findRows(c, start + std::chrono::seconds(60), q.keyspace, q.table, q.filter, limit));
  log::Printf("[orvane-cassandra-astra] find keyspace={} table={} rows={} duration={}", q.keyspace, q.table,
              found.documents.size(), Since(start));
  PreviewResult r = mapsToPreview(found.documents);
  r.truncated = found.truncated;
  return r;
}

Result<std::vector<TypedRow>> astraFetchTypedRows(const ConnectionConfig& config, const std::string& query,
                                                  const ParamValues& params, int64_t limit) {
  ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::CassandraMember(), query));
  ORVANE_ASSIGN(auto c, newAstraClient(config));
  ORVANE_ASSIGN(auto q, parseAstraQuery(query, DefaultKeyspace(config), params));
  std::map<std::string, std::string> types;
  // Missing metadata is logged and does not stop the report: types stays empty and the row
  // conversion goes by the JSON values. This lookup has its own deadline, spent before the 90
  // seconds of the fetch begin.
  if (auto cols = astraListColumns(config, q.keyspace, q.table)) {
    for (const auto& col : *cols) types[col.name] = col.dataType;
  } else {
    log::Printf("[orvane-cassandra-astra] column metadata unavailable for {}.{}: {}", q.keyspace, q.table,
                cols.error().message());
  }
  if (limit <= 0) limit = 5000;
  if (q.limit) limit = std::min(limit, *q.limit);
  ORVANE_ASSIGN(auto found,
                findRows(c, Clock::now() + std::chrono::seconds(90), q.keyspace, q.table, q.filter, limit));
  std::vector<TypedRow> rows;
  rows.reserve(found.documents.size());
  for (const auto& d : found.documents) rows.push_back(ConvertAstraRow(types, d));
  log::Printf("[orvane-cassandra-astra] fill rows={} keyspace={} table={}", rows.size(), q.keyspace, q.table);
  return rows;
}

// Prefers the table's metadata, which gives typed fields without reading a row, and falls back to
// the keys of one document. With metadata, the fields are all columns of the table, whatever the
// select list names.
Result<std::vector<model::Field>> astraFieldsFromCQL(const ConnectionConfig& config, const std::string& query,
                                                     const ParamValues& params) {
  ORVANE_ASSIGN(auto q, parseAstraQuery(query, DefaultKeyspace(config), params));
  auto cols = astraListColumns(config, q.keyspace, q.table);
  std::vector<model::Field> out;
  if (cols) {
    for (const auto& col : *cols) {
      model::Field f;
      // Ids are new on each call, so fields from two calls can be matched by name but not by id.
      f.id = uuid::NewString();
      f.name = col.name;
      f.class_ = MapJavaClass(col.dataType);
      f.dataType = model::DataTypeFromJavaClass(f.class_);
      out.push_back(std::move(f));
    }
    return out;
  }
  auto preview = astraPreview(config, query, params, 1);
  // When both ways fail, the metadata error is returned, because that was the first cause; the
  // preview's own error is dropped.
  if (!preview) return std::unexpected(cols.error());
  for (const auto& name : preview->columns) {
    model::Field f;
    f.id = uuid::NewString();
    f.name = name;
    // The fallback knows names alone, so each field is declared as text.
    f.class_ = "java.lang.String";
    f.dataType = "text";
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace orvane::provider::cassandra
