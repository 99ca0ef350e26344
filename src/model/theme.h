// The shape of theme.json: fonts, colours, borders, band colours and chart colours that restyle a
// report in one step.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace orvane::model {

// Like the other theme types, it pairs its members with their JSON keys in Describe. A member left
// out there stays unknown to any visitor, and a changed key no longer matches existing theme
// files.
struct ThemeFontPalette {
  std::string heading;
  std::string body;
  std::string monospace;
  double headingSize = 0;
  double bodySize = 0;

  // The visitor gets each member by reference, so the same list can serve for reading a value as
  // well as for filling it in.
  template <class V>
  void Describe(V& v) {
    v("heading", heading);
    v("body", body);
    v("monospace", monospace);
    v("headingSize", headingSize, json::Omit);
    v("bodySize", bodySize, json::Omit);
  }
};

struct ThemeColorPalette {
  std::string primary;
  std::string secondary;
  std::string accent;
  std::string background;
  std::string tableHeader;
  std::string tableAlt;
  std::string border;
  std::string muted;
  std::string danger;

  // The first five colours are passed plain, while tableAlt and those after it carry json::Omit; a
  // new optional colour belongs with the latter.
  template <class V>
  void Describe(V& v) {
    v("primary", primary);
    v("secondary", secondary);
    v("accent", accent);
    v("background", background);
    v("tableHeader", tableHeader);
    v("tableAlt", tableAlt, json::Omit);
    v("border", border, json::Omit);
    v("muted", muted, json::Omit);
    v("danger", danger, json::Omit);
  }
};

struct ThemeBorders {
  double radius = 0;
  double width = 0;
  std::string color;
  std::string style;

  template <class V>
  void Describe(V& v) {
    v("radius", radius);
    v("width", width);
    v("color", color, json::Omit);
    v("style", style, json::Omit);
  }
};

// All four members carry json::Omit, and ThemeBands uses this one type for its seven bands, so a
// key added here becomes available to each of them.
struct ThemeBandStyle {
  std::string background;
  std::string foreground;
  std::string borderColor;
  double borderWidth = 0;

  template <class V>
  void Describe(V& v) {
    v("background", background, json::Omit);
    v("foreground", foreground, json::Omit);
    v("borderColor", borderColor, json::Omit);
    v("borderWidth", borderWidth, json::Omit);
  }
};

struct ThemeBands {
  ThemeBandStyle title;
  ThemeBandStyle pageHeader;
  ThemeBandStyle columnHeader;
  ThemeBandStyle groupHeader;
  ThemeBandStyle detail;
  ThemeBandStyle pageFooter;
  ThemeBandStyle summary;

  template <class V>
  void Describe(V& v) {
    v("title", title);
    v("pageHeader", pageHeader);
    v("columnHeader", columnHeader);
    v("groupHeader", groupHeader);
    v("detail", detail);
    v("pageFooter", pageFooter);
    v("summary", summary);
  }
};

// The root object. Its fonts, colors, borders and bands are handed over as whole members and bring
// their own Describe, so their keys nest under these four.
struct Theme {
  std::string name;
  std::string id;
  std::string description;
  std::string version;
  ThemeFontPalette fonts;
  ThemeColorPalette colors;
  ThemeBorders borders;
  ThemeBands bands;
  std::vector<std::string> chartColors;
  std::string preview;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("id", id, json::Omit);
    v("description", description, json::Omit);
    v("version", version, json::Omit);
    v("fonts", fonts);
    v("colors", colors);
    v("borders", borders);
    v("bands", bands);
    v("chartColors", chartColors, json::Omit);
    v("preview", preview, json::Omit);
  }
};

}  // namespace orvane::model
