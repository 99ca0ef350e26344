/*
 * Finds the record collections of an XML text and turns one of them into a typed table. Parse
 * reads and normalizes the text, scans an outline of it, and lets Discovery file element ordinals
 * under slash-separated paths, repeating groups first and single elements second. Table later
 * walks the kept text again, gets a tree per record, flattens it into dotted field names and
 * gathers the cells by column. A column's kind is settled only after the last record, so cells
 * stay raw until then. The ordinals in records_ have meaning only for the text in text_, so the
 * two belong together.
 */
#include <algorithm>
#include <unordered_map>

#include "base/strings.h"
#include "docsource/xmlfile/xml.h"

namespace orvane::docsource::xmlfile {

namespace {

constexpr size_t kMaxCollections = 64;
constexpr size_t kMaxRecords = 100000;
constexpr size_t kMaxFields = 512;
constexpr size_t kMaxName = 256;
constexpr int kMaxLevels = 8;
const char kNoCollection[] = "XML document has no record collection";
const char kNotValid[] = "XML document is not valid";

// childSegments receives the names of all the siblings in one call, and entry i of the result
// belongs to kids[i].
std::vector<std::string> segmentsOfChildren(const tree& t, const std::vector<uint32_t>& kids) {
  std::vector<const qname*> names;
  names.reserve(kids.size());
  for (uint32_t k : kids) names.push_back(&t.name(k));
  return childSegments(names);
}

std::vector<std::string> segmentsOfAttrs(const tree& t, uint32_t e) {
  std::vector<const qname*> names;
  for (const auto& a : t.attrsOf(e)) names.push_back(&t.names[a.name]);
  return childSegments(names);
}

}  // namespace

// Finds the collections in the outline. An element with neither attributes nor child elements
// is never record-like and holds no collection, so it counts only by its name: for the
// segments of its siblings, and against a group of siblings sharing that name.
class Discovery {
 public:
  explicit Discovery(Document& d, const outline& o) : d_(d), o_(o) {}

  // collections_ and records_ must name the same paths: Table takes its default path from the
  // first and looks it up in the second. The count is read before records is moved from.
  Status add(const std::string& path, std::vector<uint32_t> records) {
    if (d_.collections_.size() >= kMaxCollections) {
      return Fail("XML document has too many record collections");
    }
    d_.collections_.push_back({path, static_cast<int64_t>(records.size())});
    d_.records_[path] = std::move(records);
    return Ok();
  }
  bool has(const std::string& path) const { return d_.records_.contains(path); }

  std::vector<uint32_t> kids(uint32_t e) const {
    std::vector<uint32_t> out;
    for (uint32_t k = o_.nodes[e].firstKid; k != kNoNode; k = o_.nodes[k].next) out.push_back(k);
    return out;
  }

  // The segments of the entries among an element's children.
  std::vector<std::string> segments(uint32_t e, const std::vector<uint32_t>& ks) const {
    const auto& leaves = o_.leafSets[o_.nodes[e].leaves];
    std::vector<const qname*> names;
    names.reserve(ks.size() + leaves.size());
    for (uint32_t k : ks) names.push_back(&o_.names[o_.nodes[k].name]);
    for (uint32_t n : leaves) names.push_back(&o_.names[n]);
    auto segs = childSegments(names);
    // The leaf names were appended last, so they take part in forming the segments and their own
    // entries are cut off here. Entry i of the result belongs to ks[i].
    segs.resize(ks.size());
    return segs;
  }

  // Adds each group of two or more children with the same name as a collection, then descends into
  // every child, so groups inside records are found too. A root r with two children item that
  // carry attributes gives /r/item with two ordinals.
  Status walkRepeating(uint32_t e, const std::string& path) {
    const auto ks = kids(e);
    const auto segs = segments(e, ks);
    const auto& leaves = o_.leafSets[o_.nodes[e].leaves];
    // Groups by name, in order of their first member.
    std::vector<std::pair<size_t, std::vector<uint32_t>>> groups;
    std::unordered_map<uint32_t, size_t> at;
    for (size_t i = 0; i < ks.size(); ++i) {
      auto [it, fresh] = at.try_emplace(o_.nodes[ks[i]].name, groups.size());
      if (fresh) groups.push_back({i, {}});
      groups[it->second].second.push_back(o_.nodes[ks[i]].ordinal);
    }
    for (auto& [first, members] : groups) {
      if (members.size() < 2) continue;
      // binary_search needs the leaf set to be sorted. One leaf sibling of the same name rules out
      // the whole group, since not all of its members would be record-like.
      if (std::binary_search(leaves.begin(), leaves.end(), o_.nodes[ks[first]].name)) continue;
      if (members.size() > kMaxRecords) return Fail("XML document has too many records");
      const std::string p = path + "/" + segs[first];
      // Two parents whose paths read the same can each hold such a group, and their records would
      // compete for one key in records_.
      if (has(p)) return Failf("XML document has ambiguous record collection {}", strings::Quote(p));
      ORVANE_TRY(add(p, std::move(members)));
    }
    for (size_t i = 0; i < ks.size(); ++i) ORVANE_TRY(walkRepeating(ks[i], path + "/" + segs[i]));
    return Ok();
  }

