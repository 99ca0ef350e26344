/*
 * Checks a JSON text, finds the arrays of objects in it that can serve as tables, and turns a
 * chosen one into typed columns. ParseJSON makes one pass that validates every value and notes
 * where each candidate array stands, then keeps the text with those offsets instead of a decoded
 * tree. A collection is picked by the table named in the SQL, by an explicit path, or as the first
 * one found. Document::Table goes back to the kept text and walks the records twice, once for
 * columns and kinds and once for cells. Those walks ignore the scanner's results, so they rely on
 * the earlier validation of the same text.
 */
#include "docsource/collectionfile/json.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <re2/re2.h>

#include "base/json.h"
#include "base/strings.h"
#include "docsource/collectionfile/query.h"

namespace orvane::docsource::collectionfile {

namespace {

// The root has depth 0, so a value at depth 32 is still read and one at 33 is refused. This bounds
// the recursion of both the decoder and the outliner.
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

// Builds the value tree recursively. Member names are stored once in the pool and the objects hold
// pointers to them, so the pool must outlive the decoded value.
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
      // The number stays as its source text, so no digits are lost before the column's kind is
      // known.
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
      // The loop stops at the closing bracket and on a fault alike; only this check tells them
      // apart.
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
        // Maps a name to its place in the object, so {"a":1,"b":2,"a":3} gives a then b, with a
        // holding 3.
        auto [it, fresh] = at.try_emplace(key, out.obj->keys.size());
        if (fresh) {
          // Elements of an unordered_set keep their address when the set grows, which makes the
          // stored pointer stay valid.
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


// Besides what JSON requires, this escapes <, >, & and the two line separators U+2028 and U+2029.
// Other bytes from 0x20 up are copied unchanged, so UTF-8 text passes through.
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
    // U+2028 and U+2029 are the byte sequences E2 80 A8 and E2 80 A9, so all three bytes have to
    // match before they are replaced together.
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
    // Numbers go out as they came in, so 1.50 is not shortened to 1.5.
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

// The result is compact, with no white space between tokens and with members in their stored
// order. FastRecord::write has to give the same text for the same value.
std::string marshalJSONValue(const jsonValue& v) {
  std::string out;
  writeJSONValue(out, v);
  return out;
}


namespace {

// The text without Unicode white space at either end, as strings::TrimSpace cuts it, as a view.
std::string_view trimSpaceView(std::string_view s) {
  // Moves forward one whole character at a time; p ends past the character just decoded.
  size_t b = 0;
  while (b < s.size()) {
    size_t p = b;
    if (!strings::IsSpaceRune(strings::DecodeRune(s, p))) break;
    b = p;
  }
  size_t e = s.size();
  while (e > b) {
    // Steps back over continuation bytes to the start of the last character; U+3000, for instance,
    // is three bytes long.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    // The decoded character must end exactly at e; otherwise the tail is a broken sequence and is
    // left in place.
    if (!strings::IsSpaceRune(strings::DecodeRune(s, p)) || p != e) break;
    e = start;
  }
  return s.substr(b, e - b);
}

}  // namespace


// ---- streaming reading

namespace {

// A scanner over JSON text with the tokenizer rules of json::Reader (so it accepts and refuses
// what the decoder does), telling where it stands; texts come as views into the input unless
// they hold an escape.
class Scanner {
 public:
  explicit Scanner(std::string_view in, size_t at = 0) : in_(in), pos_(at) {}
  size_t pos() const { return pos_; }

  void space() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++pos_;
    }
  }
  // The next byte after white space, 0 at the end.
  char peek() {
    // Moves the position past the white space, which the callers need because take does not skip
    // any. A NUL byte in the text also gives 0, and no value or separator starts with it.
    space();
    return pos_ < in_.size() ? in_[pos_] : '\0';
  }
  bool take(char c) {
    if (pos_ < in_.size() && in_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool literal(std::string_view word) {
    // Only the word itself is compared. In "nullx" the x is left over and refused when the caller
    // looks for a separator or the end.
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // true, false or null at pos_.
  bool word(char c) {
    if (c == 'n') return literal("null");
    return c == 't' ? literal("true") : literal("false");
  }
  // Follows the JSON number grammar and sets the text only on success. On failure the position may
  // already have moved, so the caller has to give up.
  bool number(std::string_view& text) {
    const size_t start = pos_;
    auto digit = [&](size_t p) { return p < in_.size() && in_[p] >= '0' && in_[p] <= '9'; };
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return false;
    // A leading zero stands alone: in "01" the number is 0, and the 1 left behind is then refused
    // by the caller.
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    text = in_.substr(start, pos_ - start);
    return true;
  }
  // The string at pos_ (its opening quote), unescaped: a view into the input, or into scratch
  // when it holds an escape.
  bool string(std::string_view& out, std::string& scratch) {
    // When there is an escape, the result lives in scratch and is lost at the next escaped string
    // read into it. Callers therefore copy or use the text before they read on.
    ++pos_;
    size_t start = pos_;
    bool escaped = false;
    for (;;) {
      // Eight plain bytes at a time (no quote, backslash or control byte among them).
      while (pos_ + 8 <= in_.size()) {
        uint64_t w;
        // Copying into an integer avoids an unaligned read.
        std::memcpy(&w, in_.data() + pos_, 8);
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        const uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
        // A byte equal to the quote or backslash becomes 0 after the XOR, and subtracting 1 then
        // sets its high bit; a byte below 0x20 sets it through the third term. Masking with the
        // complement keeps bytes of 0x80 and above from counting. A borrow can mark a neighbour of
        // a real hit, which does no harm, as the bytes are then examined one by one.
        const uint64_t special = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
        if (special & kHigh) break;
        pos_ += 8;
      }
      if (pos_ >= in_.size()) return false;
      const char c = in_[pos_];
      if (c == '"') {
        if (escaped) {
          scratch.append(in_.substr(start, pos_ - start));
          out = scratch;
        } else {
          out = in_.substr(start, pos_ - start);
        }
        ++pos_;
        return true;
      }
      // JSON does not allow raw control bytes in a string; they have to be written as escapes.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        ++pos_;
        continue;
      }
      // Scratch is cleared only at the first escape, so a string without one costs no copy.
      if (!escaped) {
        scratch.clear();
        escaped = true;
      }
      // Saves the plain run before the backslash; the next run starts after the escape.
      scratch.append(in_.substr(start, pos_ - start));
      ++pos_;
      if (pos_ >= in_.size()) return false;
      const char e = in_[pos_++];
      switch (e) {
        case '"': scratch.push_back('"'); break;
        case '\\': scratch.push_back('\\'); break;
        case '/': scratch.push_back('/'); break;
        case 'b': scratch.push_back('\b'); break;
        case 'f': scratch.push_back('\f'); break;
        case 'n': scratch.push_back('\n'); break;
        case 'r': scratch.push_back('\r'); break;
        case 't': scratch.push_back('\t'); break;
        case 'u': {
          char32_t r = 0;
          if (!hex4(pos_, r)) return false;
          pos_ += 4;
          if (r >= 0xD800 && r < 0xDC00) {
            char32_t lo = 0;
            if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u' && hex4(pos_ + 2, lo) &&
                lo >= 0xDC00 && lo < 0xE000) {
              // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
              // second escape's six bytes are then skipped.
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
              pos_ += 6;
            } else {
              // A high surrogate without its partner becomes the replacement character, and
              // whatever follows is read in its own right.
              r = 0xFFFD;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = 0xFFFD;
          }
          strings::AppendRune(scratch, r);
          break;
        }
        default:
          return false;
      }
      start = pos_;
    }
  }
  bool atEnd() {
    space();
    return pos_ >= in_.size();
  }

 private:
  bool hex4(size_t p, char32_t& v) const {
    // Fewer than four bytes left is a failure. The position is not moved here, so the caller can
    // look ahead before accepting a second escape.
    if (p + 4 > in_.size()) return false;
    v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = in_[p + k];
      int h = -1;
      if (c >= '0' && c <= '9') h = c - '0';
      else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
      if (h < 0) return false;
      v = v * 16 + static_cast<char32_t>(h);
    }
    return true;
  }

  std::string_view in_;
  size_t pos_;
};

// The objects that collections are searched in: the root object and the objects that are member
// values of such objects, down to the depth the search and the record test look at. A repeated
// member name keeps its first place and takes the later value.
struct Outline {
  // What the collection search needs to know of one member, without its value. The offset and
  // length count from the start of the scanned body and are set only for arrays.
  struct Member {
    std::string name;
    jsonValue::Kind kind = jsonValue::kNull;
    int32_t object = -1;     // its outline, for an object the search still looks into
    bool allObjects = true;  // an array whose elements are all objects (an empty one too)
    int64_t count = 0;       // an array's elements
    size_t off = 0, len = 0;  // where an array stands
  };
  struct Object {
    std::vector<Member> members;
    std::unordered_map<std::string, size_t> at;  // only once the object has many members
  };
  std::vector<Object> objects;

  // Up to 15 members are compared one by one; the 16th builds the map, and from then on names are
  // looked up there. When a repeated name replaces an object, the old outline stays in the list
  // but no member points to it.
  void add(int32_t o, Member&& m) {
    Object& obj = objects[static_cast<size_t>(o)];
    if (obj.members.size() < 16) {
      for (auto& old : obj.members) {
        if (old.name == m.name) {
          old = std::move(m);
          return;
        }
      }
      obj.members.push_back(std::move(m));
      if (obj.members.size() == 16) {
        for (size_t i = 0; i < 16; ++i) obj.at.emplace(obj.members[i].name, i);
      }
      return;
    }
    // The map copies the name as its key before the member is moved into the list below.
    auto [it, fresh] = obj.at.try_emplace(m.name, obj.members.size());
    if (fresh) {
      obj.members.push_back(std::move(m));
    } else {
      obj.members[it->second] = std::move(m);
    }
  }
};

// The one pass of ParseJSON: every value checked as the decoder checks it, and the outline of
// the objects the collections are found in.
class Outliner {
 public:
  explicit Outliner(std::string_view body) : s_(body) {}
  Outline outline;
  Scanner s_;

  // level: the value's level of objects within objects below the root, or -1 where collections
  // are no longer searched; m: what is noted of the value, or null.
  Status value(int depth, int level, Outline::Member* m, jsonValue::Kind& kind) {
    if (depth > kMaxDepth) return Fail("JSON document is nested too deeply");
    const char c = s_.peek();
    switch (c) {
      case 'n':
      case 't':
      case 'f':
        if (!s_.word(c)) return Fail(kNotValid);
        kind = c == 'n' ? jsonValue::kNull : jsonValue::kBool;
        break;
      case '"': {
        std::string_view t;
        if (!s_.string(t, scratch_)) return Fail(kNotValid);
        kind = jsonValue::kText;
        break;
      }
      case '{': {
        s_.take('{');
        kind = jsonValue::kObject;
        int32_t o = -1;
        // Only objects at levels 0 to 7 that have a member record to link to get an outline.
        // Deeper objects and those inside arrays are checked but leave no trace.
        if (m && level >= 0 && level < kSearchDepth) {
          o = static_cast<int32_t>(outline.objects.size());
          // Growing this list may move its elements, so the object is kept as an index through the
          // recursive calls below.
          outline.objects.emplace_back();
          m->object = o;
        }
        for (bool first = true;; first = false) {
          char d = s_.peek();
          if (d == '}') {
            s_.take('}');
            break;
          }
          if (!first) {
            if (!s_.take(',')) return Fail(kNotValid);
            d = s_.peek();
          }
          // This also refuses a trailing comma, since a closing brace after the comma is not a
          // quote.
          if (d != '"') return Fail(kNotValid);
          std::string_view key;
          if (!s_.string(key, scratch_)) return Fail(kNotValid);
          if (s_.peek() != ':') return Fail(kNotValid);
          s_.take(':');
          jsonValue::Kind k;
          if (o >= 0) {
            Outline::Member mm;
            // The key may be a view into scratch, which reading the value can overwrite, so it is
            // copied first.
            mm.name = std::string(key);
            ORVANE_TRY(value(depth + 1, level + 1, &mm, k));
            mm.kind = k;
            outline.add(o, std::move(mm));
          } else {
            ORVANE_TRY(value(depth + 1, -1, nullptr, k));
          }
        }
        break;
      }
      case '[': {
        // The caller's peek has already skipped white space, so this is the position of the
        // bracket itself.
        const size_t start = s_.pos();
        s_.take('[');
        kind = jsonValue::kArray;
        for (bool first = true;; first = false) {
          if (s_.peek() == ']') {
            s_.take(']');
            break;
          }
          if (!first) {
            if (!s_.take(',')) return Fail(kNotValid);
            // Without this test [1,] would be accepted, because the loop would take the bracket as
            // a normal end.
            if (s_.peek() == ']') return Fail(kNotValid);
          }
          jsonValue::Kind k;
          ORVANE_TRY(value(depth + 1, -1, nullptr, k));
          if (m) {
            ++m->count;
            // One element of another kind rules the array out as a collection for good. An empty
            // array stays eligible with a count of 0.
            m->allObjects = m->allObjects && k == jsonValue::kObject;
          }
        }
        if (m) {
          m->off = start;
          m->len = s_.pos() - start;
        }
        break;
      }
      default: {
        std::string_view t;
        if (c != '-' && (c < '0' || c > '9')) return Fail(kNotValid);
        if (!s_.number(t)) return Fail(kNotValid);
        kind = jsonValue::kNumber;
        break;
      }
    }
    return Ok();
  }

 private:
  std::string scratch_;
};

// Registers a collection unless its path has one already.
template <class Nodes>
Status registerCollection(std::vector<CollectionInfo>& collections, Nodes& nodes, std::string path,
                          int64_t rows, typename Nodes::mapped_type node) {
  // The first holder of a path keeps it. In {"root":[{}],"n":1} the array takes "root", and the
  // document's own record is then not added. Testing this before the limit means a repeat does not
  // count towards it.
  if (nodes.contains(path)) return Ok();
  if (collections.size() >= kMaxCollections) return Fail("JSON document has too many record collections");
  collections.push_back({path, rows});
  nodes.emplace(std::move(path), node);
  return Ok();
}

// Goes depth first in member order and joins names with dots, so {"data":{"items":[{}]}} gives
// "data.items". The first array of objects met becomes the first collection, which is the default
// choice later.
template <class Nodes>
Status walkOutline(const Outline& ol, int32_t o, const std::string& path, int depth,
                   std::vector<CollectionInfo>& collections, Nodes& nodes) {
  if (depth >= kSearchDepth || o < 0) return Ok();
  for (const auto& m : ol.objects[static_cast<size_t>(o)].members) {
    // A name that is empty or holds a dot would make the dotted path ambiguous, so it is skipped
    // with everything below it.
    if (m.name.empty() || m.name.find('.') != std::string::npos) continue;
    const std::string child = path.empty() ? m.name : path + "." + m.name;
    if (m.kind == jsonValue::kObject) {
      ORVANE_TRY(walkOutline(ol, m.object, child, depth + 1, collections, nodes));
    } else if (m.kind == jsonValue::kArray && m.allObjects) {
      ORVANE_TRY(registerCollection(collections, nodes, child, m.count, {m.off, m.len, false}));
    }
  }
  return Ok();
}

// Tells whether the root object is worth offering as a one-row table. {"rows":[{}]} holds only a
// collection and gives false, while {"rows":[{}],"meta":{"n":1}} gives true because of n. A null
// counts as a value too, and so does an array that mixes in other elements.
bool outlineHasScalar(const Outline& ol, int32_t o, int depth) {
  for (const auto& m : ol.objects[static_cast<size_t>(o)].members) {
    switch (m.kind) {
      case jsonValue::kArray:
        if (!m.allObjects) return true;
        break;
      case jsonValue::kObject:
        // An object too deep to have an outline is taken as a value without looking inside; an
        // empty object above that depth adds nothing.
        if (depth >= 7 || m.object < 0 || outlineHasScalar(ol, m.object, depth + 1)) return true;
        break;
      default:
        return true;
    }
  }
  return false;
}

}  // namespace

Result<Document> ParseJSON(ByteSource* source) {
  if (source == nullptr) return Fail(kNotValid);
  // Asks for one byte more than the limit, so a longer file can be told from one that just fits.
  auto read = ReadUpTo(*source, kMaxJSONBytes + 1, std::max<size_t>(source->SizeHint() + 1, 4096));
  // The source's own error is replaced by the general message.
  if (!read) return Fail(kNotValid);
  Document doc;
  doc.text_ = std::move(*read);
  if (doc.text_.size() > kMaxJSONBytes) return Failf("JSON file exceeds the {} byte limit", kMaxJSONBytes);
  std::string_view body = doc.text_;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::string_view trimmed = trimSpaceView(body);
  // The encoding is checked once for the whole text, so the scanner can copy bytes above 0x7F
  // without looking at them.
  if (trimmed.empty() || !strings::ValidUTF8(trimmed)) return Fail(kNotValid);
  // Offsets are kept instead of a view, because moving the document may move a short string's
  // bytes and leave a view dangling.
  doc.bodyOff_ = static_cast<size_t>(trimmed.data() - doc.text_.data());
  doc.bodyLen_ = trimmed.size();
  Outliner o(trimmed);
  Outline::Member root;
  jsonValue::Kind kind;
  ORVANE_TRY(o.value(0, 0, &root, kind));
  // Anything but white space after the root value makes the document invalid.
  if (!o.s_.atEnd()) return Fail(kNotValid);
  if (kind == jsonValue::kObject) {
    // Nested collections are registered before the root record, so they come first in the list and
    // win when no collection is named.
    ORVANE_TRY(walkOutline(o.outline, root.object, "", 0, doc.collections_, doc.nodes_));
    if (outlineHasScalar(o.outline, root.object, 0)) {
      // The whole body is the single record here, hence a row count of 1 and the flag that tells
      // the reader not to expect an array.
      ORVANE_TRY(registerCollection(doc.collections_, doc.nodes_, "root", 1, {0, trimmed.size(), true}));
    }
  } else if (kind == jsonValue::kArray) {
    // At the root a non-object element is an error, whereas a nested array of that sort is only
    // skipped. An empty root array is accepted and gives zero rows.
    if (!root.allObjects) return Fail(kNotRecords);
    ORVANE_TRY(registerCollection(doc.collections_, doc.nodes_, "root", root.count, {0, trimmed.size(), false}));
  } else {
    return Fail(kNotRecords);
  }
  // Reached for an object with neither arrays of objects nor values, such as {} or {"a":{}}.
  if (doc.collections_.empty()) return Fail(kNoCollection);
  return doc;
}

// The pattern gives a quoted and a bare form for both the qualifier and the name, and the quoted
// one is used when it is not empty. SQL without a match gives empty names, which the caller takes
// as no table named.
TableRef tableRefFromSQL(std::string_view sql) {
  std::string qualifierQuoted, qualifierBare, quoted, bare;
  if (!re2::RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), patterns::FromTable(),
                              &qualifierQuoted, &qualifierBare, &quoted, &bare)) {
    return {};
  }
  auto unquote = [](const std::string& q, const std::string& b) {
    // Inside a quoted SQL name, two double quotes stand for one.
    return strings::ReplaceAll(strings::TrimSpace(q.empty() ? b : q), "\"\"", "\"");
  };
  return {unquote(qualifierQuoted, qualifierBare), unquote(quoted, bare)};
}

