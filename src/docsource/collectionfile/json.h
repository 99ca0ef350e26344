// JSON documents read as record collections: arrays of objects named by their dotted path, or
// the document itself, each read as a collection table with flattened, typed columns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // The document as read; Table reads its collection again from it, so no decoded copy of the
  // document is ever held.
  std::string text_;
  size_t bodyOff_ = 0, bodyLen_ = 0;  // the value, without byte-order mark and outer space
  std::vector<CollectionInfo> collections_;
  // Per collection: where its array of records stands in the body, or its one record (the root
  // object).
  struct Node {
    size_t off = 0, len = 0;
    bool single = false;
  };
  std::map<std::string, Node> nodes_;
};

Result<Document> ParseJSON(ByteSource* source);

// The table named by the first FROM of sql, and the schema it is qualified with (both "" when
// none).
struct TableRef {
  std::string qualifier;
  std::string name;
};
TableRef tableRefFromSQL(std::string_view sql);
// Its name alone.
std::string tableFromSQL(std::string_view sql);
// The name among names that wanted names: the one equal to it byte for byte, else the one equal
// to it under Unicode simple case folding; none when there is neither, or when two different
// names fold to it.
std::optional<std::string> MatchName(const std::vector<std::string>& names, std::string_view wanted);
// The collection a query reads; document is "JSON document" or "XML document". The collection
// that the FROM of sql names must exist (matched by MatchName); without one, the configured
// collection (exactly), or the first when none is configured. The document's tables lie in the
// schema "data": data.orders reads orders. Any other qualifier is part of a dotted collection
// path (sales.orders reads the collection "sales.orders").
Result<std::string> SelectCollection(std::string_view document,
                                     const std::vector<CollectionInfo>& collections,
                                     std::string_view collection, std::string_view sql);
// Compact JSON text: no white space, <, >, & and U+2028/9 escaped.
std::string marshalJSONValue(const jsonValue& v);

}  // namespace orvane::docsource::collectionfile
