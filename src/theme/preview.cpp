/*
 * Draws small report pictures by filling rectangles in an in-memory pixel buffer and packs the
 * result as PNG, with zlib doing the compression and the checksums. Each picture function makes
 * its own Canvas, paints it from back to front and ends in Canvas::PNG, which hands the pixels to
 * EncodePNG. There is no blending, so the order of the fills is the layering. Theme colours arrive
 * as text and go through Color with a fallback, while layout pictures use fixed tints per band
 * type and element kind. No state outlives a call.
 */
#include "theme/preview.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "base/strings.h"
#include "theme/theme.h"

namespace orvane::theme {
namespace {

using RGB = std::array<uint8_t, 3>;

// The -1 lets Color tell a bad digit from a real 0 and take its fallback.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" (alpha digits ignored); the fallback for anything else.
RGB Color(std::string_view text, RGB fallback) {
  std::string c = strings::TrimSpace(text);
  // The length test comes first so that the indexing below, up to c[6], stays in range. "#0E639C"
  // gives 14, 99, 156.
  if (c.size() != 7 && c.size() != 9) return fallback;
  if (c[0] != '#') return fallback;
  RGB out{};
  for (int i = 0; i < 3; i++) {
    int hi = Hex(c[1 + 2 * i]), lo = Hex(c[2 + 2 * i]);
    if (hi < 0 || lo < 0) return fallback;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

// Pixels lie in one buffer, three bytes each, row by row from the top, which is the layout
// EncodePNG reads.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 3, 255) {}

  // Clips to the canvas, so callers may pass boxes that hang over an edge: x = -5 with w = 10
  // paints columns 0 to 4. A zero or negative size paints nothing.
  void Fill(int x, int y, int w, int h, RGB c) {
    for (int j = std::max(0, y); j < std::min(h_, y + h); j++) {
      for (int i = std::max(0, x); i < std::min(w_, x + w); i++) {
        size_t at = (static_cast<size_t>(j) * w_ + i) * 3;
        px_[at] = c[0];
        px_[at + 1] = c[1];
        px_[at + 2] = c[2];
      }
    }
  }

  std::string PNG() const { return EncodePNG(w_, h_, px_); }

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
};

// Highest byte first, as PNG stores its numbers: 240 becomes 00 00 00 F0.
void Put32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone, but the checksum covers type and data together, which is why
// the two are joined first. The type must have four characters.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// Needs width * height * 3 bytes in rgb, since the rows are copied by offset.
std::string EncodePNG(int width, int height, const std::vector<uint8_t>& rgb) {
  std::string raw;
  // Each row takes one extra byte for its filter type, so a row 240 pixels wide is 721 bytes.
  raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<size_t>(y) * width * 3,
               static_cast<size_t>(width) * 3);
  }
  // compressBound gives the largest size the packed data can need. compress2 then overwrites size
  // with the length it used, and the resize below cuts off the unused tail.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  // The explicit length is needed because the literal holds zero bytes; without it the string
  // would end after the second byte and the header would be too short.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", "");
  return out;
}

// Works on a normalized copy, so blank colours take the theme defaults and the caller's theme
// stays unchanged. The fallbacks passed to Color then serve text that is present but not a hex
// colour.
std::string ThemePreviewPNG(const model::Theme& theme) {
  model::Theme t = theme;
  normalizeTheme(t);
  const auto& c = t.colors;
  const RGB white{255, 255, 255};
  Canvas cv(kPreviewWidth, kPreviewHeight);
  cv.Fill(0, 0, kPreviewWidth, kPreviewHeight, Color(c.background, white));

  // Title band with a heading bar in the title's text colour.
  cv.Fill(0, 0, kPreviewWidth, 34, Color(t.bands.title.background, white));
  cv.Fill(12, 12, 120, 10, Color(t.bands.title.foreground, Color(c.primary, white)));
  if (t.bands.title.borderWidth > 0) {
    // Row 33 is the last row of the 34-pixel title band, so the line lies on its lower edge.
    cv.Fill(0, 33, kPreviewWidth, 1, Color(t.bands.title.borderColor, Color(c.border, white)));
  }
  // Column header with three header cells.
  cv.Fill(0, 38, kPreviewWidth, 18, Color(t.bands.columnHeader.background, white));
  RGB headerText = Color(t.bands.columnHeader.foreground, Color(c.secondary, white));
  for (int col = 0; col < 3; col++) cv.Fill(12 + col * 76, 44, 40, 6, headerText);
  // Alternating detail rows with text bars.
  RGB detailText = Color(t.bands.detail.foreground, Color(c.secondary, white));
  // Five rows of 14 pixels run from y = 58 to 128. The tallest chart bar below is 25 pixels and
  // starts at 129, so the two parts do not touch.
  for (int row = 0; row < 5; row++) {
    int y = 58 + row * 14;
    RGB bg = row % 2 == 0 ? Color(t.bands.detail.background, white) : Color(c.tableAlt, white);
    cv.Fill(0, y, kPreviewWidth, 14, bg);
    // The remainder varies the bar lengths between 30 and 53 pixels without randomness, so the
    // same theme gives the same picture. Row 1, column 2 gives 29 % 24 = 5, hence 35 pixels.
    for (int col = 0; col < 3; col++) cv.Fill(12 + col * 76, y + 5, 30 + (row * 7 + col * 11) % 24, 4, detailText);
    cv.Fill(0, y + 13, kPreviewWidth, 1, Color(c.border, white));
  }
  // Chart colours as a strip of bars of rising height.
  int n = static_cast<int>(t.chartColors.size());
  // Eight colours give slots of 27 pixels, each a 23-pixel bar and a 4-pixel gap.
  int slot = n > 0 ? (kPreviewWidth - 24) / n : 0;
  for (int i = 0; i < n; i++) {
    // Heights run 10, 15, 20, 25 and then wrap to 14.
    int h = 10 + (i * 5) % 16;
    cv.Fill(12 + i * slot, kPreviewHeight - 6 - h, slot - 4, h, Color(t.chartColors[i], white));
  }
  return cv.PNG();
}

namespace {

// Types without a case come out white, like the paper.
RGB BandTint(std::string_view type) {
  if (type == "title") return {0xDC, 0xE8, 0xF5};
  if (type == "pageHeader" || type == "pageFooter") return {0xEE, 0xEE, 0xEE};
  if (type == "columnHeader" || type == "columnFooter") return {0xE4, 0xF1, 0xE4};
  if (type == "groupHeader" || type == "groupFooter" || type == "groupColumnHeader") {
    return {0xF6, 0xEB, 0xD9};
  }
  if (type == "summary") return {0xEE, 0xE4, 0xF4};
  return {0xFF, 0xFF, 0xFF};
}

// Kinds without a case, lines and frames among them, share the last grey.
RGB ElementInk(std::string_view type) {
  if (type == "staticText") return {0x44, 0x44, 0x44};
  if (type == "field") return {0x2F, 0x6D, 0xB5};
  if (type == "chart") return {0xE0, 0x8A, 0x1E};
  if (type == "map" || type == "legend" || type == "northArrow" || type == "scaleBar") {
    return {0x3C, 0x9A, 0x5F};
  }
  if (type == "table" || type == "crosstab" || type == "frequencyTable" || type == "list") {
    return {0x7A, 0x4F, 0xB0};
  }
  if (type == "barcode" || type == "qrcode") return {0x10, 0x10, 0x10};
  if (type == "image") return {0xB5, 0x4A, 0x4A};
  return {0x99, 0x99, 0x99};
}

}  // namespace

std::string LayoutPreviewPNG(const model::Report& report) {
  Canvas cv(kPreviewWidth, kPreviewHeight);
  cv.Fill(0, 0, kPreviewWidth, kPreviewHeight, RGB{0xC8, 0xC8, 0xC8});
  const model::Page& page = report.page;
  double pw = page.width > 0 ? page.width : 612, ph = page.height > 0 ? page.height : 792;
  // The smaller ratio keeps the whole page in view with at least 4 pixels around it. For 612 by
  // 792 the height decides: 152 / 792 is about 0.19.
  double scale = std::min((kPreviewWidth - 8) / pw, (kPreviewHeight - 8) / ph);
  double ox = (kPreviewWidth - pw * scale) / 2, oy = (kPreviewHeight - ph * scale) / 2;
  auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  // Takes page units. The edges are rounded rather than the sizes, so boxes that share an edge on
  // the page also meet in the picture. A box that would round away still gets one pixel.
  auto box = [&](double x, double y, double w, double h, RGB c) {
    int x0 = px(ox + x * scale), y0 = px(oy + y * scale);
    int x1 = std::max(x0 + 1, px(ox + (x + w) * scale)), y1 = std::max(y0 + 1, px(oy + (y + h) * scale));
    cv.Fill(x0, y0, x1 - x0, y1 - y0, c);
  };
  box(0, 0, pw, ph, RGB{0xFF, 0xFF, 0xFF});

  // Bands stacked from the top margin, as the designer shows them; elements at their place.
  std::map<std::string, std::pair<double, double>> origin;  // band id: x, y on the page
  double y = page.marginTop;
  double contentWidth = pw - page.marginLeft - page.marginRight;
  for (const model::Band& band : report.bands) {
    // A skipped band gets no origin, so elements resting on it are left out further down.
    if (!(band.height > 0)) continue;
    box(page.marginLeft, y, contentWidth, band.height, BandTint(band.type));
    // 1 / scale is one picture pixel in page units, which makes this a hairline at the band's
    // foot.
    box(page.marginLeft, y + band.height - 1 / scale, contentWidth, 1 / scale, RGB{0xD0, 0xD0, 0xD0});
    origin[band.id] = {page.marginLeft, y};
    y += band.height;
  }
  // Finds the origin of the element's container, not of the element; the drawing loop adds the
  // element's own bounds. A child at x = 10 in a frame at x = 20 on a band at x = 36 gets 56 here
  // and is drawn at 66.
  std::function<std::optional<std::pair<double, double>>(const model::Element&, int)> place =
      [&](const model::Element& e, int depth) -> std::optional<std::pair<double, double>> {
    // Ends the recursion when parent links form a loop; such elements are not drawn.
    if (depth > 8) return std::nullopt;
    if (!e.parentElementId.empty()) {
      auto parent = report.elements.find(e.parentElementId);
      if (parent == report.elements.end()) return std::nullopt;
      auto at = place(parent->second, depth + 1);
      if (!at) return std::nullopt;
      return std::pair{at->first + parent->second.bounds.x, at->second + parent->second.bounds.y};
    }
    auto it = origin.find(e.bandId);
    if (it == origin.end()) return std::nullopt;
    return it->second;
  };
  // Drawn in an order that does not hang on the fresh identifiers: parents first, then by place.
  struct Placed {
    const model::Element* e;
    int depth;
    size_t band;
  };
  std::map<std::string, size_t> bandIndex;
  for (size_t i = 0; i < report.bands.size(); ++i) bandIndex[report.bands[i].id] = i;
  std::vector<Placed> order;
  for (const auto& [id, e] : report.elements) {
    int depth = 0;
    // Counts the parents above the element. The limit of 8 also ends this walk on a loop of parent
    // links.
    for (const model::Element* p = &e; !p->parentElementId.empty() && depth < 8; ++depth) {
      auto parent = report.elements.find(p->parentElementId);
      if (parent == report.elements.end()) break;
      p = &parent->second;
    }
    auto band = bandIndex.find(e.bandId);
    // An unknown band sorts behind the known ones of the same depth.
    order.push_back({&e, depth, band == bandIndex.end() ? report.bands.size() : band->second});
  }
  std::sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.depth, a.band, a.e->bounds.y, a.e->bounds.x, a.e->type, a.e->name) <
           std::tie(b.depth, b.band, b.e->bounds.y, b.e->bounds.x, b.e->type, b.e->name);
  });
  for (const Placed& item : order) {
    const model::Element& e = *item.e;
    auto at = place(e, 0);
    if (!at) continue;
    const model::Rect& b = e.bounds;
    RGB ink = ElementInk(e.type);
    if (e.type == "staticText" || e.type == "field") {
      // Text as a bar across the upper part of its box.
      box(at->first + b.x, at->second + b.y + b.height * 0.25, b.width * 0.8, b.height * 0.5, ink);
    } else if (e.type == "line" || e.type == "rectangle" || e.type == "frame") {
      // At scales below 1 this comes to one pixel whatever the height, so a frame shows as a
      // stroke along its top edge and leaves the band tint beneath it visible.
      box(at->first + b.x, at->second + b.y, b.width, std::max(1 / scale, std::min(b.height, 1.0)), ink);
    } else {
      box(at->first + b.x, at->second + b.y, b.width, b.height, ink);
    }
  }
  return cv.PNG();
}

std::string PlaceholderPreviewPNG() {
  Canvas cv(kPreviewWidth, kPreviewHeight);
  cv.Fill(0, 0, kPreviewWidth, kPreviewHeight, RGB{0xC8, 0xC8, 0xC8});
  // Starting at 70, the 20-pixel bar sits in the middle of the 160 rows.
  cv.Fill(0, 70, kPreviewWidth, 20, RGB{0xE6, 0xE6, 0xE6});
  return cv.PNG();
}

}  // namespace orvane::theme
