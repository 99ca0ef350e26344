#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "base/strings.h"
#include "fonts/catalog.h"
#include "fonts/coverage.h"

namespace orvane::fonts {
namespace {

// Big-endian pieces of a font file.
std::string U16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v >> 16) + U16(v & 0xFFFF); }

// A font file of the tables given (tag, bytes), as the table directory lays them out.
std::string FontFile(const std::vector<std::pair<std::string, std::string>>& tables) {
  std::string head = U32(0x00010000) + U16(tables.size()) + U16(0) + U16(0) + U16(0);
  size_t offset = head.size() + 16 * tables.size();
  std::string dir, body;
  for (const auto& [tag, bytes] : tables) {
    dir += tag + U32(0) + U32(offset + body.size()) + U32(bytes.size());
    body += bytes;
  }
  return head + dir + body;
}

std::string Maxp(uint32_t glyphs) { return U32(0x00005000) + U16(glyphs); }

// A character map of one subtable (Windows, Unicode).
std::string Cmap(uint16_t encoding, const std::string& subtable) {
  return U16(0) + U16(1) + U16(3) + U16(encoding) + U32(12) + subtable;
}

// Format 4 of segments (start, end, delta, glyphs: empty for a delta segment).
struct Segment {
  uint16_t start, end, delta;
  std::vector<uint16_t> glyphs;
};
std::string Format4(std::vector<Segment> segs) {
  segs.push_back({0xFFFF, 0xFFFF, 1, {}});
  const size_t n = segs.size();
  std::string ends, starts, deltas, offsets, ids;
  size_t idsBefore = 0;
  for (size_t i = 0; i < n; ++i) {
    ends += U16(segs[i].end);
    starts += U16(segs[i].start);
    deltas += U16(segs[i].delta);
    if (segs[i].glyphs.empty()) {
      offsets += U16(0);
    } else {
      // From this entry of the offsets to the segment's first glyph number.
      offsets += U16(2 * (n - i) + 2 * idsBefore);
      for (uint16_t g : segs[i].glyphs) ids += U16(g);
      idsBefore += segs[i].glyphs.size();
    }
  }
  std::string body = U16(2 * n) + U16(0) + U16(0) + U16(0) + ends + U16(0) + starts + deltas + offsets + ids;
  return U16(4) + U16(6 + body.size()) + U16(0) + body;
}

std::string Format12(const std::vector<std::array<uint32_t, 3>>& groups) {
  std::string g;
  for (const auto& [a, b, glyph] : groups) g += U32(a) + U32(b) + U32(glyph);
  return U16(12) + U16(0) + U32(16 + g.size()) + U32(0) + U32(groups.size()) + g;
}

std::vector<std::pair<char32_t, char32_t>> Ranges(const Coverage& c) { return c.Ranges(); }

TEST(ReadCmap, FormatFourGivesEveryCodePointWithAGlyph) {
  // A..C by delta (glyphs 1..3); x..z through the glyph array, y without a glyph; U+4E00 past
  // the font's 10 glyphs.
  std::string cmap = Format4({{'A', 'C', static_cast<uint16_t>(1 - 'A'), {}},
                              {'x', 'z', 0, {4, 0, 5}},
                              {0x4E00, 0x4E00, static_cast<uint16_t>(20 - 0x4E00), {}}});
  auto c = ReadCmap(FontFile({{"cmap", Cmap(1, cmap)}, {"maxp", Maxp(10)}}));
  ASSERT_TRUE(c) << c.error().message();
  using R = std::vector<std::pair<char32_t, char32_t>>;
  EXPECT_EQ(Ranges(*c), (R{{'A', 'C'}, {'x', 'x'}, {'z', 'z'}}));
  EXPECT_TRUE(c->Contains('B'));
  EXPECT_FALSE(c->Contains('y'));
  EXPECT_FALSE(c->Contains(0x4E00));
}