std::string tableFromSQL(std::string_view sql) { return tableRefFromSQL(sql).name; }

// An exact match anywhere in the list wins over one that ignores letter case. With "Items" and
// "ITEMS", asking for "ITEMS" finds it, but "items" fits both and gives nothing.
std::optional<std::string> MatchName(const std::vector<std::string>& names, std::string_view wanted) {
  for (const auto& n : names) {
    if (n == wanted) return n;
  }
  std::optional<std::string> found;
  for (const auto& n : names) {
    if (!strings::EqualFold(n, wanted)) continue;
    if (found && *found != n) return std::nullopt;
    found = n;
  }
  return found;
}

// A table named in the SQL takes precedence over the collection argument. If it matches nothing
// the call fails and does not fall back to that argument.
Result<std::string> SelectCollection(std::string_view document,
                                     const std::vector<CollectionInfo>& collections,
                                     std::string_view collection, std::string_view sql) {
  if (collections.empty()) return Failf("{} has no record collection", document);
  std::vector<std::string> paths;
  for (const auto& c : collections) paths.push_back(c.path);
  const TableRef from = tableRefFromSQL(sql);
  if (!from.name.empty()) {
    // With no qualifier, or with "data" in any letter case, the name alone is tried first. So
    // data.items finds the path "items" and, failing that, the path "data.items".
    const bool ownSchema = from.qualifier.empty() || strings::EqualFold(from.qualifier, "data");
    if (ownSchema) {
      if (auto found = MatchName(paths, from.name)) return *found;
    }
    const std::string dotted =
        from.qualifier.empty() ? from.name : from.qualifier + "." + from.name;
    if (!from.qualifier.empty()) {
      if (auto found = MatchName(paths, dotted)) return *found;
    }
    return Failf("{} has no collection {} (collections: {})", document,
                 strings::Quote(ownSchema ? from.name : dotted), strings::Join(paths, ", "));
  }
  const std::string want = strings::TrimSpace(collection);
  if (want.empty()) return paths[0];
  // Unlike a name from SQL, this one must match exactly, including its letter case.
  if (std::find(paths.begin(), paths.end(), want) != paths.end()) return want;
  return Failf("{} has no record collection {}", document, strings::Quote(want));
}

