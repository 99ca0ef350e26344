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

std::vector<std::string> segmentsOfChildren(const std::vector<const element*>& kids) {
  std::vector<const qname*> names;
  names.reserve(kids.size());
  for (const auto* k : kids) names.push_back(&k->name);
  return childSegments(names);
}

std::vector<std::string> segmentsOfAttrs(const element& e) {
  std::vector<const qname*> names;
  for (const auto& a : e.attrs) names.push_back(&a.name);
  return childSegments(names);
}

bool recordLike(const element& e) {
  if (!e.attrs.empty()) return true;
  for (const auto& p : e.pieces) {
    if (p.child) return true;
  }
  return false;
}

bool isLeaf(const element& e) {
  for (const auto& p : e.pieces) {
    if (p.child) return false;
  }
  return true;
}

bool recordShaped(const element& e) {
  if (!e.attrs.empty()) return true;
  for (const auto& p : e.pieces) {
    if (p.child && isLeaf(*p.child)) return true;
  }
  return false;
}

}  // namespace

class Discovery {
 public:
  explicit Discovery(Document& d) : d_(d) {}

  Status add(const std::string& path, std::vector<const element*> records) {
    if (d_.collections_.size() >= kMaxCollections) {
      return Fail("XML document has too many record collections");
    }
    d_.collections_.push_back({path, static_cast<int64_t>(records.size())});
    d_.nodes_[path] = std::move(records);
    return Ok();
  }
  bool has(const std::string& path) const { return d_.nodes_.contains(path); }

  Status walkRepeating(const element& e, const std::string& path) {
    const auto kids = e.children();
    const auto segs = segmentsOfChildren(kids);
    // Groups by name, in order of their first member.
    std::vector<std::pair<size_t, std::vector<const element*>>> groups;
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < kids.size(); ++i) {
      const std::string key = kids[i]->name.space + '\x01' + kids[i]->name.local;
      auto [it, fresh] = at.try_emplace(key, groups.size());
      if (fresh) groups.push_back({i, {}});
      groups[it->second].second.push_back(kids[i]);
    }
    for (auto& [first, members] : groups) {
      if (members.size() < 2) continue;
      if (!std::all_of(members.begin(), members.end(), [](const element* m) { return recordLike(*m); })) {
        continue;
      }
      if (members.size() > kMaxRecords) return Fail("XML document has too many records");
      const std::string p = path + "/" + segs[first];
      if (has(p)) return Failf("XML document has ambiguous record collection {}", strings::Quote(p));
      ORVANE_TRY(add(p, members));
    }
    for (size_t i = 0; i < kids.size(); ++i) ORVANE_TRY(walkRepeating(*kids[i], path + "/" + segs[i]));
    return Ok();
  }

  Status addSingletons(const element& e, const std::string& path, bool skip) {
    if (skip || has(path)) return Ok();
    if (recordShaped(e)) return add(path, {&e});
    const auto kids = e.children();
    const auto segs = segmentsOfChildren(kids);
    for (size_t i = 0; i < kids.size(); ++i) {
      const std::string q = path + "/" + segs[i];
      ORVANE_TRY(addSingletons(*kids[i], q, has(q)));
    }
    return Ok();
  }

 private:
  Document& d_;
};

Result<Document> Parse(cf::ByteSource* source) {
  if (source == nullptr) return Fail(kNotValid);
  std::string bytes;
  const size_t cap = kMaxXMLBytes + 1;
  bytes.resize(std::min(cap, std::max<size_t>(source->SizeHint() + 1, 4096)));
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have >= cap) break;
      bytes.resize(std::min(cap, have * 2));
    }
    auto n = source->Read(bytes.data() + have, bytes.size() - have);
    if (!n) return Fail(kNotValid);
    if (*n == 0) break;
    have += *n;
  }
  bytes.resize(have);
  ORVANE_ASSIGN(std::string text, normalize(bytes));
  bytes.clear();
  bytes.shrink_to_fit();
  if (strings::TrimSpace(text).empty()) return Fail(kNotValid);
  ORVANE_ASSIGN(std::unique_ptr<element> root, parseTree(text));
  Document doc;
  doc.root_ = std::shared_ptr<element>(std::move(root));
  Discovery disc(doc);
  const std::string rootPath = "/" + doc.root_->name.local;
  ORVANE_TRY(disc.walkRepeating(*doc.root_, rootPath));
  ORVANE_TRY(disc.addSingletons(*doc.root_, rootPath, false));
  if (doc.collections_.empty()) return Fail(kNoCollection);
  std::stable_sort(doc.collections_.begin(), doc.collections_.end(),
                   [](const cf::CollectionInfo& a, const cf::CollectionInfo& b) {
                     return std::count(a.path.begin(), a.path.end(), '/') <
                            std::count(b.path.begin(), b.path.end(), '/');
                   });
  return doc;
}

