// XML files read as record collections: the bytes brought to UTF-8 (document types refused),
// an element tree under fixed limits, groups of record-like elements named by their path, and
// each group flattened into a collection table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "docsource/collectionfile/csv.h"
#include "docsource/collectionfile/json.h"
#include "docsource/collectionfile/table.h"

namespace orvane::docsource::xmlfile {

namespace cf = collectionfile;

inline constexpr size_t kMaxXMLBytes = 33554432;

struct qname {
  std::string space;
  std::string local;
  bool operator==(const qname&) const = default;
};

struct xmlAttr {
  qname name;
  std::string value;
};

struct element;

struct piece {
  std::string text;
  std::unique_ptr<element> child;
};

struct element {
  qname name;
  std::vector<xmlAttr> attrs;
  std::vector<piece> pieces;

  std::vector<const element*> children() const;
  std::string directText() const;
  std::string allText() const;
  bool mixed() const;
};

// Settles the encoding and gives UTF-8 text whose declaration names no encoding.
Result<std::string> normalize(std::string_view bytes);
Result<std::unique_ptr<element>> parseTree(std::string_view text);
// The segments of an element's children (or attributes), aligned with them: the local name, or
// "{namespace}local" when siblings sharing the local name carry two or more namespaces.
std::vector<std::string> childSegments(const std::vector<const qname*>& names);

class Document {
 public:
  std::vector<cf::CollectionInfo> Collections() const { return collections_; }
  Result<std::string> Select(std::string_view collection, std::string_view sql) const;
  Result<cf::Table> Table(std::string_view path) const;

 private:
  friend Result<Document> Parse(cf::ByteSource* source);
  friend class Discovery;
  std::shared_ptr<element> root_;
  std::vector<cf::CollectionInfo> collections_;
  std::map<std::string, std::vector<const element*>> nodes_;
};

Result<Document> Parse(cf::ByteSource* source);

// The canonical text of an element's subtree.
std::string canonical(const element& e);

}  // namespace orvane::docsource::xmlfile
