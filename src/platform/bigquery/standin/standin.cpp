/*
 * Serves login, listing, table, dry-run and query routes over TLS on a loopback port. The
 * constructor makes the certificates and keys, registers the routes, binds a port and only then
 * starts the listening thread. A login stores its token in impl_, and the API routes accept only
 * bearer tokens from that list. A posted query is stored as a job, whose rows later requests read
 * by offset. The mutex guards the records in impl_ but not the public settings, so a test should
 * set those before it sends the requests that use them.
 */
#include "platform/bigquery/standin/standin.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace orvane::platform::bigquery::standin {
namespace {

// A file that cannot be opened gives an empty string, not an error; the callers read files that a
// Run call has just made, and Run throws on failure.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parentheses make the redirection cover the whole && chain and not just its last command. The
// cd inside a command stays in that shell and leaves the test's own working directory alone.
void Run(const std::string& cmd) {
  if (std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// Collects 6 bits per character and emits a byte once 8 are there. "AQI" gives 0, 16, 8: the byte
// 1 after Q with 4 bits left, the byte 2 after I, and the last 2 bits are dropped. Any character
// outside the alphabet, '=' padding included, makes the whole result empty.
std::string FromBase64URL(std::string_view s) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : s) {
    int v = ch >= 'A' && ch <= 'Z'   ? ch - 'A'
            : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
            : ch >= '0' && ch <= '9' ? ch - '0' + 52
            : ch == '-'              ? 62
            : ch == '_'              ? 63
                                     : -1;
    if (v < 0) return {};
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// RSA with SHA-256 and the default PKCS#1 v1.5 padding, which is what RS256 means. OpenSSL reports
// a mismatch as 0 and some errors as negative numbers, so only 1 counts as success.
bool Verify(const std::string& publicPEM, std::string_view data, const std::string& sig) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(publicPEM.data(), int(publicPEM.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

void Error(httplib::Response& res, int code, const std::string& message) {
  res.status = code;
  res.set_content(json::Value{{"error", {{"code", code}, {"message", message}}}}.dump(),
                  "application/json");
}

// The answer is fixed when the query is posted, so all pages of a job come from the same rows.
struct Job {
  Answer answer;
  int polls = 0;
};

}  // namespace

// The server's worker threads change jobs, tokens, assertions, running and nextJob while the test
// thread may read them, so these need mu. The paths, keys and port are set before the listening
// thread starts and stay as they are.
struct Server::Impl {
  std::filesystem::path dir;
  std::string caFile, saKey, saPub, otherKey;
  std::unique_ptr<httplib::SSLServer> http;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::vector<json::Value> jobs;
  std::vector<std::string> tokens, assertions;
  std::map<std::string, Job> running;
  int nextJob = 0;
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  auto& m = *impl_;
  // The process id and the object's address keep the directories of servers that live at the same
  // time apart.
  m.dir = std::filesystem::temp_directory_path() / fmt::format("orvane-bq-standin-{}-{}", getpid(),
                                                               reinterpret_cast<uintptr_t>(this));
  std::filesystem::create_directories(m.dir);
  const std::string d = m.dir.string();
  Run(fmt::format("cd {} && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
                  "-days 2 -subj /CN=orvane-test-ca -addext basicConstraints=critical,CA:TRUE "
                  "-addext keyUsage=keyCertSign,cRLSign",
                  d));
  {
    // The inner scope closes the stream, so the text is on disk before openssl reads it. The
    // client connects to an IP address, which is why the certificate needs an IP entry in
    // subjectAltName.
    std::ofstream ext(m.dir / "srv.ext");
    ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  }
  Run(fmt::format("cd {} && openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr "
                  "-subj /CN=127.0.0.1 && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key "
                  "-CAcreateserial -out srv.pem -days 2 -extfile srv.ext",
                  d));
  // Only the first key's public half is exported, so an assertion signed with other.pem cannot
  // pass Verify.
  Run(fmt::format("cd {} && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sa.pem "
                  "&& openssl pkey -in sa.pem -pubout -out sa.pub && openssl genpkey -algorithm RSA "
                  "-pkeyopt rsa_keygen_bits:2048 -out other.pem",
                  d));
  m.caFile = (m.dir / "ca.pem").string();
  m.saKey = ReadFile(m.dir / "sa.pem");
  m.saPub = ReadFile(m.dir / "sa.pub");
  m.otherKey = ReadFile(m.dir / "other.pem");
  m.http = std::make_unique<httplib::SSLServer>((m.dir / "srv.pem").c_str(), (m.dir / "srv.key").c_str());
  auto& srv = *m.http;

  auto slow = [this] {
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
  };
  // Writes the 401 itself, so a handler only has to return on false. The lock ends with the call,
  // which lets handlers lock mu again afterwards; std::mutex is not recursive.
  auto authorized = [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(impl_->mu);
    const std::string auth = req.get_header_value("Authorization");
    for (const auto& t : impl_->tokens) {
      if (auth == "Bearer " + t) return true;
    }
    Error(res, 401, "Request had invalid authentication credentials.");
    return false;
  };

  srv.Post("/token", [this, slow](const httplib::Request& req, httplib::Response& res) {
    slow();
    // OAuth errors carry "error" as a plain string, unlike the nested object that Error writes for
    // the API routes.
    auto grant = [&](const std::string& why) {
      res.status = 400;
      res.set_content(json::Value{{"error", "invalid_grant"}, {"error_description", why}}.dump(),
                      "application/json");
    };
    if (req.get_param_value("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer")
      return grant("unsupported grant type");
    const std::string a = req.get_param_value("assertion");
    // For "h.c.s" the dots are at 1 and 3: the signature covers "h.c", and the claims are the one
    // character between the dots. A single dot makes both positions equal and is refused.
    const size_t p1 = a.find('.'), p2 = a.rfind('.');
    if (p1 == std::string::npos || p2 == p1) return grant("malformed assertion");
    if (!Verify(impl_->saPub, std::string_view(a).substr(0, p2), FromBase64URL(a.substr(p2 + 1))))
      return grant("Invalid JWT Signature.");
    // Parsing without exceptions turns bad JSON into a value that is not an object, which the
    // check below refuses.
    auto header = json::Value::parse(FromBase64URL(a.substr(0, p1)), nullptr, false);
    auto claims = json::Value::parse(FromBase64URL(a.substr(p1 + 1, p2 - p1 - 1)), nullptr, false);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The defaults make missing claims fail: exp becomes 0, which is in the past, and iat becomes
    // now + 1000, beyond the 300 seconds of clock skew allowed. The audience must equal the
    // token_uri that KeyJSON writes.
    if (!header.is_object() || header.value("alg", "") != "RS256" || !claims.is_object() ||
        claims.value("iss", "") != "reader@p.iam.gserviceaccount.com" ||
        claims.value("aud", "") != fmt::format("https://127.0.0.1:{}/token", impl_->port) ||
        claims.value("scope", "").find("bigquery") == std::string::npos ||
        claims.value("exp", int64_t(0)) - claims.value("iat", int64_t(0)) > 3600 ||
        claims.value("exp", int64_t(0)) < now || claims.value("iat", now + 1000) > now + 300)
      return grant("Invalid JWT: claims refused.");
    // The counter keeps tokens distinct when two logins fall in the same second. This tokens is
    // the public counter; impl_->tokens below is the list that authorized searches.
    std::string token = fmt::format("ya29.standin-{}-{}", now, tokens.fetch_add(1));
    {
      std::lock_guard lock(impl_->mu);
      impl_->tokens.push_back(token);
      impl_->assertions.push_back(a);
    }
    res.set_content(json::Value{{"access_token", token}, {"expires_in", 3599}, {"token_type", "Bearer"}}.dump(),
                    "application/json");
  });

  // The project is match 1 in every route built on this, so a dataset or job id is match 2 and a
  // table match 3.
  const std::string base = "/bigquery/v2/projects/([^/]+)";
  // A page token is simply the decimal offset of the next item; a request without one starts at 0.
  auto offsetOf = [](const httplib::Request& req) {
    return req.has_param("pageToken") ? std::stoll(req.get_param_value("pageToken")) : 0LL;
  };

  // The helper lambdas are copied into each handler, because the handlers run long after the
  // constructor's locals are gone.
  srv.Get(base + "/datasets", [=, this](const httplib::Request& req, httplib::Response& res) {
    slow();
    if (!authorized(req, res)) return;
    if (req.matches[1] != project) return Error(res, 404, "Not found: Project " + std::string(req.matches[1]));
    const int64_t off = offsetOf(req);
    json::Value out = {{"kind", "bigquery#datasetList"}, {"datasets", json::Value::array()}};
    for (int64_t i = off; i < int64_t(datasets.size()) && i < off + datasetsPerPage; ++i)
      out["datasets"].push_back({{"datasetReference", {{"projectId", project}, {"datasetId", datasets[i]}}}});
    // No token is sent when the page ends exactly at the last item: with 4 datasets, offset 2
    // gives 2 + 2 < 4, which is false, so no empty page follows.
    if (off + datasetsPerPage < int64_t(datasets.size())) out["nextPageToken"] = std::to_string(off + datasetsPerPage);
    res.set_content(out.dump(), "application/json");
  });
  srv.Get(base + "/datasets/([^/]+)/tables", [=, this](const httplib::Request& req, httplib::Response& res) {
    slow();
    if (!authorized(req, res)) return;
    auto it = tables.find(req.matches[2]);
    if (it == tables.end()) return Error(res, 404, "Not found: Dataset " + std::string(req.matches[2]));
    const int64_t off = offsetOf(req);
    const auto& list = it->second;
    json::Value out = {{"kind", "bigquery#tableList"}, {"tables", json::Value::array()}};
    for (int64_t i = off; i < int64_t(list.size()) && i < off + tablesPerPage; ++i) {
      json::Value t = {{"tableReference", {{"projectId", project}, {"datasetId", it->first}, {"tableId", list[i].id}}}};
      if (list[i].typeInListing) t["type"] = list[i].type;
      out["tables"].push_back(std::move(t));
    }
    if (off + tablesPerPage < int64_t(list.size())) out["nextPageToken"] = std::to_string(off + tablesPerPage);
    res.set_content(out.dump(), "application/json");
  });
  srv.Get(base + "/datasets/([^/]+)/tables/([^/]+)", [=, this](const httplib::Request& req, httplib::Response& res) {
    slow();
    if (!authorized(req, res)) return;
    // Counts lookups that end in 404 too, but not requests turned away with 401.
    ++tableGets;
    auto it = tables.find(req.matches[2]);
    if (it != tables.end()) {
      for (const auto& t : it->second) {
        if (t.id == req.matches[3]) {
          res.set_content(json::Value{{"type", t.type}, {"schema", t.schema}}.dump(), "application/json");
          return;
        }
      }
    }
    Error(res, 404, "Not found: Table " + std::string(req.matches[3]));
  });
  srv.Post(base + "/jobs", [=, this](const httplib::Request& req, httplib::Response& res) {
    slow();
    if (!authorized(req, res)) return;
    auto body = json::Value::parse(req.body, nullptr, false);
    const auto config = body.value("configuration", json::Value::object());
    if (!config.value("dryRun", false)) return Error(res, 400, "the stand-in only dry-runs jobs");
    ++dryRuns;
    // The hook gets the inner query object here and the whole body in the /queries route; both
    // hold the SQL under "query".
    Answer a = onQuery ? onQuery(config.value("query", json::Value::object())) : Answer{};
    if (a.dryRunFails || !a.error.empty()) return Error(res, 400, a.error.empty() ? "dry run refused" : a.error);
    // The REST API sends 64-bit integers as strings, so 99 bytes go out as "99".
    json::Value q = {{"statementType", a.statementType}, {"totalBytesProcessed", std::to_string(a.bytes)}};
    if (a.statementType == "SELECT") q["schema"] = a.schema;
    res.set_content(json::Value{{"statistics", {{"query", q}}}, {"status", {{"state", "DONE"}}}}.dump(),
                    "application/json");
  });
  srv.Post(base + "/queries", [=, this](const httplib::Request& req, httplib::Response& res) {
    slow();
    if (!authorized(req, res)) return;
    auto body = json::Value::parse(req.body, nullptr, false);
    if (!body.is_object()) return Error(res, 400, "bad body");
    if (!body.value("formatOptions", json::Value::object()).value("useInt64Timestamp", false))
      return Error(res, 400, "the stand-in answers timestamps as microseconds only");
    // The hook runs outside the lock, so it may call Jobs() or Tokens() without a deadlock.
    Answer a = onQuery ? onQuery(body) : Answer{};
    std::string id;
    {
      std::lock_guard lock(impl_->mu);
      // Recorded before any failure shows: an answer with an error still counts as a started job,
      // and its message comes only when the results are fetched.
      impl_->jobs.push_back(body);
      id = fmt::format("job_{}", impl_->nextJob++);
      impl_->running[id] = Job{std::move(a), 0};
    }
    // Never complete on the first answer, so callers must wait on the job.
    res.set_content(json::Value{{"jobComplete", false},
                                {"jobReference", {{"projectId", project}, {"jobId", id}, {"location", "US"}}}}
                        .dump(),
                    "application/json");
  });
  srv.Get(base + "/queries/([^/]+)", [=, this](const httplib::Request& req, httplib::Response& res) {
    slow();
    if (!authorized(req, res)) return;
    if (req.get_param_value("formatOptions.useInt64Timestamp") != "true")
      return Error(res, 400, "the stand-in answers timestamps as microseconds only");
    // Held until the reply is built, because a refers into the running map.
    std::lock_guard lock(impl_->mu);
    auto it = impl_->running.find(req.matches[2]);
    if (it == impl_->running.end()) return Error(res, 404, "Not found: Job");
    Answer& a = it->second.answer;
    if (!a.error.empty()) return Error(res, 400, a.error);
    const int64_t off = offsetOf(req);
    int64_t size = a.pageSize;
    // The smaller limit wins: a page size of 1000 with maxResults=3 gives 3 rows and the next
    // token "3".
    if (req.has_param("maxResults")) size = std::min<int64_t>(size, std::stoll(req.get_param_value("maxResults")));
    if (a.failPage >= 0 && off >= a.failPage * size && off > 0) return Error(res, 500, "Backend error while reading rows");
    json::Value out = {{"jobComplete", true},
                       {"jobReference", {{"projectId", project}, {"jobId", it->first}}},
                       {"schema", a.schema},
                       {"totalRows", std::to_string(a.rows.size())},
                       {"totalBytesProcessed", std::to_string(a.bytes)},
                       {"rows", json::Value::array()}};
    for (int64_t i = off; i < int64_t(a.rows.size()) && i < off + size; ++i) out["rows"].push_back(a.rows[i]);
    if (off + size < int64_t(a.rows.size())) out["pageToken"] = std::to_string(off + size);
    res.set_content(out.dump(), "application/json");
  });

  // Binding here and not on the thread makes the port known before KeyJSON or endpoints can be
  // called. The throw below also comes before the thread exists, since destroying a joinable
  // thread ends the process.
  m.port = srv.bind_to_any_port("127.0.0.1");
  if (m.port <= 0) throw std::runtime_error("stand-in cannot bind");
  m.thread = std::thread([&srv] { srv.listen_after_bind(); });
  // Waits up to about two seconds for the listener, so that a test's first request finds it
  // running.
  for (int i = 0; i < 2000 && !srv.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping and joining come first, so no handler still uses the server's members when they are
// destroyed. The error_code overload of remove_all reports a failed removal without throwing from
// the destructor.
Server::~Server() {
  impl_->http->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Resets the endpoints whichever server was installed last, so with two servers alive the first
  // to go also disconnects the other.
  SetEndpointsForTesting({});
  std::error_code ec;
  std::filesystem::remove_all(impl_->dir, ec);
}

std::string Server::KeyJSON() const {
  return json::Value{{"type", "service_account"},
                     {"project_id", project},
                     {"private_key_id", "k1"},
                     {"private_key", impl_->saKey},
                     {"client_email", "reader@p.iam.gserviceaccount.com"},
                     {"token_uri", fmt::format("https://127.0.0.1:{}/token", impl_->port)}}
      .dump();
}

// Only the private key differs from KeyJSON, so the claims would pass and the signature alone
// causes the refusal.
std::string Server::UnknownKeyJSON() const {
  auto key = json::Value::parse(KeyJSON());
  key["private_key"] = impl_->otherKey;
  return key.dump();
}

// The CA path lies in the server's own directory, which the destructor removes, so the result is
// of use only while the server lives.
Endpoints Server::endpoints() const {
  return {fmt::format("https://127.0.0.1:{}/bigquery/v2", impl_->port), impl_->caFile};
}

void Server::Install() const { SetEndpointsForTesting(endpoints()); }

// Returns a copy made under the lock, so a test can walk it while the server adds more.
std::vector<json::Value> Server::Jobs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->jobs;
}

std::vector<std::string> Server::Tokens() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tokens;
}

// Holds accepted assertions only. Each is added under the same lock as its token, so equal
// positions in the two lists belong to one login.
std::vector<std::string> Server::Assertions() const {
  std::lock_guard lock(impl_->mu);
  return impl_->assertions;
}

}  // namespace orvane::platform::bigquery::standin
