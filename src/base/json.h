// JSON in the exact layout of Go's encoding/json, which project files and the page depend on.
//
// A record declares its fields once, in order, with a Describe member template:
//
//   struct Page {
//     double width = 0;
//     std::string orientation;
//     template <class V> void Describe(V& v) {
//       v("width", width);
//       v("orientation", orientation, json::Omit);
//     }
//   };
//
// That one table drives writing (Marshal, MarshalIndent), reading (Unmarshal) and deep copies
// (Clone). Member types: std::string, double, int64_t, bool, nested records, std::optional<T>
// (absent differs from zero), std::vector<T>, std::map<std::string, T> (written in key order) and
// json::Value (any JSON value, kept as read).
//
// Writing: keys in declared order; an Omit key is left out when empty (false, 0, "", empty list or
// map, absent optional), except that a nested record that is not optional is always written;
// `<`, `>`, `&`, U+2028 and U+2029 are escaped; invalid UTF-8 becomes U+FFFD; numbers use the
// shortest round-trip text (numfmt::JSONFloat).
// Reading: a key matches exactly, else without regard to letter case; unknown keys are skipped;
// null leaves a scalar untouched and empties a list, map or optional. A value of the wrong type is
// skipped and reported as an error after the rest is read, as Go does.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/strings.h"

namespace orvane::json {

// Any JSON value. Numbers read into it are doubles, as Go's interface{} holds them.
using Value = nlohmann::json;

struct Flags {
  bool omit = false;
};
inline constexpr Flags Omit{true};

// ---------------------------------------------------------------------------------------------
// Writer

class WrittenForm;

class Writer {
 public:
  // indent empty: compact output; otherwise each level is indented by that text (Go's
  // MarshalIndent with an empty prefix).
  explicit Writer(std::string indent = {}) : indent_(std::move(indent)) { out_.reserve(1 << 16); }

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  // A key known to need no escaping (the record tables' own names).
  void PlainKey(std::string_view key);
  void String(std::string_view s);
  void Double(double v);
  void Int(int64_t v);
  void Bool(bool v);
  void Null();
  void Any(const Value& v);
  // Writes the form as the value at this place when the writer's layout is one of the form's
  // (compact, or indented by two spaces); false, writing nothing, otherwise.
  bool Written(const WrittenForm& form);
  // Writes every record member by member, never through a WrittenForm.
  void KeyByKey() { forms_ = false; }
  bool forms() const { return forms_; }

