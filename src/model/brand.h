// The record of a brand package's brand.json.
#pragma once

#include <string>

#include "base/json.h"
#include "model/theme.h"

namespace orvane::model {

// Holds a brand's texts, colours and font palette, and lets a visitor walk them: Describe hands
// each field to it together with its JSON key.
struct BrandPackage {
  std::string name;
  std::string id;
  std::string description;
  std::string version;
  std::string logo;
  std::string header;
  std::string footer;
  ThemeFontPalette fonts;
  std::string primaryColor;
  std::string secondaryColor;
  std::string watermark;
  std::string disclaimer;
  std::string defaultPageFooter;

  // A field added to the struct also needs a line here, or the visitor never sees it. Optional
  // fields carry json::Omit; name, fonts and both colours do not.
  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("id", id, json::Omit);
    v("description", description, json::Omit);
    v("version", version, json::Omit);
    v("logo", logo, json::Omit);
    v("header", header, json::Omit);
    v("footer", footer, json::Omit);
    v("fonts", fonts);
    v("primaryColor", primaryColor);
    v("secondaryColor", secondaryColor);
    v("watermark", watermark, json::Omit);
    v("disclaimer", disclaimer, json::Omit);
    v("defaultPageFooter", defaultPageFooter, json::Omit);
  }
};

}  // namespace orvane::model
