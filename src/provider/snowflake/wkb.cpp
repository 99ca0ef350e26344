// The bounding box of WKB geometries, walked in the program when the server's extent functions
// give nothing. Each part carries its own byte order and type code, and may differ from its
// parent in both.
#include <bit>
#include <cstring>

#include "base/strings.h"
#include "provider/snowflake/snowflake.h"

namespace orvane::provider::snowflake {
namespace {

// Moves at_ forward through the bytes and widens env with each position. A false result means the
// input is malformed or unsupported; env may then hold part of the geometry and must not be used.
class Walker {
 public:
  explicit Walker(std::string_view data) : p_(data.data()), n_(data.size()) {}

  bool Geometry(int depth) {
    // Limits the recursion, since nested collections in the input decide how deep it goes.
    if (depth > 32) return false;
    if (at_ + 5 > n_) return false;
    unsigned char order = static_cast<unsigned char>(p_[at_]);
    if (order > 1) return false;
    bool little = order == 1;
    ++at_;
    uint32_t code = U32(little);
    bool z = false, m = false;
    // EWKB flags, then the ISO thousands.
    if (code & 0x80000000u) z = true;
    if (code & 0x40000000u) m = true;
    if (code & 0x20000000u) {
      if (at_ + 4 > n_) return false;
      at_ += 4;
    }
    // Drops the flag bits and leaves type plus thousands: 0x20000001 gives 1, a point, and 1003
    // gives kind 3 with Z.
    uint32_t base = code & 0x0FFFFFFFu;
    uint32_t kind = base % 1000;
    switch (base / 1000) {
      case 0: break;
      case 1: z = true; break;
      case 2: m = true; break;
      case 3: z = m = true; break;
      default: return false;
    }
    size_t dims = 2 + (z ? 1 : 0) + (m ? 1 : 0);
    switch (kind) {
      case 1: return Positions(1, dims, little);
      case 2: return Counted(dims, little);
      case 3: {
        if (at_ + 4 > n_) return false;
        uint32_t rings = U32(little);
        // The ring count is not checked in advance. Each ring uses at least four bytes, so an
        // inflated count fails as soon as the data ends.
        for (uint32_t r = 0; r < rings; ++r) {
          if (!Counted(dims, little)) return false;
        }
        return true;
      }
      case 4:
      case 5:
      case 6:
      case 7: {
        if (at_ + 4 > n_) return false;
        uint32_t parts = U32(little);
        for (uint32_t i = 0; i < parts; ++i) {
          if (!Geometry(depth + 1)) return false;
        }
        return true;
      }
      default: return false;
    }
  }

  bool seen = false;
  Envelope env;

 private:
  // Does no bounds check of its own; the caller must first make sure that four bytes remain.
  uint32_t U32(bool little) {
    uint32_t v;
    std::memcpy(&v, p_ + at_, 4);
    at_ += 4;
    if (little != (std::endian::native == std::endian::little)) v = __builtin_bswap32(v);
    return v;
  }

  bool Counted(size_t dims, bool little) {
    if (at_ + 4 > n_) return false;
    return Positions(U32(little), dims, little);
  }

  bool Positions(uint64_t count, size_t dims, bool little) {
    const size_t stride = dims * 8;
    // Dividing the remaining bytes avoids the overflow that count * stride could cause. For a
    // 21-byte point, (21 - 5) / 16 leaves room for exactly one position.
    if (count > (n_ - at_) / stride) return false;
    const bool swap = little != (std::endian::native == std::endian::little);
    const char* q = p_ + at_;
    at_ += count * stride;
    // An empty part is valid but leaves seen alone, so it does not put a false 0,0 into the box.
    if (count == 0) return true;
    double minX, minY, maxX, maxY;
    if (seen) {
      minX = env.minX, minY = env.minY, maxX = env.maxX, maxY = env.maxY;
    } else {
      minX = maxX = Read(q, swap);
      minY = maxY = Read(q + 8, swap);
    }
    for (uint64_t i = 0; i < count; ++i, q += stride) {
      double x = Read(q, swap), y = Read(q + 8, swap);
      minX = x < minX ? x : minX;
      maxX = x > maxX ? x : maxX;
      minY = y < minY ? y : minY;
      maxY = y > maxY ? y : maxY;
    }
    env = {minX, minY, maxX, maxY};
    seen = true;
    return true;
  }

  static double Read(const char* q, bool swap) {
    uint64_t bits;
    // Coordinates follow a five-byte header and are rarely aligned, so they are copied out and not
    // read through a double pointer.
    std::memcpy(&bits, q, 8);
    if (swap) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
  }

  const char* p_;
  size_t n_;
  size_t at_ = 0;
};

}  // namespace

// Gives nothing for malformed input and also for a well-formed geometry without positions, which
// has no box.
std::optional<Envelope> envelopeFromWKB(std::string_view wkb) {
  Walker w(wkb);
  if (!w.Geometry(0) || !w.seen) return std::nullopt;
  return w.env;
}

std::string geometryTypeFromWKT(std::string_view wkt) {
  std::string s = strings::ToUpper(strings::TrimSpace(wkt));
  auto beforeParen = [](std::string t) {
    if (size_t p = t.find('('); p != std::string::npos) t = t.substr(0, p);
    return strings::TrimSpace(t);
  };
  // Cuts at the parenthesis before looking for the prefix: "SRID=4326;LINESTRING(0 0, 1 1)"
  // becomes "SRID=4326;LINESTRING", then "LINESTRING".
  s = beforeParen(s);
  if (strings::HasPrefix(s, "SRID=")) {
    if (size_t semi = s.find(';'); semi != std::string::npos) {
      s = beforeParen(strings::TrimSpace(std::string_view(s).substr(semi + 1)));
    }
  }
  return s.empty() ? "GEOMETRY" : s;
}

}  // namespace orvane::provider::snowflake