Result<std::string> Document::Select(std::string_view collection, std::string_view sql) const {
  return SelectCollection("JSON document", collections_, collection, sql);
}


namespace {

// Cell codes as in the CSV reader: null, then the kinds.
enum Code : uint8_t { cNull, cText, cInt, cDec, cBool, cDay, cInstant };

std::string_view kindOf(Code c) {
  // Null and text both give string, so a column without any value still has a kind.
  switch (c) {
    case cInt: return kInteger;
    case cDec: return kDecimal;
    case cBool: return kBoolean;
    case cDay: return kDate;
    case cInstant: return kDateTime;
    default: return kString;
  }
}

// The merge of two cell kinds, as mergeKind does it; cNull is no kind yet.
Code mergeCode(Code a, Code b) {
  // Integers and decimals meet in decimal, dates and date-times in date-time, and other unequal
  // pairs in text. Text stays text whatever follows, and nulls change nothing.
  if (a == cNull) return b;
  if (b == cNull || a == b) return a;
  if ((a == cInt && b == cDec) || (a == cDec && b == cInt)) return cDec;
  if ((a == cDay && b == cInstant) || (a == cInstant && b == cDay)) return cInstant;
  return cText;
}

Code numberCode(std::string_view t) {
  if (t.find_first_of(".eE") == std::string_view::npos) {
    int64_t n;
    auto res = std::from_chars(t.data(), t.data() + t.size(), n);
    // An integer outside the 64-bit range, such as 9223372036854775808, becomes text, which keeps
    // all its digits where a decimal would round it.
    return res.ec == std::errc() && res.ptr == t.data() + t.size() ? cInt : cText;
  }
  double f;
  return readFloat(t, f) ? cDec : cText;
}

Code textCode(std::string_view t) {
  // Only dates and times are recognised in strings; a quoted "123" stays text, since JSON has its
  // own numbers.
  DateTime dt;
  if (parseDateTime(t, dt)) return isDateOnly(t) ? cDay : cInstant;
  return cText;
}

// Converts by the column's kind, not the cell's own. The integer 7 in a decimal column becomes
// 7.0, and in a text column true becomes "true". Parse results go unchecked because the first pass
// gave the column a numeric or date kind only if its cells could be parsed that way.
Value finalizeJSON(Code kind, Code code, std::string_view raw) {
  if (code == cNull) return {};
  switch (kind) {
    case cInt: {
      int64_t n = 0;
      std::from_chars(raw.data(), raw.data() + raw.size(), n);
      return n;
    }
    case cDec: {
      double f = 0;
      readFloat(raw, f);
      return f;
    }
    case cBool: return raw == "true";
    case cDay:
    case cInstant: {
      DateTime t;
      parseDateTime(raw, t);
      // A pure date column keeps only the seconds; in a date-time column the same text gives a
      // full date-time.
      if (kind == cDay) return Date{t.sec, 0};
      return t;
    }
    default: return std::string(raw);
  }
}

// One record's fields in order, as flattening gives them: names and raw texts in two buffers.
struct Fields {
  struct Field {
    // Positions are stored instead of views, since the two buffers may be reallocated while more
    // fields are added.
    uint32_t nameOff, nameLen, rawOff, rawLen;
    Code code;
  };
  std::vector<Field> list;
  std::string names, raws;
  bool tooLong = false;  // a field name past the limit ends the record

