/*
 * Pins the starting values of new reports, pages and elements as literals, so changing a default
 * means changing the matching expectation here. Simple fields are compared directly. Nested
 * settings and empty lists are compared through their JSON, which fixes the written form as well
 * as the value. Tables cover the page presets, the look of each element kind and the limits of
 * embed ids.
 */
#include "model/new_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/json.h"
#include "base/uuid.h"

namespace orvane::model {
namespace {

TEST(NewReport, DefaultsAndFreshIds) {
  Report a = NewReport("");
  // The trailing blank has to survive: names are stored as given, neither trimmed nor replaced
  // when empty.
  Report b = NewReport("Sales ");
  EXPECT_EQ(a.name, "");
  EXPECT_EQ(b.name, "Sales ");
  EXPECT_EQ(a.version, "1.0");
  EXPECT_EQ(a.language, "java");
  EXPECT_EQ(a.themeName, "classic");
  EXPECT_EQ(a.dataSource.provider, "postgis");
  EXPECT_EQ(a.query.mode, "visual");
  EXPECT_TRUE(uuid::Valid(a.uuid));
  EXPECT_NE(a.uuid, b.uuid);

  const Page& p = a.page;
  EXPECT_EQ(p.width, 612);
  EXPECT_EQ(p.height, 792);
  EXPECT_EQ(p.orientation, "Portrait");
  EXPECT_EQ(p.marginTop + p.marginBottom + p.marginLeft + p.marginRight, 80);
  EXPECT_EQ(p.columnCount, 1);
  EXPECT_EQ(p.columnWidth, 572);
  EXPECT_EQ(p.columnSpacing, 0);

  struct Want {
    const char* type;
    const char* name;
    double height;
  };
  const Want want[] = {{"title", "Title", 50},
                       {"pageHeader", "Page Header", 30},
                       {"columnHeader", "Column Header", 25},
                       {"detail", "Detail", 40},
                       {"columnFooter", "Column Footer", 25},
                       {"pageFooter", "Page Footer", 30},
                       {"summary", "Summary", 40}};
  // Stops the test on a wrong count, since the loop below indexes both this table and the second
  // report's bands.
  ASSERT_EQ(a.bands.size(), std::size(want));
  // Starting with the report's own id means a band that repeated it would be caught too. The
  // insert below reports false for an id already present.
  std::set<std::string> ids{a.uuid};
  for (size_t i = 0; i < a.bands.size(); ++i) {
    const Band& band = a.bands[i];
    EXPECT_EQ(band.type, want[i].type);
    EXPECT_EQ(band.name, want[i].name);
    EXPECT_EQ(band.height, want[i].height);
    EXPECT_TRUE(band.items.empty());
    EXPECT_TRUE(band.groupId.empty());
    EXPECT_TRUE(ids.insert(band.id).second) << "repeated id " << band.id;
    EXPECT_NE(band.id, b.bands[i].id);
  }

  std::string out = json::Marshal(a);
  // Empty collections must be written out as [] or {}, and a false summaryNewPage must appear too,
  // instead of being dropped from the document.
  for (const char* key :
       {R"("groups":[])", R"("elements":{})", R"("parameters":[])", R"("fields":[])",
        R"("variables":[])", R"("datasets":[])", R"("summaryNewPage":false)"}) {
    EXPECT_NE(out.find(key), std::string::npos) << key;
  }
  // These words must be absent from the whole text. They are searched without quotes, so a longer
  // key containing one of them would also fail.
  for (const char* key :
       {"calculatedFields", "styles", "artifactBase", "queryString", "brandName"}) {
    EXPECT_EQ(out.find(key), std::string::npos) << key;
  }
}

TEST(ApplyPagePreset, SizesOrientationAndColumns) {
  Page letter = NewReport("r").page;
  // Margins of 30 differ from the default 20, which shows that they are carried over. They take 60
  // off each width in the table: 842 gives 782, 595 gives 535 and 612 gives 552.
  letter.marginLeft = letter.marginRight = letter.marginTop = letter.marginBottom = 30;
  struct Case {
    const char* orientation;
    const char* preset;
    double width, height;
    const char* wantOrientation;
    double columnWidth;
  };
  // The second row shows that a lower-case "landscape" is not turned and comes back as "Portrait".
  // The fourth shows that "A4 " with a trailing blank falls back to Letter.
  const Case cases[] = {
      {"Landscape", "A4", 842, 595, "Landscape", 782},
      {"landscape", "A4", 595, 842, "Portrait", 535},
      {"Portrait", "a4", 595, 842, "Portrait", 535},
      {"Portrait", "A4 ", 612, 792, "Portrait", 552},
      {"Portrait", "", 612, 792, "Portrait", 552},
      {"", "Letter", 612, 792, "Portrait", 552},
  };
  for (const auto& c : cases) {
    Page in = letter;
    in.orientation = c.orientation;
    Page out = ApplyPagePreset(in, c.preset);
    SCOPED_TRACE(std::string(c.orientation) + " / " + c.preset);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.orientation, c.wantOrientation);
    EXPECT_EQ(out.columnWidth, c.columnWidth);
    EXPECT_EQ(out.marginLeft, 30);
    EXPECT_EQ(out.marginTop, 30);
    EXPECT_EQ(out.columnCount, 1);
  }
}

TEST(ApplyPagePreset, SeveralColumnsFitThePrintableWidth) {
  struct Case {
    int64_t columns;
    double spacing;
    double columnWidth;
  };
  // A4 portrait with margins 20: 555 points to share.
  const Case cases[] = {{2, 10, 272.5}, {3, 0, 185}, {1, 40, 555}, {0, 40, 555}};
  for (const auto& c : cases) {
    Page in = NewReport("r").page;
    in.columnCount = c.columns;
    in.columnSpacing = c.spacing;
    Page out = ApplyPagePreset(in, "A4");
    // The widths here have exact binary values, so doubles can be compared without a tolerance.
    EXPECT_EQ(out.columnWidth, c.columnWidth) << c.columns;
    EXPECT_EQ(out.columnSpacing, c.spacing);
    // A count of 0 is laid out as one column. Without the lower bound the gap term below would
    // turn negative and hide an overrun.
    int64_t n = std::max<int64_t>(c.columns, 1);
    // The columns and their gaps together must not exceed the printable width. Two columns use it
    // up exactly: 2 * 272.5 + 10 = 555.
    EXPECT_LE(n * out.columnWidth + (n - 1) * out.columnSpacing,
              out.width - out.marginLeft - out.marginRight);
  }
}

TEST(NewElement, BasePartAndPerKindDefaults) {
  // The capital letter makes this an unknown kind, so what comes back is the base part alone, with
  // no chart type.
  Element base = NewElement("Chart", "band-1", 7, 9);
  EXPECT_TRUE(uuid::Valid(base.id));
  EXPECT_EQ(base.type, "Chart");
  EXPECT_EQ(base.name, "Chart");
  EXPECT_EQ(base.bandId, "band-1");
  EXPECT_EQ(json::Marshal(base.bounds), R"({"x":7,"y":9,"width":100,"height":20})");
  EXPECT_TRUE(base.visible);
  EXPECT_EQ(base.foregroundColor, "#000000");
  EXPECT_EQ(base.backgroundColor, "#FFFFFF00");
  EXPECT_EQ(json::Marshal(base.border), R"({"width":0,"color":"#000000","style":"none"})");
  EXPECT_EQ(base.horizontalAlign, "Left");
  EXPECT_EQ(base.verticalAlign, "Top");
  EXPECT_TRUE(base.chartType.empty());
  // Unset is different from false here: shapes and frames store an explicit false, other kinds
  // leave the switch empty.
  EXPECT_FALSE(base.fillEnabled.has_value());
  EXPECT_EQ(base.opacity, 0);
  EXPECT_NE(NewElement("line", "b", 0, 0).id, NewElement("line", "b", 0, 0).id);

  struct Case {
    const char* kind;
    const char* name;
    double width, height;
    const char* border;  // colour/style, "" for the base border
    const char* background;
  };
  // Legend, north arrow, scale bar and line have no display name of their own, so their expected
  // name is the kind itself.
  const Case cases[] = {
      {"staticText", "Label", 120, 20, "", "#FFFFFF00"},
      {"field", "Text Field", 100, 20, "", "#FFFFFF00"},
      {"image", "Image", 100, 80, "#9aa0a6/dashed", "#F1F3F4"},
      {"table", "Table", 400, 60, "", "#FFFFFF00"},
      {"list", "List", 360, 80, "#1F4E9A/solid", "#FFFFFF"},
      {"chart", "Chart", 280, 180, "", "#FFFFFF00"},
      {"map", "Map", 400, 300, "#4A7C4A/solid", "#E8F0E8"},
      {"legend", "legend", 120, 100, "", "#FFFFFF00"},
      {"northArrow", "northArrow", 40, 40, "", "#FFFFFF00"},
      {"scaleBar", "scaleBar", 150, 30, "", "#FFFFFF00"},
      {"line", "line", 200, 2, "#000000/solid", "#FFFFFF00"},
      {"rectangle", "Rectangle", 150, 80, "#000000/solid", "#FFFFFF00"},
      {"roundedRectangle", "Rounded Rectangle", 150, 80, "#000000/solid", "#FFFFFF00"},
      {"ellipse", "Ellipse", 120, 80, "#000000/solid", "#FFFFFF00"},
      {"frame", "Frame", 280, 160, "#5B8DEF/solid", "#FFFFFF00"},
      {"subreport", "Subreport", 400, 80, "#5B8DEF/dashed", "#EEF3FB"},
      {"crosstab", "Crosstab", 420, 160, "#1F4E9A/solid", "#FFFFFF"},
      {"frequencyTable", "Frequency Table", 360, 140, "#1F4E9A/solid", "#FFFFFF"},
      {"barcode", "Barcode", 220, 45, "#9aa0a6/dashed", "#FAFAFA"},
      {"qrcode", "QR Code", 120, 120, "#9aa0a6/dashed", "#FAFAFA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Element e = NewElement(c.kind, "b", 0, 0);
    EXPECT_EQ(e.type, c.kind);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.bounds.width, c.width);
    EXPECT_EQ(e.bounds.height, c.height);
    EXPECT_EQ(e.backgroundColor, c.background);
    // An empty border stands for the base one, compared whole. Every other kind in the table has a
    // border of width 1, so the width needs no column.
    if (std::string_view(c.border).empty()) {
      EXPECT_EQ(json::Marshal(e.border), R"({"width":0,"color":"#000000","style":"none"})");
    } else {
      EXPECT_EQ(e.border.color + "/" + e.border.style, c.border);
      EXPECT_EQ(e.border.width, 1);
    }
  }
}

TEST(NewElement, KindSettings) {
  Element field = NewElement("field", "b", 0, 0);
  EXPECT_EQ(field.text, "<Field>");
  EXPECT_TRUE(field.blankWhenNull);
  // A new field is bound to nothing, and its binding is still written as an empty object.
  EXPECT_EQ(json::Marshal(field.binding), "{}");
  EXPECT_EQ(json::Marshal(*field.font),
            R"({"family":"SansSerif","size":10,"bold":false,"italic":false,"underline":false})");

  Element table = NewElement("table", "b", 0, 0);
  EXPECT_TRUE(table.headerFont->bold);
  EXPECT_FALSE(table.detailFont->bold);
  EXPECT_EQ(table.rowHeight, 18);
  EXPECT_TRUE(table.showGrid && table.alternatingRows);

  Element list = NewElement("list", "b", 0, 0);
  EXPECT_EQ(list.foregroundColor, "#0F172A");
  EXPECT_EQ(list.listPrintOrder, "Vertical");
  EXPECT_FALSE(list.showGrid || list.alternatingRows);

  Element map = NewElement("map", "b", 0, 0);
  EXPECT_EQ(map.extentMode, "entireDataset");
  EXPECT_TRUE(map.showScaleBar && map.showLegend && map.showNorthArrow);
  // The whole text is compared, so key order counts. Categories do not appear because a new map
  // has none.
  EXPECT_EQ(json::Marshal(*map.symbology),
            R"({"renderer":"single","classification":"quantile","classes":5,"colorRamp":"Blues",)"
            R"("singleSymbol":{"fillColor":"#26a69a","outlineColor":"#00796b","outlineWidth":1.5,)"
            R"("opacity":0.35,"shape":"circle"}})");
  // The label field and the offsets are still at their initial values and are left out of the
  // text.
  EXPECT_EQ(json::Marshal(*map.labels),
            R"({"enabled":false,"fontFamily":"SansSerif","fontSize":10,"fontColor":"#000000",)"
            R"("haloColor":"#FFFFFF","haloWidth":2,"placement":"right"})");

  for (const char* kind : {"rectangle", "roundedRectangle", "ellipse", "frame"}) {
    Element e = NewElement(kind, "b", 0, 0);
    // Checked first because reading an empty optional on the next line would be undefined.
    ASSERT_TRUE(e.fillEnabled.has_value()) << kind;
    EXPECT_FALSE(*e.fillEnabled) << kind;
    EXPECT_EQ(e.opacity, 1) << kind;
  }
  Element frame = NewElement("frame", "b", 0, 0);
  EXPECT_EQ(frame.clipContents, std::optional<bool>(true));
  EXPECT_EQ(NewElement("roundedRectangle", "b", 0, 0).radius, 8);

  Element sub = NewElement("subreport", "b", 0, 0);
  EXPECT_EQ(sub.printRepeatedValues, std::optional<bool>(true));
  EXPECT_TRUE(sub.stretchWithOverflow && sub.removeLineWhenBlank);

  Element freq = NewElement("frequencyTable", "b", 0, 0);
  EXPECT_EQ(freq.frequencyShowCount, std::optional<bool>(true));
  // Comparing with an optional holding false also fails for an unset value, which proves the
  // setting was written and not just left out.
  EXPECT_EQ(freq.frequencyShowBar, std::optional<bool>(false));
  EXPECT_EQ(freq.frequencySort, "countDesc");

  Element barcode = NewElement("barcode", "b", 0, 0);
  EXPECT_EQ(barcode.barcodeShowText, std::optional<bool>(true));
  EXPECT_EQ(barcode.barcodeQuietZone, 10);
  Element qr = NewElement("qrcode", "b", 0, 0);
  EXPECT_EQ(qr.qrMargin, 2);
  EXPECT_EQ(qr.evaluationTime, "Now");

  Element crosstab = NewElement("crosstab", "b", 0, 0);
  EXPECT_EQ(crosstab.crosstabCellWidth, 80);
  EXPECT_EQ(crosstab.crosstabColumnBreakOffset, 10);
  EXPECT_TRUE(crosstab.crosstabShowGrandTotal);
}

TEST(ValidEmbedID, Table) {
  // 1 + 40 + 10 + 13 characters make exactly 64, the longest id allowed, so adding one more in the
  // table below must be refused.
  const std::string max = "a" + std::string(40, 'b') + std::string(10, '-') + std::string(13, '_');
  ASSERT_EQ(max.size(), 64u);
  struct Case {
    std::string id;
    bool ok;
  };
  // The first character is held to a stricter rule than the rest: "1abc" and "-a" fail although
  // digits and hyphens are fine later on. The escaped bytes are UTF-8 for an accented word,
  // refused because only ASCII letters count.
  const Case cases[] = {
      {"", true},         {"a", true},     {max, true},    {"chart-1_x", true},
      {max + "a", false}, {"1abc", false}, {"Abc", false}, {"ab c", false},
      {"-a", false},      {"aBc", false},  {"a.b", false}, {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidEmbedID(c.id), c.ok) << c.id;
}

}  // namespace
}  // namespace orvane::model
