// JSON documents read as record collections: arrays of objects named by their dotted path, or
// the document itself, each read as a collection table with flattened, typed columns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "docsource/collectionfile/csv.h"
#include "docsource/collectionfile/table.h"

namespace orvane::docsource::collectionfile {

inline constexpr size_t kMaxJSONBytes = 33554432;

struct jsonObject;

// A decoded value; numbers keep their text as written.
struct jsonValue {
  enum Kind : uint8_t { kNull, kBool, kNumber, kText, kArray, kObject };
  Kind kind = kNull;
  bool b = false;
  std::string text;  // a number's text or a string
  std::unique_ptr<std::vector<jsonValue>> items;
  std::unique_ptr<jsonObject> obj;
};

struct jsonObject {
  // In order of first appearance; the names live once in the document's pool.
  std::vector<const std::string*> keys;
  std::vector<jsonValue> vals;    // vals[i] belongs to keys[i]; a repeated name keeps the later
};

struct CollectionInfo {
  std::string path;
  int64_t rows = 0;
};

class Document {
 public:
  std::vector<CollectionInfo> Collections() const { return collections_; }
  // The collection named after FROM in sql when it exists, else the configured one, else the
  // first.
  Result<std::string> Select(std::string_view collection, std::string_view sql) const;
  Result<collectionfile::Table> Table(std::string_view path) const;

 private:
  friend Result<Document> ParseJSON(ByteSource* source);
  friend Status registerCollection(Document& d, std::string path, const jsonValue* records,
                                   const jsonValue* single);
  std::unique_ptr<jsonValue> root_;
  std::shared_ptr<std::unordered_set<std::string>> names_;
  std::vector<CollectionInfo> collections_;
  // Per collection: its array of records, or the one record (the root object).
  struct Node {
    const jsonValue* array = nullptr;
    const jsonValue* single = nullptr;
  };
  std::map<std::string, Node> nodes_;
};

Result<Document> ParseJSON(ByteSource* source);

// The table named by the first FROM of sql ("" when none).
std::string tableFromSQL(std::string_view sql);
// Compact JSON text: no white space, <, >, & and U+2028/9 escaped.
std::string marshalJSONValue(const jsonValue& v);

}  // namespace orvane::docsource::collectionfile
