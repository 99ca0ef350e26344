/*
 * Talks to the BigQuery REST API with a service account key. Open signs a JWT with the private
 * key, trades it for an access token and keeps the token in the Client, whose call() adds it to
 * each API request. A query is posted, polled through results() until the job is complete, and
 * handed back as Rows, which fetches later pages through the same Client when Next runs out of
 * rows. One deadline, given to Open, bounds the token exchange, the polling and the paging
 * together.
 */
#include "platform/bigquery/client.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/depth.h"
#include "base/url.h"
#include "netsafe/netsafe.h"

namespace orvane::platform::bigquery {
namespace {

constexpr const char* kScope = "https://www.googleapis.com/auth/bigquery";
constexpr const char* kDefaultTokenURI = "https://oauth2.googleapis.com/token";
// How long one results call may hold the job open on the service side.
constexpr int64_t kWaitMs = 10000;
constexpr int kMaxReplyDepth = 256;

std::mutex endpointsMu;
// Callers must hold endpointsMu while they use the returned reference; the two functions below
// copy in or out under that lock.
Endpoints& endpointsStore() {
  static Endpoints e;
  return e;
}

// Turns the absolute deadline into the time still left. A deadline already past, or less than a
// millisecond away, gives 1 ms, because netsafe takes a zero or negative timeout to mean its 20
// second default: being 5 ms late would otherwise buy 20 more seconds.
netsafe::Client HttpClient(const Endpoints& e, Deadline deadline) {
  netsafe::ClientOptions o;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  o.timeout = left.count() > 0 ? left : std::chrono::milliseconds(1);
  o.allow = netsafe::AnyAddress;
  // The API never redirects; a redirect would carry the token elsewhere.
  o.hop = [](std::string_view, int) -> Status { return Fail("unexpected redirect"); };
  o.caFile = e.caFile;
  return netsafe::Client(o);
}

// The service's own message of a failed reply: {"error":{"code":…,"message":…}}.
std::string ReplyError(const netsafe::Response& r) {
  auto j = json::Value::parse(r.body, nullptr, false);
  if (j.is_object() && j.contains("error")) {
    // The error member comes in two shapes: an object from the API, or a string from the token
    // endpoint with an optional error_description, giving for example "oauth2: invalid_grant:
    // Invalid JWT". A body that is not JSON, or an object without a message, ends at the status
    // line below.
    const auto& e = j["error"];
    if (e.is_object()) {
      std::string msg = e.value("message", "");
      if (!msg.empty()) return fmt::format("googleapi: Error {}: {}", r.status, msg);
    } else if (e.is_string()) {
      std::string desc = j.value("error_description", "");
      return fmt::format("oauth2: {}{}", e.get<std::string>(), desc.empty() ? "" : ": " + desc);
    }
  }
  return fmt::format("googleapi: got HTTP response code {}", r.StatusText());
}

// The REST API writes 64-bit integers as JSON strings, so a string is taken as well as a number;
// other types give "".
std::string Int64Text(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return "";
}

int64_t Int64Of(const json::Value& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  std::string t = Int64Text(*it);
  int64_t n = 0;
  // Reading stops at the first character that is not part of the number, and n stays 0 when there
  // is no number or it does not fit. A result of 0 can therefore also mean missing or unreadable.
  std::from_chars(t.data(), t.data() + t.size(), n);
  return n;
}

Result<std::string> Sign(const std::string& pem, std::string_view data) {
  // The memory BIO reads pem in place without copying it, so pem must outlive bio.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  // Other key types are refused because the JWT header names RS256, which is RSA with SHA-256.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    return Fail("private key is not a PEM RSA key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t len = 0;
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1)
    return Fail("cannot sign with the private key");
  std::string sig(len, '\0');
  // The earlier call, without a buffer, only asked for the largest possible size. This one signs
  // and sets len to the bytes written, to which sig is then cut.
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return Fail("cannot sign with the private key");
  sig.resize(len);
  return sig;
}

Result<std::string> ReadKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failf("open {}: cannot read the file", path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Reaches only clients opened afterwards, since Open keeps its own copy of the endpoints.
void SetEndpointsForTesting(Endpoints endpoints) {
  std::lock_guard lock(endpointsMu);
  endpointsStore() = std::move(endpoints);
}

Endpoints CurrentEndpoints() {
  std::lock_guard lock(endpointsMu);
  return endpointsStore();
}

// Builds header.claims.signature, each part in URL-safe Base64. The signature covers the first two
// parts as encoded, dot included, so neither may be serialized again after signing. The assertion
// lives one hour: nowSeconds 1000 gives exp 4600.
Result<std::string> SignAssertion(const json::Value& key, int64_t nowSeconds) {
  const std::string email = key.value("client_email", "");
  const std::string pem = key.value("private_key", "");
  const std::string aud = key.value("token_uri", kDefaultTokenURI);
  if (email.empty() || pem.empty()) return Fail("the key has no client_email or private_key");
  json::Value header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (auto id = key.value("private_key_id", ""); !id.empty()) header["kid"] = id;
  json::Value claims = {{"iss", email}, {"scope", kScope}, {"aud", aud},
                        {"iat", nowSeconds}, {"exp", nowSeconds + 3600}};
  std::string signing = base64::EncodeURL(header.dump()) + "." + base64::EncodeURL(claims.dump());
  ORVANE_ASSIGN(std::string sig, Sign(pem, signing));
  return signing + "." + base64::EncodeURL(sig);
}

Result<Client> Client::Open(const OpenOptions& options) {
  std::string text = options.keyJSON;
  if (!options.keyFile.empty()) {
    ORVANE_ASSIGN(text, ReadKeyFile(options.keyFile));
  }
  auto key = json::Value::parse(text, nullptr, false);
  if (!key.is_object()) return Fail("the credentials are not a JSON key file");
  const std::string tokenURI = key.value("token_uri", kDefaultTokenURI);
  auto parsed = url::ParseURL(tokenURI);
  // The address comes out of the key itself and the signed assertion is posted there, so anything
  // but https is refused before signing or sending.
  if (!parsed || parsed->scheme != "https" || parsed->host.empty())
    return Fail("the key's token_uri must be an https address");
  // The service compares iat and exp with its own clock, so this needs wall time; the steady clock
  // used for deadlines has no calendar meaning.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ORVANE_ASSIGN(std::string assertion, SignAssertion(key, now));

  Client c;
  c.project_ = options.project;
  c.location_ = options.location;
  c.endpoints_ = CurrentEndpoints();
  c.deadline_ = options.deadline;
  auto http = HttpClient(c.endpoints_, c.deadline_);
  auto reply = http.PostForm(tokenURI, {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
                                        {"assertion", assertion}},
                             {{"Accept", "application/json"}});
  if (!reply) return Fail(reply.error());
  if (reply->status != 200) return Fail(ReplyError(*reply));
  auto body = json::Value::parse(reply->body, nullptr, false);
  if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string())
    return Fail("oauth2: the token reply holds no access_token");
  c.token_ = body["access_token"].get<std::string>();
  return c;
}

// The API methods below all go through here, so the status, JSON and depth checks have passed
// before they read a reply.
Result<json::Value> Client::call(const std::string& method, const std::string& path,
                                 const std::optional<json::Value>& body) const {
  netsafe::Request req;
  req.method = method;
  req.url = endpoints_.restBase + path;
  req.headers = {{"Authorization", "Bearer " + token_}, {"Accept", "application/json"}};
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body->dump();
  }
  req.deadline = deadline_;
  auto http = HttpClient(endpoints_, deadline_);
  // 256 MiB replaces netsafe's 8 MiB default, which a large page of rows could exceed.
  auto reply = http.Do(req, {.maxBytes = 256ll << 20});
  if (!reply) return Fail(reply.error());
  if (reply->status < 200 || reply->status > 299) return Fail(ReplyError(*reply));
  auto j = json::Value::parse(reply->body, nullptr, false);
  if (j.is_discarded()) return Fail("bigquery: the reply is not JSON");
  // Records nest at most 15 deep, a handful of JSON levels each; a deeper reply is refused
  // before the schema and value readers walk it.
  if (!depth::JSONWithin(j, kMaxReplyDepth)) {
    return Failf("bigquery: the reply nests JSON deeper than {} levels", kMaxReplyDepth);
  }
  return j;
}