  std::string& out() { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Open(char c);
  void Close(char c);
  void BeforeValue();
  void Newline();

  std::string out_;
  std::string indent_;
  std::string pad_ = "\n";
  struct Level {
    bool first = true;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool forms_ = true;
};

// Appends s as a quoted JSON string with Go's escapes.
void AppendQuoted(std::string& out, std::string_view s);

// ---------------------------------------------------------------------------------------------
// Reader: a strict pull parser over one document.

// A value's text as the writer lays it out, compact and indented by two spaces at depth zero,
// for the reader to recognise at any depth (Reader::MatchWritten).
class WrittenForm {
 public:
  WrittenForm(std::string compact, std::string indented);
  WrittenForm(const WrittenForm&) = delete;
  WrittenForm& operator=(const WrittenForm&) = delete;

  const std::string& compact() const { return compact_; }
  // The spaces that open its indented text's second line.
  size_t own() const { return own_; }
  // How deeply its objects and arrays nest.
  int depth() const { return depth_; }
  // The indented text with every line after the first `base` spaces further in: kept ready for
  // the first few depths of two-space indentation, else written into `scratch`.
  const std::string& IndentedBy(size_t base, std::string& scratch) const;

 private:
  std::string compact_;
  std::string indented_;
  size_t own_ = 0;
  int depth_ = 0;
  std::vector<std::string> ready_;  // indented_ at 0, 2, 4, … spaces
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  enum class Kind { kNull, kBool, kNumber, kString, kObject, kArray, kEnd, kInvalid };
  Kind Peek();

  bool ReadNull();
  bool ReadBool(bool& v);
  // The number's text as it stands in the document.
  bool ReadNumberText(std::string_view& text);
  bool ReadString(std::string& out);
  // Objects: BeginObject, then NextKey until it returns false (the closing brace is consumed).
  bool BeginObject();
  bool NextKey(std::string& key);
  // The same, the key viewed in the document where it has no escapes; valid until the next key.
  bool NextKey(std::string_view& key);
  // Arrays: BeginArray, then NextItem until false.
  bool BeginArray();
  bool NextItem();
  bool Skip();
  bool ReadAny(Value& out);
  // The length of the value at the current position when it is, byte for byte, the form's
  // compact text or its indented text at the depth it stands at; 0 otherwise. Moves nothing but
  // past white space.
  size_t MatchWritten(const WrittenForm& form);
  void Advance(size_t n) { pos_ += n; }
  // After the top-level value: only white space may follow.
  bool Finish();

  bool failed() const { return !syntax_error_.empty(); }
  const std::string& syntax_error() const { return syntax_error_; }
  void TypeError(std::string_view what, std::string_view key, std::string_view want);
  const std::string& type_error() const { return type_error_; }
  // The key being read, for messages.
  std::string_view current_key() const { return current_key_; }
  void set_current_key(std::string_view k) { current_key_ = k; }

 private:
  void SkipSpace();
  bool SyntaxError(std::string_view what);
  bool ParseStringInto(std::string& out);
  bool ScanNumber(std::string_view& text);
  bool Literal(std::string_view word);
  bool BeforeKey();
  bool AfterKey();

  std::string_view in_;
  size_t pos_ = 0;
  std::string syntax_error_;
  std::string type_error_;
  std::string_view current_key_;
  int depth_ = 0;
  std::vector<bool> first_;  // per open container: no member read yet
  std::string key_buf_;      // a key with escapes, decoded
};

// ---------------------------------------------------------------------------------------------
// Type traits

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

struct DescribeProbe {
  template <class T>
  void operator()(std::string_view, T&, Flags = {}) {}
};

template <class T>
concept Described = requires(T& t, DescribeProbe& p) { t.Describe(p); };

// ---------------------------------------------------------------------------------------------
// Writing

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, Value>) {
    return v.is_null();
  } else {
    return false;  // records are always written
  }
}

// Whether every member holds its zero value (a positive zero for numbers, recursively for
// records): then reading a record's written zero form into it changes nothing.
template <class T>
bool AllEmpty(const T& v);

struct AllEmptyVisitor {
  bool empty = true;
  template <class T>
  void operator()(std::string_view, T& member, Flags = {}) {
    if (empty) empty = json::AllEmpty(member);
  }
};

template <class T>
bool AllEmpty(const T& v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v == 0 && !std::signbit(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || IsOptional<T>::value ||
                       IsVector<T>::value || IsStringMap<T>::value || std::is_same_v<T, Value>) {
    return json::IsEmpty(v);
  } else {
    static_assert(Described<T>, "type has no JSON form");
    AllEmptyVisitor visitor;
    const_cast<T&>(v).Describe(visitor);  // the visitor only reads
    return visitor.empty;
  }
}

// The written forms of a record type's zero value, null when the type's default value is not
// its zero value. Records that are always written often stand in a document at their zero value
// (an element's unused cell styles): they are written and read as one piece of text.
template <class R>
const WrittenForm* ZeroForm();

template <class T>
void Write(Writer& w, const T& v);

struct WriteVisitor {
  Writer& w;
  template <class T>
  void operator()(std::string_view key, T& member, Flags flags = {}) {
    if (flags.omit && json::IsEmpty(member)) return;
    w.PlainKey(key);
    Write(w, member);
  }
};

template <class T>
void Write(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Int(static_cast<int64_t>(v));
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      Write(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : v) Write(w, item);
    w.EndArray();
  } else if constexpr (IsStringMap<T>::value) {
    w.BeginObject();
    for (const auto& [k, item] : v) {
      w.Key(k);
      Write(w, item);
    }
    w.EndObject();
  } else if constexpr (std::is_same_v<T, Value>) {
    w.Any(v);
  } else {
    static_assert(Described<T>, "type has no JSON form");
    if (w.forms() && AllEmpty(v)) {
      if (const WrittenForm* zero = ZeroForm<T>(); zero && w.Written(*zero)) return;
    }
    w.BeginObject();
    WriteVisitor visitor{w};
    const_cast<T&>(v).Describe(visitor);  // the visitor only reads
    w.EndObject();
  }
}

// Compact form, as Go's json.Marshal.
template <class T>
std::string Marshal(const T& v) {
  Writer w;
  Write(w, v);
  return w.Take();
}

// Indented form, as Go's json.MarshalIndent(v, "", indent); no trailing newline.
template <class T>
std::string MarshalIndent(const T& v, std::string indent = "  ") {
  Writer w(std::move(indent));
  Write(w, v);
  return w.Take();
}

