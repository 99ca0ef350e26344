// The record of a brand package's brand.json.
#pragma once

#include <string>

#include "base/json.h"

namespace orvane::model {

struct BrandFonts {
  std::string heading;
  std::string body;
  std::string monospace;
  double headingSize = 0;
  double bodySize = 0;

  template <class V>
  void Describe(V& v) {
    v("heading", heading);
    v("body", body);
    v("monospace", monospace);
    v("headingSize", headingSize, json::Omit);
    v("bodySize", bodySize, json::Omit);
  }
};

struct BrandPackage {
  std::string name;
  std::string id;
  std::string description;
  std::string version;
  std::string logo;
  std::string header;
  std::string footer;
  BrandFonts fonts;
  std::string primaryColor;
  std::string secondaryColor;
  std::string watermark;
  std::string disclaimer;
  std::string defaultPageFooter;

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
