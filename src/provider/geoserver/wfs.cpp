/*
 * Lists the feature types of a GeoServer, describes the columns of one type and reads its rows
 * page by page. Each of these jobs builds its address with WFSEndpoint and sends it through
 * WFSGet, which turns transport errors, bad statuses and XML exception reports into an error
 * before a parser sees the body. The parsers take a plain body and need no connection. Requests
 * ask for version 2.0.0 first and fall back to 1.1.0. Nothing is kept between calls: the page
 * position and the set of seen ids live inside FetchRows.
 */
#include "provider/geoserver/wfs.h"

#include <optional>
#include <set>

#include <pugixml.hpp>

#include "base/depth.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/url.h"
#include "base/xmldepth.h"
#include "netsafe/netsafe.h"
#include "provider/wms/wms.h"

namespace orvane::provider::geoserver {
namespace {

// Handed to the client for each request, beside the context's own deadline, so a read of several
// pages may last longer than this in total.
constexpr auto kRequestTimeout = std::chrono::seconds(45);

// Takes what follows the last colon, so elements match whatever prefix the server binds:
// "wfs:FeatureType" and "FeatureType" both give "FeatureType".
std::string Local(const char* name) {
  std::string_view n(name);
  const size_t colon = n.rfind(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

// An answer counts as XML when it says so or starts like it: a GeoJSON page that merely holds
// "<" and "exception" is data.
bool LooksLikeXML(const netsafe::Response& r) {
  const std::string type = strings::ToLower(r.contentType);
  if (strings::Contains(type, "xml")) return true;
  for (char c : r.body) {
    // Spaces and the control characters from tab to carriage return are passed over; the first
    // other character decides alone. An empty or blank body is not XML here.
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    return c == '<';
  }
  return false;
}

std::string Query(const std::map<std::string, std::string>& params) { return url::EncodeQuery(params); }

// Joins only the direct text and CDATA children; text inside nested elements is left out. Trimming
// comes after the join, so blanks between two pieces survive.
std::string Text(const pugi::xml_node& n) {
  std::string out;
  for (const auto& c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return strings::TrimSpace(out);
}

// The walks below go without recursion: the documents are the server's.

void FirstText(const pugi::xml_node& node, std::initializer_list<const char*> names, std::string& out) {
  depth::WalkXML(node, [&](const pugi::xml_node& c, int) {
    // Once out is filled, further nodes are turned away, so the first match in document order wins
    // and the order of names gives no priority. A match with blank text leaves out empty, and the
    // search goes on, also below it. The caller must pass out empty.
    if (!out.empty() || c.type() != pugi::node_element) return false;
    const std::string local = Local(c.name());
    for (const char* n : names) {
      if (local == n) {
        out = Text(c);
        break;
      }
    }
    return out.empty();
  });
}

void FeatureTypes(const pugi::xml_node& node, std::vector<FeatureTypeRef>& out) {
  depth::WalkXML(node, [&](const pugi::xml_node& c, int) {
    if (c.type() != pugi::node_element) return false;
    // Other elements are entered, so it does not matter how deep the list of types sits. A
    // FeatureType is searched by FirstText and not entered again here.
    if (Local(c.name()) != "FeatureType") return true;
    FeatureTypeRef t;
    FirstText(c, {"Name"}, t.qualified);
    FirstText(c, {"DefaultCRS", "DefaultSRS", "SRS"}, t.defaultCRS);
    // A type without a name could not be requested later, so it is dropped; a missing CRS is kept
    // as an empty string.
    if (!t.qualified.empty()) {
      std::tie(t.schema, t.name) = SplitTypeName(t.qualified);
      out.push_back(std::move(t));
    }
    return false;
  });
}

void SchemaElements(const pugi::xml_node& node, int64_t srid, std::vector<ColumnInfo>& out) {
  std::vector<int> sequences{0};  // per level: sequence elements around it
  depth::WalkXML(node, [&](const pugi::xml_node& c, int level) {
    if (c.type() != pugi::node_element) return false;
    const std::string local = Local(c.name());
    // Cuts off what an earlier, deeper branch left behind. The slot one level up then belongs to
    // the parent: a sequence at level 3 under none stores 1 in slot 3, and an element at level 4
    // reads that 1.
    sequences.resize(static_cast<size_t>(level) + 1);
    const int around = sequences[static_cast<size_t>(level) - 1];
    sequences[static_cast<size_t>(level)] = around + (local == "sequence" ? 1 : 0);
    // Elements outside a sequence, such as the schema's top-level declaration of the type, are no
    // columns. They are still entered, because an inline type below them may hold a sequence.
    if (local != "element" || around == 0) return true;
    std::string name, type, nillable, minOccurs;
    bool hasNillable = false, hasMin = false;
    for (const auto& a : c.attributes()) {
      const std::string an = Local(a.name());
      const std::string v = strings::TrimSpace(a.value());
      if (an == "name") name = v;
      else if (an == "ref" && name.empty()) name = v.substr(v.rfind(':') == std::string::npos ? 0 : v.rfind(':') + 1);
      else if (an == "type") type = v;
      else if (an == "nillable") nillable = v, hasNillable = !v.empty();
      else if (an == "minOccurs") minOccurs = v, hasMin = !v.empty();
    }
    // With neither attribute given, or both blank, the column counts as nullable. minOccurs="1"
    // alone or nillable="false" alone makes it required, while minOccurs="0" or nillable="true"
    // makes it nullable whatever the other one says.
    const bool nullable = (!hasMin && !hasNillable) || minOccurs == "0" || strings::EqualFold(nillable, "true");
    // boundedBy is the bounding box GML puts on a feature, not an attribute of the data.
    if (!name.empty() && !strings::EqualFold(name, "boundedBy")) {
      out.push_back(ColumnFromElement(name, type, nullable, srid));
    }
    return true;
  });
}

// A server that ignores the requested type name (QGIS Server does for WFS 2.0.0's typeNames)
// describes every type in one schema: only the complex type of the named one is read then.
pugi::xml_node TypeDefinition(const pugi::xml_document& doc, std::string_view typeName) {
  const pugi::xml_node schema = doc.document_element();
  const std::string local = Local(std::string(typeName).c_str());
  if (!schema || local.empty()) return doc;
  std::string type;
  int complexTypes = 0;
  for (const auto& c : schema.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string name = Local(c.name());
    if (name == "complexType") ++complexTypes;
    if (name == "element" && type.empty() && Local(c.attribute("name").value()) == local) {
      type = Local(c.attribute("type").value());
    }
  }
  // With a single complex type there is nothing to tell apart, so it is read even when its name
  // does not match.
  if (complexTypes < 2 || type.empty()) return doc;
  for (const auto& c : schema.children()) {
    if (c.type() == pugi::node_element && Local(c.name()) == "complexType" && c.attribute("name").value() == type) {
      return c;
    }
  }
  return doc;
}

Result<std::string> GetFeature(const Context& ctx, const std::string& endpoint, const WFSQuery& q,
                               const std::vector<std::string>& names, int64_t start, int64_t size,
                               const std::string& version, const ConnectionConfig& config) {
  // The version decides the parameter names as well: 2.0.0 takes typeNames and count, 1.1.0 takes
  // typeName and maxFeatures.
  const bool v2 = version == "2.0.0";
  std::map<std::string, std::string> p = {{"service", "WFS"},
                                          {"version", version},
                                          {"request", "GetFeature"},
                                          {"outputFormat", "application/json"},
                                          {v2 ? "typeNames" : "typeName", q.typeName},
                                          {v2 ? "count" : "maxFeatures", std::to_string(size)},
                                          {"startIndex", std::to_string(start)}};
  // An empty list leaves the parameter out, which asks the server for its full set of properties.
  if (!names.empty()) p["propertyName"] = strings::Join(names, ",");
  if (!strings::TrimSpace(q.cql).empty()) p["CQL_FILTER"] = q.cql;
  std::string address = endpoint + "?" + Query(p);
  if (!strings::TrimSpace(q.sortBy).empty()) address += "&sortBy=" + q.sortBy;
  return WFSGet(ctx, address, config);
}

Result<std::vector<Feature>> GetFeaturePage(const Context& ctx, const std::string& endpoint,
                                            const WFSQuery& q, const std::vector<std::string>& names,
                                            int64_t start, int64_t size, const ConnectionConfig& config) {
  // The version that worked is not remembered, so each page begins with 2.0.0 again.
  auto body = GetFeature(ctx, endpoint, q, names, start, size, "2.0.0", config);
  if (!body) {
    // QGIS Server speaks only 1.x and answers typeNames with "TYPENAME is mandatory".
    const std::string lower = strings::ToLower(body.error().message());
    // Only an error text that points at the version, the output format or the type name leads to a
    // second request. Other failures, such as a refused login, go back as they are.
    if (strings::Contains(lower, "version") || strings::Contains(lower, "outputformat") ||
        strings::Contains(lower, "typename")) {
      body = GetFeature(ctx, endpoint, q, names, start, size, "1.1.0", config);
    }
  }
  if (!body) return std::unexpected(body.error());
  return ParseFeatureCollection(*body);
}

// Nested property values deeper than this are refused before anything dumps or copies them.
constexpr int kMaxPropertyDepth = 64;

// A nested value past kMaxPropertyDepth names its property in deep and ends the read.
bool ReadProperties(json::Reader& r, std::map<std::string, Property>& out,
                    std::optional<std::string>& deep) {
  // GeoJSON allows null properties; the feature then simply has none.
  if (r.Peek() == json::Reader::Kind::kNull) return r.ReadNull();
  if (!r.BeginObject()) return false;
  std::string key;
  while (r.NextKey(key)) {
    Property p;
    switch (r.Peek()) {
      case json::Reader::Kind::kNull:
        if (!r.ReadNull()) return false;
        break;
      case json::Reader::Kind::kBool:
        p.kind = Property::kBool;
        if (!r.ReadBool(p.boolean)) return false;
        break;
      case json::Reader::Kind::kNumber: {
        std::string_view text;
        if (!r.ReadNumberText(text)) return false;
        p.kind = Property::kNumber;
        // The number stays as text, so long integers and decimals keep the digits the server
        // wrote.
        p.text = std::string(text);
        break;
      }
      case json::Reader::Kind::kString:
        p.kind = Property::kString;
        if (!r.ReadString(p.text)) return false;
        break;
      default:
        p.kind = Property::kNested;
        if (!r.ReadAny(p.nested)) return false;
        // The value has been read by now; the check comes before it is moved into out. This return
        // leaves the reader itself without an error, so the caller has to look at deep first.
        if (!depth::JSONWithin(p.nested, kMaxPropertyDepth)) {
          deep = key;
          return false;
        }
    }
    // A key that appears twice keeps its last value.
    out[key] = std::move(p);
  }
  // NextKey ends the loop at the closing brace and on a syntax error alike; only failed() tells
  // them apart.
  return !r.failed();
}

}  // namespace

std::string BaseURL(const ConnectionConfig& config) {
  return strings::TrimRight(strings::TrimSpace(config.host), "/");
}

// Lets users paste a service address in place of the base: a path of "/geoserver/WMS/" becomes
// "/geoserver". The suffix is compared in lower case but cut from the original, which keeps its
// spelling.
std::string ServiceRoot(std::string_view baseURL) {
  std::string root = strings::TrimRight(strings::TrimSpace(baseURL), "/");
  const std::string lower = strings::ToLower(root);
  for (const char* s : {"/wms", "/wfs", "/ows"}) {
    if (strings::HasSuffix(lower, s)) {
      // Each of the three suffixes is four characters long; a longer or shorter one added to the
      // list would need its own length here. At most one suffix is removed.
      root.resize(root.size() - 4);
      break;
    }
  }
  return root;
}

Result<std::string> WFSEndpoint(std::string_view baseURL) {
  const std::string root = ServiceRoot(baseURL);
  if (Status ok = netsafe::ValidateServiceURL(root); !ok) {
    return Fail(root.empty() ? "GeoServer base URL is required" : ok.error().message());
  }
  return root + "/wfs";
}

Result<std::string> WFSGet(const Context& ctx, const std::string& address, const ConnectionConfig& config) {
  // Runs before the request is built, so a refused address never receives the credentials added
  // below.
  ORVANE_TRY(netsafe::ValidateServiceURL(address));
  netsafe::Request req;
  req.url = address;
  req.deadline = ctx.Deadline();
  req.stop = ctx.stop_token();
  req.headers = {{"Accept", "application/json, application/xml, text/xml, */*"}};
  wms::ApplyBasicAuth(req, config);
  auto r = netsafe::Client(kRequestTimeout).Do(req);
  if (!r) {
    const std::string m = r.error().message();
    if (strings::HasSuffix(m, ": response too large")) return Fail("WFS response: response too large");
    return Failf("WFS request failed: {}", m);
  }
  // Checked before the body is looked at, so a login failure reads the same whether or not the
  // server adds an exception report.
  if (r->status == 401 || r->status == 403) return Failf("authentication failed ({})", r->StatusText());
  const std::string report = LooksLikeXML(*r) ? wms::ExceptionText(r->body) : std::string();
  if (r->status >= 200 && r->status <= 299) {
    // A WFS server may send an exception report with a success status, so a good status alone does
    // not make the body data.
    if (!report.empty()) return Failf("WFS error: {}", report);
    return std::move(r->body);
  }
  if (!report.empty()) return Failf("WFS returned {}: {}", r->StatusText(), report);
  return Failf("WFS returned {}", r->StatusText());
}

// Splits at the first colon: "topp:states" gives "topp" and "states", "a:b:c" gives "a" and "b:c".
// A plain "states" gets the workspace "default", which FindFeatureType treats as no workspace.
std::pair<std::string, std::string> SplitTypeName(std::string_view raw) {
  const std::string name = strings::TrimSpace(raw);
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return {"default", name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

Result<std::vector<FeatureTypeRef>> ParseFeatureTypes(std::string_view body) {
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default);
  if (!parsed) return Failf("WFS GetCapabilities XML: {}", parsed.description());
  std::vector<FeatureTypeRef> out;
  // A document that parses but lists no types gives an empty vector; DiscoverFeatureTypes is the
  // one that makes this an error.
  FeatureTypes(doc, out);
  return out;
}

Result<std::vector<FeatureTypeRef>> DiscoverFeatureTypes(const Context& ctx, const ConnectionConfig& config) {
  ORVANE_ASSIGN(std::string endpoint, WFSEndpoint(BaseURL(config)));
  auto body = WFSGet(ctx, endpoint + "?" + Query({{"request", "GetCapabilities"}, {"service", "WFS"}, {"version", "2.0.0"}}), config);
  // Any failure leads to the second try, and if that fails too, its error is the one reported. A
  // body that arrives but does not parse is not asked for again.
  if (!body) {
    body = WFSGet(ctx, endpoint + "?" + Query({{"request", "GetCapabilities"}, {"service", "WFS"}, {"version", "1.1.0"}}), config);
  }
  if (!body) return std::unexpected(body.error());
  ORVANE_ASSIGN(auto types, ParseFeatureTypes(*body));
  if (types.empty()) return Fail("GeoServer WFS GetCapabilities published no feature types");
  return types;
}

Result<FeatureTypeRef> FindFeatureType(const std::vector<FeatureTypeRef>& types, std::string_view rawWorkspace,
                                       std::string_view rawName) {
  const std::string ws = strings::TrimSpace(rawWorkspace);
  const std::string name = strings::TrimSpace(rawName);
  if (name.empty()) return Fail("feature type name is required");
  std::vector<const FeatureTypeRef*> candidates;
  for (const auto& t : types) {
    // A blank workspace accepts every type, and "default" in any case accepts those without a
    // workspace. Any other workspace must match exactly, including case.
    if (ws.empty() || (strings::EqualFold(ws, "default") ? t.schema.empty() || strings::EqualFold(t.schema, "default")
                                                        : t.schema == ws)) {
      candidates.push_back(&t);
    }
  }
  // The exact name is searched through all candidates before case is ignored. With "Roads" and
  // "roads" published, "roads" finds the second, while "ROADS" finds whichever is listed first.
  for (const auto* t : candidates) {
    if (t->name == name) return *t;
  }
  for (const auto* t : candidates) {
    if (strings::EqualFold(t->name, name)) return *t;
  }
  if (!ws.empty() && !strings::EqualFold(ws, "default")) {
    return Failf("feature type {} was not found in workspace {}", strings::Quote(name), strings::Quote(ws));
  }
  return Failf("feature type {} was not found", strings::Quote(name));
}

namespace {

// What follows a prefix: "<code>" or "<version><sep><code>", the version digits and dots
// ("", "0", "6.11.2"); std::nullopt when t does not start with the prefix or the version is none.
std::optional<std::string_view> Code(std::string_view t, std::string_view prefix, char sep) {
  if (!strings::HasPrefix(t, prefix)) return std::nullopt;
  t.remove_prefix(prefix.size());
  const size_t at = t.rfind(sep);
  if (at == std::string_view::npos) return t;
  // After the prefix, ":4326" has an empty version and "6.11.2:4326" a numeric one, and both give
  // "4326". Letters ahead of the last separator make the whole text no match.
  for (char c : t.substr(0, at)) {
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  }
  return t.substr(at + 1);
}

std::optional<std::string_view> WebCode(std::string_view t, std::string_view path, char sep) {
  for (std::string_view host : {"http://www.opengis.net/", "https://www.opengis.net/"}) {
    if (strings::HasPrefix(t, host)) return Code(t.substr(host.size()), path, sep);
  }
  return std::nullopt;
}

}  // namespace

// Returns 0 when no code can be read. The text is lowered first, so the prefixes here must be
// written in lower case.
int64_t EPSGFromCRS(std::string_view crs) {
  const std::string lower = strings::ToLower(strings::TrimSpace(crs));
  const std::string_view t = lower;
  if (t == "crs:84") return 4326;
  // An OGC name is settled here and does not fall through to the EPSG forms: CRS84 counts as 4326,
  // other OGC codes as 0.
  if (auto ogc = Code(t, "urn:ogc:def:crs:ogc:", ':')) return *ogc == "crs84" ? 4326 : 0;
  if (auto ogc = WebCode(t, "def/crs/ogc/", '/')) return *ogc == "crs84" ? 4326 : 0;
  std::optional<std::string_view> code;
  if (strings::HasPrefix(t, "epsg:")) code = t.substr(5);
  if (!code) code = Code(t, "urn:ogc:def:crs:epsg:", ':');
  if (!code) code = Code(t, "urn:x-ogc:def:crs:epsg:", ':');
  if (!code) code = WebCode(t, "def/crs/epsg/", '/');
  if (!code) code = WebCode(t, "gml/srs/epsg.xml#", '#');
  // Twelve digits stay far below the int64_t limit, so the sum below cannot overflow.
  if (!code || code->empty() || code->size() > 12) return 0;
  int64_t v = 0;
  for (char c : *code) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

Result<std::vector<ColumnInfo>> ParseDescribeFeatureType(std::string_view body, int64_t srid,
                                                         std::string_view typeName) {
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default);
  if (!parsed) return Failf("DescribeFeatureType XML: {}", parsed.description());
  std::vector<ColumnInfo> out;
  // The nodes belong to doc, so the walk has to finish before doc goes out of scope; the columns
  // in out are what remains.
  SchemaElements(TypeDefinition(doc, typeName), srid, out);
  return out;
}

Result<std::vector<ColumnInfo>> DescribeFields(const Context& ctx, const ConnectionConfig& config,
                                               const FeatureTypeRef& type) {
  ORVANE_ASSIGN(std::string endpoint, WFSEndpoint(BaseURL(config)));
  // The name as the server published it is preferred; it is rebuilt from workspace and name only
  // when absent.
  const std::string typeName = type.qualified.empty() ? QualifiedTypeName(type.schema, type.name) : type.qualified;
  auto describe = [&](const std::string& version) {
    return WFSGet(ctx,
                  endpoint + "?" +
                      Query({{"request", "DescribeFeatureType"},
                             {"service", "WFS"},
                             {"version", version},
                             {version == "2.0.0" ? "typeNames" : "typeName", typeName}}),
                  config);
  };
  auto body = describe("2.0.0");
  if (!body) body = describe("1.1.0");
  if (!body) return std::unexpected(body.error());
  // The type name is passed on to the parser as well, for servers that answer with the schema of
  // several types.
  ORVANE_ASSIGN(auto columns, ParseDescribeFeatureType(*body, EPSGFromCRS(type.defaultCRS), typeName));
  if (columns.empty()) return Failf("feature type {} has no attributes", strings::Quote(type.name));
  return columns;
}

// Reads the body in one pass and accepts the members in any order, so "type" can be judged only
// after the features are read. Members of an unexpected kind are skipped: "features": null gives
// no rows and no error.
Result<std::vector<Feature>> ParseFeatureCollection(std::string_view body) {
  json::Reader r(body);
  std::vector<Feature> out;
  auto fail = [&](std::string_view why) { return Failf("WFS GeoJSON: {}", why); };
  if (!r.BeginObject()) return fail(r.syntax_error().empty() ? "not a JSON object" : r.syntax_error());
  std::string key;
  std::string type;
  bool hasType = false;
  while (r.NextKey(key)) {
    if (key == "type" && r.Peek() == json::Reader::Kind::kString) {
      hasType = true;
      if (!r.ReadString(type)) break;
    } else if (key == "features" && r.Peek() == json::Reader::Kind::kArray) {
      if (!r.BeginArray()) break;
      while (r.NextItem()) {
        Feature f;
        if (r.Peek() != json::Reader::Kind::kObject) {
          if (!r.Skip()) break;
          continue;
        }
        r.BeginObject();
        std::string fk;
        while (r.NextKey(fk)) {
          if (fk == "id") {
            // A string or a number; a number keeps the text it is written with.
            std::string_view number;
            if (r.Peek() == json::Reader::Kind::kNull) {
              // A null id leaves f.id empty, as a missing one does; FetchRows then cannot
              // recognise the feature as a repeat and keeps it.
              r.ReadNull();
            } else if (r.Peek() == json::Reader::Kind::kNumber) {
              if (r.ReadNumberText(number)) f.id = std::string(number);
            } else if (r.Peek() != json::Reader::Kind::kString) {
              return fail("feature id is not a string");
            } else {
              r.ReadString(f.id);
            }
          } else if (fk == "properties") {
            std::optional<std::string> deep;
            if (!ReadProperties(r, f.properties, deep)) {
              if (deep) {
                return Failf("WFS GeoJSON: property {} nests deeper than {} levels", strings::Quote(*deep),
                             kMaxPropertyDepth);
              }
              break;
            }
          } else {
            r.Skip();
          }
        }
        out.push_back(std::move(f));
      }
    } else {
      r.Skip();
    }
  }
  // The breaks above lead here. A half-read feature may already be in out, and this return keeps
  // it from the caller.
  if (r.failed()) return fail(r.syntax_error());
  // A body without a "type" is accepted; only a different one, such as "Feature", is refused.
  if (hasType && !strings::EqualFold(type, "FeatureCollection")) {
    return Failf("WFS response was {}, expected a GeoJSON FeatureCollection", type);
  }
  return out;
}

Result<std::vector<Row>> FetchRows(const Context& ctx, const WFSQuery& q, const std::vector<FieldType>& types,
                                   int64_t limit, const ConnectionConfig& config) {
  if (strings::TrimSpace(q.typeName).empty()) return Fail("GeoServer feature type is required");
  ORVANE_ASSIGN(std::string endpoint, WFSEndpoint(BaseURL(config)));
  std::map<std::string, FieldType> byName;
  for (const auto& t : types) byName[t.name] = t;
  std::vector<std::string> names;
  for (const auto& f : q.fields) {
    auto it = byName.find(f);
    // A field the schema does not know is still requested; only known geometries are left out.
    if (it == byName.end() || !it->second.geometry) names.push_back(f);
  }
  if (!q.fields.empty() && names.empty()) {
    return Fail("GeoServer tabular reports use attributes; select at least one non-geometry field");
  }
  // Without named fields, the attributes the schema gave: geometries would only fill the body.
  std::vector<std::string> asked = names;
  if (q.fields.empty()) {
    for (const auto& t : types) {
      if (!t.geometry) asked.push_back(t.name);
    }
  }
  if (limit < 1) limit = 5000;
  std::vector<Row> rows;
  std::set<std::string> seen;
  int64_t start = 0, pages = 0;
  while (static_cast<int64_t>(rows.size()) < limit) {
    // Bounds the number of requests: a limit of 5000 allows 5 + 2 = 7 pages, and an eighth is an
    // error. The two spare pages leave room for repeated features.
    if (++pages > limit / 1000 + 2) {
      return Fail("GeoServer WFS paging did not advance; stopped to avoid an unbounded read");
    }
    // A limit of 2500 asks for 1000, 1000 and then 500 features.
    const int64_t size = std::min<int64_t>(limit - static_cast<int64_t>(rows.size()), 1000);
    ORVANE_ASSIGN(auto page, GetFeaturePage(ctx, endpoint, q, asked, start, size, config));
    if (page.empty()) break;
    int64_t added = 0;
    for (const auto& f : page) {
      // Features are told apart by id only: equal values are still distinct features.
      if (!f.id.empty() && !seen.insert(f.id).second) continue;
      rows.push_back(TypedProperties(f.properties, names, byName));
      ++added;
      if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    // A short page is the last one. A page with nothing new means the server repeats itself, for
    // instance because it ignores startIndex.
    if (added == 0 || static_cast<int64_t>(page.size()) < size) break;
    // Moves by the features received, not the rows added, because startIndex counts repeats too.
    start += static_cast<int64_t>(page.size());
  }
  return rows;
}

}  // namespace orvane::provider::geoserver