  // Emptied for each record and not rebuilt, so the list's storage is reused.
  void clear() {
    list.clear();
    names.clear();
    raws.clear();
    tooLong = false;
  }
  std::string_view name(const Field& f) const { return std::string_view(names).substr(f.nameOff, f.nameLen); }
  std::string_view raw(const Field& f) const { return std::string_view(raws).substr(f.rawOff, f.rawLen); }
  void add(std::string_view name, Code code, std::string_view raw) {
    list.push_back({static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size()),
                    static_cast<uint32_t>(raws.size()), static_cast<uint32_t>(raw.size()), code});
    names += name;
    raws += raw;
  }
  // A field whose raw text the caller has just written at the end of raws, from rawOff.
  void addWritten(std::string_view name, Code code, size_t rawOff) {
    // The raw length is whatever the buffer has gained since rawOff, so nothing else may be
    // appended in between.
    list.push_back({static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size()),
                    static_cast<uint32_t>(rawOff), static_cast<uint32_t>(raws.size() - rawOff), code});
    names += name;
  }
};

// Flattens one record straight from the text. A repeated member name anywhere in the record
// makes it give up (false), and the record is then decoded whole and flattened from its values.
class FastRecord {
 public:
  FastRecord(std::string_view body, Fields& out) : body_(body), out_(out) {}

