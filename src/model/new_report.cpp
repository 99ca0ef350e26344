/*
 * Builds new reports and elements with their starting values and refits a page to a paper size.
 * NewReport fills in the page, the data source and the bands. NewElement sets a base shared by
 * every kind, lets one branch per kind override it, and finishes with the list defaults. Results
 * are returned by value with fresh UUIDs and no state is kept, so placing an element in a report
 * is up to the caller. The placeholder checks at the end recognise the look NewElement gives an
 * image, so the two must change together.
 */
#include "model/new_report.h"

#include "base/strings.h"
#include "base/uuid.h"
#include "model/crosstab.h"
#include "model/frequency_table.h"
#include "model/lists.h"
#include "model/maps.h"

namespace orvane::model {
namespace {

// Items and group id stay empty; a band's place on the page comes from its position in the
// report's list, not from anything set here.
Band NewBand(std::string_view type, std::string_view name, double height) {
  Band b;
  b.id = uuid::NewString();
  b.type = std::string(type);
  b.name = std::string(name);
  b.height = height;
  return b;
}

Border MakeBorder(double width, std::string_view color, std::string_view style) {
  return Border{width, std::string(color), std::string(style)};
}

// IsPlaceholderOutline spells out the same three values, so a change here must be made there too,
// or new images would no longer be recognised as having a placeholder outline.
Border GreyDashed() { return MakeBorder(1, "#9aa0a6", "dashed"); }
Border GreenSolid() { return MakeBorder(1, "#4A7C4A", "solid"); }
Border BlackSolid() { return MakeBorder(1, "#000000", "solid"); }
Border BlueSolid() { return MakeBorder(1, "#5B8DEF", "solid"); }
Border BlueDashed() { return MakeBorder(1, "#5B8DEF", "dashed"); }
Border NavySolid() { return MakeBorder(1, "#1F4E9A", "solid"); }

void SetSize(Element& e, double width, double height) {
  e.bounds.width = width;
  e.bounds.height = height;
}

// An empty foreground leaves the element's current one, which is the base black when called from
// NewElement.
void SetColors(Element& e, std::string_view background, std::string_view foreground = {}) {
  e.backgroundColor = std::string(background);
  if (!foreground.empty()) e.foregroundColor = std::string(foreground);
}

// Shapes and frames start unfilled and opaque.
void ShapeDefaults(Element& e, std::string_view name, double width, double height, Border border) {
  e.name = std::string(name);
  SetSize(e, width, height);
  e.border = std::move(border);
  // The last two digits are the alpha channel, so 00 makes this white fully transparent.
  e.backgroundColor = "#FFFFFF00";
  e.fillEnabled = false;
  // Opacity starts at 0 in a new element, so kinds that use it have to raise it themselves.
  e.opacity = 1;
}

// A plain range test does not depend on the locale, and bytes of multi-byte UTF-8 characters fail
// it whether char is signed or not.
bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

Font DefaultFont() { return Font{"SansSerif", 10, false, false, false}; }

Font HeaderFont() {
  Font f = DefaultFont();
  f.bold = true;
  return f;
}

Report NewReport(std::string_view name) {
  Report r;
  r.version = "1.0";
  r.name = std::string(name);
  r.uuid = uuid::NewString();

  // Sizes are in points, 72 to the inch, so 612 by 792 is 8.5 by 11 inches.
  r.page.width = 612;
  r.page.height = 792;
  r.page.orientation = "Portrait";
  r.page.marginTop = 20;
  r.page.marginBottom = 20;
  r.page.marginLeft = 20;
  r.page.marginRight = 20;
  r.page.columnCount = 1;
  // The page width less both side margins, 612 - 20 - 20. It has to follow if any of those change.
  r.page.columnWidth = 572;
  r.page.columnSpacing = 0;

  r.dataSource.provider = "postgis";
  r.query.mode = std::string(QueryModeVisual);

  r.language = "java";
  r.themeName = "classic";

  // The bands are listed in page order from top to bottom. Their heights add up to 240 points,
  // well within the 752 left between the top and bottom margins.
  r.bands.push_back(NewBand(BandTitle, "Title", 50));
  r.bands.push_back(NewBand(BandPageHeader, "Page Header", 30));
  r.bands.push_back(NewBand(BandColumnHeader, "Column Header", 25));
  r.bands.push_back(NewBand(BandDetail, "Detail", 40));
  r.bands.push_back(NewBand(BandColumnFooter, "Column Footer", 25));
  r.bands.push_back(NewBand(BandPageFooter, "Page Footer", 30));
  r.bands.push_back(NewBand(BandSummary, "Summary", 40));
  return r;
}

Page ApplyPagePreset(const Page& page, std::string_view preset) {
  Page out = page;
  // Only these two spellings match, so "A4 " with a trailing blank gives Letter.
  bool a4 = preset == "A4" || preset == "a4";
  double width = a4 ? 595 : 612;
  double height = a4 ? 842 : 792;
  // The comparison is exact. Any other text, "landscape" included, is treated as portrait, and the
  // result then says "Portrait" instead of keeping the odd spelling.
  if (page.orientation == "Landscape") {
    std::swap(width, height);
    out.orientation = "Landscape";
  } else {
    out.orientation = "Portrait";
  }
  out.width = width;
  out.height = height;
  // Must come after the swap, because the side margins are taken from the width as turned: A4
  // landscape with margins of 30 leaves 842 - 60 = 782.
  double printable = width - page.marginLeft - page.marginRight;
  // Several columns share the printable width with the gaps between them; the report engine
  // refuses a design whose columns overrun the page.
  if (page.columnCount > 1) {
    double n = static_cast<double>(page.columnCount);
    // There is one gap fewer than there are columns. With 555 points, two columns and a gap of 10,
    // each column gets (555 - 10) / 2 = 272.5.
    out.columnWidth = (printable - (n - 1) * page.columnSpacing) / n;
  } else {
    // A count of 0 is handled like a single column, and the spacing is ignored because there is no
    // gap.
    out.columnWidth = printable;
  }
  return out;
}

Element NewElement(std::string_view kind, std::string_view bandId, double x, double y) {
  Element e;
  e.id = uuid::NewString();
  e.type = std::string(kind);
  // The kind doubles as the name until a branch sets a readable one; legend, north arrow, scale
  // bar and line keep it.
  e.name = std::string(kind);
  e.bandId = std::string(bandId);
  // The branches resize through SetSize, which leaves x and y as given here.
  e.bounds = Rect{x, y, 100, 20};
  e.visible = true;
  e.foregroundColor = "#000000";
  e.backgroundColor = "#FFFFFF00";
  e.border = MakeBorder(0, "#000000", "none");
  e.horizontalAlign = std::string(AlignLeft);
  e.verticalAlign = std::string(VAlignTop);

  // Kinds are compared exactly, so "Chart" matches no branch and gets the base part only.
  if (kind == ElementStaticText) {
    e.name = "Label";
    SetSize(e, 120, 20);
    e.text = "Label";
    e.font = DefaultFont();
  } else if (kind == ElementField) {
    e.name = "Text Field";
    SetSize(e, 100, 20);
    e.text = "<Field>";
    e.font = DefaultFont();
    e.blankWhenNull = true;
  } else if (kind == ElementImage) {
    e.name = "Image";
    SetSize(e, 100, 80);
    e.border = GreyDashed();
    // The fill switch is deliberately not touched: while it is unset, IsPlaceholderFill can tell
    // this grey from a fill someone turned on.
    SetColors(e, kImagePlaceholderFill);
    e.imageSource = std::string(ImageSourceStatic);
    e.scaleImage = "RetainShape";
    e.onErrorType = "Blank";
    e.rotation = "None";
  } else if (kind == ElementTable) {
    e.name = "Table";
    SetSize(e, 400, 60);
    e.headerFont = HeaderFont();
    e.detailFont = DefaultFont();
    e.headerHeight = 20;
    e.rowHeight = 18;
    e.showGrid = true;
    e.alternatingRows = true;
    e.alternateColor = "#F5F7FA";
    e.showFooter = false;
  } else if (kind == ElementList) {
    e.name = "List";
    SetSize(e, 360, 80);
    e.border = NavySolid();
    SetColors(e, "#FFFFFF", "#0F172A");
    e.detailFont = DefaultFont();
    e.headerFont = HeaderFont();
    e.headerHeight = 20;
    e.rowHeight = 18;
    e.listPrintOrder = "Vertical";
    e.listIgnoreWidth = false;
    e.showGrid = false;
    e.alternatingRows = false;
    e.alternateColor = "#F5F7FA";
  } else if (kind == ElementChart) {
    e.name = "Chart";
    SetSize(e, 280, 180);
    e.chartType = std::string(ChartBar);
    e.title = "Chart";
    e.showLegend = true;
    e.showGrid = true;
    e.showLabels = false;
    e.orientation = "Vertical";
    e.palette = "default";
  } else if (kind == ElementMap) {
    e.name = "Map";
    SetSize(e, 400, 300);
    e.border = GreenSolid();
    SetColors(e, "#E8F0E8");
    e.source = std::string(MapSourceReportDataset);
    e.extentMode = std::string(MapExtentEntireDataset);
    e.styleSource = "default";
    e.basemap = "none";
    e.showScaleBar = true;
    e.showLegend = true;
    e.showNorthArrow = true;
    e.showCopyright = false;
    e.showOverview = false;
    // These are the values that normalising falls back to as well, such as five classes and the
    // Blues ramp, so a new map and a repaired one agree.
    e.symbology = DefaultMapSymbology();
    e.labels = DefaultMapLabelConfig();
  } else if (kind == ElementLegend) {
    SetSize(e, 120, 100);
    e.title = "Legend";
    e.font = DefaultFont();
  } else if (kind == ElementNorthArrow) {
    SetSize(e, 40, 40);
    e.style = "simple";
  } else if (kind == ElementScaleBar) {
    SetSize(e, 150, 30);
    e.units = "metric";
    e.font = DefaultFont();
  } else if (kind == ElementLine) {
    SetSize(e, 200, 2);
    e.border = BlackSolid();
    e.direction = "horizontal";
    e.opacity = 1;
  } else if (kind == ElementRectangle) {
    ShapeDefaults(e, "Rectangle", 150, 80, BlackSolid());
  } else if (kind == ElementRoundedRectangle) {
    ShapeDefaults(e, "Rounded Rectangle", 150, 80, BlackSolid());
    e.radius = 8;
  } else if (kind == ElementEllipse) {
    ShapeDefaults(e, "Ellipse", 120, 80, BlackSolid());
  } else if (kind == ElementFrame) {
    ShapeDefaults(e, "Frame", 280, 160, BlueSolid());
    e.clipContents = true;
    e.padding = 0;
  } else if (kind == ElementSubreport) {
    e.name = "Subreport";
    SetSize(e, 400, 80);
    e.border = BlueDashed();
    SetColors(e, "#EEF3FB", "#1F4E9A");
    e.subreportDataSource = std::string(SubreportDSSame);
    e.subreportConnection = std::string(SubreportConnMain);
    e.stretchWithOverflow = true;
    e.keepTogether = false;
    e.removeLineWhenBlank = true;
    e.printRepeatedValues = true;
  } else if (kind == ElementCrosstab) {
    e.name = "Crosstab";
    SetSize(e, 420, 160);
    e.border = NavySolid();
    SetColors(e, "#FFFFFF", "#0F172A");
    e.crosstabDatasetMode = "report";
    e.crosstabShowRowTotals = true;
    e.crosstabShowColumnTotals = true;
    e.crosstabShowGrandTotal = true;
    e.crosstabGrandTotalLabel = "Grand Total";
    e.crosstabRepeatRowHeaders = true;
    e.crosstabRepeatColumnHeaders = true;
    e.crosstabIgnoreWidth = false;
    e.crosstabColumnBreakOffset = 10;
    e.crosstabCellWidth = 80;
    e.crosstabCellHeight = 20;
    e.crosstabMeasuresLayout = "columns";
    e.crosstabRunDirection = "LTR";
    // The returned pointers lead into this element, so writing through them sets its own cell
    // styles. They are matched to the defaults by index, which means both functions must list the
    // styles in the same order and the defaults must not be the shorter list.
    auto styles = crosstabCellStyles(e);
    auto defaults = DefaultCrosstabStyles();
    for (size_t i = 0; i < styles.size(); ++i) *styles[i] = std::move(defaults[i]);
    EnsureCrosstabDefaults(e);
  } else if (kind == ElementFrequencyTable) {
    e.name = "Frequency Table";
    SetSize(e, 360, 140);
    e.border = NavySolid();
    SetColors(e, "#FFFFFF", "#0F172A");
    e.frequencyAggregation = "Count";
    e.frequencySort = "countDesc";
    e.frequencyShowCount = true;
    e.frequencyShowPercent = true;
    e.frequencyShowGrandTotal = true;
    e.frequencyShowRunningTotal = false;
    e.frequencyShowBar = false;
    e.frequencyGrandTotalLabel = "Total";
    e.headerFont = HeaderFont();
    e.detailFont = DefaultFont();
    e.headerHeight = 20;
    e.rowHeight = 18;
    e.showGrid = true;
    e.alternatingRows = true;
    e.alternateColor = "#F5F7FA";
    EnsureFrequencyTableDefaults(e);
  } else if (kind == ElementBarcode) {
    e.name = "Barcode";
    SetSize(e, 220, 45);
    e.border = GreyDashed();
    SetColors(e, "#FAFAFA", "#111827");
    e.barcodeSymbology = "Code128";
    e.barcodeShowText = true;
    e.barcodeModuleWidth = 1;
    e.barcodeOrientation = "0";
    e.barcodeQuietZone = 10;
    e.evaluationTime = "Now";
    e.stretchType = "NoStretch";
    e.rotation = "None";
  } else if (kind == ElementQRCode) {
    e.name = "QR Code";
    SetSize(e, 120, 120);
    e.border = GreyDashed();
    SetColors(e, "#FAFAFA", "#111827");
    e.qrErrorCorrection = "M";
    e.qrMargin = 2;
    e.qrEncoding = "UTF-8";
    e.evaluationTime = "Now";
    e.stretchType = "NoStretch";
    e.rotation = "None";
  }
  // Runs for every kind, unknown ones included, and after the branches so that it sees the
  // finished settings.
  EnsureListDefaults(e);
  return e;
}

bool ValidEmbedID(std::string_view id) {
  // An empty id means none was given, which is allowed. Returning here also guarantees that id[0]
  // exists below.
  if (id.empty()) return true;
  if (id.size() > 64 || !IsLowerAscii(id[0])) return false;
  // For a one-letter id the rest is empty, the loop does not run and the id is accepted. Capitals,
  // dots, blanks and non-ASCII bytes are refused.
  for (char c : id.substr(1)) {
    bool ok = IsLowerAscii(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsPlaceholderFill(const Element& element) {
  // An unset switch counts as off. With the switch on, the very same grey is a real fill. The
  // colour is compared without regard to case or outer blanks.
  return !element.fillEnabled.value_or(false) &&
         strings::EqualFold(strings::TrimSpace(element.backgroundColor), kImagePlaceholderFill);
}

// No flag marks a placeholder, so any border with exactly this width and the same colour and style
// counts as one, even if it was chosen by hand.
bool IsPlaceholderOutline(const Border& border) {
  const Border grey = MakeBorder(1, "#9aa0a6", "dashed");
  return border.width == grey.width && strings::EqualFold(strings::TrimSpace(border.color), grey.color) &&
         strings::EqualFold(strings::TrimSpace(border.style), grey.style);
}

}  // namespace orvane::model
