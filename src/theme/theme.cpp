/*
 * Loads themes from JSON, keeps them in a catalog and restyles reports with them. Parse fills the
 * gaps of a theme through normalizeTheme, and Manager collects the built-in themes first and then
 * those of the user directory, which replace built-in ones of the same id. Manager's maps and
 * directory sit behind one shared mutex, and lookups hand out copies. Apply derives the named
 * styles with StylesFromTheme and then works through elements, bands and band text in that order,
 * since later steps override earlier ones. EnsureReportTheme is the milder path: it names a theme
 * and adds styles where a report has none.
 */
#include "theme/theme.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/regular_file.h"
#include "base/json.h"
#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/styles.h"
#include "resources/resources.h"

namespace orvane::theme {
namespace {

using model::Border;
using model::Element;
using model::Font;
using model::Report;
using model::ReportStyle;

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

// Fills an empty string but leaves one made of blanks, which is why later code trims before it
// trusts a colour to be there.
void Default(std::string& field, std::string_view value) {
  if (field.empty()) field = std::string(value);
}
// Zero and negative numbers count as unset, so a theme with border width 0 ends up with 1.
void Default(double& field, double value) {
  if (field <= 0) field = value;
}

// Copies from the theme's colours, so those must be filled in first. Foregrounds other than the
// title's stay empty, and Apply takes an empty one to mean that the text keeps its style's colour.
void ensureDefaultBands(Theme& t) {
  auto& b = t.bands;
  Default(b.title.background, t.colors.background);
  Default(b.title.foreground, t.colors.primary);
  Default(b.pageHeader.background, "#F3F6FA");
  Default(b.columnHeader.background, t.colors.tableHeader);
  Default(b.groupHeader.background, "#EEF5EE");
  Default(b.detail.background, t.colors.background);
  Default(b.pageFooter.background, t.colors.tableAlt.empty() ? "#F5F5F5" : t.colors.tableAlt);
  Default(b.summary.background, "#F9F9F9");
}

// Leaves the caller's theme alone. Completing a theme twice gives the same result, because filled
// fields are not touched again.
Theme Completed(const Theme& theme) {
  Theme t = theme;
  normalizeTheme(t);
  return t;
}

std::string Lower(std::string_view s) { return strings::ToLower(s); }

// A colour that shows nothing: empty, the word, or eight digits with alpha 00.
bool IsTransparent(std::string_view raw) {
  std::string c = strings::TrimSpace(raw);
  if (c.empty() || strings::EqualFold(c, "transparent")) return true;
  // The alpha pair sits at positions 7 and 8, so "#FFFFFF00" counts as transparent and "#FFFFFF"
  // does not.
  return c.size() == 9 && c[0] == '#' && c.substr(7) == "00";
}

Font BodyFont(const Theme& t, bool bold) {
  Font f;
  f.family = t.fonts.body;
  f.size = t.fonts.bodySize;
  f.bold = bold;
  return f;
}

// Takes width and line style from the theme but the colour from the caller, not from
// t.borders.color.
Border ThemeBorder(const Theme& t, std::string_view color) {
  return Border{t.borders.width, std::string(color), t.borders.style};
}

// Text colour comes before fill, and horizontal before vertical alignment. Swapped arguments would
// still compile, as they are all strings. Normalize runs last, when all the fields are set.
ReportStyle MakeStyle(std::string_view name, std::string_view family, double size, bool bold,
                      bool italic, std::string_view fg, std::string_view bg, Border border,
                      double radius, std::string_view h, std::string_view v) {
  ReportStyle s;
  s.name = std::string(name);
  s.font.family = std::string(family);
  s.font.size = size;
  s.font.bold = bold;
  s.font.italic = italic;
  s.foreground = std::string(fg);
  s.background = std::string(bg);
  s.border = std::move(border);
  s.radius = radius;
  s.horizontalAlign = std::string(h);
  s.verticalAlign = std::string(v);
  model::Normalize(s);
  return s;
}

// The comparison is exact, so a style called "body" counts as the report's own and survives Apply.
bool IsStandardName(std::string_view name) {
  const auto& names = model::StyleNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The pointer leads into the vector and goes stale once that vector grows or is replaced.
const ReportStyle* Find(const std::vector<ReportStyle>& styles, std::string_view name) {
  for (const auto& s : styles) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

model::CrosstabCellStyle Cell(std::string_view bg, std::string_view fg, Font font,
                              std::string_view h, std::string_view v, const Border& border) {
  model::CrosstabCellStyle c;
  c.backgroundColor = std::string(bg);
  c.foregroundColor = std::string(fg);
  c.font = std::move(font);
  c.horizontalAlign = std::string(h);
  c.verticalAlign = std::string(v);
  c.border = border;
  return c;
}

// The relative luminance of "#RRGGBB" (an alpha pair ignored); none for anything else.
std::optional<double> Luminance(std::string_view raw) {
  const std::string c = strings::TrimSpace(raw);
  if ((c.size() != 7 && c.size() != 9) || c[0] != '#') return std::nullopt;
  auto digit = [](char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  double channels[3];
  for (int i = 0; i < 3; i++) {
    const int hi = digit(c[1 + 2 * i]), lo = digit(c[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const double v = (hi * 16 + lo) / 255.0;
    // Undoes the sRGB curve so that the channels can be added as light. Half-way grey, 128 of 255,
    // comes to about 0.22 and not 0.5.
    channels[i] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2];
}

// Whether text in the one colour reads on the other (a contrast of 4.5:1 or more); colours
// that cannot be read count as readable.
bool Readable(std::string_view text, std::string_view background) {
  const auto a = Luminance(text), b = Luminance(background);
  if (!a || !b) return true;
  // The lighter colour goes on top, so the order of the arguments does not matter. Black on white
  // gives 1.05 / 0.05 = 21, the highest ratio.
  return (std::max(*a, *b) + 0.05) / (std::min(*a, *b) + 0.05) >= 4.5;
}

// A caption or value of a column takes its table style's font and text colour, and the
// style's fill and border colour where it paints them; the previous theme's stay nowhere.
void ApplyTableTextStyle(const ReportStyle& style, Element& e) {
  e.font = style.font;
  e.foregroundColor = style.foreground;
  if (!IsTransparent(e.backgroundColor)) e.backgroundColor = style.background;
  if (e.border.width > 0 && e.border.style != "none") e.border.color = style.border.color;
}

// Catches values of blanks alone, which Default lets through. The chosen text is returned
// untrimmed.
std::string FirstNonBlank(std::string_view a, std::string_view b) {
  return strings::TrimSpace(a).empty() ? std::string(b) : std::string(a);
}

// Sets what depends on the kind of element. Apply calls it after the named style, so where both
// set a field, this one wins. Kinds without a branch, such as static text and fields, pass through
// unchanged.
void ApplyKind(Element& e, const Theme& t, const std::vector<ReportStyle>& styles) {
  const auto& c = t.colors;
  std::string_view type = e.type;
  if (type == model::ElementLine) {
    e.border = Border{t.borders.width, c.primary, "solid"};
  } else if (type == model::ElementFrame || type == model::ElementRectangle ||
             type == model::ElementRoundedRectangle || type == model::ElementEllipse) {
    e.border = ThemeBorder(t, c.border);
    if (type == model::ElementRoundedRectangle) {
      // A theme without a radius still gets 8 here, or the shape would turn into a plain
      // rectangle.
      e.radius = t.borders.radius > 0 ? t.borders.radius : 8;
    } else if (type == model::ElementRectangle) {
      e.radius = 0;
    }
  } else if (type == model::ElementLegend) {
    if (const ReportStyle* s = Find(styles, "LegendTitle")) {
      e.font = s->font;
      e.foregroundColor = s->foreground;
      if (strings::TrimSpace(e.title).empty()) e.title = "Legend";
    }
    e.border = ThemeBorder(t, c.border);
    e.radius = t.borders.radius;
  } else if (type == model::ElementScaleBar || type == model::ElementNorthArrow) {
    const ReportStyle* body = Find(styles, "Body");
    // An element without a font of its own stays without one.
    if (body != nullptr && e.font) e.font = body->font;
    e.border = ThemeBorder(t, c.border);
    // The map library draws the bar and the arrow in this colour, as it draws map labels.
    if (!strings::TrimSpace(c.secondary).empty()) e.foregroundColor = c.secondary;
  } else if (type == model::ElementTable) {
    if (const ReportStyle* h = Find(styles, "TableHeader")) {
      e.headerFont = h->font;
      e.backgroundColor = h->background;
    }
    if (const ReportStyle* cell = Find(styles, "TableCell")) {
      e.detailFont = cell->font;
      e.foregroundColor = cell->foreground;
      // A cell style without a border leaves the table's grid and border as they were.
      if (cell->border.style != "none") {
        e.showGrid = true;
        e.border = cell->border;
      }
    }
    e.alternateColor = c.tableAlt;
    e.styleName = "TableHeader";
  } else if (type == model::ElementChart) {
    e.palette = "theme";
    if (!t.chartColors.empty()) {
      for (size_t i = 0; i < e.series.size(); i++) {
        // Colours repeat when there are more series than colours: with eight colours, the ninth
        // series takes the first again.
        e.series[i].color = t.chartColors[i % t.chartColors.size()];
      }
    }
    e.foregroundColor = c.secondary;
    // A ground the new text colour cannot be read on (a dark theme's, under a light one) is
    // no user's choice to keep.
    if (IsTransparent(e.backgroundColor) || e.backgroundColor == "#FFFFFF" ||
        !Readable(c.secondary, e.backgroundColor)) {
      // Other grounds are kept. Text "#2D2D30" on a ground of "#1E1E1E" has a contrast of about
      // 1.2, so that ground gives way.
      e.backgroundColor = c.background;
    }
    e.border = ThemeBorder(t, c.border);
    e.radius = t.borders.radius;
  } else if (type == model::ElementMap) {
    e.border = ThemeBorder(t, c.primary);
    e.radius = t.borders.radius;
    // Any other ground counts as chosen and is kept.
    if (e.backgroundColor.empty() || e.backgroundColor == "#E8F0E8") {
      e.backgroundColor = mixLight(c.primary, 0.92);
    }
    if (e.symbology) {
      e.symbology->singleSymbol.fillColor = c.primary;
      e.symbology->singleSymbol.outlineColor = c.secondary;
    }
    if (e.labels) {
      e.labels->fontFamily = t.fonts.body;
      e.labels->fontColor = c.secondary;
    }
  } else if (type == model::ElementFrequencyTable) {
    // Fonts come straight from the theme's body font, not from a named style, so this branch works
    // the same whatever styles the report carries.
    e.headerFont = BodyFont(t, true);
    e.detailFont = BodyFont(t, false);
    e.alternateColor = strings::TrimSpace(c.tableAlt).empty() ? "#F5F7FA" : c.tableAlt;
    e.border = ThemeBorder(t, c.primary);
    e.foregroundColor = c.secondary;
    e.backgroundColor = strings::TrimSpace(c.background).empty() ? "#FFFFFF" : c.background;
  } else if (type == model::ElementCrosstab) {
    Border cell = t.borders.width <= 0 ? Border{0.5, c.border, "solid"} : ThemeBorder(t, c.border);
    // The corner and the grand total carry white text on a full colour. The cells between them use
    // the secondary colour on light fills.
    e.crosstabCornerStyle =
        Cell(c.primary, "#FFFFFF", BodyFont(t, true), "Center", "Middle", cell);
    e.crosstabColumnHeaderStyle = Cell(FirstNonBlank(c.tableHeader, mixLight(c.primary, 0.85)),
                                       c.secondary, BodyFont(t, true), "Center", "Middle", cell);
    e.crosstabRowHeaderStyle = Cell(FirstNonBlank(c.tableAlt, "#EEF1F5"), c.secondary,
                                    BodyFont(t, true), "Left", "Middle", cell);
    e.crosstabMeasureStyle = Cell(FirstNonBlank(c.background, "#FFFFFF"), c.secondary,
                                  BodyFont(t, false), "Right", "Middle", cell);
    e.crosstabTotalStyle = Cell(mixLight(c.primary, 0.88), c.secondary, BodyFont(t, true),
                                "Right", "Middle", cell);
    e.crosstabGrandTotalStyle = Cell(FirstNonBlank(c.accent, c.primary), "#FFFFFF",
                                     BodyFont(t, true), "Right", "Middle", cell);
    e.border = ThemeBorder(t, c.primary);
    e.foregroundColor = c.secondary;
  }
}

// Unlike the digit reader in Luminance, this one reads a bad character as 0, so mixLight yields a
// colour for any six characters.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A whole catalog built aside, so that Reload can swap it in at one go. Keys are in lower case.
struct Catalog {
  std::map<std::string, Theme> themes;
  // Built-in previews are keyed by folder name and the user's by theme id. PreviewPNG looks up an
  // id, so a built-in theme's folder has to bear its id.
  std::map<std::string, std::string> previews;
};

}  // namespace

// A name is the one thing a theme must bring; id, version, fonts and colours are filled in when
// absent. Errors come back as a failed result.
Result<Theme> Parse(std::string_view data) {
  // A leading byte order mark, as some editors write it, is not part of the JSON text.
  if (data.size() > 2 && strings::HasPrefix(data, kBOM)) data.remove_prefix(kBOM.size());
  Theme t;
  if (Status st = json::Unmarshal(data, t); !st) {
    return Failf("theme json: {}", st.error().message());
  }
  if (strings::TrimSpace(t.name).empty()) return Fail("theme name required");
  if (t.id.empty()) t.id = slug(t.name);
  if (t.version.empty()) t.version = "1.0";
  normalizeTheme(t);
  return t;
}

// Spaces become hyphens and whatever is not a plain letter, digit or hyphen is dropped: "Ocean
// Blue (v2)" gives "ocean-blue-v2". A name with nothing left over, such as one wholly in another
// script, gives "theme".
std::string slug(std::string_view name) {
  std::string lowered = strings::ReplaceAll(strings::ToLower(strings::TrimSpace(name)), " ", "-");
  std::string out;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
  }
  return out.empty() ? "theme" : out;
}

// The order matters: accent copies primary, the border colour copies c.border, and the chart
// colours and bands copy the finished palette. Moving a source below its user would hand on an
// empty string.
void normalizeTheme(Theme& t) {
  Default(t.fonts.heading, "SansSerif");
  Default(t.fonts.body, "SansSerif");
  Default(t.fonts.monospace, "Monospaced");
  Default(t.fonts.headingSize, 18);
  Default(t.fonts.bodySize, 10);
  auto& c = t.colors;
  Default(c.primary, "#0E639C");
  Default(c.secondary, "#2D2D30");
  Default(c.accent, c.primary);
  Default(c.background, "#FFFFFF");
  Default(c.tableHeader, "#E8F1FA");
  Default(c.tableAlt, "#F5F7FA");
  Default(c.border, "#B0B7BF");
  Default(c.muted, "#6B7280");
  Default(t.borders.style, "solid");
  Default(t.borders.color, c.border);
  Default(t.borders.width, 1);
  if (t.chartColors.empty()) {
    t.chartColors = {c.primary, c.accent, c.secondary, "#F58518",
                     "#54A24B", "#E45756", "#72B7B2", "#B279A2"};
  }
  ensureDefaultBands(t);
}

Manager::Manager(std::string userDir) : userDir_(std::move(userDir)) { Reload(); }

void Manager::SetUserDir(std::string dir) {
  {
    // The inner block frees the lock before Reload, which takes the same mutex itself and would
    // otherwise wait for ever.
    std::unique_lock lock(mu_);
    userDir_ = std::move(dir);
  }
  Reload();
}

// Reads and parses everything into a separate catalog and locks just to copy the directory and to
// swap. Lookups meanwhile see the old catalog whole. A theme that cannot be read or parsed is
// passed over, and the rest still load.
void Manager::Reload() {
  Catalog next;
  for (const auto& file : resources::Under("themes")) {
    std::string_view path = file.path;
    size_t slash = path.rfind('/');
    std::string_view dir = path.substr(0, slash);
    // For "themes/classic/theme.json" the directory is "themes/classic" and the folder "classic".
    std::string folder(dir.substr(dir.rfind('/') + 1));
    std::string base = Lower(path.substr(slash + 1));
    // Files lying directly in the root belong to no theme.
    if (folder == "." || folder == "themes") continue;
    if (base == "theme.json") {
      auto parsed = Parse(file.data);
      if (!parsed) continue;
      std::string key = Lower(parsed->id.empty() ? folder : parsed->id);
      next.themes[key] = std::move(*parsed);
    } else if (base == "preview.png") {
      next.previews[Lower(folder)] = std::string(file.data);
    }
  }

  std::string userDir;
  {
    std::shared_lock lock(mu_);
    userDir = userDir_;
  }
  if (!userDir.empty()) {
    std::error_code ec;
    std::vector<std::filesystem::path> dirs;
    for (std::filesystem::directory_iterator it(userDir, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code typeEc;
      // symlink_status does not follow links, so a link to a directory is not taken for a theme
      // folder.
      if (it->symlink_status(typeEc).type() == std::filesystem::file_type::directory) {
        dirs.push_back(it->path());
      }
    }
    // If the listing fails part-way, no user theme is loaded, rather than a chance selection.
    if (!ec) {
      // The file system lists folders in no set order. Sorting settles which of two folders with
      // the same id wins: the later name.
      std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
      });
      for (const auto& d : dirs) {
        auto data = fs::ReadRegularFile((d / "theme.json").string(), fs::kMaxSettingsFileBytes);
        if (!data) continue;
        auto parsed = Parse(*data);
        if (!parsed) continue;
        std::string key = Lower(parsed->id);
        next.themes[key] = std::move(*parsed);
        if (auto png = fs::ReadRegularFile((d / "preview.png").string(), fs::kMaxSettingsFileBytes)) {
          next.previews[key] = std::move(*png);
        }
      }
    }
  }

  // The swap leaves the old maps in next, which was declared before the lock and is therefore
  // freed after the lock is released.
  std::unique_lock lock(mu_);
  themes_.swap(next.themes);
  previews_.swap(next.previews);
}

// Copies under the lock and sorts after it, so a reload does not wait for the sorting. Themes of
// equal name keep the order of their keys.
std::vector<Theme> Manager::List() const {
  std::vector<Theme> out;
  {
    std::shared_lock lock(mu_);
    out.reserve(themes_.size());
    for (const auto& [key, t] : themes_) out.push_back(t);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Theme& a, const Theme& b) { return Lower(a.name) < Lower(b.name); });
  return out;
}

// Tries the key first and then searches by name without regard to case. If two themes share a
// name, the first by key is returned.
std::optional<Theme> Manager::Get(std::string_view idOrName) const {
  std::shared_lock lock(mu_);
  auto it = themes_.find(Lower(strings::TrimSpace(idOrName)));
  if (it != themes_.end()) return it->second;
  for (const auto& [key, t] : themes_) {
    if (strings::EqualFold(t.name, idOrName) || strings::EqualFold(t.id, idOrName)) return t;
  }
  return std::nullopt;
}

std::optional<std::string> Manager::PreviewPNG(std::string_view id) const {
  std::shared_lock lock(mu_);
  auto it = previews_.find(Lower(strings::TrimSpace(id)));
  // An empty preview file counts as no preview.
  if (it == previews_.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// Apply drops a report's styles with standard names and relies on this list to bring them back. A
// standard name left out here would therefore vanish from the report.
std::vector<ReportStyle> StylesFromTheme(const Theme& theme) {
  const Theme t = Completed(theme);
  const auto& c = t.colors;
  const auto& f = t.fonts;
  const double H = f.headingSize, B = f.bodySize;
  constexpr std::string_view kClear = "#FFFFFF00";
  const Border none{0, t.borders.color, "none"};
  const Border themed{t.borders.width, t.borders.color, t.borders.style};
  std::string titleFg = strings::TrimSpace(t.bands.title.foreground);
  if (titleFg.empty()) titleFg = c.primary;
  // Sizes hang on the two theme sizes. With the defaults 18 and 10, Heading2 is given 14, Caption
  // and Footer 9 and MapTitle 12.
  return {
      MakeStyle("Heading1", f.heading, H, true, false, titleFg, kClear, none, 0, "Left", "Middle"),
      MakeStyle("Heading2", f.heading, H - 4, true, false, c.secondary, kClear, none, 0, "Left",
                "Middle"),
      MakeStyle("Body", f.body, B, false, false, c.secondary, kClear, none, 0, "Left", "Top"),
      MakeStyle("Caption", f.body, B - 1, false, true, c.muted, kClear, none, 0, "Left", "Top"),
      MakeStyle("TableHeader", f.body, B, true, false, c.secondary, c.tableHeader, themed,
                t.borders.radius, "Left", "Middle"),
      MakeStyle("TableCell", f.body, B, false, false, c.secondary, kClear, themed, 0, "Left",
                "Middle"),
      MakeStyle("Footer", f.body, B - 1, false, false, c.muted, kClear, none, 0, "Center",
                "Middle"),
      MakeStyle("MapTitle", f.heading, B + 2, true, false, c.primary, kClear, none, 0, "Left",
                "Middle"),
      MakeStyle("LegendTitle", f.body, B, true, false, c.secondary, kClear, none, 0, "Left",
                "Top"),
  };
}

void Apply(Report* report, const Theme& theme) {
  if (report == nullptr) return;
  const Theme t = Completed(theme);
  // Stores the id where there is one, as Manager::Get finds a theme fastest by that.
  report->themeName = t.id.empty() ? slug(t.name) : t.id;

  std::vector<ReportStyle> styles = StylesFromTheme(t);
  // The report's own styles are carried over behind the standard ones, in their old order.
  for (auto& s : report->styles) {
    if (!IsStandardName(s.name)) styles.push_back(std::move(s));
  }
  report->styles = std::move(styles);
  // From here on the style list must not grow, because body and the results of Find point into it.
  const auto& list = report->styles;
  const ReportStyle* body = Find(list, "Body");
  std::vector<std::string> tooShort;

  for (auto& [key, e] : report->elements) {
    std::string name = strings::TrimSpace(e.styleName);
    // The inferred name is stored, so the colour pass at the end and later runs see the same
    // choice.
    if (name.empty()) {
      name = InferStyleName(*report, e);
      e.styleName = name;
    }
    if (name == "Heading1" || name == "Heading2" || name == "Caption" || name == "Footer" ||
        name == "MapTitle" || name == "LegendTitle") {
      if (const ReportStyle* s = Find(list, name)) model::ApplyToElement(*s, e);
    } else if (name == "TableHeader" || name == "TableCell") {
      const ReportStyle* s = Find(list, name);
      // Other kinds under a table style, the table itself among them, get their look from
      // ApplyKind.
      if (s != nullptr && (e.type == model::ElementStaticText || e.type == model::ElementField)) {
        ApplyTableTextStyle(*s, e);
      }
    } else {
      if (body != nullptr && (e.type == model::ElementStaticText || e.type == model::ElementField)) {
        model::ApplyToElement(*body, e);
      }
    }
    ApplyKind(e, t, list);
    // Measured after the font is final. Keys are gathered and the growing waits until the loop
    // over the elements is done.
    if (model::TooShortForItsFont(e)) tooShort.push_back(key);
  }
  // A theme's larger fonts never leave a text box empty.
  for (const auto& key : tooShort) model::GrowToHoldOneLine(*report, key);

  for (auto& band : report->bands) {
    if (!model::UsesThemeBackground(band)) continue;
    ThemeBandStyle bs = BandStyleFor(band.type, t);
    std::string bg = strings::TrimSpace(bs.background);
    if (!bg.empty()) band.backgroundColor = bg;
    // Border colour and width are set even when the theme has none, so that the previous theme's
    // line does not stay behind. The background above is replaced just when there is a new one.
    band.borderColor = strings::TrimSpace(bs.borderColor);
    band.borderWidth = bs.borderWidth;
  }
  // Runs last because the style pass has already set text colours, and text on a themed band has
  // to suit that band. With default bands this changes text on the title band alone, as no other
  // has a foreground.
  for (auto& [key, e] : report->elements) {
    if (e.type != model::ElementStaticText && e.type != model::ElementField) continue;
    std::string name = strings::TrimSpace(e.styleName);
    // Text under a style of the report's own keeps its colour.
    if (!name.empty() && !IsStandardName(name)) continue;
    const model::Band* band = model::BandByID(*report, e.bandId);
    // A band that does not use the theme's background gives no reason to recolour its text.
    if (band == nullptr || !model::UsesThemeBackground(*band)) continue;
    std::string fg = strings::TrimSpace(BandStyleFor(band->type, t).foreground);
    if (!fg.empty()) e.foregroundColor = fg;
  }
}

// Existing styles and style names are left as they are. An unknown theme borrows the styles of
// "classic", but the report keeps the name it had.
void EnsureReportTheme(Report* report, const Manager& catalog) {
  if (report == nullptr) return;
  if (strings::TrimSpace(report->themeName).empty()) report->themeName = "classic";
  if (report->styles.empty()) {
    auto found = catalog.Get(report->themeName);
    if (!found) found = catalog.Get("classic");
    if (found) {
      report->styles = StylesFromTheme(*found);
      // Marks the styles that have already taken a font from the report. The first element with a
      // font sets the look of its style and later ones do not change it, so the new styles reflect
      // how the report already looks.
      std::vector<bool> seeded(report->styles.size(), false);
      for (const auto& [key, e] : report->elements) {
        if (!e.font) continue;
        std::string name = InferStyleName(*report, e);
        for (size_t i = 0; i < report->styles.size(); i++) {
          if (report->styles[i].name != name) continue;
          if (!seeded[i]) {
            seeded[i] = true;
            auto& s = report->styles[i];
            s.font = *e.font;
            if (!e.foregroundColor.empty()) s.foreground = e.foregroundColor;
            model::Normalize(s);
          }
          break;
        }
      }
    }
  }
  for (auto& [key, e] : report->elements) {
    if (e.styleName.empty()) e.styleName = InferStyleName(*report, e);
  }
}

// Works from the surest sign to the weakest: a stored name, the element's kind, its band, its font
// and at last the words in its name and text. The first match wins, so moving a test changes the
// result.
std::string InferStyleName(const Report& report, const Element& e) {
  if (!e.styleName.empty()) return e.styleName;
  std::string text = strings::ToLower(e.name + " " + e.text);
  const model::Band* band = model::BandByID(report, e.bandId);
  if (e.type == model::ElementMap) return "MapTitle";
  if (e.type == model::ElementTable) return "TableHeader";
  if (e.type == model::ElementLegend) return "LegendTitle";
  std::string_view bandType = band != nullptr ? std::string_view(band->type) : "";
  if (bandType == model::BandTitle) {
    if ((e.font && e.font->size >= 16) || strings::Contains(text, "title")) return "Heading1";
    if (strings::Contains(text, "sub")) return "Heading2";
  }
  if (bandType == model::BandPageFooter || bandType == model::BandColumnFooter) return "Footer";
  if (e.font) {
    // Bold text of 14 gives Heading2 and of 16 Heading1. Text of 14 that is not bold falls through
    // to the tests below.
    if (e.font->size >= 16 && e.font->bold) return "Heading1";
    if (e.font->size >= 12 && e.font->bold) return "Heading2";
    if (e.font->italic && e.font->size <= 9) return "Caption";
  }
  if (strings::Contains(text, "caption") || strings::Contains(text, "subtitle")) return "Caption";
  // Text such as "Page 3" gives Footer even outside a footer band, if no earlier test has matched.
  if (strings::Contains(text, "footer") || strings::Contains(text, "page")) return "Footer";
  return "Body";
}

// Several band types share one entry, for instance column and page footers. An unknown type gets
// an empty background, so Apply keeps that band's own fill.
ThemeBandStyle BandStyleFor(std::string_view type, const Theme& theme) {
  const Theme t = Completed(theme);
  const auto& b = t.bands;
  if (type == model::BandTitle) return b.title;
  if (type == model::BandPageHeader) return b.pageHeader;
  if (type == model::BandColumnHeader || type == model::BandGroupColumnHeader) {
    return b.columnHeader;
  }
  if (type == model::BandGroupHeader) return b.groupHeader;
  if (type == model::BandDetail) return b.detail;
  if (type == model::BandColumnFooter || type == model::BandPageFooter) return b.pageFooter;
  if (type == model::BandGroupFooter || type == model::BandSummary) return b.summary;
  return {};
}

// A factor of 0 keeps the colour and 1 gives white. It must lie in that range, or a channel could
// leave 0 to 255. Text without exactly six digits, an alpha pair included, gives a fixed light
// tint.
std::string mixLight(std::string_view color, double factor) {
  std::string c = strings::TrimSpace(color);
  std::string_view hex = c;
  if (strings::HasPrefix(hex, "#")) hex.remove_prefix(1);
  if (hex.size() != 6) return "#F0F4F8";
  int channels[3];
  for (int i = 0; i < 3; i++) {
    int v = HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]);
    // The cast cuts off the fraction. "#0E639C" at 0.92 gives 14 * 0.08 + 255 * 0.92 = 235.72, so
    // 235, and in full "#EBF2F7".
    channels[i] = static_cast<int>(v * (1 - factor) + 255 * factor);
  }
  return fmt::format("#{:02X}{:02X}{:02X}", channels[0], channels[1], channels[2]);
}

}  // namespace orvane::theme
