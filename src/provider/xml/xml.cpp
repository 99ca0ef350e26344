/*
 * Opens XML files for the shared collection provider and offers two of its calls as plain
 * functions. Open settles the label, opens the file under it and parses the content; the first
 * step that fails returns its error.
 */
#include "provider/xml/xml.h"

namespace orvane::provider::xml {

namespace xf = docsource::xmlfile;

Result<document::Opened<xf::Document>> Traits::Open(const ConnectionConfig& config) {
  std::string label = document::logicalLabel(config, "XML file", {"data/", "datasources/"});
  ORVANE_ASSIGN(document::OpenFile file,
                document::openFile(label, config, "XML file exceeds the 33554432 byte limit"));
  // The source reads through the descriptor of file, so file has to stay open until the parse is
  // done.
  docsource::collectionfile::FdSource src(file.fd(), static_cast<size_t>(file.size()));
  ORVANE_ASSIGN(xf::Document doc, xf::Parse(&src));
  // The label is given away only here, after openFile has used it.
  return document::Opened<xf::Document>{std::move(doc), std::move(label)};
}

Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched) {
  return Provider::FetchTypedRows(config, sql, params, limit, matched);
}

Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params) {
  return Provider::FieldsFromSQL(config, sql, params);
}

}  // namespace orvane::provider::xml
