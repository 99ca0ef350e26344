/*
 * Checks the envelope readers in three ways: against PostGIS's own bounds, against GeoPackage
 * blobs built by hand, and against damaged bytes. The small builders U32, F64 and Point put
 * together WKB for the last two, which need no database. Expected boxes are in the order min x,
 * min y, max x, max y, while a GeoPackage header stores min x, max x, min y, max y.
 */
#include "provider/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/hostile_test.h"
#include "platform/sqldb/testenv.h"

namespace orvane::provider {
namespace {

// WKB and EWKB of PostGIS itself, each envelope checked against ST_XMin … ST_YMax (PostGIS bounds
// an arc where it bulges too).
TEST(WKBEnvelope, EqualsPostGIS) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = platform::sqldb::DB::Open("postgres", platform::sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  // The arcs are chosen to reach past their points. CIRCULARSTRING(-1 0, 0.6 0.8, 1 0) lies on the
  // unit circle and passes through (0, 1), so its max y is 1 and not 0.8. The one that starts and
  // ends at (0, 0) is a full circle around (2, 0), with the box 0, -2, 4, 2.
  const std::vector<std::string> geometries = {
      "ST_GeomFromText('POINT(1 2)')",
      "ST_GeomFromText('LINESTRING(0 0, 10 -5, 3 8)')",
      "ST_GeomFromText('MULTIPOLYGON(((0 0, 4 0, 4 4, 0 0)), ((10 10, 12 10, 12 15, 10 10)))')",
      "ST_GeomFromText('GEOMETRYCOLLECTION(POINT(-7 3), LINESTRING(1 1, 2 9))')",
      "ST_GeomFromText('POINT Z (5 6 7)')",
      "ST_SetSRID(ST_GeomFromText('POLYGON((1 1, 3 1, 3 -4, 1 1))'), 4326)",
      "ST_GeomFromText('CIRCULARSTRING(-1 0, 0.6 0.8, 1 0)')",
      "ST_GeomFromText('CIRCULARSTRING(0.6 0.8, 0.8 -0.6, -0.6 -0.8)')",
      "ST_GeomFromText('CIRCULARSTRING(0 0, 4 0, 0 0)')",
      "ST_GeomFromText('CIRCULARSTRING Z (0 0 1, 1 1 2, 2 0 3, 3 -1 4, 4 0 5)')",
      "ST_GeomFromText('COMPOUNDCURVE(CIRCULARSTRING(0 0, 1 1, 2 0), (2 0, 3 -2))')",
      "ST_GeomFromText('CURVEPOLYGON(CIRCULARSTRING(1 1, 5 1, 1 1))')",
      "ST_GeomFromText('MULTICURVE((0 0, 5 5), CIRCULARSTRING(4 0, 4 4, 8 4))')",
      "ST_GeomFromText('MULTISURFACE(CURVEPOLYGON(COMPOUNDCURVE(CIRCULARSTRING(0 0, 1 1, 2 0), (2 0, 0 0))), "
      "((10 10, 11 10, 11 11, 10 10)))')",
      "ST_GeomFromText('CIRCULARSTRING M (500000 4649776 1, 500100 4649876 2, 500200 4649776 3)')",
      "ST_GeomFromText('POLYHEDRALSURFACE Z (((0 0 0, 0 1 0, 1 1 0, 0 0 0)))')",
      "ST_GeomFromText('TIN (((0 0, 0 1, 1 0, 0 0)))')",
      "ST_GeomFromText('TRIANGLE ((0 0, 0 9, 9 0, 0 0))')",
  };
  auto ctx = platform::sqldb::Context::Background().WithTimeout(std::chrono::seconds(30));
  for (const auto& g : geometries) {
    // NDR is little-endian and XDR big-endian; EWKB marks Z, M and the SRID with flag bits where
    // ISO WKB adds thousands to the type code.
    for (std::string form : {"ST_AsBinary(g, 'NDR')", "ST_AsBinary(g, 'XDR')", "ST_AsEWKB(g, 'NDR')",
                                    "ST_AsEWKB(g, 'XDR')"}) {
      auto rows = platform::sqldb::testenv::All((*db)->Query(
          ctx, "SELECT " + form + ", ST_XMin(g), ST_YMin(g), ST_XMax(g), ST_YMax(g) FROM (SELECT " + g +
                   " AS g) s"));
      ASSERT_EQ(rows.size(), 1u) << g;
      auto env = EnvelopeFromWKB(std::get<platform::sqldb::Bytes>(rows[0][0]).data);
      ASSERT_TRUE(env) << g << " " << form;
      // An arc's far points are computed, by PostGIS and here, to within rounding.
      double near = 1e-9;
      // The tolerance grows with the largest bound: near 4649876 a billionth of it is about 0.005,
      // while small shapes keep 1e-9.
      for (int i = 1; i <= 4; ++i) near = std::max(near, 1e-9 * std::abs(std::get<double>(rows[0][i])));
      EXPECT_NEAR(env->minX, std::get<double>(rows[0][1]), near) << g << " " << form;
      EXPECT_NEAR(env->minY, std::get<double>(rows[0][2]), near) << g << " " << form;
      EXPECT_NEAR(env->maxX, std::get<double>(rows[0][3]), near) << g << " " << form;
      EXPECT_NEAR(env->maxY, std::get<double>(rows[0][4]), near) << g << " " << form;
    }
  }
  // A multipolygon whose parts are in the other byte order from the whole.
  auto rows = platform::sqldb::testenv::All((*db)->Query(
      ctx, "SELECT ST_AsBinary(ST_GeometryN(g, 1), 'XDR'), ST_AsBinary(ST_GeometryN(g, 2), 'XDR') FROM (SELECT "
           "ST_GeomFromText('MULTIPOLYGON(((0 0, 4 0, 4 4, 0 0)), ((10 10, 12 10, 12 15, 10 10)))') AS g) s"));
  ASSERT_EQ(rows.size(), 1u);
  // A little-endian header: byte order 1, type 6 (multipolygon), two parts. The length is given
  // because the literal contains zero bytes. The big-endian polygons are appended whole, each with
  // its own byte-order byte.
  std::string mixed("\x01\x06\x00\x00\x00\x02\x00\x00\x00", 9);
  mixed += std::get<platform::sqldb::Bytes>(rows[0][0]).data + std::get<platform::sqldb::Bytes>(rows[0][1]).data;
  auto env = EnvelopeFromWKB(mixed);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->minX, 0);
  EXPECT_EQ(env->minY, 0);
  EXPECT_EQ(env->maxX, 12);
  EXPECT_EQ(env->maxY, 15);
  // Truncated, and a byte-order byte of 2.
  auto line = platform::sqldb::testenv::All((*db)->Query(
      ctx, "SELECT ST_AsBinary(ST_GeomFromText('LINESTRING(0 0, 1 1, 2 2)'))"));
  std::string bytes = std::get<platform::sqldb::Bytes>(line[0][0]).data;
  // Three points need 48 bytes and 45 are left, room for two, so the count is refused before a
  // coordinate is read.
  EXPECT_FALSE(EnvelopeFromWKB(bytes.substr(0, bytes.size() - 3)));
  bytes[0] = 2;
  EXPECT_FALSE(EnvelopeFromWKB(bytes));
  // Even the smallest geometry needs five bytes, the byte order and the type code.
  EXPECT_FALSE(EnvelopeFromWKB(""));
}

// Copies the value's bytes as they lie in memory and swaps them for big-endian, so the little flag
// is true to its name on a little-endian host.
std::string U32(uint32_t v, bool little = true) {
  if (!little) v = __builtin_bswap32(v);
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string F64(double d, bool little = true) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  if (!little) v = __builtin_bswap64(v);
  return std::string(reinterpret_cast<const char*>(&v), 8);
}

// A little-endian WKB point of 21 bytes: byte order, type 1, then x and y with no count before
// them.
std::string Point(double x, double y) { return "\x01" + U32(1) + F64(x) + F64(y); }

// GeoPackage blobs: the header's envelope (min x, max x, min y, max y) when it has one.
TEST(WKBEnvelope, GeoPackageBlobs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Lays out the header: GP, a version byte, the flags, the SRS id, then the envelope. Bit 0 of
  // the flags is the header's byte order and must agree with little; the next three bits give the
  // envelope's kind, so 0x03 is little-endian with kind 1, 32 bytes.
  auto blob = [](unsigned char flags, const std::string& envelope, const std::string& wkb, bool little = true) {
    return std::string("GP\x00", 3) + static_cast<char>(flags) + U32(27700, little) + envelope + wkb;
  };
  // Its own box is 1, 2, 3, 4, different from the header envelopes below, so a result shows which
  // of the two was read.
  const std::string line = "\x01" + U32(2) + U32(2) + F64(1) + F64(2) + F64(3) + F64(4);
  // The header's 10, 20, 30, 40 becomes the box 10, 30, 20, 40. In the inside-out case min x 30
  // exceeds max x 10, so the header is passed over for the WKB. Flag 0x10 marks an empty geometry
  // and 0x20 an extended type, whose body is not read as WKB.
  struct Case {
    const char* what;
    std::string data;
    std::optional<Envelope> want;
  } cases[] = {
      {"xy envelope", blob(0x03, F64(10) + F64(20) + F64(30) + F64(40), line), Envelope{10, 30, 20, 40}},
      {"xy envelope, big-endian header", blob(0x02, F64(10, false) + F64(20, false) + F64(30, false) + F64(40, false), line, false),
       Envelope{10, 30, 20, 40}},
      {"xyz envelope", blob(0x05, F64(1) + F64(2) + F64(3) + F64(4) + F64(5) + F64(6), line), Envelope{1, 3, 2, 4}},
      {"no envelope: the WKB", blob(0x01, "", line), Envelope{1, 2, 3, 4}},
      {"an inside-out envelope: the WKB", blob(0x03, F64(30) + F64(10) + F64(20) + F64(40), line), Envelope{1, 2, 3, 4}},
      {"empty", blob(0x11, "", Point(nan, nan)), std::nullopt},
      {"an empty point without the flag", blob(0x01, "", Point(nan, nan)), std::nullopt},
      {"extended type without an envelope", blob(0x21, "", "XYZ"), std::nullopt},
      {"not a blob", "XP" + std::string(6, '\0') + line, std::nullopt},
      {"envelope cut short", blob(0x03, F64(1) + F64(2), ""), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = EnvelopeFromGeoPackage(c.data);
    // Stops the test on a mismatch, so that want is not read below when it is empty.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(std::vector<double>({got->minX, got->minY, got->maxX, got->maxY}),
              std::vector<double>({c.want->minX, c.want->minY, c.want->maxX, c.want->maxY}))
        << c.what;
  }
  // An empty point among others is passed over.
  auto multi = EnvelopeFromWKB("\x01" + U32(4) + U32(2) + Point(nan, nan) + Point(5, -6));
  ASSERT_TRUE(multi);
  // Comparisons with NaN are false, so the first point moves no bound and the box is the second
  // point alone.
  EXPECT_EQ(std::vector<double>({multi->minX, multi->minY, multi->maxX, multi->maxY}),
            std::vector<double>({5, -6, 5, -6}));
}

// Damaged blobs: every reading stays inside the bytes given, and a box it answers is not inside
// out.
TEST(WKBEnvelope, DamagedBlobs) {
  // An arc from (0, 0) over (1, 1) to (2, 0); ring is the straight line back, and the two joined
  // make the closed compound curve.
  const std::string arc = "\x01" + U32(8) + U32(3) + F64(0) + F64(0) + F64(1) + F64(1) + F64(2) + F64(0);
  const std::string ring = "\x01" + U32(2) + U32(2) + F64(2) + F64(0) + F64(0) + F64(0);
  const std::string compound = "\x01" + U32(9) + U32(2) + arc + ring;
  // A multisurface of a curve polygon around that compound curve and a plain triangle, so the
  // damage can fall at several depths of nesting.
  const std::string surface = "\x01" + U32(12) + U32(2) + "\x01" + U32(10) + U32(1) + compound +
                              "\x01" + U32(3) + U32(1) + U32(4) + F64(0) + F64(0) + F64(5) + F64(0) + F64(5) + F64(5) +
                              F64(0) + F64(0);
  // The code 0xA0000001 is a point with the Z and SRID flags, so an SRID word and three
  // coordinates follow.
  const std::string ewkb = "\x01" + U32(0xA0000001u) + U32(4326) + F64(1) + F64(2) + F64(3);
  // Flags 0x03 announce the xy envelope 0 to 5 both ways, which matches the surface behind it.
  const std::string gpkg = std::string("GP\x00\x03", 4) + U32(4326) + F64(0) + F64(5) + F64(0) + F64(5) + surface;
  // The length is spelled out because the text starts with a zero byte, which would otherwise end
  // it at once.
  hostile::Mutator m({arc, compound, surface, ewkb, gpkg, Point(1, 2)},
                     std::string("\x00\x01\x02\x03\x08\x09\x0a\x0c\x11\x20\x7f\x80\xf0\xffGP", 16));
  for (int i = 0; i < 20000; ++i) {
    const std::string blob = m.Next();
    // Each blob goes to both readers, whichever format it was made from.
    for (const auto& e : {EnvelopeFromWKB(blob), EnvelopeFromGeoPackage(blob)}) {
      if (e) {
        // Written as comparisons that must hold, so a NaN bound fails too. Answering nothing is
        // accepted; the seed is printed so that a failure can be traced to its input.
        EXPECT_TRUE(e->minX <= e->maxX && e->minY <= e->maxY) << "seed " << m.seed();
      }
    }
  }
}

}  // namespace
}  // namespace orvane::provider