// The first round sends no token, and each nextPageToken leads to one more. An error on a later
// page is returned alone, without the names gathered so far.
Result<std::vector<std::string>> Client::ListDatasets() const {
  std::vector<std::string> out;
  std::string token;
  do {
    std::string path = "/projects/" + url::PathEscape(project_) + "/datasets?all=false";
    if (!token.empty()) path += "&pageToken=" + url::QueryEscape(token);
    ORVANE_ASSIGN(json::Value page, call("GET", path, std::nullopt));
    if (auto it = page.find("datasets"); it != page.end() && it->is_array()) {
      for (const auto& d : *it) {
        const auto ref = d.value("datasetReference", json::Value::object());
        out.push_back(ref.value("datasetId", ""));
      }
    }
    token = page.value("nextPageToken", "");
  } while (!token.empty());
  return out;
}

Result<std::vector<TableEntry>> Client::ListTables(const std::string& dataset) const {
  std::vector<TableEntry> out;
  std::string token;
  do {
    std::string path = "/projects/" + url::PathEscape(project_) + "/datasets/" +
                       url::PathEscape(dataset) + "/tables";
    // This path has no query yet, so the token opens one with ?, where ListDatasets appends it
    // with &.
    if (!token.empty()) path += "?pageToken=" + url::QueryEscape(token);
    ORVANE_ASSIGN(json::Value page, call("GET", path, std::nullopt));
    if (auto it = page.find("tables"); it != page.end() && it->is_array()) {
      for (const auto& t : *it) {
        const auto ref = t.value("tableReference", json::Value::object());
        out.push_back({ref.value("tableId", ""), t.value("type", "")});
      }
    }
    token = page.value("nextPageToken", "");
  } while (!token.empty());
  return out;
}

