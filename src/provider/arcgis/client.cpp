/*
 * Talks to ArcGIS services over HTTP: logs in for a token, fetches JSON descriptions and turns
 * them into service, layer and column records. BrowseService and FetchLayerFields both go through
 * JSONRequest, which adds the token, repeats failed requests and logs in again when the service
 * rejects the token. The token lives in a TokenCell passed along by pointer, so a renewed one also
 * serves the requests that follow. Error messages pass through Redact before JSONRequest returns
 * them.
 */
#include "provider/arcgis/client.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/depth.h"
#include "base/strings.h"
#include "base/url.h"
#include "netsafe/netsafe.h"
#include "provider/arcgis/service_url.h"

namespace orvane::provider::arcgis {
namespace {

constexpr std::chrono::seconds kTokenTimeout{30};
constexpr std::chrono::seconds kJSONTimeout{90};
constexpr const char* kUserAgent = "Orvane-Report-Designer/1.0";
// Service answers nest a handful of levels (a polygon's coordinates sit seven deep); a deeper
// one is refused before anything walks, copies or dumps it.
constexpr int kMaxAnswerDepth = 64;

// A non-object, a missing key and a value that is not a string all give "", so callers cannot tell
// them apart.
std::string Text(const JSON& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer refers into obj and must not outlive it.
const JSON* Member(const JSON& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const JSON* ObjectMember(const JSON& obj, std::string_view key) {
  const JSON* m = Member(obj, key);
  return m && m->is_object() ? m : nullptr;
}

// Deadline and stop token come from the context, so each request is bound to the limits of the
// whole operation, not just to the timeout of its client.
netsafe::Request RequestFor(const Context& ctx, std::string method, std::string address) {
  netsafe::Request r;
  r.method = std::move(method);
  r.url = std::move(address);
  r.deadline = ctx.Deadline();
  r.stop = ctx.stop_token();
  return r;
}

Result<JSON> DecodeObject(const netsafe::Response& r) { return DecodeAnswer(r.body, r.StatusText()); }

// The service's error object as a message, or "" when the answer carries none.
std::string ErrorMessage(const JSON& obj, std::string_view fallback, bool* hasError) {
  // Only an object counts as an error; an "error" member of another type is passed over and the
  // answer is treated as a success.
  const JSON* err = ObjectMember(obj, "error");
  *hasError = err != nullptr;
  if (!err) return "";
  std::string m = Text(*err, "message");
  return m.empty() ? std::string(fallback) : m;
}

}  // namespace

Result<JSON> DecodeAnswer(std::string_view body, std::string_view status) {
  // With exceptions off, a syntax error yields a discarded value. Arrays and scalars are refused
  // too, so callers can rely on getting an object.
  JSON v = JSON::parse(body, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return Failf("invalid JSON response ({})", status);
  if (!depth::JSONWithin(v, kMaxAnswerDepth)) {
    // JSONRequest looks for "nests JSON deeper" in this message to stop repeating; change the
    // wording in both places.
    return Failf("ArcGIS answer nests JSON deeper than {} levels", kMaxAnswerDepth);
  }
  return v;
}

std::string Redact(std::string text, std::string_view token) {
  const std::string t = strings::TrimSpace(token);
  if (t.empty()) return text;
  // The search resumes behind the three inserted characters. Otherwise a token that is itself an
  // asterisk would be found in its own replacement without end.
  for (size_t at = text.find(t); at != std::string::npos; at = text.find(t, at + 3)) {
    text.replace(at, t.size(), "***");
  }
  return text;
}

std::string URLWithToken(std::string_view address, std::string_view token) {
  if (strings::TrimSpace(token).empty()) return std::string(address);
  std::string out(address);
  // An address that already has a query, such as one ending in ?f=pjson, gets the token as a
  // further parameter.
  out += out.find('?') == std::string::npos ? '?' : '&';
  out += "token=" + url::QueryEscape(token);
  return out;
}

int64_t AsInt(const JSON& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return 0;
    // Converting a double outside the int64_t range is undefined in C++, so values near the limits
    // are clamped first. Others lose their fraction: -3.7 gives -3.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    // Reads leading white space, a sign and digits, and ignores what follows: " 12abc" gives 12.
    // Without a digit the result is 0, and strtoll clamps a number that is too long.
    const std::string& s = v.get_ref<const std::string&>();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t k = j;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k == j) return 0;
    return std::strtoll(s.substr(i, k - i).c_str(), nullptr, 10);
  }
  return 0;
}

// An explicit boolean flag decides. Without one, only a feature layer with a real geometry type
// counts, so a table without geometry is taken as not queryable.
bool SupportsQuery(const JSON& layer) {
  if (const JSON* flag = Member(layer, "supportsQuery"); flag && flag->is_boolean()) {
    return flag->get<bool>();
  }
  const std::string geometry = Text(layer, "geometryType");
  return strings::EqualFold(strings::TrimSpace(Text(layer, "type")), "Feature Layer") &&
         !geometry.empty() && !strings::EqualFold(geometry, "esriGeometryNull");
}

// Only the name can come from fallback, the layer's entry in the service listing; everything else
// is read from body.
LayerInfo LayerFromBody(int64_t id, std::string layerURL, const JSON& body, const JSON* fallback) {
  LayerInfo l;
  l.id = id;
  l.layerUrl = std::move(layerURL);
  l.name = Text(body, "name");
  if (strings::TrimSpace(l.name).empty() && fallback) l.name = Text(*fallback, "name");
  l.type = Text(body, "type");
  l.geometryType = Text(body, "geometryType");
  const JSON* max = Member(body, "maxRecordCount");
  l.maxRecordCount = 1000;
  if (max && max->is_number() && max->get<double>() > 0) l.maxRecordCount = AsInt(*max);
  // A fraction such as 0.5 passes the test above but becomes 0 as an integer, so the default is
  // put back.
  if (l.maxRecordCount <= 0) l.maxRecordCount = 1000;
  l.supportsQuery = SupportsQuery(body);
  return l;
}

// Types not listed, esriFieldTypeString among them, map to text. The service's own type name is
// kept untrimmed beside the mapped one.
EsriType MapEsriFieldType(std::string_view esriType) {
  const std::string t = strings::TrimSpace(esriType);
  EsriType out{"text", std::string(esriType), false};
  if (t == "esriFieldTypeOID" || t == "esriFieldTypeInteger" || t == "esriFieldTypeSmallInteger") {
    out.dataType = "integer";
  } else if (t == "esriFieldTypeDouble" || t == "esriFieldTypeSingle") {
    out.dataType = "double";
  } else if (t == "esriFieldTypeDate") {
    out.dataType = "timestamp";
  } else if (t == "esriFieldTypeBlob") {
    out.dataType = "blob";
  } else if (t == "esriFieldTypeGeometry") {
    out.dataType = "geometry";
    out.geometry = true;
  }
  return out;
}

Result<std::string> GetToken(const Context& ctx, std::string_view serviceURL,
                             std::string_view username, std::string_view password) {
  const std::string user = strings::TrimSpace(username);
  // No login data is not an error: the empty token stands for anonymous access.
  if (user.empty() || strings::TrimSpace(password).empty()) return std::string();
  const std::string endpoint = TokenEndpointFromServiceURL(serviceURL);
  // Checked before the request is built, so that the password is not sent when the endpoint fails
  // the check.
  ORVANE_TRY(CheckLoginTransport(endpoint));
  netsafe::Request req = RequestFor(ctx, "POST", endpoint);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The password goes as stored: a blank at either end belongs to it.
  req.body = url::EncodeQuery({{"f", "json"},
                               {"username", user},
                               {"password", std::string(password)},
                               {"referer", Online().referer},
                               {"expiration", "60"}});
  ORVANE_ASSIGN(netsafe::Response r, netsafe::Client(kTokenTimeout).Do(req));
  ORVANE_ASSIGN(JSON obj, DecodeObject(r));
  bool hasError = false;
  std::string message = ErrorMessage(obj, "token generation failed", &hasError);
  if (hasError) return Fail(message);
  std::string token = Text(obj, "token");
  if (token.empty()) return Fail("token generation failed");
  return token;
}

// Makes up to three attempts, with pauses of 500 and 1000 ms at most asked for between them.
// Failed transfers and undecodable answers are repeated, but a well-formed answer with an error
// object is not. The one exception is a rejected token, which leads to one new login if a cell and
// login data are at hand.
Result<JSON> JSONRequest(const Context& ctx, std::string_view address, std::string_view serviceURL,
                         TokenCell* cell, std::string_view username, std::string_view password) {
  std::string target(address);
  const std::string token = cell ? strings::TrimSpace(cell->token) : std::string();
  if (!token.empty()) {
    // Applies only when a token goes along; an anonymous request skips this check.
    ORVANE_TRY(CheckLoginTransport(target));
    target = URLWithToken(target, token);
  }
  const netsafe::Client client(kJSONTimeout);
  Result<JSON> got = Fail("arcgis request failed");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    netsafe::Request req = RequestFor(ctx, "GET", target);
    req.headers = {{"Accept", "application/json"}, {"User-Agent", kUserAgent}};
    auto r = client.Do(req);
    if (r) got = DecodeObject(*r);
    if (!r) got = std::unexpected(r.error());
    if (got) break;
    const std::string message = Redact(got.error().message(), token);
    got = Fail(message);
    // An answer that is too large or too deep would most likely be the same next time, so these
    // two end the loop at once, as do the last attempt and a finished context.
    if (strings::Contains(message, "too large") || strings::Contains(message, "nests JSON deeper") || attempt == 3 || ctx.Done()) return got;
    auto pause = std::chrono::milliseconds(attempt == 1 ? 500 : 1000);
    std::this_thread::sleep_for(ctx.Remaining(pause));
  }
  if (!got) return got;
  bool hasError = false;
  std::string message = ErrorMessage(*got, "arcgis request failed", &hasError);
  if (!hasError) return got;
  const JSON& err = (*got)["error"];
  const int64_t code = AsInt(err.contains("code") ? err["code"] : JSON());
  // ArcGIS reports an invalid token as 498 and a missing one as 499. If the new login fails, its
  // error is dropped and the original message is returned.
  if ((code == 498 || code == 499) && cell && !username.empty() && !password.empty()) {
    if (auto fresh = GetToken(ctx, serviceURL, username, password); fresh && !fresh->empty()) {
      cell->token = *fresh;
      // Empty login data keeps this second round from logging in again, so the recursion ends
      // after one step. It starts from address, not target, which already carries the old token.
      return JSONRequest(ctx, address, serviceURL, cell, "", "");
    }
  }
  return Fail(Redact(message, token));
}

Result<ServiceInfo> BrowseService(const Context& ctx, std::string_view serviceURL,
                                  std::string_view username, std::string_view password,
                                  TokenCell* out) {
  ServiceInfo info;
  info.serviceUrl = CleanServiceURL(serviceURL);
  if (info.serviceUrl.empty()) return Fail("ArcGIS FeatureServer / MapServer URL is required");
  ORVANE_TRY(netsafe::ValidateServiceURL(info.serviceUrl));
  const std::string lower = strings::ToLower(info.serviceUrl);
  // The feature server is tested first, so it wins if the address contains both words.
  info.serviceType = strings::Contains(lower, "featureserver") ? "FeatureServer"
                     : strings::Contains(lower, "mapserver")   ? "MapServer"
                                                               : "Unknown";
  ORVANE_ASSIGN(std::string token, GetToken(ctx, info.serviceUrl, username, password));
  TokenCell own{token};
  // The caller's cell, if there is one, is overwritten with this login's token, even an empty one,
  // and picks up renewals made during browsing. Without a caller's cell, a local one does that job
  // for this call.
  TokenCell& cell = out ? *out : own;
  cell.token = token;
  auto listing = JSONRequest(ctx, info.serviceUrl + "?f=pjson", info.serviceUrl, &cell, username,
                             password);
  if (!listing) return Failf("browse layers failed: {}", listing.error().message());
  const JSON* layers = Member(*listing, "layers");
  if (layers && layers->is_array() && !layers->empty()) {
    for (const JSON& entry : *layers) {
      if (!entry.is_object()) continue;
      const int64_t id = AsInt(entry.contains("id") ? entry["id"] : JSON());
      std::string layerURL = info.serviceUrl + "/" + std::to_string(id);
      auto body = JSONRequest(ctx, layerURL + "?f=pjson", info.serviceUrl, &cell, username, password);
      // A layer whose own description cannot be fetched is still listed, built from its shorter
      // entry in the service listing.
      info.layers.push_back(
          body ? LayerFromBody(id, layerURL, *body, &entry) : LayerFromBody(id, layerURL, entry, &entry));
    }
    return info;
  }
  // With no layer list, or an empty one, ids 0 to 20 are tried one by one. Failures and nameless
  // answers are skipped, so the result can be a success without layers, and higher ids are not
  // found.
  for (int64_t id = 0; id <= 20; ++id) {
    std::string layerURL = info.serviceUrl + "/" + std::to_string(id);
    auto body = JSONRequest(ctx, layerURL + "?f=pjson", info.serviceUrl, &cell, username, password);
    if (!body || strings::TrimSpace(Text(*body, "name")).empty()) continue;
    info.layers.push_back(LayerFromBody(id, layerURL, *body, nullptr));
  }
  return info;
}

Result<LayerFields> FetchLayerFields(const Context& ctx, std::string_view layerURL,
                                     std::string_view serviceURL, std::string_view username,
                                     TokenCell* cell, std::string_view password) {
  std::string address(layerURL);
  // Avoids a slash right before ?f=pjson.
  if (!address.empty() && address.back() == '/') address.pop_back();
  ORVANE_ASSIGN(JSON body,
                JSONRequest(ctx, address + "?f=pjson", serviceURL, cell, username, password));
  LayerFields out;
  out.geometryType = Text(body, "geometryType");
  // The extent holds its spatial reference one level down, whereas sourceSpatialReference is one
  // itself. A wkid of 102100 with a latestWkid of 3857 gives 3857, and 0 stands for unknown.
  auto wkid = [&](std::string_view key) -> int64_t {
    const JSON* outer = ObjectMember(body, key);
    if (!outer) return 0;
    if (key == "extent") outer = ObjectMember(*outer, "spatialReference");
    if (!outer) return 0;
    // Services keep a retired Esri code in "wkid" beside the EPSG code that replaced it.
    const JSON* latest = Member(*outer, "latestWkid");
    if (latest && AsInt(*latest) != 0) return AsInt(*latest);
    const JSON* w = Member(*outer, "wkid");
    return w ? AsInt(*w) : 0;
  };
  out.srid = wkid("extent");
  if (out.srid == 0) out.srid = wkid("sourceSpatialReference");
  if (const JSON* fields = Member(body, "fields"); fields && fields->is_array()) {
    for (const JSON& f : *fields) {
      if (!f.is_object() || strings::TrimSpace(Text(f, "name")).empty()) continue;
      ColumnInfo c;
      c.name = Text(f, "name");
      const std::string type = Text(f, "type");
      const EsriType mapped = MapEsriFieldType(type);
      c.dataType = mapped.dataType;
      c.udtName = type;
      const JSON* nullable = Member(f, "nullable");
      // A field that does not say whether it is nullable is taken as nullable.
      c.isNullable = nullable && nullable->is_boolean() ? nullable->get<bool>() : true;
      c.isPrimaryKey = type == "esriFieldTypeOID";
      c.isGeometry = mapped.geometry;
      // Geometry type and srid are stated for the layer, not for the field, so they are copied
      // from there.
      if (c.isGeometry) {
        c.geometryType = out.geometryType;
        c.srid = out.srid;
      }
      out.columns.push_back(std::move(c));
    }
  }
  // Some layers have a geometry but list no field for it. They get a SHAPE column here, so that
  // the geometry shows up among the columns.
  const bool hasGeometry =
      std::any_of(out.columns.begin(), out.columns.end(), [](const auto& c) { return c.isGeometry; });
  if (!hasGeometry && !out.geometryType.empty() &&
      !strings::EqualFold(out.geometryType, "esriGeometryNull")) {
    ColumnInfo shape;
    shape.name = "SHAPE";
    shape.dataType = "geometry";
    shape.udtName = "esriFieldTypeGeometry";
    shape.isNullable = true;
    shape.isGeometry = true;
    shape.geometryType = out.geometryType;
    shape.srid = out.srid;
    out.columns.push_back(std::move(shape));
  }
  // Tested after SHAPE is added, so a layer that offers only a geometry still succeeds.
  if (out.columns.empty()) return Fail("layer has no fields");
  return out;
}

}  // namespace orvane::provider::arcgis
