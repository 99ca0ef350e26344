/*
 * Tests a QGIS Server connection by requesting its WMS capabilities and judging the answer.
 * TestConnection validates the base address, takes the project from the connection's options, lets
 * CapabilitiesURL build the address and sends the request with the connection's credentials. The
 * status is judged before the body, and the body is searched in lower case for known markers, not
 * parsed as XML. Each failure becomes a short message meant for the user.
 */
#include "provider/qgis/qgis.h"

#include "base/strings.h"
#include "base/url.h"

namespace orvane::provider::qgis {
namespace {

constexpr auto kTestTimeout = std::chrono::seconds(20);
constexpr int64_t kTestRead = 4096;

// Expects text already in lower case, since the markers are compared as written.
bool LooksLikeMissingProject(const std::string& lower) {
  return strings::Contains(lower, "project file error") ||
         (strings::Contains(lower, "could not read") && strings::Contains(lower, "project")) ||
         strings::Contains(lower, "map file not found") ||
         (strings::Contains(lower, "does not exist") && strings::Contains(lower, "map"));
}

// Runs of white space as one blank, at most n bytes and then "…".
std::string Truncate(std::string_view text, size_t n) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      // A blank is only remembered here and written before the next visible character, so blanks
      // at either end vanish. With n = 4, "ab  cd" becomes "ab cd", which is 5 bytes, and is cut
      // to "ab c" plus the mark.
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  if (out.size() <= n) return out;
  return out.substr(0, n) + "\u2026";
}

}  // namespace

Result<std::string> CapabilitiesURL(std::string_view baseURL, std::string_view project) {
  const std::string base = strings::TrimRight(strings::TrimSpace(baseURL), "/");
  if (base.empty()) return Fail("QGIS Server URL is required");
  auto u = url::ParseURL(base);
  if (!u) return Fail("invalid QGIS Server URL: parse error");
  if (u->scheme != "http" && u->scheme != "https") {
    return Fail("invalid QGIS Server URL: scheme must be http or https");
  }
  // Starts from the parameters already in the base address, so others survive. SERVICE and REQUEST
  // are replaced, and a MAP given there stays when project is empty.
  url::QueryValues q = url::ParseQuery(u->rawQuery);
  q["SERVICE"] = {"WMS"};
  q["REQUEST"] = {"GetCapabilities"};
  if (auto v = q.find("VERSION"); v == q.end() || v->second.empty() || v->second[0].empty()) {
    q["VERSION"] = {"1.3.0"};
  }
  if (!project.empty()) q["MAP"] = {std::string(project)};
  u->rawQuery = url::EncodeQuery(q);
  u->forceQuery = false;
  return u->String();
}

std::string BasicAuthHeader(const ConnectionConfig& config) {
  return netsafe::BasicAuthHeader(config.username, config.password);
}

void ApplyBasicAuth(netsafe::Request& request, const ConnectionConfig& config) {
  netsafe::ApplyBasicAuth(request, config.username, config.password);
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  const std::string base = BaseURL(config);
  // An empty base fails validation too, but gets the same wording as in CapabilitiesURL.
  if (Status ok = netsafe::ValidateServiceURL(base); !ok) {
    return Fail(base.empty() ? "QGIS Server URL is required" : ok.error().message());
  }
  // DefaultProject has already turned a refused option into an empty name, so such a connection is
  // tested without a project of its own.
  ORVANE_ASSIGN(std::string project, SanitizeProject(DefaultProject(config)));
  ORVANE_ASSIGN(std::string address, CapabilitiesURL(base, project));
  netsafe::Request req;
  req.url = address;
  ApplyBasicAuth(req, config);
  auto r = netsafe::Client(kTestTimeout).Do(req, {kTestRead, true});
  if (!r) {
    // The lower-case copy serves only for matching; the user gets the message in its original
    // case.
    const std::string m = r.error().message();
    const std::string lower = strings::ToLower(m);
    if (strings::Contains(lower, "timeout") || strings::Contains(lower, "timed out") ||
        strings::Contains(lower, "deadline exceeded")) {
      return Fail("QGIS Server unavailable: network timeout");
    }
    return Failf("QGIS Server unavailable: {}", m);
  }
  const std::string lower = strings::ToLower(r->body);
  // Decided before the body is looked at, so a login page in the answer cannot be reported as
  // invalid XML.
  if (r->status == 401 || r->status == 403) {
    return Failf("authentication failed ({}): credentials required or invalid", r->StatusText());
  }
  if (r->status == 404) return Fail("QGIS Server unavailable (HTTP 404)");
  if (r->status >= 200 && r->status <= 299) {
    // Comes before the XML checks because an error about the project can arrive with a success
    // status, and would otherwise be reported as a bad response.
    if (LooksLikeMissingProject(lower)) return Fail("project unavailable");
    const bool xml = strings::Contains(lower, "<?xml") || strings::Contains(lower, "<wms") ||
                     strings::Contains(lower, "<wmt_ms") || strings::Contains(lower, "<ogc:");
    if (!xml) return Fail("invalid response: the server did not return WMS GetCapabilities XML");
    // "capability" is not contained in "wms_capabilities", which ends in "ies", so the root
    // element names need their own checks.
    if (!strings::Contains(lower, "capability") && !strings::Contains(lower, "wms_capabilities") &&
        !strings::Contains(lower, "wmt_ms_capabilities")) {
      return Fail("capabilities unavailable: response is XML but not WMS GetCapabilities");
    }
  } else {
    const std::string body = strings::TrimSpace(r->body);
    // A blank body would leave the message without a reason, so the status text takes its place.
    const std::string detail = Truncate(body.empty() ? r->StatusText() : body, 180);
    if (LooksLikeMissingProject(lower)) return Failf("project unavailable: {}", detail);
    return Failf("capabilities unavailable ({}): {}", r->StatusText(), detail);
  }
  ConnectionTestResult t;
  t.connected = true;
  t.database = base;
  t.driver = "QGIS Server WMS";
  t.message = project.empty() ? "Connected" : "Connected (project " + project + ")";
  return t;
}

}  // namespace orvane::provider::qgis
