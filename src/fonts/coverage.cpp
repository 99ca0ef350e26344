/*
 * Works out which code points a font can print from its cmap table and keeps them as a compact set
 * of ranges. ReadCmap finds the table, picks a Unicode subtable and hands it to Format12 or
 * Format4, which add the code points that have a real glyph to a Coverage. Numbers are big-endian
 * and go through Reader, whose U16 and U32 do no bounds check, so Has must come first. CmapPrefix
 * tells a caller that reads a font piecemeal how many bytes to fetch.
 */
#include "fonts/coverage.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace orvane::fonts {

// upper_bound finds the first range that starts after c, so only the one before it can hold c.
// With {1,5} and {10,20}, 7 lands on {10,20} and then fails against 5.
bool Coverage::Contains(char32_t c) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                             [](char32_t v, const auto& r) { return v < r.first; });
  return it != ranges_.begin() && c <= std::prev(it)->second;
}

void Coverage::Add(char32_t first, char32_t last) {
  if (last < first) return;
  // Character maps list their code points in order: most additions extend the last range.
  if (!ranges_.empty() && first >= ranges_.back().first) {
    auto& back = ranges_.back();
    if (first <= back.second + 1) {
      back.second = std::max(back.second, last);
      return;
    }
    ranges_.emplace_back(first, last);
    return;
  }
  ranges_.emplace_back(first, last);
  // An addition that starts before the last range can bridge several: with {10,12} and {20,20},
  // adding 11..19 leaves the single range {10,20}.
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<std::pair<char32_t, char32_t>> merged;
  for (const auto& r : ranges_) {
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
}

void Coverage::Merge(const Coverage& other) {
  std::vector<std::pair<char32_t, char32_t>> all;
  all.reserve(ranges_.size() + other.ranges_.size());
  // std::merge needs both sides sorted, which the class invariant provides.
  std::merge(ranges_.begin(), ranges_.end(), other.ranges_.begin(), other.ranges_.end(),
             std::back_inserter(all));
  ranges_.clear();
  for (const auto& r : all) {
    if (!ranges_.empty() && r.first <= ranges_.back().second + 1) {
      ranges_.back().second = std::max(ranges_.back().second, r.second);
    } else {
      ranges_.push_back(r);
    }
  }
}

namespace {

struct Reader {
  std::string_view data;
  // Compares n with what is left instead of computing at + n, which could wrap for a huge value.
  bool Has(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
  uint16_t U16(size_t at) const {
    return static_cast<uint16_t>((static_cast<uint8_t>(data[at]) << 8) |
                                 static_cast<uint8_t>(data[at + 1]));
  }
  uint32_t U32(size_t at) const { return (static_cast<uint32_t>(U16(at)) << 16) | U16(at + 2); }
};

// The offset and length of a table of the font's directory.
std::optional<std::pair<size_t, size_t>> Table(const Reader& r, std::string_view tag) {
  if (!r.Has(0, 12)) return std::nullopt;
  const uint16_t count = r.U16(4);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 12 + 16 * i;
    if (!r.Has(at, 16)) return std::nullopt;
    if (r.data.substr(at, 4) != tag) continue;
    const size_t offset = r.U32(at + 8);
    const size_t length = r.U32(at + 12);
    // A table that runs past the given bytes counts as absent; in a font prefix that includes a
    // maxp table beyond the cut.
    if (!r.Has(offset, length)) return std::nullopt;
    return std::make_pair(offset, length);
  }
  return std::nullopt;
}

Status Format4(const Reader& r, size_t at, uint32_t glyphs, Coverage& out) {
  if (!r.Has(at, 14)) return Fail("character map cut short");
  const size_t length = r.U16(at + 2);
  if (!r.Has(at, length)) return Fail("character map cut short");
  const size_t segments = r.U16(at + 6) / 2;
  const size_t ends = at + 14;
  // Parallel arrays of 2-byte entries follow the 14-byte header, with 2 bytes of padding between
  // the ends and the starts.
  const size_t starts = ends + 2 * segments + 2;
  const size_t deltas = starts + 2 * segments;
  const size_t offsets = deltas + 2 * segments;
  if (offsets + 2 * segments > at + length) return Fail("character map cut short");
  for (size_t s = 0; s < segments; ++s) {
    const uint32_t end = r.U16(ends + 2 * s);
    const uint32_t start = r.U16(starts + 2 * s);
    const uint16_t delta = r.U16(deltas + 2 * s);
    const uint16_t rangeOffset = r.U16(offsets + 2 * s);
    for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
      uint32_t glyph;
      if (rangeOffset == 0) {
        // Delta arithmetic is modulo 65536: to map 'A' (65) to glyph 1 the delta is 65472, and 65
        // + 65472 wraps to 1.
        glyph = (c + delta) & 0xFFFF;
      } else {
        // The range offset counts bytes from its own entry in the offsets array, hence the 2 * s.
        // A 0 found there means no glyph and must not have the delta added, or it would pass for a
        // real one.
        const size_t g = offsets + 2 * s + rangeOffset + 2 * (c - start);
        if (!r.Has(g, 2)) break;
        glyph = r.U16(g);
        if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
      }
      if (glyph != 0 && glyph < glyphs) out.Add(c, c);
    }
  }
  return Ok();
}

Status Format12(const Reader& r, size_t at, uint32_t glyphs, Coverage& out) {
  if (!r.Has(at, 16)) return Fail("character map cut short");
  const uint32_t groups = r.U32(at + 12);
  if (!r.Has(at + 16, static_cast<size_t>(groups) * 12)) return Fail("character map cut short");
  for (uint32_t i = 0; i < groups; ++i) {
    const size_t g = at + 16 + 12 * static_cast<size_t>(i);
    uint32_t first = r.U32(g);
    uint32_t last = std::min<uint32_t>(r.U32(g + 4), 0x10FFFF);
    uint32_t glyph = r.U32(g + 8);
    if (first > last || glyph >= glyphs) continue;
    // Glyph 0 is the missing one: a group 0x20..0x22 from glyph 0 covers 0x21..0x22. In a group of
    // one code point first now passes last, and Add ignores such a range.
    if (glyph == 0) {
      ++first;
      ++glyph;
    }
    // Glyph numbers run on from the group's first one.
    last = std::min<uint64_t>(last, static_cast<uint64_t>(first) + (glyphs - 1 - glyph));
    out.Add(first, last);
  }
  return Ok();
}

}  // namespace