template <class R>
const WrittenForm* ZeroForm() {
  static const WrittenForm* const form = []() -> const WrittenForm* {
    R zero{};
    if (!AllEmpty(zero)) return nullptr;
    // Written member by member: this is where the forms come from.
    Writer compact, indented("  ");
    compact.KeyByKey();
    indented.KeyByKey();
    Write(compact, zero);
    Write(indented, zero);
    return new WrittenForm(compact.Take(), indented.Take());
  }();
  return form;
}

// ---------------------------------------------------------------------------------------------
// Reading

template <class T>
void Read(Reader& r, T& v);

inline std::string_view KindName(Reader::Kind k) {
  switch (k) {
    case Reader::Kind::kNull: return "null";
    case Reader::Kind::kBool: return "bool";
    case Reader::Kind::kNumber: return "number";
    case Reader::Kind::kString: return "string";
    case Reader::Kind::kObject: return "object";
    case Reader::Kind::kArray: return "array";
    default: return "value";
  }
}

// Number texts as Go reads them into float64 and int64 fields.
bool ParseNumber(std::string_view text, double& out);
bool ParseNumber(std::string_view text, int64_t& out);

// The field table of a record type, built once from its Describe table.
template <class R>
class FieldTable {
 public:
  struct Entry {
    std::string_view name;
    size_t offset;
    void (*read)(Reader&, void*);
  };

  static const FieldTable& Get() {
    static const FieldTable table;
    return table;
  }

  // Keys usually come in declared order: look from just after the last match first.
  const Entry* Find(std::string_view key, size_t& hint) const;
  const Entry* FindFolded(std::string_view key) const;

 private:
  FieldTable();

  template <class T>
  static void ReadInto(Reader& r, void* p) {
    Read(r, *static_cast<T*>(p));
  }

  struct Builder {
    FieldTable* table;
    const char* base;
    template <class T>
    void operator()(std::string_view name, T& member, Flags = {}) {
      size_t offset = static_cast<size_t>(reinterpret_cast<const char*>(&member) - base);
      table->entries_.push_back(Entry{name, offset, &FieldTable::ReadInto<T>});
    }
  };

  // Open addressing over the names, by a hash of their length and three of their bytes:
  // entries_ index + 1 per slot, 0 for none.
  static size_t Hash(std::string_view key) {
    return key.size() * 0x9E37 + static_cast<unsigned char>(key[0]) * 0x3B +
           static_cast<unsigned char>(key[key.size() / 2]) * 0x1F1 +
           static_cast<unsigned char>(key[key.size() - 1]) * 0xB5;
  }
  const Entry* Indexed(std::string_view key) const;

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;
};

// Whether the n bytes at a and b are equal: field names are short, and a library call per
// key costs more than the comparison.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  auto load8 = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  auto load4 = [](const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Case-insensitive match of a key against a field name, as Go's decoder falls back to.
bool FoldEqual(std::string_view a, std::string_view b);

