// The large report the benchmarks edit, copy and check: `count` text elements in one detail band.
#pragma once

#include <string>
#include <utility>

#include "model/report.h"

namespace orvane::bench {

// Builds a report wholly in memory. Each pass of the loop makes one element and records it twice:
// its id in the band's ordered list and the element itself in the report's map, keyed by that id.
// Odd indexes become fields bound to their own amount, even ones static labels.
inline model::Report BigReport(int count) {
  using namespace orvane::model;
  Report r;
  r.name = "Big";
  r.version = "1.0";
  Band detail;
  detail.id = "detail";
  detail.type = std::string(BandDetail);
  detail.height = 400;
  for (int i = 0; i < count; ++i) {
    Element e;
    // Adding to a twelve-digit base keeps the last group at twelve digits: index 7 ends in
    // 100000000007.
    e.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
    e.type = std::string(i % 2 ? ElementField : ElementStaticText);
    e.name = "Element " + std::to_string(i);
    e.bandId = detail.id;
    e.bounds = Rect{double(i % 500), double(i % 20), 120.5, 18};
    e.visible = true;
    e.foregroundColor = "#1F2937";
    e.backgroundColor = "#FFFFFF00";
    e.border = Border{0, "#000000", "none"};
    e.font = Font{"SansSerif", 10, i % 3 == 0, false, false};
    if (i % 2) {
      e.expression = "$F{amount_" + std::to_string(i) + "}";
      e.binding.type = "field";
      e.binding.field = "amount_" + std::to_string(i);
      e.pattern = "#,##0.00";
    } else {
      e.text = "Label <" + std::to_string(i) + ">";
    }
    // The id is copied into the band before the element is moved away.
    detail.items.push_back(e.id);
    r.elements.emplace(e.id, std::move(e));
  }
  r.bands.push_back(detail);
  return r;
}

}  // namespace orvane::bench
