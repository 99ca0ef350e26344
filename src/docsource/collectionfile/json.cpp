#include "docsource/collectionfile/json.h"

#include <charconv>
#include <deque>
#include <unordered_map>

#include <re2/re2.h>

#include "base/json.h"
#include "base/strings.h"
#include "docsource/collectionfile/query.h"

namespace orvane::docsource::collectionfile {

namespace {

constexpr int kMaxDepth = 32;
constexpr size_t kMaxCollections = 64;
constexpr int kSearchDepth = 8;
constexpr int kFlattenDepth = 8;
constexpr size_t kMaxFields = 512;
constexpr size_t kMaxFieldName = 256;

const char kNotValid[] = "JSON document is not valid";
const char kNotRecords[] = "JSON document cannot be represented as records";
const char kNoCollection[] = "JSON document has no record collection";

using NamePool = std::unordered_set<std::string>;

Status decode(json::Reader& r, int depth, jsonValue& out, NamePool& pool) {
  if (depth > kMaxDepth) return Fail("JSON document is nested too deeply");
  switch (r.Peek()) {
    case json::Reader::Kind::kNull:
      if (!r.ReadNull()) return Fail(kNotValid);
      out.kind = jsonValue::kNull;
      return Ok();
    case json::Reader::Kind::kBool:
      if (!r.ReadBool(out.b)) return Fail(kNotValid);
      out.kind = jsonValue::kBool;
      return Ok();
    case json::Reader::Kind::kNumber: {
      std::string_view t;
      if (!r.ReadNumberText(t)) return Fail(kNotValid);
      out.kind = jsonValue::kNumber;
      out.text = std::string(t);
      return Ok();
    }
    case json::Reader::Kind::kString:
      if (!r.ReadString(out.text)) return Fail(kNotValid);
      out.kind = jsonValue::kText;
      return Ok();
    case json::Reader::Kind::kArray: {
      if (!r.BeginArray()) return Fail(kNotValid);
      out.kind = jsonValue::kArray;
      out.items = std::make_unique<std::vector<jsonValue>>();
      while (r.NextItem()) {
        jsonValue v;
        ORVANE_TRY(decode(r, depth + 1, v, pool));
        out.items->push_back(std::move(v));
      }
      if (r.failed()) return Fail(kNotValid);
      return Ok();
    }
    case json::Reader::Kind::kObject: {
      if (!r.BeginObject()) return Fail(kNotValid);
      out.kind = jsonValue::kObject;
      out.obj = std::make_unique<jsonObject>();
      std::unordered_map<std::string, size_t> at;
      std::string key;
      while (r.NextKey(key)) {
        jsonValue v;
        ORVANE_TRY(decode(r, depth + 1, v, pool));
        auto [it, fresh] = at.try_emplace(key, out.obj->keys.size());
        if (fresh) {
          out.obj->keys.push_back(&*pool.insert(key).first);
          out.obj->vals.push_back(std::move(v));
        } else {
          out.obj->vals[it->second] = std::move(v);
        }
      }
      if (r.failed()) return Fail(kNotValid);
      return Ok();
    }
    default:
      return Fail(kNotValid);
  }
}

bool isRecordArray(const jsonValue& v) {
  if (v.kind != jsonValue::kArray) return false;
  for (const auto& e : *v.items) {
    if (e.kind != jsonValue::kObject) return false;
  }
  return true;
}

bool hasJSONScalar(const jsonObject& o, int depth) {
  for (const auto& v : o.vals) {
    switch (v.kind) {
      case jsonValue::kNull:
      case jsonValue::kBool:
      case jsonValue::kNumber:
      case jsonValue::kText:
        return true;
      case jsonValue::kArray:
        for (const auto& e : *v.items) {
          if (e.kind != jsonValue::kObject) return true;
        }
        break;
      case jsonValue::kObject:
        if (depth >= 7 || hasJSONScalar(*v.obj, depth + 1)) return true;
        break;
    }
  }
  return false;
}

void writeString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '<': out += "\\u003c"; ++i; continue;
      case '>': out += "\\u003e"; ++i; continue;
      case '&': out += "\\u0026"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
      continue;
    }
    out.push_back(s[i++]);
  }
  out.push_back('"');
}