Result<std::string> Document::Select(std::string_view collection, std::string_view sql) const {
  if (collections_.empty()) return Fail(kNoCollection);
  const std::string t = cf::tableFromSQL(sql);
  if (!t.empty() && nodes_.contains(t)) return t;
  const std::string want = strings::TrimSpace(collection);
  if (want.empty()) return collections_[0].path;
  if (nodes_.contains(want)) return want;
  return Failf("{} {}", kNoCollection, strings::Quote(want));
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

struct Record {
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

  Status addAttrs(const element& e, const std::string& prefix) {
    const auto segs = segmentsOfAttrs(e);
    for (size_t i = 0; i < e.attrs.size(); ++i) {
      const std::string name = join(prefix, "@" + segs[i]);
      if (name.size() > kMaxName) return Fail("XML document has a field name that is too long");
      ORVANE_TRY(addPart(name, e.attrs[i].value, false, false));
    }
    return Ok();
  }

  Status flatten(const element& e, const std::string& prefix, int depth) {
    ORVANE_TRY(addAttrs(e, prefix));
    if (prefix.empty()) {
      std::string own = e.directText();
      if (!strings::TrimSpace(own).empty()) ORVANE_TRY(addPart("#text", std::move(own), false, true));
    }
    const auto kids = e.children();
    const auto segs = segmentsOfChildren(kids);
    for (size_t i = 0; i < kids.size(); ++i) {
      const element& c = *kids[i];
      const std::string name = join(prefix, segs[i]);
      if (name.size() > kMaxName) return Fail("XML document has a field name that is too long");
      if (isLeaf(c)) {
        ORVANE_TRY(addAttrs(c, name));
        std::string t = c.directText();
        const bool empty = t.empty();
        ORVANE_TRY(addPart(name, std::move(t), empty, false));
      } else if (c.mixed()) {
        ORVANE_TRY(addAttrs(c, name));
        ORVANE_TRY(addPart(name, c.allText(), false, true));
      } else if (depth + 1 < kMaxLevels) {
        ORVANE_TRY(flatten(c, name, depth + 1));
      } else {
        ORVANE_TRY(addPart(name, canonical(c), false, true));
      }
    }
    return Ok();
  }
};

cf::Sample collapse(const std::vector<cf::Sample>& samples) {
  if (samples.empty()) return {"", true, false};
  if (samples.size() == 1) return samples[0];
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

}  // namespace

std::string canonical(const element& e) {
  if (e.mixed()) return quoteCanon(e.allText());
  const auto kids = e.children();
  if (!kids.empty() || !e.attrs.empty()) {
    std::vector<std::string> items;
    const auto asegs = segmentsOfAttrs(e);
    for (size_t i = 0; i < e.attrs.size(); ++i) {
      items.push_back("@" + asegs[i] + "=" + quoteCanon(e.attrs[i].value));
    }
    const auto segs = segmentsOfChildren(kids);
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < kids.size(); ++i) {
      auto [it, fresh] = at.try_emplace(segs[i], groups.size());
      if (fresh) groups.push_back({segs[i], {}});
      groups[it->second].second.push_back(canonical(*kids[i]));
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
  const std::string own = e.directText();
  return own.empty() ? "\"\"" : quoteCanon(own);
}

Result<cf::Table> Document::Table(std::string_view rawPath) const {
  if (!root_) return Fail(kNoCollection);
  std::string path = strings::TrimSpace(rawPath);
  if (path.empty()) {
    if (collections_.empty()) return Fail(kNoCollection);
    path = collections_[0].path;
  }
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return Failf("{} {}", kNoCollection, strings::Quote(path));
  const auto& records = it->second;
  if (records.size() > kMaxRecords) return Fail("XML document has too many records");
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> index;
  std::vector<std::vector<cf::Sample>> cols;
  for (size_t r = 0; r < records.size(); ++r) {
    Record rec;
    ORVANE_TRY(rec.flatten(*records[r], "", 0));
    for (const auto& n : rec.names) {
      if (index.contains(n)) continue;
      if (names.size() >= kMaxFields) return Fail("XML document has too many fields");
      index.emplace(n, names.size());
      names.push_back(n);
      cols.emplace_back(r, cf::Sample{"", true, false});
      cols.back().reserve(records.size());
    }
    for (size_t c = 0; c < names.size(); ++c) {
      auto f = rec.fields.find(names[c]);
      cols[c].push_back(f == rec.fields.end() ? cf::Sample{"", true, false} : collapse(f->second));
    }
  }
  cf::Table t;
  std::vector<std::string> kinds;
  for (size_t c = 0; c < names.size(); ++c) {
    kinds.push_back(cf::ColumnKind(cols[c]));
    t.columns.push_back({names[c], kinds.back()});
  }
  auto& cells = t.MutableCells();
  cells.reserve(records.size() * names.size());
  for (size_t r = 0; r < records.size(); ++r) {
    for (size_t c = 0; c < names.size(); ++c) cells.push_back(cf::Finalize(kinds[c], cols[c][r]));
  }
  if (names.empty()) t.SetRowCount(records.size());
  return t;
}

}  // namespace orvane::docsource::xmlfile
