// What a map source offers a map element: layers, styles, extent modes, projections and where
// the map starts. The answer is advisory: what the user can fix comes back as a message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/datasource.h"
#include "model/element.h"

namespace orvane::data {
class Service;
}

namespace orvane::mapcatalog {

struct Request {
  std::string source;
  std::string connectionId;
  std::string serviceUrl;
  std::string workspace;
  std::string project;
  std::string schema;
  std::string table;
  std::string geometryColumn;
  std::vector<model::QueryTable> tables;

  template <class V>
  void Describe(V& v) {
    v("source", source, json::Omit);
    v("connectionId", connectionId, json::Omit);
    v("serviceUrl", serviceUrl, json::Omit);
    v("workspace", workspace, json::Omit);
    v("project", project, json::Omit);
    v("schema", schema, json::Omit);
    v("table", table, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("tables", tables, json::Omit);
  }
};

struct StyleInfo {
  std::string name;
  std::string title;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("title", title, json::Omit);
  }
  bool operator==(const StyleInfo&) const = default;
};

// The service's or renderer's own style.
inline StyleInfo DefaultStyle() { return {"", "Default"}; }

// CRS codes that layers inherit from one ancestor layer: the ancestor's own, after those of the
// list it inherits in turn (`parent`, an earlier entry). A service that lists thousands of codes
// on its root holds them once, not once a layer.
struct InheritedCRS {
  std::vector<std::string> codes;
  std::optional<int64_t> parent;

  template <class V>
  void Describe(V& v) {
    v("codes", codes);
    v("parent", parent, json::Omit);
  }
};

struct LayerInfo {
  std::string id;
  std::string name;
  std::string title;
  std::string abstract;
  std::string nativeName;
  std::string schema;
  std::string table;
  std::string geometryColumn;
  std::string geometryType;
  int64_t srid = 0;
  std::vector<StyleInfo> styles;
  std::optional<model::MapExtent> extent;
  std::vector<std::string> crs;       // with inheritsCrs: the codes the layer adds
  std::optional<int64_t> inheritsCrs;  // entry of the catalogue's inheritedCrs
  std::vector<std::string> formats;
  bool group = false;
  std::vector<std::string> childLayers;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("title", title, json::Omit);
    v("abstract", abstract, json::Omit);
    v("nativeName", nativeName, json::Omit);
    v("schema", schema, json::Omit);
    v("table", table, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("geometryType", geometryType, json::Omit);
    v("srid", srid, json::Omit);
    v("styles", styles, json::Omit);
    v("extent", extent, json::Omit);
    v("crs", crs, json::Omit);
    v("inheritsCrs", inheritsCrs, json::Omit);
    v("formats", formats, json::Omit);
    v("group", group, json::Omit);
    v("childLayers", childLayers, json::Omit);
  }
};

struct Catalog {
  std::vector<LayerInfo> layers;
  std::vector<StyleInfo> styles;
  std::vector<std::string> workspaces;
  std::string defaultWorkspace;
  std::vector<std::string> extentModes;
  std::vector<std::string> projections;
  std::vector<InheritedCRS> inheritedCrs;
  std::optional<model::MapExtent> defaultExtent;
  std::string serviceUrl;
  std::vector<std::string> imageFormats;
  std::string preferredCrs;
  std::string wmsVersion;
  std::string defaultProject;
  std::string message;

  template <class V>
  void Describe(V& v) {
    v("layers", layers);
    v("styles", styles);
    v("workspaces", workspaces, json::Omit);
    v("defaultWorkspace", defaultWorkspace, json::Omit);
    v("extentModes", extentModes);
    v("projections", projections);
    v("inheritedCrs", inheritedCrs, json::Omit);
    v("defaultExtent", defaultExtent, json::Omit);
    v("serviceUrl", serviceUrl, json::Omit);
    v("imageFormats", imageFormats, json::Omit);
    v("preferredCrs", preferredCrs, json::Omit);
    v("wmsVersion", wmsVersion, json::Omit);
    v("defaultProject", defaultProject, json::Omit);
    v("message", message, json::Omit);
  }
};

// The catalogue of the request's source ("" is the report dataset); "unsupported map source: %s"
// for a source outside the known ones.
Result<Catalog> Discover(const data::Service* service, const Request& request);

// Every CRS code of the layer: those it inherits, outermost ancestor first, then its own.
std::vector<std::string> LayerCRS(const Catalog& catalog, const LayerInfo& layer);

// The label of a spatial reference id ("EPSG:3857", "SQL Server SRID 40000", ...).
std::string CRSLabelForSRID(int64_t srid, std::string_view provider);

}  // namespace orvane::mapcatalog