template <class R>
FieldTable<R>::FieldTable() {
  R probe{};
  Builder b{this, reinterpret_cast<const char*>(&probe)};
  probe.Describe(b);
  size_t size = 16;
  while (size < entries_.size() * 4) size *= 2;
  slots_.assign(size, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::string_view name = entries_[i].name;
    if (name.empty() || Indexed(name)) continue;  // the first of equal names wins
    size_t at = Hash(name) & (size - 1);
    while (slots_[at]) at = (at + 1) & (size - 1);
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

template <class R>
const typename FieldTable<R>::Entry* FieldTable<R>::Indexed(std::string_view key) const {
  if (key.empty()) {
    for (const auto& e : entries_) {
      if (e.name.empty()) return &e;
    }
    return nullptr;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t at = Hash(key) & mask; slots_[at]; at = (at + 1) & mask) {
    const Entry& e = entries_[slots_[at] - 1];
    if (e.name.size() == key.size() && SameBytes(e.name.data(), key.data(), key.size())) return &e;
  }
  return nullptr;
}

template <class R>
const typename FieldTable<R>::Entry* FieldTable<R>::Find(std::string_view key, size_t& hint) const {
  for (size_t i = hint, n = 0; i < entries_.size() && n < 24; ++i, ++n) {
    std::string_view name = entries_[i].name;
    if (name.size() == key.size() && name[0] == key[0] && SameBytes(name.data(), key.data(), key.size())) {
      hint = i + 1;
      return &entries_[i];
    }
  }
  if (const Entry* e = Indexed(key)) return e;
  return FindFolded(key);
}

template <class R>
const typename FieldTable<R>::Entry* FieldTable<R>::FindFolded(std::string_view key) const {
  for (const auto& e : entries_) {
    if (FoldEqual(key, e.name)) return &e;
  }
  return nullptr;
}

template <class T>
void Read(Reader& r, T& v) {
  using K = Reader::Kind;
  K kind = r.Peek();
  if (kind == K::kInvalid || kind == K::kEnd) {
    r.Skip();
    return;
  }
  if constexpr (std::is_same_v<T, Value>) {
    r.ReadAny(v);
  } else if constexpr (IsOptional<T>::value) {
    if (kind == K::kNull) {
      r.ReadNull();
      v.reset();
      return;
    }
    if (!v) v.emplace();
    Read(r, *v);
  } else {
    if (kind == K::kNull) {
      r.ReadNull();
      if constexpr (IsVector<T>::value || IsStringMap<T>::value) v.clear();
      return;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      if (kind != K::kString) return (void)(r.TypeError(KindName(kind), r.current_key(), "string"), r.Skip());
      r.ReadString(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (kind != K::kBool) return (void)(r.TypeError(KindName(kind), r.current_key(), "bool"), r.Skip());
      r.ReadBool(v);
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (kind != K::kNumber) return (void)(r.TypeError(KindName(kind), r.current_key(), "number"), r.Skip());
      std::string_view text;
      if (!r.ReadNumberText(text)) return;
      if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        if (!ParseNumber(text, d)) return r.TypeError(text, r.current_key(), "float64");
        v = static_cast<T>(d);
      } else {
        int64_t i = 0;
        if (!ParseNumber(text, i)) return r.TypeError(text, r.current_key(), "int64");
        v = static_cast<T>(i);
      }
    } else if constexpr (IsVector<T>::value) {
      if (kind != K::kArray) return (void)(r.TypeError(KindName(kind), r.current_key(), "array"), r.Skip());
      v.clear();
      r.BeginArray();
      while (r.NextItem()) {
        v.emplace_back();
        Read(r, v.back());
      }
    } else if constexpr (IsStringMap<T>::value) {
      if (kind != K::kObject) return (void)(r.TypeError(KindName(kind), r.current_key(), "object"), r.Skip());
      v.clear();
      r.BeginObject();
      std::string key;
      while (r.NextKey(key)) {
        // Written maps come in key order: a key past the last one goes at the end, unsearched.
        if (v.empty() || v.rbegin()->first < key) {
          auto at = v.emplace_hint(v.end(), std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                   std::forward_as_tuple());
          Read(r, at->second);
        } else {
          Read(r, v[key]);
        }
      }
    } else {
      static_assert(Described<T>, "type has no JSON form");
      if (kind != K::kObject) return (void)(r.TypeError(KindName(kind), r.current_key(), "object"), r.Skip());
      if (const WrittenForm* zero = ZeroForm<T>()) {
        size_t n = r.MatchWritten(*zero);
        if (n && AllEmpty(v)) return r.Advance(n);
      }
      const auto& table = FieldTable<T>::Get();
      r.BeginObject();
      std::string_view key;
      size_t hint = 0;
      while (r.NextKey(key)) {
        const auto* entry = table.Find(key, hint);
        if (!entry) {
          r.Skip();
          continue;
        }
        r.set_current_key(entry->name);
        entry->read(r, reinterpret_cast<char*>(&v) + entry->offset);
      }
    }
  }
}

// Reads one document into v (which should hold zero values). Syntax errors leave v untouched in
// parts and fail; type errors fail after the rest of the document has been read.
template <class T>
Status Unmarshal(std::string_view data, T& v) {
  std::string repaired;
  // Invalid UTF-8 is read as U+FFFD, as Go does.
  if (!strings::ValidUTF8(data)) {
    repaired = strings::ToValidUTF8(data);
    data = repaired;
  }
  // A syntax error anywhere leaves v as it was, as Go checks the document before decoding.
  T decoded{};
  Reader r(data);
  Read(r, decoded);
  if (!r.failed()) r.Finish();
  if (r.failed()) return Fail(r.syntax_error());
  v = std::move(decoded);
  if (!r.type_error().empty()) return Fail(r.type_error());
  return Ok();
}

template <class T>
Result<T> UnmarshalAs(std::string_view data) {
  T v{};
  ORVANE_TRY(Unmarshal(data, v));
  return v;
}

// ---------------------------------------------------------------------------------------------
// Copying: what reading the written form of src into dst gives, without the text in between.
// Strings come out as the writer repairs them (each invalid UTF-8 byte U+FFFD), numbers that are
// not finite as 0, an Omit member that is empty keeps dst's value, members outside the Describe
// table keep theirs, and a Value holds doubles for all its numbers.

template <class T>
void CopyInto(const T& src, T& dst);

// s as the writer's repair leaves it.
void CopyText(std::string_view s, std::string& out);
void CopyValue(const Value& src, Value& dst);

template <class R>
class CopyTable {
 public:
  struct Entry {
    size_t offset;
    void (*copy)(const void*, void*);
  };

  static const std::vector<Entry>& Get() {
    static const CopyTable table;
    return table.entries_;
  }

 private:
  CopyTable() {
    R probe{};
    Builder b{this, reinterpret_cast<const char*>(&probe)};
    probe.Describe(b);
  }

  template <class T, bool kOmit>
  static void CopyMember(const void* src, void* dst) {
    const T& from = *static_cast<const T*>(src);
    if (kOmit && json::IsEmpty(from)) return;
    CopyInto(from, *static_cast<T*>(dst));
  }

  struct Builder {
    CopyTable* table;
    const char* base;
    template <class T>
    void operator()(std::string_view, T& member, Flags flags = {}) {
      size_t offset = static_cast<size_t>(reinterpret_cast<const char*>(&member) - base);
      table->entries_.push_back(
          Entry{offset, flags.omit ? &CopyTable::CopyMember<T, true> : &CopyTable::CopyMember<T, false>});
    }
  };

  std::vector<Entry> entries_;
};

template <class T>
void CopyInto(const T& src, T& dst) {
  if constexpr (std::is_same_v<T, std::string>) {
    CopyText(src, dst);
  } else if constexpr (std::is_same_v<T, bool>) {
    dst = src;
  } else if constexpr (std::is_floating_point_v<T>) {
    dst = std::isfinite(src) ? src : T(0);
  } else if constexpr (std::is_integral_v<T>) {
    dst = static_cast<T>(static_cast<int64_t>(src));
  } else if constexpr (IsOptional<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, Value>) {
      // Written as null, read back as absent.
      if (src && (src->is_null() || src->is_discarded() || src->is_binary())) {
        dst.reset();
        return;
      }
    }
    if (!src) {
      dst.reset();
      return;
    }
    if (!dst) dst.emplace();
    CopyInto(*src, *dst);
  } else if constexpr (IsVector<T>::value) {
    dst.clear();
    dst.reserve(src.size());
    for (const auto& item : src) CopyInto(item, dst.emplace_back());
  } else if constexpr (IsStringMap<T>::value) {
    dst.clear();
    std::string key;
    for (const auto& [k, item] : src) {
      CopyText(k, key);
      // Keys that need no repair come in order: each goes at the end.
      // The value is built in place: a temporary record would cost a move and a destruction.
      auto at = key == k ? dst.emplace_hint(dst.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                            std::forward_as_tuple())
                         : dst.try_emplace(key).first;
      CopyInto(item, at->second);
    }
  } else if constexpr (std::is_same_v<T, Value>) {
    CopyValue(src, dst);
  } else {
    static_assert(Described<T>, "type has no JSON form");
    // A record at its zero value copied over another leaves it as it is. Only types whose
    // default is their zero value (those with a zero form) are looked at: the others seldom are.
    if (const WrittenForm* zero = ZeroForm<T>(); zero && AllEmpty(src) && AllEmpty(dst)) return;
    const char* from = reinterpret_cast<const char*>(&src);
    char* to = reinterpret_cast<char*>(&dst);
    for (const auto& e : CopyTable<T>::Get()) e.copy(from + e.offset, to + e.offset);
  }
}

// A deep copy as through the JSON form: what a reader of the written record would get.
template <class T>
T Clone(const T& v) {
  T out{};
  CopyInto(v, out);
  return out;
}

// Clone by the JSON text itself, for tests that hold Clone to it.
template <class T>
T CloneThroughText(const T& v) {
  T out{};
  std::string data = Marshal(v);
  Reader r(data);
  Read(r, out);
  return out;
}

// Parses any JSON document into a Value (numbers as doubles).
Result<Value> Parse(std::string_view data);

}  // namespace orvane::json