void writeJSONValue(std::string& out, const jsonValue& v) {
  switch (v.kind) {
    case jsonValue::kNull: out += "null"; return;
    case jsonValue::kBool: out += v.b ? "true" : "false"; return;
    case jsonValue::kNumber: out += v.text; return;
    case jsonValue::kText: writeString(out, v.text); return;
    case jsonValue::kArray: {
      out.push_back('[');
      for (size_t i = 0; i < v.items->size(); ++i) {
        if (i) out.push_back(',');
        writeJSONValue(out, (*v.items)[i]);
      }
      out.push_back(']');
      return;
    }
    case jsonValue::kObject: {
      out.push_back('{');
      for (size_t i = 0; i < v.obj->keys.size(); ++i) {
        if (i) out.push_back(',');
        writeString(out, *v.obj->keys[i]);
        out.push_back(':');
        writeJSONValue(out, v.obj->vals[i]);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string marshalJSONValue(const jsonValue& v) {
  std::string out;
  writeJSONValue(out, v);
  return out;
}

Status registerCollection(Document& d, std::string path, const jsonValue* records,
                          const jsonValue* single) {
  if (d.nodes_.contains(path)) return Ok();
  if (d.collections_.size() >= kMaxCollections) {
    return Fail("JSON document has too many record collections");
  }
  d.collections_.push_back({path, records ? static_cast<int64_t>(records->items->size()) : 1});
  d.nodes_[std::move(path)] = {records, single};
  return Ok();
}

namespace {

Status walkJSONObject(Document& d, const jsonObject& o, const std::string& path, int depth) {
  if (depth >= kSearchDepth) return Ok();
  for (size_t i = 0; i < o.keys.size(); ++i) {
    const std::string& name = *o.keys[i];
    if (name.empty() || name.find('.') != std::string::npos) continue;
    const std::string child = path.empty() ? name : path + "." + name;
    const jsonValue& v = o.vals[i];
    if (v.kind == jsonValue::kObject) {
      ORVANE_TRY(walkJSONObject(d, *v.obj, child, depth + 1));
    } else if (isRecordArray(v)) {
      ORVANE_TRY(registerCollection(d, child, &v, nullptr));
    }
  }
  return Ok();
}

}  // namespace

namespace {

// The text without Unicode white space at either end, as strings::TrimSpace cuts it, as a view.
std::string_view trimSpaceView(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t p = b;
    if (!strings::IsSpaceRune(strings::DecodeRune(s, p))) break;
    b = p;
  }
  size_t e = s.size();
  while (e > b) {
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    if (!strings::IsSpaceRune(strings::DecodeRune(s, p)) || p != e) break;
    e = start;
  }
  return s.substr(b, e - b);
}

}  // namespace

Result<Document> ParseJSON(ByteSource* source) {
  if (source == nullptr) return Fail(kNotValid);
  auto read = ReadUpTo(*source, kMaxJSONBytes + 1, std::max<size_t>(source->SizeHint() + 1, 4096));
  if (!read) return Fail(kNotValid);
  std::string text = std::move(*read);
  if (text.size() > kMaxJSONBytes) return Failf("JSON file exceeds the {} byte limit", kMaxJSONBytes);
  std::string_view body = text;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::string_view trimmed = trimSpaceView(body);
  if (trimmed.empty() || !strings::ValidUTF8(trimmed)) return Fail(kNotValid);
  json::Reader reader(trimmed);
  Document doc;
  doc.root_ = std::make_unique<jsonValue>();
  doc.names_ = std::make_shared<NamePool>();
  ORVANE_TRY(decode(reader, 0, *doc.root_, *doc.names_));
  if (!reader.Finish()) return Fail(kNotValid);
  const jsonValue& root = *doc.root_;
  if (root.kind == jsonValue::kObject) {
    ORVANE_TRY(walkJSONObject(doc, *root.obj, "", 0));
    if (hasJSONScalar(*root.obj, 0)) ORVANE_TRY(registerCollection(doc, "root", nullptr, &root));
  } else if (root.kind == jsonValue::kArray) {
    if (!isRecordArray(root)) return Fail(kNotRecords);
    ORVANE_TRY(registerCollection(doc, "root", &root, nullptr));
  } else {
    return Fail(kNotRecords);
  }
  if (doc.collections_.empty()) return Fail(kNoCollection);
  return doc;
}

std::string tableFromSQL(std::string_view sql) {
  std::string quoted, bare;
  if (!re2::RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), patterns::FromTable(),
                              &quoted, &bare)) {
    return "";
  }
  std::string name = quoted.empty() ? bare : quoted;
  return strings::ReplaceAll(strings::TrimSpace(name), "\"\"", "\"");
}

Result<std::string> Document::Select(std::string_view collection, std::string_view sql) const {
  if (collections_.empty()) return Fail(kNoCollection);
  const std::string fromSQL = tableFromSQL(sql);
  if (!fromSQL.empty() && nodes_.contains(fromSQL)) return fromSQL;
  const std::string want = strings::TrimSpace(collection);
  if (want.empty()) return collections_[0].path;
  if (nodes_.contains(want)) return want;
  return Failf("{} {}", kNoCollection, strings::Quote(want));
}

namespace {

// Cell codes as in the CSV reader: null, then the kinds.
enum Code : uint8_t { cNull, cText, cInt, cDec, cBool, cDay, cInstant };

std::string_view kindOf(Code c) {
  switch (c) {
    case cInt: return kInteger;
    case cDec: return kDecimal;
    case cBool: return kBoolean;
    case cDay: return kDate;
    case cInstant: return kDateTime;
    default: return kString;
  }
}

// A cell while its column is typed: the text it came from and its own kind.
struct jcell {
  const std::string* raw = nullptr;
  Code code = cNull;
};

const std::string kTrue = "true", kFalse = "false";

jcell jsonCell(const jsonValue& v, const std::string* marshalled) {
  switch (v.kind) {
    case jsonValue::kNull: return {};
    case jsonValue::kBool: return {v.b ? &kTrue : &kFalse, cBool};
    case jsonValue::kNumber: {
      const std::string& t = v.text;
      if (t.find_first_of(".eE") == std::string::npos) {
        int64_t n;
        auto res = std::from_chars(t.data(), t.data() + t.size(), n);
        if (res.ec == std::errc() && res.ptr == t.data() + t.size()) return {&t, cInt};
        return {&t, cText};
      }
      double f;
      if (readFloat(t, f)) return {&t, cDec};
      return {&t, cText};
    }
    case jsonValue::kText: {
      DateTime dt;
      if (parseDateTime(v.text, dt)) return {&v.text, isDateOnly(v.text) ? cDay : cInstant};
      return {&v.text, cText};
    }
    default:
      return {marshalled, cText};
  }
}

Value finalizeJSON(std::string_view kind, const jcell& c) {
  if (c.code == cNull) return {};
  const std::string& raw = *c.raw;
  if (kind == kString) return raw;
  if (kind == kInteger) {
    int64_t n = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), n);
    return n;
  }
  if (kind == kDecimal) {
    double f = 0;
    readFloat(raw, f);
    return f;
  }
  if (kind == kBoolean) return c.raw == &kTrue;
  DateTime t;
  parseDateTime(raw, t);
  if (kind == kDate) return Date{t.sec, 0};
  return t;
}

