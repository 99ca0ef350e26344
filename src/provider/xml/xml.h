// XML documents as a data source: one table per record collection.
#pragma once

#include <string>
#include <string_view>

#include "docsource/xmlfile/xml.h"
#include "provider/document/collections.h"
#include "provider/xml/options.h"

namespace orvane::provider::xml {

// What CollectionProvider needs to know about XML: its names and messages, the document type and
// two functions. Everything is static, so no Traits object is made, and the template reaches the
// members by name, so a renamed member must be renamed there too.
struct Traits {
  static constexpr std::string_view kID = "xml";
  static constexpr std::string_view kName = "XML";
  static constexpr std::string_view kKind = "XML";
  static constexpr std::string_view kNoRows = "XML document has no records";
  static constexpr std::string_view kDriver = "XML collection";
  static constexpr std::string_view kSchemaOwner = "XML document";
  // Tables are named by the path of their records: here the customer elements under customers.
  static constexpr std::string_view kDefaultTable = "/customers/customer";
  static constexpr std::string_view kEmptyBeforeChoice = "XML document has no record collection";
  using Doc = docsource::xmlfile::Document;
  // On success the result carries both the parsed document and the label it was opened under.
  static Result<document::Opened<Doc>> Open(const ConnectionConfig& config);
  static std::string Collection(const ConnectionConfig& config) { return CollectionPath(config); }
};

using Provider = document::CollectionProvider<Traits>;

// matched, when given, gets the rows of the document the query matches, cap or not.
Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched = nullptr);
// Takes the same query and parameters as FetchTypedRows but returns fields instead of rows, so it
// has no limit.
Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params);

}  // namespace orvane::provider::xml