  // Needs walkRepeating to have finished, because it stops at paths already taken. Going down from
  // the root, the first element on a branch with attributes or a leaf child becomes a collection
  // of one record, and nothing below it is tried. If r and its only child a have neither, and b
  // inside a has an attribute, the result is /r/a/b.
  Status addSingletons(uint32_t e, const std::string& path, bool skip) {
    if (skip || has(path)) return Ok();
    const auto& n = o_.nodes[e];
    if (n.attrs || n.leafChild) return add(path, {n.ordinal});
    const auto ks = kids(e);
    const auto segs = segments(e, ks);
    for (size_t i = 0; i < ks.size(); ++i) {
      const std::string q = path + "/" + segs[i];
      ORVANE_TRY(addSingletons(ks[i], q, has(q)));
    }
    return Ok();
  }

 private:
  Document& d_;
  const outline& o_;
};

Result<Document> Parse(cf::ByteSource* source) {
  if (source == nullptr) return Fail(kNotValid);
  // Asks for one byte over the limit, so that an input larger than the limit can be told from one
  // that just fills it.
  auto read = cf::ReadUpTo(*source, kMaxXMLBytes + 1, std::max<size_t>(source->SizeHint() + 1, 4096));
  if (!read) return Fail(kNotValid);
  ORVANE_ASSIGN(std::string text, normalize(std::move(*read)));
  if (strings::TrimSpace(text).empty()) return Fail(kNotValid);
  Document doc;
  ORVANE_ASSIGN(const outline o, scanOutline(text));
  if (o.root != kNoNode) {
    Discovery disc(doc, o);
    const std::string rootPath = "/" + o.names[o.rootName].local;
    ORVANE_TRY(disc.walkRepeating(o.root, rootPath));
    ORVANE_TRY(disc.addSingletons(o.root, rootPath, false));
  }
  if (doc.collections_.empty()) return Fail(kNoCollection);
  // Fewer slashes come first, and the stable sort keeps the order of discovery among equal depths.
  // The first entry is what Table uses for an empty path. records_ is keyed by path, so reordering
  // does not affect it.
  std::stable_sort(doc.collections_.begin(), doc.collections_.end(),
                   [](const cf::CollectionInfo& a, const cf::CollectionInfo& b) {
                     return std::count(a.path.begin(), a.path.end(), '/') <
                            std::count(b.path.begin(), b.path.end(), '/');
                   });
  // The ordinals were counted in this normalized text, not in the bytes as read, so this is the
  // text to keep. It is moved only after the scan has finished with it.
  doc.text_ = std::make_shared<const std::string>(std::move(text));
  return doc;
}

Result<std::string> Document::Select(std::string_view collection, std::string_view sql) const {
  return cf::SelectCollection("XML document", collections_, collection, sql);
}

// ---- flattening

namespace {

std::string quoteCanon(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string join(const std::string& prefix, const std::string& seg) {
  return prefix.empty() ? seg : prefix + "." + seg;
}

// The fields of one record while it is flattened. names keeps the order of first appearance, which
// the map cannot, and each name in it has at least one sample in fields.
struct Record {
  const tree& t;
  std::vector<std::string> names;
  std::unordered_map<std::string, std::vector<cf::Sample>> fields;

  Status addPart(const std::string& name, std::string raw, bool null, bool text) {
    if (name.size() > kMaxName) return Fail("XML document has a field name that is too long");
    auto it = fields.find(name);
    if (it == fields.end()) {
      if (names.size() >= kMaxFields) return Fail("XML document has too many fields");
      names.push_back(name);
      it = fields.emplace(name, std::vector<cf::Sample>{}).first;
    }
    it->second.push_back({std::move(raw), null, text});
    return Ok();
  }

  Status addAttrs(uint32_t e, const std::string& prefix) {
    const auto segs = segmentsOfAttrs(t, e);
    const auto attrs = t.attrsOf(e);
    for (size_t i = 0; i < attrs.size(); ++i) {
      const std::string name = join(prefix, "@" + segs[i]);
      if (name.size() > kMaxName) return Fail("XML document has a field name that is too long");
      ORVANE_TRY(addPart(name, std::string(t.view(attrs[i].off, attrs[i].len)), false, false));
    }
    return Ok();
  }

  // Adds attributes first, then text and children. A leaf gives one sample, null when empty; a
  // mixed element gives all its text; other elements recurse with their name as prefix, so c
  // inside b becomes b.c. Repeated names add samples to the same field, which collapse merges
  // later.
  Status flatten(uint32_t e, const std::string& prefix, int depth) {
    ORVANE_TRY(addAttrs(e, prefix));
    // Only the record itself has an empty prefix. Mixed elements below it are handled in their own
    // branch and do not reach this point through the recursion.
    if (prefix.empty()) {
      std::string own = t.directText(e);
      if (!strings::TrimSpace(own).empty()) ORVANE_TRY(addPart("#text", std::move(own), false, true));
    }
    const auto kids = t.children(e);
    const auto segs = segmentsOfChildren(t, kids);
    for (size_t i = 0; i < kids.size(); ++i) {
      const uint32_t c = kids[i];
      const std::string name = join(prefix, segs[i]);
      if (name.size() > kMaxName) return Fail("XML document has a field name that is too long");
      if (t.leaf(c)) {
        ORVANE_TRY(addAttrs(c, name));
        std::string text = t.directText(c);
        const bool empty = text.empty();
        ORVANE_TRY(addPart(name, std::move(text), empty, false));
      } else if (t.mixed(c)) {
        ORVANE_TRY(addAttrs(c, name));
        ORVANE_TRY(addPart(name, t.allText(c), false, true));
      } else if (depth + 1 < kMaxLevels) {
        ORVANE_TRY(flatten(c, name, depth + 1));
      } else {
        ORVANE_TRY(addPart(name, canonical(t, c), false, true));
      }
    }
    return Ok();
  }
};

// Merges the samples of one field into one cell and may move their text out. A null among other
// values keeps its place as an empty piece: a, null and b give "a |  | b". The merged cell is
// marked as text, while a single sample keeps its own mark.
cf::Sample collapse(std::vector<cf::Sample>& samples) {
  if (samples.empty()) return {"", true, false};
  if (samples.size() == 1) return std::move(samples[0]);
  bool allNull = true;
  for (const auto& s : samples) allNull = allNull && s.null;
  if (allNull) return {"", true, false};
  std::string raw;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i) raw += " | ";
    if (!samples[i].null) raw += samples[i].raw;
  }
  return {std::move(raw), false, true};
}

// One column's raw cells until its kind is known: the texts in one buffer, each cell eight
// bytes. The kind is the widest of the kinds its cells read as.
class RawColumn {
 public:
  // A column first met in a later record starts with one null for each earlier record, so that
  // cell r stays the cell of record r.
  explicit RawColumn(size_t nulls, size_t rows) {
    cells_.reserve(rows);
    cells_.assign(nulls, kNull);
  }
  Status push(const cf::Sample& s) {
    if (s.null) {
      cells_.push_back(kNull);
      return Ok();
    }
    // A string column stays a string column, so further cells need not be read for their kind.
    if (kind_ != cf::kString) {
      const cf::cell c = cf::sampleCell(s);
      if (!c.skip) kind_ = cf::mergeKind(kind_, c.kind);
    }
    if (bytes_.size() + s.raw.size() > UINT32_MAX) return Fail(kNotValid);
    // The upper 32 bits hold the offset, bit 31 the text mark and the bits below it the length.
    // Offset 5, length 3 and the mark give 0x580000003. The check above keeps the end of the
    // buffer within 32 bits, so the offset fits.
    cells_.push_back(uint64_t(bytes_.size()) << 32 | uint64_t(s.raw.size()) | (s.text ? kText : 0));
    bytes_ += s.raw;
    return Ok();
  }
  size_t size() const { return cells_.size(); }
  // A column that has seen only nulls and skipped cells has no kind of its own and counts as
  // string.
  std::string_view kind() const { return kind_.empty() ? cf::kString : kind_; }
  cf::cell at(size_t r) const {
    const uint64_t c = cells_[r];
    if (c == kNull) return cf::sampleCell({"", true, false});
    const auto len = static_cast<uint32_t>(c & kLen);
    return cf::sampleCell({bytes_.substr(c >> 32, len), false, (c & kText) != 0});
  }

