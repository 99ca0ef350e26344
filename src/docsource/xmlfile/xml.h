// XML files read as record collections: the bytes brought to UTF-8 (document types refused),
// read once under fixed limits into an outline, groups of record-like elements named by their
// path, and each group read again from the text and flattened into a collection table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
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

inline constexpr uint32_t kNoNode = UINT32_MAX;

// One record's element tree, flat: elements, attributes and content pieces in three arrays
// linked by index, each name held once, and every text (attribute values too) a range of one
// buffer.
struct tree {
  struct node {
    uint32_t name;        // into names
    uint32_t firstAttr;   // into attrs
    uint32_t attrCount;
    uint32_t firstPiece;  // into pieces, kNoNode when empty
  };
  struct attr {
    uint32_t name;
    uint32_t off, len;  // into text
  };
  // A child element, or a run of text.
  struct piece {
    uint32_t next;   // the element's next piece, kNoNode at the end
    uint32_t child;  // kNoNode for text
    uint32_t off, len;
  };

  std::vector<node> nodes;  // the root first
  std::vector<attr> attrs;
  std::vector<piece> pieces;
  std::vector<qname> names;
  std::string text;

  const qname& name(uint32_t n) const { return names[nodes[n].name]; }
  std::string_view view(uint32_t off, uint32_t len) const { return std::string_view(text).substr(off, len); }
  std::span<const attr> attrsOf(uint32_t n) const {
    return {attrs.data() + nodes[n].firstAttr, nodes[n].attrCount};
  }
  template <class F>
  void eachPiece(uint32_t n, F&& f) const {
    for (uint32_t p = nodes[n].firstPiece; p != kNoNode; p = pieces[p].next) f(pieces[p]);
  }

  std::vector<uint32_t> children(uint32_t n) const;
  bool leaf(uint32_t n) const;
  std::string directText(uint32_t n) const;
  std::string allText(uint32_t n) const;
  bool mixed(uint32_t n) const;
};

// What finding the collections needs of a document, kept while it is read once: an entry for
// each element with attributes or child elements, linked to its parent's others, and for the
// elements with neither only their names, one set per parent.
struct outline {
  struct node {
    uint32_t name;
    uint32_t ordinal;   // the element's place among all elements, in document order
    uint32_t firstKid;  // the first child entry, kNoNode when none
    uint32_t next;      // the next sibling entry
    uint32_t leaves;    // into leafSets
    bool attrs;         // the element has attributes
    bool leafChild;     // a child element has no child elements of its own
  };
  std::vector<node> nodes;
  std::vector<std::vector<uint32_t>> leafSets;  // sorted names of children with neither
  std::vector<qname> names;
  uint32_t root = kNoNode;  // kNoNode when the root element has neither
  uint32_t rootName = 0;
};

// Settles the encoding and gives UTF-8 text whose declaration names no encoding.
Result<std::string> normalize(std::string bytes);
// Reads the text once under the document limits: its outline, or the first fault met.
Result<outline> scanOutline(std::string_view text);
// Reads the text again and calls each with the tree of every element whose ordinal is listed
// (ascending), the element as node 0, in document order.
Status eachRecordTree(std::string_view text, std::span<const uint32_t> ordinals,
                      const std::function<Status(const tree&)>& each);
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
  // The document as read; Table reads its records again from it, so no tree of the whole
  // document is ever held.
  std::shared_ptr<const std::string> text_;
  std::vector<cf::CollectionInfo> collections_;
  std::map<std::string, std::vector<uint32_t>> records_;  // element ordinals, per collection
};

Result<Document> Parse(cf::ByteSource* source);

// The canonical text of an element's subtree.
std::string canonical(const tree& t, uint32_t n);

}  // namespace orvane::docsource::xmlfile
