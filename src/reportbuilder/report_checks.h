// For the tests: what every built report must hold, whatever the layout.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/charts.h"
#include "model/constants.h"
#include "model/names.h"
#include "model/report.h"
#include "model/totals.h"
#include "reportbuilder/reportbuilder.h"

namespace orvane::reportbuilder::checks {

// Holds a built report against rules that no layout may break and records breaches as test
// failures. Sound is the entry: it asks the writer for the design, then measures the page, looks
// up the names in use and checks where elements lie. The checks read the report and change
// nothing, and the text passed along as what tells which report failed. Sizes are compared with a
// hundredth of a unit of slack, so that rounding in sums of doubles does not count as an overflow.
constexpr double kEps = 0.01;

inline bool IsText(const model::Element& e) {
  return e.type == model::ElementStaticText || e.type == model::ElementField;
}

// The page rules the report runtime checks when it reads a design.
inline void PageFits(const model::Report& r, const std::string& what) {
  const model::Page& p = r.page;
  // Spacing lies between columns, so there is one gap fewer than columns: four of 144 with gaps of
  // 6 need 576 + 18 = 594 before margins.
  const double across = static_cast<double>(p.columnCount) * p.columnWidth +
                        static_cast<double>(p.columnCount - 1) * p.columnSpacing + p.marginLeft +
                        p.marginRight;
  EXPECT_LE(across, p.width + kEps) << what << ": columns and margins wider than the page";
  EXPECT_GT(p.columnWidth, 0) << what;
  // A band the report lacks counts as 0 high, so layouts without it pass the same sums.
  auto h = [&](std::string_view type) {
    const model::Band* b = model::BandByType(r, type);
    return b != nullptr ? b->height : 0.0;
  };
  const double room = p.height - p.marginTop - p.marginBottom;
  const double frame = h(model::BandPageHeader) + h(model::BandColumnHeader) +
                       h(model::BandColumnFooter) + h(model::BandPageFooter);
  // Title and summary are each held against the whole room, without the frame added.
  EXPECT_LE(h(model::BandTitle), room + kEps) << what << ": title";
  EXPECT_LE(h(model::BandSummary), room + kEps) << what << ": summary";
  EXPECT_LE(frame, room + kEps) << what << ": headers and footers";
  for (const auto& b : r.bands) {
    if (b.type == model::BandDetail || b.type == model::BandGroupHeader ||
        b.type == model::BandGroupFooter) {
      // Tested one band at a time, because a page break can fall between bands but the frame must
      // fit beside whichever one prints.
      EXPECT_LE(frame + b.height, room + kEps) << what << ": band " << b.name;
    }
  }
}

// Every name an element, column, chart, group or total uses is a declared field.
inline void NamesDeclared(const model::Report& r, const std::string& what) {
  std::set<std::string> declared;
  for (const auto& f : r.fields) declared.insert(f.name);
  auto want = [&](const std::string& name, const std::string& where) {
    // An empty name means nothing is bound, which is allowed.
    if (name.empty()) return;
    EXPECT_TRUE(model::IsReferenceName(name)) << what << ": " << where << " uses " << name;
    EXPECT_TRUE(declared.contains(name)) << what << ": " << where << " names " << name;
  };
  for (const auto& [id, e] : r.elements) {
    want(e.binding.field, e.name);
    for (const auto& c : e.columns) want(c.fieldName, e.name + " column");
    if (e.type == model::ElementChart) {
      want(e.categoryExpression, "chart category");
      for (const auto& s : e.series) {
        // A record count reads no field, so it has no name to look up.
        if (!model::IsChartRecordCount(s.valueExpression)) want(s.valueExpression, "series");
      }
    }
  }
  for (const auto& g : r.groups) want(g.fieldName, "group " + g.name);
  for (const auto& v : r.variables) want(model::SourceFieldFromExpression(v.expression), v.name);
}

// Elements inside their band and the content width; no two texts of a band overlap.
inline void ElementsPlaced(const model::Report& r, const std::string& what) {
  const double width = contentWidth(r);
  for (const auto& b : r.bands) {
    std::vector<const model::Element*> texts;
    for (const auto& id : b.items) {
      auto it = r.elements.find(id);
      // Ends this check before the iterator is used; a band may list only ids that the report
      // holds.
      ASSERT_NE(it, r.elements.end()) << what;
      const model::Element& e = it->second;
      const model::Rect& k = e.bounds;
      EXPECT_TRUE(k.x >= -kEps && k.y >= -kEps && k.x + k.width <= width + kEps &&
                  k.y + k.height <= b.height + kEps && k.width > 0 && k.height > 0)
          << what << ": " << e.name << " at " << k.x << "," << k.y << " " << k.width << "x"
          << k.height << " in " << b.name << " (" << b.height << " high, content " << width
          << ")";
      if (IsText(e)) texts.push_back(&e);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const model::Rect& a = texts[i]->bounds;
        const model::Rect& c = texts[j]->bounds;
        // Two boxes are apart when one axis separates them. Touching edges pass: 0 + 100 against a
        // start of 100 is fine, against 99 it is not.
        const bool apart = a.x + a.width <= c.x + kEps || c.x + c.width <= a.x + kEps ||
                           a.y + a.height <= c.y + kEps || c.y + c.height <= a.y + kEps;
        EXPECT_TRUE(apart) << what << ": " << texts[i]->name << " over " << texts[j]->name
                           << " in " << b.name;
      }
    }
  }
}

// All of the above, and the writer takes the report.
inline void Sound(const model::Report& r, const std::string& what) {
  // The later checks run even if the writer refuses, so one run shows all the causes.
  auto xml = jrxml::Generate(r);
  EXPECT_TRUE(xml.has_value()) << what << ": " << (xml ? "" : xml.error().message());
  PageFits(r, what);
  NamesDeclared(r, what);
  ElementsPlaced(r, what);
}

}  // namespace orvane::reportbuilder::checks
