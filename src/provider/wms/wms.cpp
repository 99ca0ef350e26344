/*
 * Tests a WMS connection by asking the service for its capabilities and judging the answer.
 * TestConnection validates the trimmed address, has CapabilitiesURL build the request address, and
 * passes it to ReadCapabilities, which sends the login and checks the status before the body.
 * RootElement then decides whether the body is a capabilities document; if not, ExceptionText
 * looks for the server's own explanation. The first failure ends the test and its text is what the
 * user sees.
 */
#include "provider/wms/wms.h"

#include <pugixml.hpp>

#include "base/strings.h"
#include "base/xmldepth.h"
#include "base/url.h"

namespace orvane::provider::wms {
namespace {

constexpr auto kTestTimeout = std::chrono::seconds(20);
// Enough of the answer to see its root and the whole of a short exception report.
constexpr int64_t kTestRead = 64 * 1024;

// Servers choose their own namespace prefixes, so names are compared without them:
// "ows:ExceptionText" gives "ExceptionText", and a name without a colon stays whole.
std::string LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// The texts inside exception elements, in document order; walked without recursion, since the
// body is the server's.
void Collect(const pugi::xml_node& root, std::vector<std::string>& out) {
  std::vector<bool> capture{false};  // per level: inside an exception element
  depth::WalkXML(root, [&](const pugi::xml_node& n, int level) {
    // Cuts off the slots of a deeper branch already left and makes room for this level. Slot 0
    // stands for the root, so level must be at least 1 for the parent's slot to exist.
    capture.resize(static_cast<size_t>(level) + 1);
    const bool inside = capture[static_cast<size_t>(level) - 1];
    if (n.type() == pugi::node_element) {
      const std::string local = LocalName(n.name());
      // The mark passes down to children, so text in an element nested inside ServiceException is
      // collected too.
      capture[static_cast<size_t>(level)] = inside || local == "ExceptionText" || local == "ServiceException";
      return true;
    }
    if (inside && (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)) {
      std::string t = strings::TrimSpace(n.value());
      if (!t.empty()) out.push_back(std::move(t));
    }
    return false;
  });
}

}  // namespace

std::string ServiceURL(const ConnectionConfig& config) {
  return strings::TrimRight(strings::TrimSpace(config.host), "/");
}

std::string Version(const ConnectionConfig& config) {
  std::string v = NormalizeVersion(Option(config, "wmsVersion"));
  return v.empty() ? "auto" : v;
}

Result<std::string> CapabilitiesURL(std::string_view serviceURL, std::string_view version) {
  const std::string service = strings::TrimSpace(serviceURL);
  if (service.empty()) return Fail("WMS service URL is required");
  auto u = url::ParseURL(service);
  if (!u) return Fail("invalid WMS URL: parse error");
  if (u->scheme != "http" && u->scheme != "https") {
    return Fail("invalid WMS URL: scheme must be http or https");
  }
  url::QueryValues q = url::ParseQuery(u->rawQuery);
  // Assignment replaces a value the stored address already had, while its other parameters, such
  // as map, are kept.
  q["SERVICE"] = {"WMS"};
  q["REQUEST"] = {"GetCapabilities"};
  const std::string v = NormalizeVersion(version);
  if (v.empty() || v == "auto") {
    // Without VERSION the server answers in a version of its own choosing, so one left in the
    // stored address must go as well.
    q.erase("VERSION");
  } else {
    q["VERSION"] = {v};
  }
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

std::string ExceptionText(std::string_view body, std::string_view server) {
  if (body.find('<') == std::string_view::npos) return "";
  // The word is sought in any letter case before the parser runs; a page without it gives "" and
  // the caller uses its general message.
  if (!strings::Contains(strings::ToLower(body), "exception")) return "";
  pugi::xml_document doc;
  // No DTD is read and no declared entity expanded; a broken document gives what came before.
  doc.load_buffer(body.data(), body.size(), pugi::parse_default);
  std::vector<std::string> pieces;
  Collect(doc, pieces);
  std::string text = strings::TrimSpace(strings::Join(pieces, " "));
  return text.empty() ? std::string(server) + " returned an exception report" : text;
}

// Scans the text instead of parsing it, so a body cut off at the read limit still gives its root.
// In "<?xml version='1.0'?><a:Root x='1'>" the declaration is stepped over and the result is
// "Root".
std::string RootElement(std::string_view body) {
  size_t i = 0;
  while ((i = body.find('<', i)) != std::string_view::npos) {
    if (i + 1 >= body.size()) return "";
    const char c = body[i + 1];
    if (c == '?' || c == '!') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < body.size() && !strings::ContainsAny(std::string_view(&body[end], 1), " \t\r\n/>")) ++end;
    return LocalName(body.substr(i + 1, end - i - 1));
  }
  return "";
}

Status ReadCapabilities(const std::string& address, const ConnectionConfig& config, std::string_view server) {
  netsafe::Request req;
  req.url = address;
  ApplyBasicAuth(req, config);
  auto r = netsafe::Client(kTestTimeout).Do(req, {kTestRead, true});
  if (!r) return Failf("WMS GetCapabilities failed: {}", r.error().message());
  // Tested ahead of the general range check, so that a refused login gets a message of its own.
  if (r->status == 401 || r->status == 403) {
    return Failf("authentication failed ({}): credentials required or invalid", r->StatusText());
  }
  if (r->status < 200 || r->status > 299) {
    // At most 512 bytes of the body go into the message; a blank body is replaced by the status
    // text.
    const std::string body = strings::TrimSpace(r->body.substr(0, 512));
    return Failf("WMS GetCapabilities returned {}: {}", r->StatusText(),
                 body.empty() ? r->StatusText() : body);
  }
  const std::string root = RootElement(r->body);
  // Version 1.3.0 documents use the first name, 1.1.1 documents the second.
  if (root != "WMS_Capabilities" && root != "WMT_MS_Capabilities") {
    // Sought only after the root check, since a proper capabilities document also has an Exception
    // element, listing formats.
    std::string text = ExceptionText(r->body, server);
    if (!text.empty()) return Failf("WMS error: {}", text);
    return Fail("response does not look like WMS GetCapabilities XML");
  }
  return Ok();
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  const std::string service = ServiceURL(config);
  if (Status ok = netsafe::ValidateServiceURL(service); !ok) {
    // An empty address gets a plain request for the URL in place of the validator's text.
    return Fail(service.empty() ? "WMS service URL is required" : ok.error().message());
  }
  ORVANE_ASSIGN(std::string address, CapabilitiesURL(service, Version(config)));
  ORVANE_TRY(ReadCapabilities(address, config, "WMS"));
  ConnectionTestResult t;
  t.connected = true;
  t.database = service;
  t.driver = "OGC WMS";
  t.message = "Connection successful.";
  return t;
}

}  // namespace orvane::provider::wms
