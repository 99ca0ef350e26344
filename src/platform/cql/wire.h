// The native protocol's frame vocabulary, shared by the codec, the connections and the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cql/cql.h"

namespace orvane::cql::wire {

// Writes and reads the big-endian fields that frame bodies are made of. The Put functions append
// to a caller's string, while Reader consumes a view from the front, each read leaving the view at
// the next field. Reads report failure through one shared flag instead of a return value, so a
// caller can run a whole series of them and test the flag once before trusting the results.
enum Op : uint8_t {
  kError = 0x00, kStartup = 0x01, kReady = 0x02, kAuthenticate = 0x03, kQuery = 0x07, kResult = 0x08,
  kPrepare = 0x09, kExecute = 0x0A, kRegister = 0x0B, kEvent = 0x0C, kAuthChallenge = 0x0E,
  kAuthResponse = 0x0F, kAuthSuccess = 0x10,
};
constexpr uint16_t kLocalOne = 0x000A;

inline void PutU16(std::string& b, uint16_t v) {
  b.push_back(char(v >> 8));
  b.push_back(char(v));
}
inline void PutU32(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
}
inline void PutU64(std::string& b, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(char(v >> s));
}
inline void PutString(std::string& b, std::string_view s) {
  PutU16(b, uint16_t(s.size()));
  b.append(s);
}
inline void PutLongString(std::string& b, std::string_view s) {
  PutU32(b, uint32_t(s.size()));
  b.append(s);
}
// A null goes out as length 0xFFFFFFFF with no bytes after it, an empty value as length 0, so the
// two stay distinct.
inline void PutBytes(std::string& b, const std::optional<std::string>& v) {
  if (!v) {
    PutU32(b, 0xFFFFFFFFu);
    return;
  }
  PutU32(b, uint32_t(v->size()));
  b.append(*v);
}

// Holds only a view: the buffer behind it must outlive the reader. The strings it returns are
// copies, except what Take gives.
struct Reader {
  std::string_view d;
  bool bad = false;

  // Once bad is set, every later read fails too, even a shorter one that would fit, so parsing
  // can't resume out of step.
  bool Need(size_t n) {
    if (d.size() < n) bad = true;
    return !bad;
  }
  uint8_t U8() {
    if (!Need(1)) return 0;
    uint8_t v = uint8_t(d[0]);
    d.remove_prefix(1);
    return v;
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    // The casts stop a signed char from spreading its sign bit: 0x01 0xF4 gives 500.
    uint16_t v = uint16_t((uint8_t(d[0]) << 8) | uint8_t(d[1]));
    d.remove_prefix(2);
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(d[i]);
    d.remove_prefix(4);
    return v;
  }
  std::string_view Take(size_t n) {
    if (!Need(n)) return {};
    auto v = d.substr(0, n);
    d.remove_prefix(n);
    return v;
  }
  std::string String() { return std::string(Take(U16())); }
  std::string LongString() { return std::string(Take(U32())); }
  std::optional<std::string> Bytes() {
    int32_t n = int32_t(U32());
    // A failed U32 returns 0, so bad is tested as well; otherwise a cut-off length would pass for
    // an empty value.
    if (n < 0 || bad) return std::nullopt;
    return std::string(Take(size_t(n)));
  }
  std::string ShortBytes() { return std::string(Take(U16())); }

  // Nested types follow their parent's code directly, hence the recursion. The depth limit keeps
  // hostile input from exhausting the stack.
  Type ReadType(int depth = 0) {
    Type t;
    t.code = U16();
    if (depth > 64) {
      bad = true;
      return t;
    }
    switch (t.code) {
      case 0x0000:
        t.custom = String();
        // Version 4 sends duration as a custom type.
        if (t.custom == "org.apache.cassandra.db.marshal.DurationType") t.code = 0x0015;
        break;
      case 0x0020:
      case 0x0022: t.params.push_back(ReadType(depth + 1)); break;
      case 0x0021:
        t.params.push_back(ReadType(depth + 1));
        t.params.push_back(ReadType(depth + 1));
        break;
      case 0x0030: {
        t.keyspace = String();
        t.name = String();
        uint16_t n = U16();
        for (uint16_t i = 0; i < n && !bad; ++i) {
          t.fieldNames.push_back(String());
          t.params.push_back(ReadType(depth + 1));
        }
        break;
      }
      case 0x0031: {
        uint16_t n = U16();
        for (uint16_t i = 0; i < n && !bad; ++i) t.params.push_back(ReadType(depth + 1));
        break;
      }
      default: break;
    }
    return t;
  }

  std::vector<Column> Metadata(int32_t& flagsOut, std::optional<std::string>* paging) {
    int32_t flags = int32_t(U32());
    flagsOut = flags;
    int32_t count = int32_t(U32());
    if (paging && (flags & 0x0002)) paging->emplace(Bytes().value_or(""));
    std::vector<Column> cols;
    // No column specs follow under this flag, so the result is empty even when count is not.
    if (flags & 0x0004) return cols;
    std::string gks, gtable;
    if (flags & 0x0001) {
      gks = String();
      gtable = String();
    }
    // A negative count yields no columns. The column being read when input runs out is still
    // added, so check bad before using the list.
    for (int32_t i = 0; i < count && !bad; ++i) {
      Column c;
      if (flags & 0x0001) {
        c.keyspace = gks;
        c.table = gtable;
      } else {
        c.keyspace = String();
        c.table = String();
      }
      c.name = String();
      c.type = ReadType();
      cols.push_back(std::move(c));
    }
    return cols;
  }
};

// The text of an ERROR body: its code's kind and the server's message.
std::string ErrorText(std::string_view body);

}  // namespace orvane::cql::wire
