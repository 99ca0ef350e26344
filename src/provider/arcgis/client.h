// The ArcGIS REST client: tokens, JSON requests with retries and one token refresh, the service's
// layer list and a layer's fields as report columns. Every request goes through netsafe::Client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json.h"
#include "platform/sqldb/context.h"
#include "provider/provider.h"

namespace orvane::provider::arcgis {

using Context = platform::sqldb::Context;
// Service answers keep their members in the order the service wrote them (attribute order).
using JSON = nlohmann::ordered_json;

struct LayerInfo {
  int64_t id = 0;
  std::string name;
  std::string type;
  std::string geometryType;
  bool supportsQuery = false;
  int64_t maxRecordCount = 1000;
  std::string layerUrl;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("type", type);
    v("geometryType", geometryType);
    v("supportsQuery", supportsQuery);
    v("maxRecordCount", maxRecordCount);
    v("layerUrl", layerUrl);
  }
};

struct ServiceInfo {
  std::string serviceUrl;
  std::string serviceType;  // "FeatureServer", "MapServer" or "Unknown"
  std::vector<LayerInfo> layers;

  template <class V>
  void Describe(V& v) {
    v("serviceUrl", serviceUrl);
    v("serviceType", serviceType);
    v("layers", layers);
  }
};

// The token one browse, column read or query shares among its requests; a refresh replaces it.
struct TokenCell {
  std::string token;
};

// The service's layers. A listing without layers is probed at ids 0 to 20. With token given,
// the token the browse used (refreshed or not) is left there for the caller's next requests.
Result<ServiceInfo> BrowseService(const Context& ctx, std::string_view serviceURL,
                                  std::string_view username, std::string_view password,
                                  TokenCell* token = nullptr);

// A token for the service, "" (no error) for anonymous use when the user name or the password is
// blank. The password is sent as stored, only over https (or to loopback).
Result<std::string> GetToken(const Context& ctx, std::string_view serviceURL,
                             std::string_view username, std::string_view password);

// A GET of the address (the cell's token added) decoded as a JSON object: three attempts on
// transport and decoding failures, one token refresh on 498/499, the service's error message
// otherwise.
Result<JSON> JSONRequest(const Context& ctx, std::string_view address, std::string_view serviceURL,
                         TokenCell* cell, std::string_view username, std::string_view password);

// An answer's body as a JSON object: "invalid JSON response (<status>)" when it is none, and
// "ArcGIS answer nests JSON deeper than 64 levels" before anything walks a deeper one.
Result<JSON> DecodeAnswer(std::string_view body, std::string_view status);

struct LayerFields {
  std::vector<ColumnInfo> columns;
  std::string geometryType;
  int64_t srid = 0;
};
// The layer's fields as columns; a layer with a geometry type but no geometry field gets a
// trailing "SHAPE" column. Fails with "layer has no fields".
Result<LayerFields> FetchLayerFields(const Context& ctx, std::string_view layerURL,
                                     std::string_view serviceURL, std::string_view username,
                                     TokenCell* cell, std::string_view password);

struct EsriType {
  std::string dataType;
  std::string nativeType;
  bool geometry = false;
};
EsriType MapEsriFieldType(std::string_view esriType);

// The address with "token=<token>" appended (unchanged for a blank token).
std::string URLWithToken(std::string_view address, std::string_view token);
int64_t AsInt(const JSON& value);
bool SupportsQuery(const JSON& layer);
LayerInfo LayerFromBody(int64_t id, std::string layerURL, const JSON& body, const JSON* fallback);

// The text with every occurrence of the token replaced: tokens never reach a message.
std::string Redact(std::string text, std::string_view token);

}  // namespace orvane::provider::arcgis