  // The record (an object) at pos; ends past it.
  bool read(size_t pos, size_t& end) {
    // Scans the whole body from pos, so the end it reports is an offset in the body too. After a
    // false result the output holds part of a record and must be cleared.
    Scanner s(body_, pos);
    path_.clear();
    if (!flatten(s, 0)) return false;
    end = s.pos();
    return true;
  }

 private:
  // Whether key is new in the object being read at level; a few names are compared one by one,
  // many through a set.
  bool fresh(size_t level, std::string_view key) {
    // Names are kept per level, so reading a nested object does not disturb those of the objects
    // around it.
    auto& seen = keys_[level];
    if (seen.size() < 32) {
      for (const auto& k : seen) {
        if (k == key) return false;
      }
      seen.emplace_back(key);
      if (seen.size() == 32) {
        if (sets_.size() <= level) sets_.resize(level + 1);
        // The set may still hold names from an earlier object at this level.
        sets_[level].clear();
        sets_[level].insert(seen.begin(), seen.end());
      }
      return true;
    }
    // The list keeps growing even though the set answers now, because its size is what sends later
    // calls here.
    seen.emplace_back(key);
    return sets_[level].emplace(key).second;
  }

  // The object at s, under the name in path_ (empty at the record).
  bool flatten(Scanner& s, int depth) {
    const size_t level = static_cast<size_t>(depth);
    if (keys_.size() <= level) keys_.resize(level + 1);
    // Sibling objects share a level, so each starts with an empty list.
    keys_[level].clear();
    s.take('{');
    for (bool first = true;; first = false) {
      if (s.peek() == '}') {
        s.take('}');
        return true;
      }
      if (!first) {
        s.take(',');
        s.peek();
      }
      std::string_view key;
      s.string(key, scratch_);
      if (!fresh(level, key)) return false;
      s.peek();
      s.take(':');
      // Remembers the length to cut back to after the member, so that {"a":{"b":1,"c":2}} gives
      // a.b and a.c.
      const size_t keep = path_.size();
      if (!path_.empty()) path_.push_back('.');
      path_ += key;
      // A name past the limit fails the record: the decoded record tells which fault comes first.
      if (path_.size() > kMaxFieldName) return false;
      const char c = s.peek();
      // Objects inside objects at depths 0 to 7 are flattened; one level further they become a
      // single text cell. slowFlatten has to use the same bound, or one collection could give
      // different columns for different records.
      if (c == '{' && depth < kFlattenDepth) {
        if (!flatten(s, depth + 1)) return false;
      } else if (!field(s, c)) {
        return false;
      }
      path_.resize(keep);
    }
  }