 private:
  // All ones cannot be a real cell: offset 0xffffffff with a length above zero would fail the size
  // check in push.
  static constexpr uint64_t kNull = UINT64_MAX;
  static constexpr uint64_t kText = uint64_t(1) << 31;
  static constexpr uint64_t kLen = kText - 1;
  std::string bytes_;
  std::vector<uint64_t> cells_;
  std::string_view kind_;
};

}  // namespace

// Writes an element and all below it as one text, attributes first, then children grouped by
// segment in order of first appearance. An element with x="1" and two children b holding 2 and 3
// becomes {@x="1" b=["2" "3"]}. A mixed element is reduced to its quoted text.
std::string canonical(const tree& t, uint32_t e) {
  if (t.mixed(e)) return quoteCanon(t.allText(e));
  const auto kids = t.children(e);
  const auto attrs = t.attrsOf(e);
  if (!kids.empty() || !attrs.empty()) {
    std::vector<std::string> items;
    const auto asegs = segmentsOfAttrs(t, e);
    for (size_t i = 0; i < attrs.size(); ++i) {
      items.push_back("@" + asegs[i] + "=" + quoteCanon(t.view(attrs[i].off, attrs[i].len)));
    }
    const auto segs = segmentsOfChildren(t, kids);
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < kids.size(); ++i) {
      auto [it, fresh] = at.try_emplace(segs[i], groups.size());
      if (fresh) groups.push_back({segs[i], {}});
      groups[it->second].second.push_back(canonical(t, kids[i]));
    }
    for (auto& [seg, vals] : groups) {
      if (vals.size() == 1) {
        items.push_back(seg + "=" + vals[0]);
      } else {
        items.push_back(seg + "=[" + strings::Join(vals, " ") + "]");
      }
    }
    return "{" + strings::Join(items, " ") + "}";
  }
  const std::string own = t.directText(e);
  return own.empty() ? "\"\"" : quoteCanon(own);
}