Result<TableMeta> Client::GetTable(const std::string& dataset, const std::string& table) const {
  ORVANE_ASSIGN(json::Value t, call("GET",
                                    "/projects/" + url::PathEscape(project_) + "/datasets/" +
                                        url::PathEscape(dataset) + "/tables/" + url::PathEscape(table),
                                    std::nullopt));
  TableMeta m;
  m.type = t.value("type", "");
  if (auto it = t.find("schema"); it != t.end()) m.schema = ParseSchema(*it);
  return m;
}

// Shared by DryRun and Query, so the statement that is checked and the one that runs carry the
// same SQL, parameters and default dataset.
json::Value Client::queryBody(const QueryJob& job) const {
  json::Value q = {{"query", job.sql}, {"useLegacySql", false}};
  if (!job.params.empty()) {
    q["parameterMode"] = "NAMED";
    json::Value params = json::Value::array();
    for (const auto& p : job.params) {
      json::Value one = {{"name", p.name}, {"parameterType", p.type}};
      // A null value is left out while the parameter's name and type are still sent.
      if (!p.value.is_null()) one["parameterValue"] = p.value;
      params.push_back(std::move(one));
    }
    q["queryParameters"] = std::move(params);
  }
  if (!job.defaultDataset.empty())
    q["defaultDataset"] = {{"projectId", project_}, {"datasetId", job.defaultDataset}};
  return q;
}

Result<DryRunResult> Client::DryRun(const QueryJob& job) const {
  json::Value body = {{"configuration", {{"dryRun", true}, {"query", queryBody(job)}}}};
  // A dry run carries the location inside jobReference; Query puts it at the top level of its
  // body.
  if (!location_.empty()) body["jobReference"] = {{"projectId", project_}, {"location", location_}};
  ORVANE_ASSIGN(json::Value reply, call("POST", "/projects/" + url::PathEscape(project_) + "/jobs", body));
  DryRunResult out;
  const auto stats = reply.value("statistics", json::Value::object());
  if (auto q = stats.find("query"); q != stats.end() && q->is_object()) {
    out.statementType = q->value("statementType", "");
    if (auto s = q->find("schema"); s != q->end()) out.schema = ParseSchema(*s);
    out.bytesProcessed = Int64Of(*q, "totalBytesProcessed");
  }
  return out;
}