  bool field(Scanner& s, char c) {
    switch (c) {
      case 'n':
        s.word(c);
        // A null is still recorded, so its column exists even if no record has a value for it.
        out_.add(path_, cNull, {});
        return true;
      case 't':
      case 'f':
        s.word(c);
        out_.add(path_, cBool, c == 't' ? "true" : "false");
        return true;
      case '"': {
        std::string_view t;
        s.string(t, scratch_);
        out_.add(path_, textCode(t), t);
        return true;
      }
      case '{':
      case '[': {
        // The JSON text is written straight into the raw buffer, and the field is then laid over
        // what was added.
        const size_t at = out_.raws.size();
        if (!write(s, 0)) return false;
        out_.addWritten(path_, cText, at);
        return true;
      }
      default: {
        std::string_view t;
        s.number(t);
        out_.add(path_, numberCode(t), t);
        return true;
      }
    }
  }

  // A nested value as compact JSON text at the end of the raw texts.
  bool write(Scanner& s, int nesting) {
    // Has to match what marshalJSONValue gives for the decoded value, since a record with a
    // repeated name takes that route.
    std::string& out = out_.raws;
    const char c = s.peek();
    switch (c) {
      case 'n':
      case 't':
      case 'f': {
        const size_t at = s.pos();
        s.word(c);
        out.append(body_.substr(at, s.pos() - at));
        return true;
      }
      case '"': {
        std::string_view t;
        s.string(t, scratch_);
        // The string is unescaped and escaped anew, so equal strings get equal text however the
        // source wrote them.
        writeString(out, t);
        return true;
      }
      case '[': {
        s.take('[');
        out.push_back('[');
        for (bool first = true;; first = false) {
          if (s.peek() == ']') {
            s.take(']');
            out.push_back(']');
            return true;
          }
          if (!first) {
            s.take(',');
            out.push_back(',');
          }
          if (!write(s, nesting + 1)) return false;
        }
      }
      case '{': {
        // Flattening uses levels 0 to 8, so written values start at 9 and leave the names of the
        // enclosing objects intact.
        const size_t level = kFlattenDepth + 1 + static_cast<size_t>(nesting);
        if (keys_.size() <= level) keys_.resize(level + 1);
        keys_[level].clear();
        s.take('{');
        out.push_back('{');
        for (bool first = true;; first = false) {
          if (s.peek() == '}') {
            s.take('}');
            out.push_back('}');
            return true;
          }
          if (!first) {
            s.take(',');
            s.peek();
            out.push_back(',');
          }
          std::string_view key;
          s.string(key, scratch_);
          if (!fresh(level, key)) return false;
          writeString(out, key);
          s.peek();
          s.take(':');
          out.push_back(':');
          if (!write(s, nesting + 1)) return false;
        }
      }
      default: {
        std::string_view t;
        s.number(t);
        out.append(t);
        return true;
      }
    }
  }