TEST(ReadCmap, FormatTwelveHoldsTheSupplementaryPlanes) {
  // The first group starts at the missing glyph; the last runs past the font's glyphs.
  std::string cmap = Format12({{0x20, 0x22, 0}, {0x1F600, 0x1F602, 3}, {0x20000, 0x20010, 6}});
  auto c = ReadCmap(FontFile({{"maxp", Maxp(10)}, {"cmap", Cmap(10, cmap)}}));
  ASSERT_TRUE(c) << c.error().message();
  using R = std::vector<std::pair<char32_t, char32_t>>;
  EXPECT_EQ(Ranges(*c), (R{{0x21, 0x22}, {0x1F600, 0x1F602}, {0x20000, 0x20003}}));
}

TEST(ReadCmap, RefusesWhatIsNoFont) {
  EXPECT_FALSE(ReadCmap(""));
  EXPECT_FALSE(ReadCmap(FontFile({{"maxp", Maxp(10)}})));
  std::string cut = Format4({{'A', 'C', 0, {}}});
  EXPECT_FALSE(ReadCmap(FontFile({{"cmap", Cmap(1, cut.substr(0, 10))}})));
}

TEST(Coverage, AddKeepsRangesSortedAndJoined) {
  Coverage c;
  c.Add(10, 12);
  c.Add(1, 3);
  c.Add(4, 5);
  c.Add(20, 20);
  c.Add(11, 19);
  using R = std::vector<std::pair<char32_t, char32_t>>;
  EXPECT_EQ(Ranges(c), (R{{1, 5}, {10, 20}}));
  EXPECT_FALSE(c.Contains(0));
  EXPECT_FALSE(c.Contains(7));
  EXPECT_TRUE(c.Contains(20));

  Coverage other;
  other.Add(0, 0);
  other.Add(6, 8);
  other.Add(22, 30);
  c.Merge(other);
  EXPECT_EQ(Ranges(c), (R{{0, 8}, {10, 20}, {22, 30}}));
}

// A jar of the files given, written with libzip.
void WriteJar(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : files) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string Font(const std::vector<std::array<uint32_t, 3>>& groups) {
  return FontFile({{"cmap", Cmap(10, Format12(groups))}, {"maxp", Maxp(1000)}});
}

TEST(ReadFontJar, FamiliesAndFontSetsPrintWhatTheirFacesHold) {
  std::string dir = testing::TempDir() + "fontjar";
  std::filesystem::create_directories(dir);
  std::string jar = dir + "/fonts.jar";
  // Latin: regular with U+FFFD; bold without "é"; CJK: one face.
  std::string latin = Font({{0x20, 0x7E, 1}, {0xE9, 0xE9, 100}, {0xFFFD, 0xFFFD, 101}});
  std::string latinBold = Font({{0x20, 0x7E, 1}});
  std::string cjk = Font({{0x4E00, 0x4E10, 1}});
  WriteJar(jar, {{"jasperreports_extension.properties",
                  "# fonts\nnet.sf.jasperreports.extension.registry.factory.x=Factory\n"
                  "net.sf.jasperreports.extension.simple.font.families.x = f/fonts.xml\n"},
                 {"f/fonts.xml",
                  "<fontFamilies>"
                  "<fontFamily name=\"Latin\"><normal>f/l.ttf</normal><bold><ttf>f/lb.ttf</ttf></bold></fontFamily>"
                  "<fontFamily name=\"Han\"><normal>f/c.ttf</normal></fontFamily>"
                  "<fontSet name=\"Sans\"><family familyName=\"Han\"/><family familyName=\"Latin\" primary=\"true\"/></fontSet>"
                  "</fontFamilies>"},
                 {"f/l.ttf", latin},
                 {"f/lb.ttf", latinBold},
                 {"f/c.ttf", cjk}});
  auto catalog = ReadFontJar(jar);
  ASSERT_TRUE(catalog) << catalog.error().message();

  struct Case {
    const char* name;
    bool bold, italic;
    char32_t c;
    bool prints;
    const char* replacement;
  } cases[] = {
      {"Latin", false, false, U'é', true, "\uFFFD"},
      // A family's bold text is written in its bold face alone.
      {"Latin", true, false, U'é', false, "?"},
      // Italic has no face of its own: the regular one.
      {"Latin", false, true, U'é', true, "\uFFFD"},
      {"Latin", false, false, 0x4E01, false, "\uFFFD"},
      // A set: its families together, a bold text's regular faces too; the primary's mark.
      {"Sans", false, false, 0x4E01, true, "\uFFFD"},
      {"Sans", true, false, U'é', true, "?"},
      {"Sans", false, false, 0x4E20, false, "\uFFFD"},
      // Not a report font: the standard fonts print Windows-1252.
      {"Calibri", false, false, U'é', true, "?"},
      {"Calibri", false, false, U'€', true, "?"},
      {"Calibri", false, false, U'Ł', false, "?"},
      // Names match exactly.
      {"sans", false, false, 0x4E01, false, "?"},
  };
  for (const auto& c : cases) {
    Printable p = catalog->Lookup(c.name, c.bold, c.italic);
    ASSERT_NE(p.chars, nullptr);
    EXPECT_EQ(p.chars->Contains(c.c), c.prints) << c.name << " " << c.bold << c.italic << " U+" << std::hex
                                                << static_cast<uint32_t>(c.c);
    EXPECT_EQ(p.replacement, c.replacement) << c.name << " " << c.bold;
    EXPECT_EQ(p.reportFont, std::string_view(c.name) == "Latin" || std::string_view(c.name) == "Sans");
  }

  WriteJar(jar, {{"jasperreports_extension.properties",
                  "net.sf.jasperreports.extension.simple.font.families.x=f/fonts.xml\n"},
                 {"f/fonts.xml", "<fontFamilies><fontFamily name=\"L\"><normal>f/none.ttf</normal></fontFamily></fontFamilies>"}});
  EXPECT_FALSE(ReadFontJar(jar));
  EXPECT_FALSE(ReadFontJar(dir + "/missing.jar"));
}