size_t CmapPrefix(std::string_view head) {
  Reader r{head};
  if (!r.Has(0, 12)) return 12;
  const size_t directory = 12 + 16 * static_cast<size_t>(r.U16(4));
  if (!r.Has(0, directory)) return directory;
  // Without a cmap entry the directory's size is returned, so the caller stops reading and
  // ReadCmap reports the failure.
  size_t need = directory;
  for (size_t at = 12; at < directory; at += 16) {
    if (r.data.substr(at, 4) == "cmap") {
      need = std::max<size_t>(need, size_t{r.U32(at + 8)} + r.U32(at + 12));
    }
  }
  return need;
}

Result<Coverage> ReadCmap(std::string_view font) {
  Reader r{font};
  auto cmap = Table(r, "cmap");
  if (!cmap) return Fail("not a TrueType font: no character map");
  uint32_t glyphs = 0xFFFF;
  // When the count cannot be read, glyph numbers up to 65534 pass.
  if (auto maxp = Table(r, "maxp"); maxp && maxp->second >= 6) glyphs = r.U16(maxp->first + 4);
  const size_t base = cmap->first;
  if (!r.Has(base, 4)) return Fail("character map cut short");
  const uint16_t count = r.U16(base + 2);
  // The full-repertoire map when there is one, else the basic-plane map.
  std::optional<size_t> full, bmp;
  for (size_t i = 0; i < count; ++i) {
    const size_t rec = base + 4 + 8 * i;
    if (!r.Has(rec, 8)) return Fail("character map cut short");
    const uint16_t platform = r.U16(rec);
    const uint16_t encoding = r.U16(rec + 2);
    const size_t at = base + r.U32(rec + 4);
    if (!r.Has(at, 2)) continue;
    const uint16_t format = r.U16(at);
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode) continue;
    if (format == 12 && !full) full = at;
    if (format == 4 && !bmp) bmp = at;
  }
  Coverage out;
  if (full) {
    ORVANE_TRY(Format12(r, *full, glyphs, out));
  } else if (bmp) {
    ORVANE_TRY(Format4(r, *bmp, glyphs, out));
  } else {
    return Fail("the font has no Unicode character map");
  }
  return out;
}

const Coverage& WinAnsi() {
  // Built once, on first use, and kept until the program exits, so Lookup can hand out its
  // address.
  static const Coverage set = [] {
    Coverage c;
    c.Add(0x20, 0x7E);
    c.Add(0xA0, 0xFF);
    // The 0x80-0x9F row of Windows-1252.
    for (char32_t u : {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                       0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178}) {
      c.Add(u, u);
    }
    return c;
  }();
  return set;
}

}  // namespace orvane::fonts