  std::string_view body_;
  Fields& out_;
  std::string path_;
  std::string scratch_;
  std::vector<std::vector<std::string>> keys_;
  std::vector<std::unordered_set<std::string>> sets_;
};

// The same fields from a decoded record, for a record with a repeated member name.
Status slowFlatten(const jsonObject& o, std::string& path, int depth, Fields& out) {
  for (size_t i = 0; i < o.keys.size(); ++i) {
    const size_t keep = path.size();
    if (!path.empty()) path.push_back('.');
    path += *o.keys[i];
    if (path.size() > kMaxFieldName) {
      // Sets a flag instead of failing, because a fault in an earlier field has to be reported
      // first. The fields gathered so far stay in the list for that check.
      out.tooLong = true;
      return Ok();
    }
    const jsonValue& v = o.vals[i];
    switch (v.kind) {
      case jsonValue::kObject:
        if (depth < kFlattenDepth) {
          ORVANE_TRY(slowFlatten(*v.obj, path, depth + 1, out));
          if (out.tooLong) return Ok();
        } else {
          out.add(path, cText, marshalJSONValue(v));
        }
        break;
      case jsonValue::kArray: out.add(path, cText, marshalJSONValue(v)); break;
      case jsonValue::kNull: out.add(path, cNull, {}); break;
      case jsonValue::kBool: out.add(path, cBool, v.b ? "true" : "false"); break;
      case jsonValue::kNumber: out.add(path, numberCode(v.text), v.text); break;
      case jsonValue::kText: out.add(path, textCode(v.text), v.text); break;
    }
    path.resize(keep);
  }
  return Ok();
}

struct NameHash {
  using is_transparent = void;
  // With the transparent comparison, a name can be looked up as a view without building a string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The columns of a collection as its records bring them, in order of first appearance.
struct Columns {
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index;
  std::vector<Code> kinds;
  std::vector<int32_t> at;       // this record's field of each column, -1 for none
  // Records often repeat the same fields in the same order, and then the column is found by one
  // comparison instead of a hash lookup.
  std::vector<uint32_t> guesses;  // the column of the n-th field of the last record

