// Each part of a WKB geometry carries its own byte order and type code, and may differ from its
// parent in both.
#include "provider/envelope.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>

namespace orvane::provider {
namespace {

class Walker {
 public:
  explicit Walker(std::string_view data) : p_(data.data()), n_(data.size()) {}

  bool Geometry(int depth) {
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
      case 1: return Positions(1, dims, little) != nullptr;
      case 2: return Counted(dims, little) != nullptr;
      case 3:    // Polygon
      case 17: {  // Triangle
        if (at_ + 4 > n_) return false;
        uint32_t rings = U32(little);
        for (uint32_t r = 0; r < rings; ++r) {
          if (Counted(dims, little) == nullptr) return false;
        }
        return true;
      }
      case 8: return Circular(dims, little);
      // Multi-parts and collections, and the curve forms whose parts are whole geometries:
      // CompoundCurve, CurvePolygon, MultiCurve, MultiSurface, PolyhedralSurface, TIN.
      case 4:
      case 5:
      case 6:
      case 7:
      case 9:
      case 10:
      case 11:
      case 12:
      case 15:
      case 16: {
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

  // Empty until a position is read; NaN coordinates (an empty point) are passed over.
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  Envelope env{kInf, kInf, -kInf, -kInf};
  bool Seen() const { return env.minX <= env.maxX && env.minY <= env.maxY; }

 private:
  uint32_t U32(bool little) {
    uint32_t v;
    std::memcpy(&v, p_ + at_, 4);
    at_ += 4;
    if (little != (std::endian::native == std::endian::little)) v = __builtin_bswap32(v);
    return v;
  }

  // The first of the positions read, or null when they run past the end.
  const char* Counted(size_t dims, bool little) {
    if (at_ + 4 > n_) return nullptr;
    return Positions(U32(little), dims, little);
  }

  const char* Positions(uint64_t count, size_t dims, bool little) {
    const size_t stride = dims * 8;
    if (count > (n_ - at_) / stride) return nullptr;
    const bool swap = little != (std::endian::native == std::endian::little);
    const char* start = p_ + at_;
    const char* q = start;
    at_ += count * stride;
    if (count == 0) return start;
    double minX = env.minX, minY = env.minY, maxX = env.maxX, maxY = env.maxY;
    for (uint64_t i = 0; i < count; ++i, q += stride) {
      double x = Read(q, swap), y = Read(q + 8, swap);
      minX = x < minX ? x : minX;
      maxX = x > maxX ? x : maxX;
      minY = y < minY ? y : minY;
      maxY = y > maxY ? y : maxY;
    }
    env = {minX, minY, maxX, maxY};
    return start;
  }

  // A CircularString: its points, then where each arc of three of them reaches past them.
  bool Circular(size_t dims, bool little) {
    if (at_ + 4 > n_) return false;
    const uint32_t count = U32(little);
    const char* q = Positions(count, dims, little);
    if (q == nullptr) return false;
    const bool swap = little != (std::endian::native == std::endian::little);
    const size_t stride = dims * 8;
    for (uint32_t i = 0; i + 2 < count; i += 2) {
      const char* a = q + i * stride;
      Arc(Read(a, swap), Read(a + 8, swap), Read(a + stride, swap), Read(a + stride + 8, swap),
          Read(a + 2 * stride, swap), Read(a + 2 * stride + 8, swap));
    }
    return true;
  }

  // The arc from a through b to c: the circle's east, north, west and south points that lie on it.
  void Arc(double ax, double ay, double bx, double by, double cx, double cy) {
    double ux, uy, r;
    bool full = ax == cx && ay == cy;
    if (full) {  // a closed arc is the circle whose diameter runs from a to b
      ux = (ax + bx) / 2;
      uy = (ay + by) / 2;
      r = std::hypot(bx - ax, by - ay) / 2;
    } else {
      const double cross = (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
      if (std::abs(cross) <= 1e-12 * std::hypot(bx - ax, by - ay) * std::hypot(cx - bx, cy - by)) return;
      const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
      const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
      ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
      uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
      r = std::hypot(ax - ux, ay - uy);
    }
    if (!std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(r)) return;
    constexpr double kTurn = 2 * std::numbers::pi;
    auto turn = [](double t) {
      t = std::fmod(t, kTurn);
      return t < 0 ? t + kTurn : t;
    };
    const double ta = std::atan2(ay - uy, ax - ux), tc = std::atan2(cy - uy, cx - ux);
    const bool ccw = (bx - ax) * (cy - by) - (by - ay) * (cx - bx) > 0;
    const double sweep = ccw ? turn(tc - ta) : turn(ta - tc);
    const double quarter[4][2] = {{ux + r, uy}, {ux, uy + r}, {ux - r, uy}, {ux, uy - r}};
    for (int k = 0; k < 4; ++k) {
      const double t = k * kTurn / 4;
      if (full || (ccw ? turn(t - ta) : turn(ta - t)) <= sweep) Include(quarter[k][0], quarter[k][1]);
    }
  }

  void Include(double x, double y) {
    env.minX = std::min(env.minX, x);
    env.minY = std::min(env.minY, y);
    env.maxX = std::max(env.maxX, x);
    env.maxY = std::max(env.maxY, y);
  }

  static double Read(const char* q, bool swap) {
    uint64_t bits;
    std::memcpy(&bits, q, 8);
    if (swap) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
  }

  const char* p_;
  size_t n_;
  size_t at_ = 0;
};

double Double(const char* q, bool little) {
  uint64_t bits;
  std::memcpy(&bits, q, 8);
  if (little != (std::endian::native == std::endian::little)) bits = __builtin_bswap64(bits);
  return std::bit_cast<double>(bits);
}

}  // namespace

std::optional<Envelope> EnvelopeFromWKB(std::string_view wkb) {
  Walker w(wkb);
  if (!w.Geometry(0) || !w.Seen()) return std::nullopt;
  return w.env;
}

std::optional<Envelope> EnvelopeFromGeoPackage(std::string_view blob) {
  if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P') return std::nullopt;
  const auto flags = static_cast<unsigned char>(blob[3]);
  if (flags & 0x10) return std::nullopt;  // empty
  static constexpr size_t kEnvelopeBytes[] = {0, 32, 48, 48, 64};
  const unsigned kind = (flags >> 1) & 0x07;
  if (kind >= std::size(kEnvelopeBytes)) return std::nullopt;
  const size_t header = 8 + kEnvelopeBytes[kind];
  if (blob.size() < header) return std::nullopt;
  if (kind != 0) {
    const bool little = flags & 0x01;
    const char* e = blob.data() + 8;  // min x, max x, min y, max y
    Envelope env{Double(e, little), Double(e + 16, little), Double(e + 8, little), Double(e + 24, little)};
    if (std::isfinite(env.minX) && std::isfinite(env.minY) && std::isfinite(env.maxX) && std::isfinite(env.maxY) &&
        env.minX <= env.maxX && env.minY <= env.maxY) {
      return env;
    }
  }
  if (flags & 0x20) return std::nullopt;  // an extended type's body is not standard WKB
  return EnvelopeFromWKB(blob.substr(header));
}

}  // namespace orvane::provider
