// Font and border settings shared by styles and elements.
#pragma once

#include <string>

#include "base/json.h"

namespace orvane::model {

struct Font {
  std::string family;
  double size = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  // Passes each field by reference under its JSON key. The order here is the order of the keys in
  // marshalled text, which the style tests compare character by character, so reordering the calls
  // changes that output.
  template <class V>
  void Describe(V& v) {
    v("family", family);
    v("size", size);
    v("bold", bold);
    v("italic", italic);
    v("underline", underline);
  }
};

struct Border {
  double width = 0;
  std::string color;
  std::string style;

  template <class V>
  void Describe(V& v) {
    v("width", width);
    v("color", color);
    v("style", style);
  }
};

}  // namespace orvane::model