Result<json::Value> Client::results(const std::string& jobId, const std::string& location,
                                    const std::string& pageToken, int64_t pageSize) const {
  std::string path = "/projects/" + url::PathEscape(project_) + "/queries/" + url::PathEscape(jobId) +
                     "?formatOptions.useInt64Timestamp=true&timeoutMs=" + std::to_string(kWaitMs);
  if (!location.empty()) path += "&location=" + url::QueryEscape(location);
  if (!pageToken.empty()) path += "&pageToken=" + url::QueryEscape(pageToken);
  if (pageSize > 0) path += "&maxResults=" + std::to_string(pageSize);
  return call("GET", path, std::nullopt);
}

Result<Rows> Client::Query(const QueryJob& job) const {
  json::Value body = queryBody(job);
  // Must match the formatOptions in results(): the first page can come from this reply and later
  // ones from there, and the same decoder reads both.
  body["formatOptions"] = {{"useInt64Timestamp", true}};
  body["timeoutMs"] = kWaitMs;
  if (job.pageSize > 0) body["maxResults"] = job.pageSize;
  if (!location_.empty()) body["location"] = location_;
  ORVANE_ASSIGN(json::Value reply, call("POST", "/projects/" + url::PathEscape(project_) + "/queries", body));
  const auto ref = reply.value("jobReference", json::Value::object());
  Rows rows;
  // Rows keeps a bare pointer, so this Client must be neither destroyed nor moved while rows are
  // still being read.
  rows.client_ = this;
  rows.jobId_ = ref.value("jobId", "");
  // The location the service reports wins over the configured one, because later calls must look
  // for the job where it ran.
  rows.location_ = ref.value("location", location_);
  rows.pageSize_ = job.pageSize;
  // Waits until the job is complete; each results call holds for up to kWaitMs on the service.
  while (!reply.value("jobComplete", false)) {
    if (std::chrono::steady_clock::now() >= deadline_) return Fail("context deadline exceeded");
    if (rows.jobId_.empty()) return Fail("bigquery: the job has no reference");
    // The empty page token asks for the first page, so the reply that reports completion can also
    // bring the first rows, which load() takes over.
    ORVANE_ASSIGN(reply, results(rows.jobId_, rows.location_, "", job.pageSize));
  }
  ORVANE_TRY(rows.load(reply));
  return rows;
}

Status Rows::load(const json::Value& reply) {
  // Checked before any member changes, so a failed reply leaves the current page and position as
  // they were.
  if (auto errs = reply.find("errors"); errs != reply.end() && errs->is_array() && !errs->empty()) {
    return Failf("googleapi: {}", (*errs)[0].value("message", "the job failed"));
  }
  // The first schema received serves every later page, so a page that omits it can still be
  // decoded.
  if (schema_.empty()) {
    if (auto s = reply.find("schema"); s != reply.end()) schema_ = ParseSchema(*s);
  }
  // A later reply with no count, or with 0, keeps the earlier figure.
  if (int64_t b = Int64Of(reply, "totalBytesProcessed"); b > 0) bytes_ = b;
  if (auto r = reply.find("rows"); r != reply.end() && r->is_array()) {
    page_ = *r;
  } else {
    page_ = json::Value::array();
  }
  next_ = 0;
  pageToken_ = reply.value("pageToken", "");
  return Ok();
}

Result<bool> Rows::Next(std::vector<Value>& row) {
  // This is a loop because a page may hold no rows and still carry a token: an empty page with a
  // token leads to another request, and only an empty token ends the rows with false.
  while (next_ >= page_.size()) {
    if (pageToken_.empty()) return false;
    ORVANE_ASSIGN(json::Value reply, client_->results(jobId_, location_, pageToken_, pageSize_));
    ORVANE_TRY(load(reply));
  }
  // next_ moves on before the row is decoded, so after a decoding error the next call continues
  // with the following row.
  ORVANE_TRY(DecodeRow(schema_, page_[next_++], row));
  return true;
}

}  // namespace orvane::platform::bigquery