  // Each field's column, new columns added when adding is allowed; the record's faults in the
  // order flattening meets them.
  Status place(const Fields& f, bool adding) {
    // Columns this record does not fill must read as -1, not as a field of the previous record.
    std::fill(at.begin(), at.end(), -1);
    if (guesses.size() < f.list.size()) guesses.resize(f.list.size(), 0);
    for (size_t i = 0; i < f.list.size(); ++i) {
      const std::string_view name = f.name(f.list[i]);
      size_t col = guesses[i];
      // A guess counts only if the column's name agrees, so a wrong one costs a lookup and not a
      // wrong cell.
      if (col >= names.size() || names[col] != name) {
        auto it = index.find(name);
        if (it == index.end()) {
          // The second pass reads the same text as the first, so each name should already have its
          // column.
          if (!adding) return Fail(kNotValid);
          if (names.size() >= kMaxFields) return Fail("JSON document has too many fields");
          col = names.size();
          names.emplace_back(name);
          index.emplace(names.back(), col);
          kinds.push_back(cNull);
          at.push_back(-1);
        } else {
          col = it->second;
        }
        guesses[i] = static_cast<uint32_t>(col);
      }
      // Two different members can flatten to one name: {"a.b":1,"a":{"b":2}} gives a.b twice. The
      // test for repeated names in one object does not see this.
      if (at[col] >= 0) return Failf("JSON document has duplicate field {}", strings::Quote(name));
      at[col] = static_cast<int32_t>(i);
    }
    // Comes after the loop so that a duplicate or surplus field placed before the long name is
    // reported first.
    if (f.tooLong) return Fail("JSON document has a field name that is too long");
    return Ok();
  }
};

// Flattens every record of the collection at off (an array of records, or the one record) and
// calls each with its fields.
template <class F>
Status eachRecord(std::string_view body, size_t off, bool single, F&& each) {
  // The same buffers serve all records, so the callback must copy what it wants to keep.
  Fields fields;
  FastRecord fast(body, fields);
  std::unordered_set<std::string> pool;
  auto one = [&](size_t pos, size_t& end) -> Status {
    fields.clear();
    if (!fast.read(pos, end)) {
      // Drops the fields gathered before the fast reader gave up; otherwise they would appear
      // twice.
      fields.clear();
      json::Reader r(body.substr(pos));
      jsonValue v;
      ORVANE_TRY(decode(r, 0, v, pool));
      if (v.kind != jsonValue::kObject) return Fail(kNotRecords);
      std::string path;
      ORVANE_TRY(slowFlatten(*v.obj, path, 0, fields));
      // Where it ends: the decoder does not tell.
      Outliner past(body.substr(pos));
      jsonValue::Kind k;
      ORVANE_TRY(past.value(0, -1, nullptr, k));
      // The second scan began at the record, so its position is turned back into an offset in the
      // body.
      end = pos + past.s_.pos();
    }
    return each(fields);
  };
  if (single) {
    size_t end = 0;
    return one(off, end);
  }
  Scanner s(body, off);
  // The stored offset points at the bracket itself, so no white space has to be skipped before it.
  s.take('[');
  for (bool first = true;; first = false) {
    if (s.peek() == ']') return Ok();
    if (!first) {
      s.take(',');
      s.peek();
    }
    size_t end = 0;
    ORVANE_TRY(one(s.pos(), end));
    // Continues right after the record, where the next comma or the closing bracket is looked for.
    s = Scanner(body, end);
  }
}

}  // namespace

Result<Table> Document::Table(std::string_view rawPath) const {
  // Covers a document that holds no text and so nothing to look up.
  if (text_.empty()) return Fail(kNoCollection);
  std::string path = strings::TrimSpace(rawPath);
  if (path.empty()) {
    if (collections_.empty()) return Fail(kNoCollection);
    path = collections_[0].path;
  }
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return Failf("{} {}", kNoCollection, strings::Quote(path));
  // The collection offsets were taken within this trimmed part, not within the whole text.
  const std::string_view body = std::string_view(text_).substr(bodyOff_, bodyLen_);
  // Two passes over the records: the first finds the columns and their kinds, the second
  // converts every cell straight into its column.
  Columns cols;
  size_t records = 0;
  ORVANE_TRY(eachRecord(body, it->second.off, it->second.single, [&](const Fields& f) -> Status {
    ORVANE_TRY(cols.place(f, true));
    for (size_t c = 0; c < cols.names.size(); ++c) {
      // A record without the field leaves the kind alone, and a text column cannot change any
      // more. Records {"n":1}, {"n":2.5} and {} make n a decimal column with the cells 1.0, 2.5
      // and null.
      if (cols.at[c] < 0 || cols.kinds[c] == cText) continue;
      cols.kinds[c] = mergeCode(cols.kinds[c], f.list[static_cast<size_t>(cols.at[c])].code);
    }
    ++records;
    return Ok();
  }));
  // The namespace is needed because Table alone names this member function here.
  collectionfile::Table t;
  for (size_t c = 0; c < cols.names.size(); ++c) {
    // A column that held only nulls becomes a string column.
    if (cols.kinds[c] == cNull) cols.kinds[c] = cText;
    t.columns.push_back({cols.names[c], std::string(kindOf(cols.kinds[c]))});
  }
  if (cols.names.empty()) {
    // Records such as [{},{}] bring no columns, so the number of rows cannot come from the cells
    // and is set by hand.
    t.SetRowCount(records);
    return t;
  }
  t.Reserve(records);
  ORVANE_TRY(eachRecord(body, it->second.off, it->second.single, [&](const Fields& f) -> Status {
    ORVANE_TRY(cols.place(f, false));
    for (size_t c = 0; c < cols.names.size(); ++c) {
      if (cols.at[c] < 0) {
        // Each record has to add exactly one value to every column, or later cells would slip into
        // the wrong row.
        t.PushTo(c, Value());
        continue;
      }
      const auto& field = f.list[static_cast<size_t>(cols.at[c])];
      t.PushTo(c, finalizeJSON(cols.kinds[c], field.code, f.raw(field)));
    }
    return Ok();
  }));
  return t;
}

}  // namespace orvane::docsource::collectionfile
