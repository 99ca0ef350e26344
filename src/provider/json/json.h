// JSON documents as a data source: a file or a web address, one table per record collection.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "docsource/collectionfile/json.h"
#include "provider/document/collections.h"
#include "provider/json/options.h"

namespace orvane::provider::json {

struct Traits {
  static constexpr std::string_view kID = "json";
  static constexpr std::string_view kName = "JSON";
  static constexpr std::string_view kKind = "JSON";
  static constexpr std::string_view kNoRows = "JSON document has no records";
  static constexpr std::string_view kDriver = "JSON collection";
  static constexpr std::string_view kSchemaOwner = "JSON document";
  static constexpr std::string_view kDefaultTable = "root";
  static constexpr std::string_view kEmptyBeforeChoice = "";
  using Doc = docsource::collectionfile::Document;
  static Result<document::Opened<Doc>> Open(const ConnectionConfig& config);
  static std::string Collection(const ConnectionConfig& config) { return CollectionPath(config); }
};

using Provider = document::CollectionProvider<Traits>;

// matched, when given, gets the rows of the document the query matches, cap or not.
Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched = nullptr);
Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params);

// The download of a web document; tests put a loopback stand-in here.
using Download = std::function<Result<std::string>(std::string_view url)>;
void SetDownload(Download d);

}  // namespace orvane::provider::json
