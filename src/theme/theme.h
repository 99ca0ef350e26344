// Themes: the catalogue of built-in and user themes, reading theme.json, and restyling a report
// with a theme.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"
#include "model/theme.h"

namespace orvane::theme {

using model::Theme;
using model::ThemeBandStyle;

// Reads one theme.json (a leading byte-order mark is skipped) and completes it with its
// defaults. Fails with "theme json: …" or "theme name required".
Result<Theme> Parse(std::string_view data);

// The id a name gives: trimmed, lower-cased, blanks as "-", only a-z, 0-9 and "-" kept;
// "theme" when nothing is left.
std::string slug(std::string_view name);

// Fills every missing font, colour, border, chart colour and band background. Idempotent.
void normalizeTheme(Theme& theme);

// The theme catalogue: the built-in themes embedded in the program and the sub-folders of the
// user's themes folder (a user theme replaces a built-in one of the same id). Reloads build new
// maps outside the lock and swap them in whole.
class Manager {
 public:
  // A catalogue over the user folder (empty: built-in themes only), loaded at once.
  explicit Manager(std::string userDir = {});

  void SetUserDir(std::string dir);
  void Reload();

  // Every theme, sorted by lower-cased name.
  std::vector<Theme> List() const;
  // By trimmed, lower-cased id; else the first theme whose name or id equals the argument
  // (untrimmed) without regard to case.
  std::optional<Theme> Get(std::string_view idOrName) const;
  // The picture stored under the trimmed, lower-cased id; none when missing or empty.
  std::optional<std::string> PreviewPNG(std::string_view id) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Theme> themes_;
  std::map<std::string, std::string> previews_;
  std::string userDir_;
};

// The nine standard styles built from the (completed) theme, in their standard order.
std::vector<model::ReportStyle> StylesFromTheme(const Theme& theme);

// Restyles the report with the theme: theme name, the standard styles (custom ones kept after
// them), each element by its style and kind, then the bands that use the theme background.
void Apply(model::Report* report, const Theme& theme);

// Gives a report a theme name ("classic" when blank), the theme's standard styles when it has
// no styles at all (seeded from its elements' fonts), and every element a style name.
void EnsureReportTheme(model::Report* report, const Manager& catalog);

// The style an element most likely means, from its kind, band, font and text; its own
// style name when it has one.
std::string InferStyleName(const model::Report& report, const model::Element& element);

// The theme's band style for a band type (empty for types without one).
ThemeBandStyle BandStyleFor(std::string_view bandType, const Theme& theme);

// The colour mixed with white by factor (0 to 1) as "#RRGGBB"; "#F0F4F8" for an unreadable
// colour.
std::string mixLight(std::string_view color, double factor);

}  // namespace orvane::theme