// The runtime's own jar: the font sets the designer's reports name print the scripts reports hold;
// the names designs give fonts are none of the jar's, so that other reports print as without it.
TEST(RuntimeFonts, TheNamesDesignsUsePrintEveryScriptTheBundleCovers) {
  auto catalog = RuntimeFonts();
  if (catalog == nullptr) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "no report runtime font jar";
    GTEST_SKIP() << "no report runtime font jar";
  }
  for (const char* family : {"SansSerif", "Serif", "Monospaced", "Arial", "Helvetica", "Times New Roman", "Courier New"}) {
    EXPECT_FALSE(catalog->Lookup(family, false, false).reportFont) << family;
  }
  for (const char* family : {"Orvane Sans", "Orvane Serif", "Orvane Mono"}) {
    for (int style = 0; style < 4; ++style) {
      Printable p = catalog->Lookup(family, style & 1, style & 2);
      ASSERT_TRUE(p.reportFont) << family;
      EXPECT_EQ(p.replacement, "\uFFFD") << family;
      for (std::string_view text :
           {"Dvořák", "Łódź", "Yılmaz", "Ελληνικά", "Москва", "日本商事", "Çelik A.Ş.", "서울", "القاهرة", "تهران",
            "لاہور", "ירושלים", "दिल्ली", "ਅੰਮ੍ਰਿਤਸਰ", "અમદાવાદ", "ଭୁବନେଶ୍ୱର", "ঢাকা", "சென்னை", "హైదరాబాద్",
            "ಬೆಂಗಳೂರು", "തിരുവനന്തപുരം", "කොළඹ", "กรุงเทพมหานคร", "ວຽງຈັນ", "ភ្នំពេញ", "ရန်ကုန်", "አዲስ አበባ",
            "Hà Nội", "თბილისი", "Երևան"}) {
        for (size_t pos = 0; pos < text.size();) {
          char32_t c = strings::DecodeRune(text, pos);
          EXPECT_TRUE(p.chars->Contains(c)) << family << " " << style << ": " << text;
        }
      }
      EXPECT_FALSE(p.chars->Contains(0x13A3)) << family;  // Cherokee
      EXPECT_FALSE(p.chars->Contains(0x0F40)) << family;  // Tibetan
    }
  }
  EXPECT_FALSE(catalog->Lookup("Calibri", false, false).reportFont);
}

}  // namespace
}  // namespace orvane::fonts
