/*
 * Opens a JSON document from a web address or a file and parses it into collections for the shared
 * collection provider. Traits::Open picks the source; the two fetch functions only pass their
 * arguments on to Provider. The download function is shared by the whole process and guarded by a
 * mutex.
 */
#include "provider/json/json.h"

#include <mutex>

#include "docsource/jsonurl/get.h"

namespace orvane::provider::json {

namespace cf = docsource::collectionfile;

namespace {

std::mutex downloadMu;
// Set up on first use with the real download. The caller must hold downloadMu while using the
// reference.
Download& download() {
  static Download d = [](std::string_view url) { return docsource::jsonurl::Get(url); };
  return d;
}

}  // namespace

void SetDownload(Download d) {
  std::lock_guard<std::mutex> lock(downloadMu);
  download() = std::move(d);
}

Result<document::Opened<cf::Document>> Traits::Open(const ConnectionConfig& config) {
  if (IsURL(config)) {
    const std::string url = DocumentURL(config);
    if (url.empty()) return Fail("JSON URL is required");
    Download get;
    {
      // Copies the function under the lock and calls it after release, so a slow download does not
      // block SetDownload or other opens.
      std::lock_guard<std::mutex> lock(downloadMu);
      get = download();
    }
    ORVANE_ASSIGN(std::string body, get(url));
    cf::StringSource src(body);
    ORVANE_ASSIGN(cf::Document doc, cf::ParseJSON(&src));
    return document::Opened<cf::Document>{std::move(doc), "JSON URL"};
  }
  std::string label = document::logicalLabel(config, "JSON file");
  ORVANE_ASSIGN(document::OpenFile file,
                document::openFile(label, config, "JSON file exceeds the 33554432 byte limit"));
  // The source reads through the descriptor that file holds, so file must stay alive until parsing
  // ends.
  cf::FdSource src(file.fd(), static_cast<size_t>(file.size()));
  ORVANE_ASSIGN(cf::Document doc, cf::ParseJSON(&src));
  return document::Opened<cf::Document>{std::move(doc), std::move(label)};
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

}  // namespace orvane::provider::json