struct Builder {
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> index;
  std::vector<std::vector<jcell>> cells;  // per column
  std::deque<std::string> texts;          // compact JSON of nested values
  size_t records = 0;
  size_t expected = 0;  // records of the collection, so each column is sized once
  // This record's fields, by column.
  std::vector<jcell> row;
  std::vector<bool> set;

  Status add(const std::string& name, const jsonValue& v) {
    if (name.size() > kMaxFieldName) return Fail("JSON document has a field name that is too long");
    auto it = index.find(name);
    size_t col;
    if (it == index.end()) {
      if (names.size() >= kMaxFields) return Fail("JSON document has too many fields");
      col = names.size();
      index.emplace(name, col);
      names.push_back(name);
      cells.emplace_back(records);  // null cells for the earlier records
      cells.back().reserve(expected);
      row.emplace_back();
      set.push_back(false);
    } else {
      col = it->second;
    }
    if (set[col]) return Failf("JSON document has duplicate field {}", strings::Quote(name));
    set[col] = true;
    const std::string* marshalled = nullptr;
    if (v.kind == jsonValue::kArray || v.kind == jsonValue::kObject) {
      texts.push_back(marshalJSONValue(v));
      marshalled = &texts.back();
    }
    row[col] = jsonCell(v, marshalled);
    return Ok();
  }

