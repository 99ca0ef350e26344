/*
 * Turns a map server's WMS GetCapabilities answer into a Catalog of layers, styles, projections
 * and formats. Each Discover function resolves the request to an address, has its provider build
 * the capabilities URL and passes that to FetchWMSCapabilities, which downloads the XML and parses
 * it into a tree of WMSLayer values. PopulateWMSCatalog then sends a Walk over the tree, which
 * carries codes, extent and styles from parent to child and appends to the Catalog it refers to.
 * Walk::Of must run on a layer before Walk::Entry, because Entry reads the Inherited value and the
 * inheritedCrs entries that Of made. Failures travel as Result values; the two exception types
 * stay inside the parser.
 */
#include "mapcatalog/wms.h"

#include <cstdlib>
#include <map>
#include <set>
#include <unordered_set>

#include <pugixml.hpp>

#include "base/strings.h"
#include "base/url.h"
#include "data/service.h"
#include "model/maps.h"
#include "netsafe/netsafe.h"
#include "provider/geoserver/geoserver.h"
#include "provider/geoserver/wfs.h"
#include "provider/qgis/qgis.h"
#include "provider/wms/wms.h"

namespace orvane::mapcatalog {
namespace {

// Cuts at the last colon, so "wms:Layer" and "Layer" both compare as "Layer". The prefix is
// dropped without looking at which namespace it stands for.
std::string Local(const char* name) {
  std::string_view n(name);
  const size_t colon = n.rfind(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

// The first child element with that local name decides, even when its text is empty. A missing
// child gives "" too, so callers cannot tell the two apart.
std::string ChildText(const pugi::xml_node& node, std::string_view name) {
  for (const auto& c : node.children()) {
    if (c.type() == pugi::node_element && Local(c.name()) == name) return c.text().get();
  }
  return "";
}

// Thrown from inside the ReadLayer recursion, like TooDeep, and turned into an error by
// ParseWMSCapabilities, so the levels in between need not pass errors back.
struct BadNumber {};
struct TooDeep {};

// Real capabilities nest layers a handful of levels deep.
constexpr int kMaxLayerDepth = 64;

// Blank text counts as 0, so an absent bound reads as zero instead of failing the document. Text
// that strtod does not consume to the end, such as "12abc", throws BadNumber.
double Number(std::string_view text) {
  const std::string t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) throw BadNumber{};
  return d;
}

double Attr(const pugi::xml_node& node, std::string_view name) {
  for (const auto& a : node.attributes()) {
    if (Local(a.name()) == name) return Number(a.value());
  }
  return 0;
}

std::string AttrText(const pugi::xml_node& node, std::string_view name) {
  for (const auto& a : node.attributes()) {
    if (Local(a.name()) == name) return a.value();
  }
  return "";
}

// Builds one layer and calls itself for nested Layer elements. A repeated Name, Title, Abstract or
// geographic box overwrites the earlier one, while codes, boxes, styles and child layers
// accumulate in document order. Other elements are skipped without descending into them.
WMSLayer ReadLayer(const pugi::xml_node& node, int depth) {
  // The outermost layer is read at depth 1, so 64 nested levels pass and the 65th throws. Checking
  // before the children are visited bounds the stack use.
  if (depth > kMaxLayerDepth) throw TooDeep{};
  WMSLayer l;
  for (const auto& c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string n = Local(c.name());
    if (n == "Name") l.name = c.text().get();
    else if (n == "Title") l.title = c.text().get();
    else if (n == "Abstract") l.abstract = c.text().get();
    else if (n == "SRS") l.srs.push_back(c.text().get());
    else if (n == "CRS") l.crs.push_back(c.text().get());
    else if (n == "LatLonBoundingBox") {
      l.latLon = model::MapExtent{Attr(c, "minx"), Attr(c, "miny"), Attr(c, "maxx"), Attr(c, "maxy")};
    } else if (n == "EX_GeographicBoundingBox") {
      // The bounds are child elements here, where LatLonBoundingBox has attributes; both are
      // stored as west, south, east, north.
      l.exGeo = model::MapExtent{Number(ChildText(c, "westBoundLongitude")), Number(ChildText(c, "southBoundLatitude")),
                                 Number(ChildText(c, "eastBoundLongitude")), Number(ChildText(c, "northBoundLatitude"))};
    } else if (n == "BoundingBox") {
      // The numbers are kept as written. Whether they need swapping depends on the document's
      // version, which OwnExtent is told later.
      l.boxes.push_back({AttrText(c, "CRS"), AttrText(c, "SRS"), Attr(c, "minx"), Attr(c, "miny"), Attr(c, "maxx"),
                         Attr(c, "maxy")});
    } else if (n == "Style") {
      l.styles.push_back({ChildText(c, "Name"), ChildText(c, "Title")});
    } else if (n == "Layer") {
      l.layers.push_back(ReadLayer(c, depth + 1));
    }
  }
  return l;
}

// The layer's own extent in degrees: its geographic box, else its first BoundingBox in
// EPSG:4326 or CRS:84 (or in no CRS at all). A box in any other CRS is in that CRS's units, and
// WMS 1.3.0 writes EPSG:4326 latitude first.
std::optional<model::MapExtent> OwnExtent(const WMSLayer& l, bool latitudeFirst) {
  if (l.exGeo) return l.exGeo;
  if (l.latLon) return l.latLon;
  for (const auto& b : l.boxes) {
    const std::string name = strings::TrimSpace(b.crs.empty() ? b.srs : b.crs);
    // A box without a code is taken as written, with no latitude-first swap, and ends the search.
    if (b.crs.empty() && b.srs.empty()) return model::MapExtent{b.minX, b.minY, b.maxX, b.maxY};
    if (provider::geoserver::EPSGFromCRS(name) != 4326) continue;
    // CRS:84 is longitude first in WMS 1.3.0 as well, so the name must contain "EPSG" to be
    // swapped. In a 1.3.0 document an EPSG:4326 box with minx=40, miny=-10, maxx=50, maxy=5
    // becomes the extent {-10, 40, 5, 50}.
    if (latitudeFirst && strings::Contains(strings::ToUpper(name), "EPSG")) {
      return model::MapExtent{b.minY, b.minX, b.maxY, b.maxX};
    }
    return model::MapExtent{b.minX, b.minY, b.maxX, b.maxY};
  }
  return std::nullopt;
}

// Folds variants such as "image/png; mode=8bit" into image/png or image/jpeg. PNG is tested first,
// and "" tells the caller to drop the format.
std::string NormalizeAdvertisedFormat(std::string_view text) {
  const std::string t = strings::ToLower(strings::TrimSpace(text));
  if (t == "image/png" || strings::Contains(t, "png")) return "image/png";
  if (t == "image/jpeg" || t == "image/jpg" || strings::Contains(t, "jpeg") || strings::Contains(t, "jpg")) {
    return "image/jpeg";
  }
  return "";
}

// The names below an unnamed child are lifted to this level, while a named child ends the descent.
// A group holding A, which itself holds B, and an unnamed layer holding C gives A and C.
std::vector<std::string> NamedChildLayers(const WMSLayer& l) {
  std::vector<std::string> out;
  for (const auto& c : l.layers) {
    std::string n = strings::TrimSpace(c.name);
    if (!n.empty()) {
      out.push_back(std::move(n));
    } else {
      auto more = NamedChildLayers(c);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  return out;
}

// Splits at the first colon: "topo:roads" gives {"topo", "roads"}. If either side would be empty,
// as in ":roads" or "topo:", the whole name is returned as the second part.
std::pair<std::string, std::string> SplitWorkspaceLayer(const std::string& name) {
  const size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == name.size()) return {"", name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// What a layer holds and passes on to its children: the codes it inherits (an entry of the
// catalogue's inheritedCrs) and those it adds, its extent (its own, else the nearest ancestor's)
// and its styles after its ancestors'.
struct Inherited {
  // An index into inheritedCrs, or nullopt when there is no entry to inherit from.
  std::optional<int64_t> crs;
  // Filled only for a layer without children, since Of moves a parent's codes into inheritedCrs.
  std::vector<std::string> ownCrs;
  std::optional<model::MapExtent> extent;
  std::vector<StyleInfo> styles;
};

// State of one pass over the tree. The members lists and listed run parallel to c.inheritedCrs:
// all three grow together in Of, so one index serves them all. That requires c.inheritedCrs to be
// empty when the walk starts.
struct Walk {
  Catalog& c;
  bool latitudeFirst = false;
  std::set<std::string> workspaces;
  std::unordered_set<std::string> crsSeen;
  std::vector<std::unordered_set<std::string>> lists;  // the codes of each inheritedCrs entry
  std::vector<bool> listed;                             // entries whose codes are in projections
  std::map<std::string, StyleInfo> styles;
  bool extentSeen = false;

  // Follows the parent links outwards from the given entry, because each entry holds just the
  // codes its own layer added. The loop ends because an entry is pushed after its parent.
  bool Inherits(std::optional<int64_t> at, const std::string& code) const {
    for (; at; at = c.inheritedCrs[static_cast<size_t>(*at)].parent) {
      if (lists[static_cast<size_t>(*at)].contains(code)) return true;
    }
    return false;
  }

  // Combines a layer with what its parent passes down. It may append to inheritedCrs, so call it
  // once per layer, parents before children; a second call would add a second entry.
  Inherited Of(const WMSLayer& l, const Inherited& parent) {
    Inherited out{parent.crs, {}, parent.extent, parent.styles};
    // WMS 1.1.0 writes several codes in one SRS element.
    std::vector<std::string> codes;
    for (const auto& raw : l.srs) {
      for (auto& code : strings::Fields(raw)) codes.push_back(std::move(code));
    }
    // CRS elements are taken as one code each, not split, and follow the SRS codes.
    codes.insert(codes.end(), l.crs.begin(), l.crs.end());
    for (const auto& raw : codes) {
      std::string t = strings::TrimSpace(raw);
      // A root may list thousands of codes, and some servers repeat them on every layer.
      if (!t.empty() && !Inherits(parent.crs, t)) out.ownCrs.push_back(std::move(t));
    }
    // What a parent adds, its children inherit: one list for all of them.
    if (!l.layers.empty() && !out.ownCrs.empty()) {
      // The set copies the codes before the push_back below moves the strings out of ownCrs; in
      // the other order Inherits would find nothing.
      lists.emplace_back(out.ownCrs.begin(), out.ownCrs.end());
      listed.push_back(false);
      c.inheritedCrs.push_back({std::move(out.ownCrs), parent.crs});
      out.ownCrs.clear();
      // The new entry replaces parent.crs, which stays reachable through its parent link. A layer
      // that adds no codes keeps its parent's index.
      out.crs = static_cast<int64_t>(c.inheritedCrs.size() - 1);
    }
    if (auto own = OwnExtent(l, latitudeFirst)) out.extent = own;
    for (const auto& s : l.styles) {
      std::string sn = strings::TrimSpace(s.name), st = strings::TrimSpace(s.title);
      if (st.empty()) st = sn;
      // A style with a title but no name is kept; it never matches an inherited one, so it is
      // appended.
      if (sn.empty() && st.empty()) continue;
      // Only the inherited part is searched, so a redefined style keeps its ancestor's position
      // and two styles of one name on this layer both stay. The iterator is computed on each pass
      // because push_back may reallocate.
      const auto inherited = out.styles.begin() + static_cast<std::ptrdiff_t>(parent.styles.size());
      auto same = std::find_if(out.styles.begin(), inherited,
                               [&](const StyleInfo& x) { return !sn.empty() && x.name == sn; });
      if (same != inherited) *same = {sn, st};
      else out.styles.push_back({sn, st});
    }
    return out;
  }

  // The set makes this safe to call with repeats: projections keeps each code once, in the order
  // first seen.
  void Project(const std::string& code) {
    if (crsSeen.insert(code).second) c.projections.push_back(code);
  }

  // Makes the entry of a named layer and also feeds the catalogue-wide workspaces, styles,
  // projections and default extent. A code therefore reaches projections only through a named
  // layer that lists or inherits it.
  LayerInfo Entry(const WMSLayer& l, const std::string& name, const Inherited& own) {
    LayerInfo e;
    const std::string title = strings::TrimSpace(l.title);
    e.id = e.nativeName = name;
    e.name = e.title = title.empty() ? name : title;
    e.abstract = strings::TrimSpace(l.abstract);
    // Each entry copies the formats, so imageFormats must be complete before the walk begins.
    e.formats = c.imageFormats;
    e.group = !l.layers.empty();
    e.childLayers = NamedChildLayers(l);
    auto [ws, bare] = SplitWorkspaceLayer(name);
    if (!ws.empty()) {
      e.schema = ws;
      e.table = bare;
      workspaces.insert(ws);
    }
    e.styles = own.styles;
    // Title is part of the key, so styles that share a name but differ in title both reach the
    // catalogue.
    for (const auto& s : e.styles) styles[s.name + "|" + s.title] = s;
    if (e.styles.empty()) e.styles = {DefaultStyle()};
    e.inheritsCrs = own.crs;
    e.crs = own.ownCrs;
    // The catalogue offers the codes in the order the layers list them, outermost first.
    std::vector<size_t> chain;
    // Climbing stops at the first listed entry, as its ancestors were listed before it. If entry 0
    // is listed and entries 1 and 2 below it are not, chain becomes {2, 1}, and the reverse loop
    // projects the codes of 1 before those of 2.
    for (auto at = own.crs; at && !listed[static_cast<size_t>(*at)]; at = c.inheritedCrs[static_cast<size_t>(*at)].parent) {
      chain.push_back(static_cast<size_t>(*at));
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      for (const auto& t : c.inheritedCrs[*it].codes) Project(t);
      listed[*it] = true;
    }
    for (const auto& t : e.crs) Project(t);
    e.extent = own.extent;
    // The first entry with an extent sets the default, and later ones leave it alone.
    if (e.extent && !extentSeen) {
      c.defaultExtent = e.extent;
      extentSeen = true;
    }
    return e;
  }

  // Goes depth first in document order, so a named group comes just before its descendants. An
  // unnamed layer gets no entry, yet its codes, extent and styles still reach its children.
  void Layers(const std::vector<WMSLayer>& layers, const Inherited& parent) {
    for (const auto& l : layers) {
      const Inherited own = Of(l, parent);
      const std::string name = strings::TrimSpace(l.name);
      if (!name.empty()) c.layers.push_back(Entry(l, name, own));
      if (!l.layers.empty()) Layers(l.layers, own);
    }
  }
};

std::string ConnectionLabel(const std::string& id) { return strings::Quote(id); }

// The connection of a WMS-family discovery, or the catalogue's message when there is none.
struct Target {
  std::string address;        // where the capabilities URL is built from
  std::string authorization;
  std::optional<provider::ConnectionConfig> config;
};

// A connection id outranks a service URL. With an id, the address stays empty for the caller to
// derive from config; with a URL alone there are no credentials. With neither, messageOnly is set
// and the optional is empty, so callers must test the flag before using the target.
Result<std::optional<Target>> Resolve(const data::Service* service, const Request& r, const char* kind,
                                      const char* provider, const char* wrap, bool* messageOnly) {
  *messageOnly = false;
  const std::string id = strings::TrimSpace(r.connectionId);
  if (id.empty()) {
    const std::string address = strings::TrimSpace(r.serviceUrl);
    if (address.empty()) {
      *messageOnly = true;
      return std::optional<Target>();
    }
    return std::optional<Target>(Target{address, "", std::nullopt});
  }
  // The service is needed only to look up a stored connection, so null is accepted with a plain
  // URL.
  if (service == nullptr) return Fail("data service not initialized");
  auto config = service->GetConnection(id);
  if (!config) return Failf("{}: {}", wrap, config.error().message());
  // A connection that names no provider is accepted for any kind.
  if (!config->provider.empty() && config->provider != provider) {
    return Failf("connection {} is not a {} connection (provider={})", ConnectionLabel(id), kind, config->provider);
  }
  // The header is built from *config before config is moved from. Braced initialisers run left to
  // right, which function arguments do not guarantee.
  return std::optional<Target>(Target{"", provider::wms::BasicAuthHeader(*config), std::move(*config)});
}

std::string NoTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Element names are compared without prefixes, and the root's own name is not checked. A
// well-formed document without a Capability element succeeds with no layers, which
// PopulateWMSCatalog reports as a message.
Result<WMSCapabilities> ParseWMSCapabilities(std::string_view body) {
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default);
  if (!parsed) return Failf("failed to parse WMS capabilities: {}", parsed.description());
  WMSCapabilities caps;
  const pugi::xml_node root = doc.document_element();
  caps.version = AttrText(root, "version");
  try {
    for (const auto& c : root.children()) {
      if (c.type() != pugi::node_element || Local(c.name()) != "Capability") continue;
      for (const auto& part : c.children()) {
        if (part.type() != pugi::node_element) continue;
        const std::string n = Local(part.name());
        if (n == "Request") {
          for (const auto& req : part.children()) {
            if (req.type() != pugi::node_element || Local(req.name()) != "GetMap") continue;
            for (const auto& f : req.children()) {
              if (f.type() == pugi::node_element && Local(f.name()) == "Format") caps.getMapFormats.push_back(f.text().get());
            }
          }
        } else if (n == "Layer" && !caps.root) {
          caps.root = ReadLayer(part, 1);
        }
      }
      // Only the first Capability element counts.
      break;
    }
  } catch (const BadNumber&) {
    // DiscoverQGIS and DiscoverGenericWMS look for "failed to parse" in the message to choose
    // their own wording, so keep the phrase. The nesting message below lacks it and reaches their
    // callers unchanged.
    return Fail("failed to parse WMS capabilities: a bounding value is not a number");
  } catch (const TooDeep&) {
    return Failf("WMS capabilities nest layers deeper than {} levels", kMaxLayerDepth);
  }
  return caps;
}

Result<WMSCapabilities> FetchWMSCapabilities(const std::string& address, const std::string& authorization,
                                             const std::optional<std::string>& version) {
  // Runs first, so a rejected address causes no request.
  ORVANE_TRY(netsafe::ValidateServiceURL(address));
  auto u = url::ParseURL(strings::TrimSpace(address));
  if (!u) return Fail("invalid service URL");
  url::QueryValues q = url::ParseQuery(u->rawQuery);
  q["SERVICE"] = {"WMS"};
  q["REQUEST"] = {"GetCapabilities"};
  if (version) {
    const std::string v = provider::wms::NormalizeVersion(*version);
    // Removes even a VERSION that the address came with.
    if (v == "auto") q.erase("VERSION");
    else q["VERSION"] = {v};
  } else if (auto v = q.find("VERSION"); v == q.end() || v->second.empty() || v->second[0].empty()) {
    q["VERSION"] = {"1.3.0"};
  }
  u->rawQuery = url::EncodeQuery(q);
  u->forceQuery = false;
  netsafe::Request req;
  req.url = u->String();
  if (!strings::TrimSpace(authorization).empty()) req.headers = {{"Authorization", authorization}};
  auto r = netsafe::Client(std::chrono::seconds(20)).Do(req);
  if (!r) return Failf("WMS GetCapabilities failed: {}", r.error().message());
  if (r->status == 401 || r->status == 403) {
    // The phrase "authentication failed" is what the QGIS and generic functions match to pass this
    // error on as it is.
    return Failf("authentication failed ({}): credentials required or invalid", r->StatusText());
  }
  if (r->status < 200 || r->status > 299) {
    const std::string body = strings::TrimSpace(r->body);
    // The status text stands in for an empty body.
    return Failf("WMS GetCapabilities returned {}: {}", r->StatusText(), body.empty() ? r->StatusText() : body);
  }
  return ParseWMSCapabilities(r->body);
}

// Fills the caller's catalogue and returns it. The order matters: formats come first because
// entries copy them, then the walk, then the fallbacks that depend on what the walk found.
Catalog PopulateWMSCatalog(Catalog c, const WMSCapabilities& caps) {
  for (const auto& f : caps.getMapFormats) {
    std::string n = NormalizeAdvertisedFormat(f);
    if (!n.empty() && std::find(c.imageFormats.begin(), c.imageFormats.end(), n) == c.imageFormats.end()) {
      c.imageFormats.push_back(n);
    }
  }
  if (c.imageFormats.empty()) c.imageFormats = {"image/png", "image/jpeg"};
  Walk w{c, strings::HasPrefix(strings::TrimSpace(caps.version), "1.3")};
  if (caps.root) {
    // The root passes through Of before its children so that they inherit from it; its own entry
    // waits until they are done.
    const Inherited root = w.Of(*caps.root, {});
    w.Layers(caps.root->layers, root);
    const std::string rootName = strings::TrimSpace(caps.root->name);
    // The root is added last, and only if no layer of that name is present. This is also how a
    // document with a single layer gets its entry.
    const bool listed = std::any_of(c.layers.begin(), c.layers.end(),
                                    [&](const LayerInfo& l) { return l.nativeName == rootName; });
    if (!rootName.empty() && !listed) c.layers.push_back(w.Entry(*caps.root, rootName, root));
  }
  // The map yields the styles in order of their name and title key, not in document order.
  for (const auto& [_, s] : w.styles) c.styles.push_back(s);
  if (c.styles.empty()) c.styles = {DefaultStyle()};
  // Applies when no named layer brought a code, so PreferWMSCRS always has a list to choose from.
  if (c.projections.empty()) c.projections = {"EPSG:4326", "CRS:84", "EPSG:3857"};
  c.preferredCrs = model::PreferWMSCRS(c.projections);
  if (!w.workspaces.empty()) c.workspaces.assign(w.workspaces.begin(), w.workspaces.end());
  if (c.layers.empty()) c.message = "No named layers were found in the WMS GetCapabilities response.";
  const std::string version = strings::TrimSpace(caps.version);
  // A version set beforehand stays, such as the "auto" that DiscoverGenericWMS sets for a plain
  // URL.
  if (!version.empty() && c.wmsVersion.empty()) c.wmsVersion = version;
  return c;
}

// With neither connection nor URL the result is a catalogue holding a prompt, not an error. Fetch
// errors pass through unchanged, unlike in the QGIS and generic functions.
Result<Catalog> DiscoverGeoServer(const data::Service* service, const Request& r) {
  Catalog c;
  c.extentModes = {"currentGroup", "fixed", "parameter", "sql"};
  const std::string workspace = strings::TrimSpace(r.workspace);
  bool messageOnly = false;
  ORVANE_ASSIGN(auto target, Resolve(service, r, "GeoServer", "geoserver", "GeoServer connection", &messageOnly));
  // The target is empty in this case, so this return must stay ahead of the dereference below.
  if (messageOnly) {
    c.message = "Select a GeoServer connection to load workspaces, layers, and styles.";
    return c;
  }
  if (target->config) {
    target->address = provider::geoserver::BaseURL(*target->config);
    if (target->address.empty()) {
      return Failf("GeoServer connection {} has no base URL", ConnectionLabel(strings::TrimSpace(r.connectionId)));
    }
    c.defaultWorkspace = strings::TrimSpace(provider::Option(*target->config, "defaultWorkspace"));
    c.serviceUrl = target->address;
  } else {
    c.serviceUrl = NoTrailingSlash(target->address);
  }
  ORVANE_ASSIGN(std::string address, provider::geoserver::CapabilitiesURL(target->address, workspace));
  // Passing nullopt keeps the VERSION that CapabilitiesURL wrote, or uses 1.3.0 if it wrote none.
  ORVANE_ASSIGN(auto caps, FetchWMSCapabilities(address, target->authorization, std::nullopt));
  return PopulateWMSCatalog(std::move(c), caps);
}

// Follows the course of DiscoverGeoServer, adds a project and rewords fetch errors by matching
// parts of their text.
Result<Catalog> DiscoverQGIS(const data::Service* service, const Request& r) {
  Catalog c;
  c.extentModes = {"currentGroup", "entireDataset", "fixed", "parameter", "sql"};
  std::string project = strings::TrimSpace(r.project);
  bool messageOnly = false;
  ORVANE_ASSIGN(auto target, Resolve(service, r, "QGIS Server", "qgis", "QGIS Server connection", &messageOnly));
  if (messageOnly) {
    c.message = "Select a QGIS Server connection to load project layers and styles.";
    return c;
  }
  if (target->config) {
    target->address = provider::qgis::BaseURL(*target->config);
    if (target->address.empty()) {
      return Failf("QGIS Server connection {} has no URL", ConnectionLabel(strings::TrimSpace(r.connectionId)));
    }
    c.defaultProject = provider::qgis::DefaultProject(*target->config);
    // The request's project outranks the connection's default, and either one goes through
    // SanitizeProject before it enters the URL.
    if (project.empty()) project = c.defaultProject;
    c.serviceUrl = target->address;
  } else {
    c.serviceUrl = NoTrailingSlash(target->address);
  }
  ORVANE_ASSIGN(std::string sanitized, provider::qgis::SanitizeProject(project));
  ORVANE_ASSIGN(std::string address, provider::qgis::CapabilitiesURL(target->address, sanitized));
  auto caps = FetchWMSCapabilities(address, target->authorization, std::nullopt);
  if (!caps) {
    const std::string m = caps.error().message();
    if (strings::Contains(m, "authentication failed")) return std::unexpected(caps.error());
    if (strings::Contains(m, "invalid QGIS") || strings::Contains(m, "invalid service URL")) {
      return Fail("invalid QGIS Server URL: check the service endpoint and try again");
    }
    if (strings::Contains(m, "Timeout") || strings::Contains(m, "timeout") || strings::Contains(m, "deadline exceeded")) {
      return Fail("QGIS Server unavailable: network timeout");
    }
    if (strings::Contains(m, "failed to parse")) {
      // An unreadable answer is put down to the project when one was given, otherwise to the
      // server.
      if (!sanitized.empty()) return Failf("project unavailable or capabilities unavailable for {}", sanitized);
      return Fail("invalid response: the server response could not be parsed as WMS capabilities");
    }
    return std::unexpected(caps.error());
  }
  return PopulateWMSCatalog(std::move(c), *caps);
}

// The version is used twice: to build the URL, and in FetchWMSCapabilities to set or remove
// VERSION. A plain service URL uses "auto".
Result<Catalog> DiscoverGenericWMS(const data::Service* service, const Request& r) {
  Catalog c;
  c.extentModes = {"currentGroup", "entireDataset", "fixed", "parameter", "sql"};
  bool messageOnly = false;
  ORVANE_ASSIGN(auto target, Resolve(service, r, "WMS", "wms", "WMS connection", &messageOnly));
  if (messageOnly) {
    c.message = "Select a WMS connection to load layers, styles, and formats.";
    return c;
  }
  std::string version = "auto";
  if (target->config) {
    target->address = provider::wms::ServiceURL(*target->config);
    if (target->address.empty()) {
      return Failf("WMS connection {} has no service URL", ConnectionLabel(strings::TrimSpace(r.connectionId)));
    }
    version = provider::wms::Version(*target->config);
    c.serviceUrl = target->address;
  } else {
    c.serviceUrl = NoTrailingSlash(target->address);
  }
  c.wmsVersion = version;
  ORVANE_ASSIGN(std::string address, provider::wms::CapabilitiesURL(target->address, version));
  auto caps = FetchWMSCapabilities(address, target->authorization, version);
  if (!caps) {
    const std::string m = caps.error().message();
    if (strings::Contains(m, "invalid WMS URL") || strings::Contains(m, "invalid service URL")) {
      return Fail("invalid WMS URL: check the service endpoint and try again");
    }
    if (strings::Contains(m, "authentication failed")) return std::unexpected(caps.error());
    if (strings::Contains(m, "failed to parse")) {
      return Fail("invalid WMS capabilities XML: the server response could not be parsed");
    }
    if (strings::Contains(m, "Timeout") || strings::Contains(m, "timeout") || strings::Contains(m, "deadline exceeded")) {
      return Fail("network timeout contacting the WMS server");
    }
    return std::unexpected(caps.error());
  }
  return PopulateWMSCatalog(std::move(c), *caps);
}

}  // namespace orvane::mapcatalog