Result<cf::Table> Document::Table(std::string_view rawPath) const {
  if (!text_) return Fail(kNoCollection);
  std::string path = strings::TrimSpace(rawPath);
  if (path.empty()) {
    if (collections_.empty()) return Fail(kNoCollection);
    path = collections_[0].path;
  }
  auto it = records_.find(path);
  if (it == records_.end()) return Failf("{} {}", kNoCollection, strings::Quote(path));
  const auto& records = it->second;
  if (records.size() > kMaxRecords) return Fail("XML document has too many records");
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> index;
  std::vector<RawColumn> cols;
  size_t r = 0;
  ORVANE_TRY(eachRecordTree(*text_, records, [&](const tree& one) -> Status {
    Record rec{one, {}, {}};
    // Node 0 of each tree is the record element, and its empty prefix keeps the element's own name
    // out of the field names.
    ORVANE_TRY(rec.flatten(0, "", 0));
    for (const auto& n : rec.names) {
      if (index.contains(n)) continue;
      if (names.size() >= kMaxFields) return Fail("XML document has too many fields");
      index.emplace(n, names.size());
      names.push_back(n);
      // For a field first seen in the third record r is 2, so the column begins with two nulls and
      // this record's cell follows in the loop below.
      cols.emplace_back(r, records.size());
    }
    // Gives every known column exactly one cell for this record, null when the field is missing,
    // so the columns stay equally long. collapse may empty the samples, which is fine because rec
    // ends with this call.
    for (size_t c = 0; c < names.size(); ++c) {
      auto f = rec.fields.find(names[c]);
      ORVANE_TRY(cols[c].push(f == rec.fields.end() ? cf::Sample{"", true, false} : collapse(f->second)));
    }
    ++r;
    return Ok();
  }));
  // Every record was read, or the text would not have been kept.
  if (r != records.size()) return Fail(kNotValid);
  cf::Table t;
  const size_t width = names.size();
  // Column by column, each column's raw cells let go once it is typed.
  for (size_t c = 0; c < width; ++c) t.columns.push_back({names[c], std::string(cols[c].kind())});
  for (size_t c = 0; c < width; ++c) {
    const std::string_view kind = cols[c].kind();
    for (size_t r = 0; r < records.size(); ++r) t.PushTo(c, cf::finalizeCell(kind, cols[c].at(r)));
    cols[c] = RawColumn(0, 0);
  }
  // Without columns there are no cells to count rows by, so the number of records is set directly.
  if (names.empty()) t.SetRowCount(records.size());
  return t;
}

}  // namespace orvane::docsource::xmlfile