  Status flatten(const jsonObject& o, const std::string& prefix, int depth) {
    for (size_t i = 0; i < o.keys.size(); ++i) {
      const std::string name = prefix.empty() ? *o.keys[i] : prefix + "." + *o.keys[i];
      if (name.size() > kMaxFieldName) return Fail("JSON document has a field name that is too long");
      const jsonValue& v = o.vals[i];
      if (v.kind == jsonValue::kObject && depth < kFlattenDepth) {
        ORVANE_TRY(flatten(*v.obj, name, depth + 1));
      } else {
        ORVANE_TRY(add(name, v));
      }
    }
    return Ok();
  }

  Status record(const jsonValue& rec) {
    if (rec.kind != jsonValue::kObject) return Fail(kNotRecords);
    std::fill(set.begin(), set.end(), false);
    std::fill(row.begin(), row.end(), jcell{});
    ORVANE_TRY(flatten(*rec.obj, "", 0));
    for (size_t c = 0; c < names.size(); ++c) cells[c].push_back(set[c] ? row[c] : jcell{});
    ++records;
    return Ok();
  }
};

}  // namespace

Result<Table> Document::Table(std::string_view rawPath) const {
  if (!root_) return Fail(kNoCollection);
  std::string path = strings::TrimSpace(rawPath);
  if (path.empty()) {
    if (collections_.empty()) return Fail(kNoCollection);
    path = collections_[0].path;
  }
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return Failf("{} {}", kNoCollection, strings::Quote(path));
  Builder b;
  b.expected = it->second.single ? 1 : it->second.array->items->size();
  if (it->second.single) {
    ORVANE_TRY(b.record(*it->second.single));
  } else {
    for (const auto& rec : *it->second.array->items) ORVANE_TRY(b.record(rec));
  }
  collectionfile::Table t;
  std::vector<std::string_view> kinds;
  for (size_t c = 0; c < b.names.size(); ++c) {
    std::string_view kind;
    for (const auto& cell : b.cells[c]) {
      if (cell.code == cNull) continue;
      kind = mergeKind(kind, kindOf(cell.code));
      if (kind == kString) break;
    }
    kinds.push_back(kind.empty() ? kString : kind);
    t.columns.push_back({b.names[c], std::string(kinds.back())});
  }
  // Column by column, each column's working cells freed once it is typed.
  t.Reserve(b.records);
  for (size_t c = 0; c < b.names.size(); ++c) {
    for (size_t r = 0; r < b.records; ++r) t.PushTo(c, finalizeJSON(kinds[c], b.cells[c][r]));
    b.cells[c] = {};
  }
  if (b.names.empty()) t.SetRowCount(b.records);
  return t;
}

}  // namespace orvane::docsource::collectionfile
