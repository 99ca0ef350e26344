/*
 * Inspects a report model for mistakes and returns them as a list of issues. A Checker first
 * indexes the report's field names and classes, then runs its passes one after another; each pass
 * reads the same constant report and appends warnings to one shared list. ReportWithProject puts
 * those warnings first, then adds an error if the design generator refuses the report, then looks
 * for deleted connections and broken sub-report references when it is given the means to do so.
 * Passes that need an element's defaults filled in work on a copy, so the report itself is never
 * changed. Summarize is separate and only counts what the report holds.
 */
#include "validate/validate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "analysis/analysis.h"
#include "base/strings.h"
#include "compile/owners.h"
#include "fonts/catalog.h"
#include "jrxml/datasets.h"
#include "model/bands.h"
#include "model/barcode.h"
#include "model/bindings.h"
#include "model/calc_expr.h"
#include "model/calculated_fields.h"
#include "model/conditional_formats.h"
#include "model/report_fonts.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/element_connection.h"
#include "model/element_label.h"
#include "model/frames.h"
#include "model/frequency_table.h"
#include "model/lists.h"
#include "model/maps.h"
#include "model/new_report.h"
#include "model/parameters.h"
#include "model/scope.h"
#include "model/styles.h"
#include "model/subreports.h"
#include "model/tables.h"
#include "storage/project_store.h"

namespace orvane::validate {
namespace {

using model::Element;
using strings::Quote;
using strings::TrimSpace;

bool Blank(std::string_view s) { return TrimSpace(s).empty(); }

// An element without a name is shown by its id, so that the message still points at something.
std::string Label(const Element& e) { return e.name.empty() ? e.id : e.name; }

// The four hexadecimal digits at s[at], or -1.
int Hex4(std::string_view s, size_t at) {
  // All four digits must be present. On -1 the caller drops the backslash and the u, and reads
  // what follows as ordinary characters.
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return -1;
    // Each digit shifts the value so far by four bits: "00e9" goes 0, 0, 14 and then 14 * 16 + 9 =
    // 233.
    v = v * 16 + d;
  }
  return v;
}

// The string literals of a Java expression, their escapes undone, as UTF-8.
std::vector<std::string> JavaStringLiterals(std::string_view expr) {
  // Scans once from left to right, with i resting on the last character of each literal or comment
  // it has passed. The expression "a" + $F{b} + "c" gives a and c. A string whose closing quote is
  // absent is still returned, with all the text up to the end.
  std::vector<std::string> out;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char q = expr[i];
    if (q == '/' && i + 1 < expr.size() && expr[i + 1] == '/') {
      // Quotes inside a line comment must not open a string. The scan lands on the newline and the
      // loop steps past it; a comment on the last line ends the scan.
      i = expr.find('\n', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    // A character literal is skipped, so that '"' opens no string.
    if (q != '"' && q != '\'') continue;
    std::string lit;
    // The first half of a surrogate pair, kept until the escape with its second half arrives; 0
    // means that none is waiting.
    char32_t high = 0;
    for (++i; i < expr.size() && expr[i] != q; ++i) {
      // A backslash that is the last character of the expression is kept as it is, because reading
      // the character it escapes would run past the end.
      if (expr[i] != '\\' || i + 1 >= expr.size()) {
        lit += expr[i];
        continue;
      }
      const char c = expr[++i];
      // Java allows several u's in one escape, so all of them are passed before the digits are
      // read. The index then moves over the four digits as well.
      if (c == 'u') {
        while (i + 1 < expr.size() && expr[i + 1] == 'u') ++i;
        const int v = Hex4(expr, i + 1);
        if (v < 0) continue;
        i += 4;
        const char32_t u = static_cast<char32_t>(v);
        if (u >= 0xD800 && u < 0xDC00) {
          high = u;
          continue;
        }
        const bool low = u >= 0xDC00 && u < 0xE000 && high != 0;
        strings::AppendRune(lit, low ? 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00) : u);
        high = 0;
        continue;
      }
      switch (c) {
        case 'n': lit += '\n'; break;
        case 't': lit += '\t'; break;
        case 'r': lit += '\r'; break;
        case 'b': lit += '\b'; break;
        case 'f': lit += '\f'; break;
        // An escaped quote or backslash stands for itself. Taking it here also keeps an escaped
        // quote from ending the literal in the loop above.
        default: lit += c;
      }
    }
    // Character literals went through the same loop so that their end was found correctly, but
    // only strings are returned.
    if (q == '"') out.push_back(std::move(lit));
  }
  return out;
}

// Runs the passes over one report. It owns neither the report nor the font catalogue, so both must
// outlive it. The name sets are filled in the constructor and only read afterwards; the passes
// change nothing but the issue list and the cache of dataset fields.
class Checker {
 public:
  Checker(const model::Report& r, const fonts::Catalog* fonts) : r_(r), fonts_(fonts) {
    // The width left between the side margins: a page 595 wide with margins of 20 leaves 555.
    // Elements' x positions are compared with 0 and this width, so they count from the left margin
    // and not from the paper's edge.
    W_ = r.page.width - r.page.marginLeft - r.page.marginRight;
    for (const auto& f : r.fields) {
      datasetFields_.insert(f.name);
      classes_[f.name] = f.class_;
    }
    // Calculated fields get a class like the others but stay out of datasetFields_, so that a pass
    // can choose whether to accept them. They are entered second, so a calculated field that
    // shares a field's name decides the class kept for it.
    for (const auto& c : r.calculatedFields) {
      classes_[c.name] = model::JavaClassForCalcType(c.type);
      calculated_.insert(c.name);
    }
  }

  // No pass reads what another has reported, so their order decides only the order of the issues
  // in the result. The list is a member, not a local variable, so without the explicit move the
  // return would copy it.
  std::vector<Issue> Run() {
    duplicateIDs();
    embedIDIssues();
    outsidePage();
    overlappingBoundaries();
    missingFieldBindings();
    narrowIntegerFields();
    retypedFieldReaders();
    missingParameters();
    parameterUsage();
    subreportIssues();
    crosstabIssues();
    frequencyTableIssues();
    barcodeIssues();
    listIssues();
    chartDatasetIssues();
    tablesReadingOneRecord();
    mapDecorationIssues();
    conditionalFormatIssues();
    overprintedByGrowth();
    textsTooShortForTheirFont();
    tableColumnsPastWidth();
    overlapsPrintedArea();
    unprintableLiterals();
    emptyBandsPrintedPerRecord();
    return std::move(out_);
  }

 private:
  // Whatever a pass reports is a warning. The element id stays empty for findings that belong to
  // the query, a field or another part of the report that is not an element.
  void Add(std::string_view code, std::string message, std::string_view elementId = {}) {
    out_.push_back(Issue{std::string(SeverityWarning), std::string(code), std::move(message),
                         std::string(elementId)});
  }

  const model::Band* BandOf(const Element& e) const { return model::BandByID(r_, e.bandId); }

  // The element's box on its band: frame children measured through their frames.
  struct Box {
    // H is the height of the band, and 0 when the element's band is not found; the boundary passes
    // then leave out their checks against the band's bottom edge.
    double x, y, w, h, H;
  };
  Box BoxOf(const Element& e) const {
    model::Rect b = e.parentElementId.empty() ? e.bounds : model::AbsoluteBounds(r_, e);
    const model::Band* band = BandOf(e);
    return Box{b.x, b.y, b.width, b.height, band != nullptr ? band->height : 0};
  }

  // Crosstabs, frequency tables, sub-reports and lists grow with their rows, and the elements
  // below them move down with them; an element that starts beside such an element's bottom edge
  // cannot, and the grown element prints over it.
  void overprintedByGrowth() {
    auto grows = [](const Element& e) {
      return e.type == model::ElementCrosstab || e.type == model::ElementFrequencyTable ||
             e.type == model::ElementSubreport || e.type == model::ElementList;
    };
    // A frame that directly holds a growing element is treated as growing itself, so the frame's
    // own neighbours are checked against it too. Hidden children count here as well.
    std::set<std::string_view> growingFrames;
    for (const auto& [key, e] : r_.elements) {
      if (grows(e) && !e.parentElementId.empty()) growingFrames.insert(e.parentElementId);
    }
    // Siblings: the same band and the same frame.
    std::map<std::pair<std::string_view, std::string_view>, std::vector<const Element*>> siblings;
    for (const auto& [key, e] : r_.elements) {
      siblings[{e.bandId, e.parentElementId}].push_back(&e);
    }
    for (const auto& [where, list] : siblings) {
      for (const Element* g : list) {
        if (!g->visible || !(grows(*g) || growingFrames.count(g->id) != 0)) continue;
        // Siblings share a band and a frame and so have the same origin, which lets their stored
        // bounds be compared without going through BoxOf.
        const model::Rect& a = g->bounds;
        for (const Element* e : list) {
          const model::Rect& b = e->bounds;
          // Only an element whose top lies strictly between the top and bottom of the growing one
          // is reported. With the growing element at y 10 and 50 high, a neighbour at 30 is
          // reported; one at 10 starts level with it, and one at 60 starts below it and is moved
          // down.
          if (e == g || !e->visible || b.y <= a.y || b.y >= a.y + a.height) continue;
          // Elements that stand side by side cannot be printed over, and touching edges count as
          // side by side.
          if (b.x >= a.x + a.width || a.x >= b.x + b.width) continue;
          Add("overprinted_by_growth",
              fmt::format("{} starts inside {}, which grows with its rows and prints over it; "
                          "move it below",
                          model::Capitalized(model::ElementLabel(r_, *e)),
                          model::ElementLabel(r_, *g)),
              e->id);
        }
      }
    }
  }

  // A detail band with height but nothing on it prints blank space once for every record: a
  // report of a few thousand rows prints that many blank strips, pages of them, before what
  // follows.
  void emptyBandsPrintedPerRecord() {
    // A report that reads no records prints its detail band never.
    if (r_.fields.empty() && Blank(model::AuthoritativeSQL(r_))) return;
    // The bands that hold at least one visible element. A band with only hidden elements on it
    // counts as empty, since it prints just as blank.
    std::set<std::string_view> used;
    for (const auto& [key, e] : r_.elements) {
      if (e.visible) used.insert(e.bandId);
    }
    for (const auto& band : r_.bands) {
      if (band.type != model::BandDetail || !(band.height > 0) || used.count(band.id) != 0) {
        continue;
      }
      // A rule under each record prints something; a colour alone (the white of a new
      // report's band) only fills the blank strips.
      if (band.borderWidth > 0 && !Blank(band.borderColor)) continue;
      const std::string name = Blank(band.name) ? "Detail" : TrimSpace(band.name);
      Add("empty_band_per_record",
          fmt::format("the {} band is empty and prints once for every record, {:g} points each "
                      "time; set its height to 0 or put the fields of a record on it",
                      name, band.height));
    }
  }

  // A text element prints its literals in its font (the runtime's default when it names none);
  // a character none of the font's faces has prints as a replacement mark.
  void unprintableLiterals() {
    // Without a catalogue there is nothing to say which characters a font has, so the whole pass
    // is left out.
    if (fonts_ == nullptr) return;
    const std::string defaultFamily = model::DefaultFont().family;
    for (const auto& [key, e] : r_.elements) {
      const bool text = e.type == model::ElementStaticText || e.type == model::ElementField;
      if (!e.visible || !text) continue;
      std::vector<std::string> literals;
      if (e.type == model::ElementStaticText) {
        literals.push_back(e.text);
      } else {
        // The literals must come from the expression that will print: a binding with a type is
        // compiled first, and otherwise the element's own expression is read. The null text is
        // plain text and not Java, so it is added whole, without looking for quotes in it.
        model::Expression binding = model::EffectiveBinding(e);
        literals = JavaStringLiterals(binding.type.empty() ? e.expression
                                                           : model::CompileJRXML(binding));
        literals.push_back(e.nullText);
      }
      const bool own = e.font && !e.font->family.empty();
      const std::string& family = own ? e.font->family : defaultFamily;
      const fonts::Printable p =
          fonts_->Lookup(model::ReportFontName(family), e.font && e.font->bold, e.font && e.font->italic);
      std::vector<std::string> missing;
      std::set<char32_t> seen;
      for (const std::string& text : literals) {
        // DecodeRune moves pos past the character it reads, which is why the loop has no step of
        // its own.
        for (size_t pos = 0; pos < text.size();) {
          const char32_t c = strings::DecodeRune(text, pos);
          // Control characters such as newlines and tabs need no glyph. The set is reached only
          // for a character the font lacks, so each such character is listed once for the element,
          // even when it occurs in several literals.
          if (c < 0x20 || p.chars->Contains(c) || !seen.insert(c).second) continue;
          std::string one;
          strings::AppendRune(one, c);
          missing.push_back(Quote(one));
        }
      }
      if (missing.empty()) continue;
      std::string list;
      // The message names at most five characters: with seven missing it lists five and ends in
      // "and 2 more".
      const size_t shown = std::min<size_t>(missing.size(), 5);
      for (size_t i = 0; i < shown; ++i) list += (i == 0 ? "" : ", ") + missing[i];
      if (missing.size() > shown) list += fmt::format(" and {} more", missing.size() - shown);
      Add("font_missing_glyphs",
          fmt::format("{}: its font {} cannot print {}; {} as {}",
                      model::Capitalized(model::ElementLabel(r_, e)), Quote(family), list,
                      missing.size() == 1 ? "it prints" : "they print", Quote(p.replacement)),
          key);
    }
  }

  // The runtime prints nothing in a text box that cannot hold the first line of its font.
  void textsTooShortForTheirFont() {
    for (const auto& [key, e] : r_.elements) {
      if (!e.visible || !model::TooShortForItsFont(e)) continue;
      // This size is only for the message, which shows 10 when the element sets none; the verdict
      // itself comes from TooShortForItsFont.
      const double size = e.font && e.font->size > 0 ? e.font->size : 10;
      Add("text_too_short",
          fmt::format("{}: its font of {:g} points needs a box {:g} points high, and at {:g} "
                      "it prints empty; make it taller or its font smaller",
                      model::Capitalized(model::ElementLabel(r_, e)), size,
                      model::LeastLineHeight(e), e.bounds.height),
          key);
    }
  }

  // Columns that together pass their table's width print narrower than they are set.
  void tableColumnsPastWidth() {
    for (const auto& [key, e] : r_.elements) {
      if (e.type != model::ElementTable || e.columns.empty()) continue;
      const double columns = model::TableColumnsWidth(e);
      // Half a point of slack keeps rounding in the column widths from raising a warning: in a
      // table 500 wide, columns adding up to 500.5 pass and 501 is reported.
      if (columns <= e.bounds.width + 0.5) continue;
      Add("table_columns_overflow",
          fmt::format("{}: its columns are {:g} points wide and print narrowed to its width of "
                      "{:g}; narrow the columns or widen the table",
                      model::Capitalized(model::ElementLabel(r_, e)), columns, e.bounds.width),
          key);
    }
  }

  // An element that prints past its own box (a table whose rows are taller than it) covers a
  // neighbour that the canvas shows beside it: the neighbour lies in the part outside the box.
  void overlapsPrintedArea() {
    for (const auto& [tableKey, t] : r_.elements) {
      if (t.type != model::ElementTable || !t.visible) continue;
      const model::Rect own = t.bounds;
      const model::Rect printed = model::TablePrintedBounds(t);
      // A table whose rows fit its box covers nothing that the canvas does not already show, so
      // its neighbours need no comparison.
      if (printed.width <= own.width + 0.5 && printed.height <= own.height + 0.5) continue;
      for (const auto& [key, e] : r_.elements) {
        if (&e == &t || !e.visible || e.bandId != t.bandId || e.parentElementId != t.parentElementId) {
          continue;
        }
        const model::Rect& b = e.bounds;
        // The part of the neighbour inside the printed area, and whether any of it lies outside
        // the table's own box.
        const double left = std::max(b.x, printed.x);
        const double top = std::max(b.y, printed.y);
        const double right = std::min(b.x + b.width, printed.x + printed.width);
        const double bottom = std::min(b.y + b.height, printed.y + printed.height);
        // An overlap of half a point or less in either direction counts as touching.
        if (right - left <= 0.5 || bottom - top <= 0.5) continue;
        // Only what the table covers beyond its own box is news to the user. Take a table from y 0
        // to 40 whose rows print down to 100: a neighbour from 50 to 70 ends past 40.5 and is
        // reported, while one from 10 to 30 within the table's width overlaps it visibly on the
        // canvas and is left alone.
        const bool outside = left < own.x - 0.5 || top < own.y - 0.5 ||
                             right > own.x + own.width + 0.5 || bottom > own.y + own.height + 0.5;
        if (!outside) continue;
        Add("overlaps_printed_area",
            fmt::format("{} lies under {}, whose rows print past its box; move it or make the "
                        "table as tall as its rows",
                        model::Capitalized(model::ElementLabel(r_, e)),
                        model::ElementLabel(r_, t)),
            key);
      }
    }
  }

  // A stored rule the model refuses never matches when the report prints; say which one.
  void conditionalFormatIssues() {
    // Serves both the element's own rules and those of its columns. Rules are numbered from 1 in
    // the message, and the text for the place starts with a space because it follows the number
    // directly.
    auto check = [&](const std::string& key, const Element& e, const model::Rules& rules,
                     std::string_view where) {
      for (size_t i = 0; i < rules.size(); ++i) {
        auto compiled = model::CompileConditionalFormatRuleConditions(&r_, rules[i]);
        if (compiled) continue;
        Add("conditional_format",
            fmt::format("Conditional format rule {}{} of {} is ignored: {}", i + 1, where,
                        model::ElementLabel(r_, e), compiled.error().message()),
            key);
      }
    };
    for (const auto& [key, e] : r_.elements) {
      check(key, e, e.conditionalFormatting, "");
      for (const auto& col : e.columns) {
        check(key, e, col.conditionalFormatting,
              fmt::format(" of column {}", Quote(col.header.empty() ? col.fieldName : col.header)));
      }
    }
  }

  void duplicateIDs() {
    // An id gains one for its element and one for every repeat within a single band's item list,
    // so an element listed twice in its band reaches 2 and is reported. The set of seen ids is new
    // for each band, so the same id listed in two bands does not add to the count.
    std::map<std::string, int> count;
    for (const auto& [key, e] : r_.elements) count[key] += 1;
    for (const auto& band : r_.bands) {
      std::set<std::string_view> seen;
      for (const auto& id : band.items) {
        if (!seen.insert(id).second) count[id] += 1;
      }
    }
    for (const auto& [id, n] : count) {
      if (n > 1) Add("duplicate_id", fmt::format("Duplicate object ID: {}", id), id);
    }
  }

  void embedIDIssues() {
    // The uses are counted before anything is reported, so that all elements sharing an id get the
    // warning, including the first. An id that is both malformed and shared gives two warnings for
    // its element.
    std::map<std::string, int> count;
    for (const auto& [key, e] : r_.elements) {
      if (!e.embedId.empty()) count[e.embedId]++;
    }
    for (const auto& [key, e] : r_.elements) {
      if (e.embedId.empty()) continue;
      if (!model::ValidEmbedID(e.embedId)) {
        Add("embed_id_format",
            fmt::format("Embed ID {} on {} is not a valid public id", Quote(e.embedId), Quote(Label(e))),
            key);
      }
      if (count[e.embedId] > 1) {
        Add("duplicate_embed_id",
            fmt::format("Embed ID {} is used by more than one element", Quote(e.embedId)), key);
      }
    }
  }

  void outsidePage() {
    for (const auto& [key, e] : r_.elements) {
      Box b = BoxOf(e);
      // The right and bottom edges have half a point of slack, the left and top edges none. With
      // 555 available, a box from 500 that is 55.4 wide ends at 555.4 and passes; at 60 wide it
      // ends at 560 and is reported.
      if (b.x < 0 || b.y < 0 || b.x + b.w > W_ + 0.5 || (b.H > 0 && b.y + b.h > b.H + 0.5)) {
        Add("outside_page", fmt::format("Object {} is outside the page/band bounds", Quote(Label(e))),
            key);
      }
    }
  }

  void overlappingBoundaries() {
    for (const auto& [key, e] : r_.elements) {
      Box b = BoxOf(e);
      // True when an edge of the printable area runs through the box. With a width of 555, a box
      // at x 540 that is 30 wide crosses the right edge; one at x 600 lies wholly beyond it and is
      // left to outsidePage. A box that crosses an edge is reported by both passes.
      bool crosses = (b.x < W_ && b.x + b.w > W_ + 0.5) ||
                     (b.H > 0 && b.y < b.H && b.y + b.h > b.H + 0.5) || (b.x < 0 && b.x + b.w > 0) ||
                     (b.y < 0 && b.y + b.h > 0);
      // Some part of the box must still lie in the area in both directions. Otherwise a box that
      // crosses the right edge but sits entirely below the band would be called overlapping.
      bool inside = b.x + b.w > 0 && b.y + b.h > 0 && b.x < W_ && (b.H <= 0 || b.y < b.H);
      if (crosses && inside) {
        Add("boundary_overlap",
            fmt::format("Object {} overlaps page/band boundaries", Quote(Label(e))), key);
      }
    }
  }

  void missingFieldBindings() {
    for (const auto& [key, e] : r_.elements) {
      if (e.type != model::ElementField) continue;
      model::Expression b = model::EffectiveBinding(e);
      // A text field without a typed binding is still complete when it has a text or an expression
      // of its own.
      if (b.type.empty()) {
        if (Blank(e.text) && Blank(e.expression)) {
          Add("missing_binding", fmt::format("Text Field {} has no value", Quote(Label(e))), key);
        }
      } else if (b.type == "field") {
        if (Blank(b.field)) {
          Add("missing_binding", fmt::format("Text Field {} has no field binding", Quote(Label(e))),
              key);
        } else if (!datasetFields_.empty() && !datasetFields_.contains(b.field)) {
          // Reached only when the report lists at least one field. With an empty list every name
          // would look unknown, so the names are then not judged.
          Add("missing_binding",
              fmt::format("Text Field {} references unknown field {}", Quote(Label(e)),
                          Quote(b.field)),
              key);
        }
      }
    }
  }

  // Every SQLite integer is 64-bit: read as a 32-bit class a value past its range stops the
  // fill (the driver alone would drop its high bits). Reports typed before SQLite fields were
  // Long.
  void narrowIntegerFields() {
    // A GeoPackage file is an SQLite database, so its integers are stored the same way. The
    // provider is compared without regard to case or surrounding spaces.
    const std::string provider = strings::ToLower(TrimSpace(r_.dataSource.provider));
    if (provider != "sqlite" && provider != "gpkg" && provider != "geopackage") return;
    for (const auto& f : r_.fields) {
      const std::string cls = TrimSpace(f.class_);
      if (cls != "java.lang.Integer" && cls != "java.lang.Short" && cls != "java.lang.Byte") {
        continue;
      }
      Add("narrow_integer_field",
          fmt::format("Field {} is read as {}, but SQLite integers are 64-bit: a value beyond "
                      "its range stops the fill; make it java.lang.Long",
                      Quote(f.name), cls));
    }
  }

  // What a field's reader was written for changes with its class: $F{n}.equals(1) is false for
  // a Long 1, (Integer) $F{n} no longer compiles, a sub-report's Integer parameter refuses a
  // Long, a date pattern leaves a text as it is. Each expression, sub-report parameter and
  // pattern over a field the program re-typed is named once, with both classes; a plain $F{n}
  // (a bound field, a total, a chart's value) reads the new class as it did the old one.
  void retypedFieldReaders() {
    // Sorts classes by the sort of pattern they take: 1 for numbers, 2 for dates and times, 3 for
    // the rest. A change from Integer to Long stays within 1, so a number pattern still fits and
    // is not reported; a change from String to java.sql.Timestamp goes from 3 to 2 and is.
    auto kind = [](const std::string& cls) {
      if (model::IsNumericJavaClass(cls)) return 1;
      if (cls.find("Date") != std::string::npos || cls.find("Time") != std::string::npos) return 2;
      return 3;
    };
    for (const auto& f : r_.fields) {
      if (Blank(f.formerClass)) continue;
      // Both classes go through DesignJavaClass before they are compared, so a difference that
      // disappears there is not reported as a change.
      const std::string now = model::DesignJavaClass(f.class_, f.dataType);
      const std::string was = model::DesignJavaClass(f.formerClass);
      if (now == was) continue;
      const std::string ref = "$F{" + f.name + "}";
      // True when the expression does something with the field beyond passing it on. For a field
      // n, "$F{n} + 1" counts and " $F{n} " does not. The closing brace is part of the search, so
      // a field called nn is not mistaken for n.
      auto reads = [&](std::string_view x) {
        return x.find(ref) != std::string_view::npos && TrimSpace(x) != ref;
      };
      // The key stays empty for variables, groups and calculated fields, which belong to the
      // report and not to an element.
      auto say = [&](const std::string& what, std::string_view key = {}) {
        Add("retyped_field",
            fmt::format("{} reads field {}, which is now {} (it was {}): check it for the new "
                        "class",
                        what, Quote(f.name), now, was),
            key);
      };
      for (const auto& [key, e] : r_.elements) {
        const std::string who = model::ElementLabel(r_, e);
        if (reads(e.expression)) say("The expression of " + who, key);
        if (reads(e.printWhenExpression)) say("The print-when expression of " + who, key);
        for (const std::string* x : {&e.categoryExpression, &e.valueExpression,
                                     &e.seriesExpression}) {
          if (reads(*x)) say("The chart expression " + Quote(TrimSpace(*x)) + " of " + who, key);
        }
        for (const auto& s : e.series) {
          if (reads(s.valueExpression)) {
            say("The series value " + Quote(TrimSpace(s.valueExpression)) + " of " + who, key);
          }
        }
        for (const auto& m : e.crosstabMeasures) {
          if (reads(m.expression)) say("Measure " + Quote(m.name) + " of " + who, key);
        }
        for (const auto* groups : {&e.crosstabRowGroups, &e.crosstabColumnGroups}) {
          for (const auto& g : *groups) {
            if (reads(g.expression)) say("Group " + Quote(g.name) + " of " + who, key);
          }
        }
        for (const auto& p : e.subreportParameters) {
          // Here even a plain reference counts, unlike in reads: the value is handed to a
          // parameter that has a class of its own, so the new class matters without any arithmetic
          // around the field.
          const bool bound = p.source.type == model::ExprField && p.source.field == f.name;
          if (bound || p.source.literal.find(ref) != std::string::npos) {
            say("The parameter " + Quote(p.subreportParameter) + " of " + who, key);
          }
        }
        const model::Expression b = model::EffectiveBinding(e);
        // A pattern is tied to the field through the binding and does not mention it, so it cannot
        // be found by searching for the reference. It matters only when the field has moved to
        // another kind of class.
        if (b.type == model::ExprField && b.field == f.name && !Blank(e.pattern) &&
            kind(now) != kind(was)) {
          say("The pattern " + Quote(TrimSpace(e.pattern)) + " of " + who, key);
        }
        for (const auto& c : e.columns) {
          if (reads(c.expression)) say("Column " + Quote(c.header) + " of " + who, key);
          if (c.fieldName == f.name && !Blank(c.pattern) && kind(now) != kind(was)) {
            say("The pattern " + Quote(TrimSpace(c.pattern)) + " of column " + Quote(c.header) +
                    " of " + who,
                key);
          }
        }
      }
      for (const auto& v : r_.variables) {
        if (reads(v.expression)) say("Variable " + Quote(v.name));
      }
      for (const auto& g : r_.groups) {
        if (reads(g.expression)) say("The expression of group " + Quote(g.name));
      }
      for (const auto& c : r_.calculatedFields) {
        if (reads(c.expression)) say("Calculated field " + Quote(c.name));
      }
    }
  }

  void missingParameters() {
    std::set<std::string> names;
    for (const auto& p : r_.parameters) names.insert(p.name);
    for (const auto& [key, e] : r_.elements) {
      model::Expression b = model::EffectiveBinding(e);
      if (b.type != "parameter") continue;
      if (Blank(b.parameter)) {
        Add("missing_parameter",
            fmt::format("Object {} has an empty parameter reference", Quote(Label(e))), key);
      } else if (!names.contains(b.parameter)) {
        Add("missing_parameter",
            fmt::format("Object {} references missing parameter {}", Quote(Label(e)),
                        Quote(b.parameter)),
            key);
      }
    }
    // The query's references come back without repeats, so a missing name is reported once however
    // often the query uses it. The query is not an element, so these warnings carry no id.
    for (const auto& ref : extractParamRefs(model::AuthoritativeSQL(r_))) {
      if (!names.contains(ref)) {
        Add("missing_parameter", fmt::format("Query references missing parameter {}", Quote(ref)));
      }
    }
  }

  void parameterUsage();
  void subreportIssues() {
    for (const auto& [key, e] : r_.elements) {
      // Either a key or a path is enough here. Whether the report it names exists is checked in
      // ReportWithProject, which knows the project.
      if (e.type == model::ElementSubreport && Blank(e.subreportReportKey) &&
          Blank(e.subreportPath)) {
        Add("subreport_missing_report",
            fmt::format("Subreport {} has no report selected", Quote(Label(e))), key);
      }
    }
  }

  // True for the detail band and for the page and column headers and footers. For other bands, or
  // when the band is not found, it returns false and leaves bandName untouched, so callers may
  // read the name only after true.
  bool InBadBand(const Element& e, std::string* bandName) const {
    const model::Band* band = BandOf(e);
    if (band == nullptr) return false;
    std::string_view t = band->type;
    if (t == model::BandDetail || t == model::BandPageHeader || t == model::BandPageFooter ||
        t == model::BandColumnHeader || t == model::BandColumnFooter) {
      *bandName = band->name;
      return true;
    }
    return false;
  }

  void crosstabIssues() {
    for (const auto& [key, original] : r_.elements) {
      if (original.type != model::ElementCrosstab) continue;
      // The defaults are filled in on a copy, so the checks see the crosstab with its defaults
      // while the report keeps what the user stored.
      Element e = original;
      model::EnsureCrosstabDefaults(e);
      std::string label = Label(e);
      if (e.crosstabRowGroups.empty() && e.crosstabColumnGroups.empty()) {
        Add("crosstab_no_groups",
            fmt::format("Crosstab {} needs at least one row group or column group", Quote(label)),
            key);
      }
      if (e.crosstabMeasures.empty()) {
        Add("crosstab_no_measures",
            fmt::format("Crosstab {} needs at least one measure", Quote(label)), key);
      }
      for (const auto* groups : {&e.crosstabRowGroups, &e.crosstabColumnGroups}) {
        for (const auto& g : *groups) {
          std::string field = TrimSpace(g.field);
          // A group with an expression of its own does not depend on the field name, so an unknown
          // name matters only without one. Calculated fields are in classes_ and are accepted.
          if (!field.empty() && !classes_.contains(field) && Blank(g.expression)) {
            Add("crosstab_unknown_field",
                fmt::format("Crosstab group {} references unknown field {}", Quote(g.name),
                            Quote(field)),
                key);
          }
          if (g.headerWidth < 0 || g.headerHeight < 0) {
            Add("crosstab_bad_size",
                fmt::format("Crosstab group {} has a negative header size", Quote(g.name)), key);
          }
        }
      }
      for (const auto& m : e.crosstabMeasures) {
        std::string field = TrimSpace(m.field);
        auto known = classes_.find(field);
        if (!field.empty() && known == classes_.end() && Blank(m.expression)) {
          Add("crosstab_unknown_field",
              fmt::format("Crosstab measure {} references unknown field {}", Quote(m.name),
                          Quote(field)),
              key);
        }
        std::string valueClass = TrimSpace(m.valueClass);
        // The class set on the measure wins, and the field's class is used only when none is set.
        // If neither is known the class stays empty and the numeric check below is skipped, since
        // there is nothing to judge.
        if (valueClass.empty() && !field.empty() && known != classes_.end()) {
          valueClass = known->second;
        }
        std::string calc = model::NormalizeCrosstabCalculation(m.calculation);
        // These four calculations need numbers, so a Sum over a java.lang.String field is reported
        // while a Count over the same field is not.
        if ((calc == "Sum" || calc == "Average" || calc == "Variance" ||
             calc == "StandardDeviation") &&
            !valueClass.empty() && !model::IsNumericJavaClass(valueClass)) {
          std::string shown = Blank(m.displayLabel) ? m.name : m.displayLabel;
          Add("crosstab_measure_type",
              fmt::format("Measure {} uses calculation {}, but field {} is {}. Select a numeric "
                          "field or use Count.",
                          Quote(shown), Quote(calc), Quote(field.empty() ? m.name : field),
                          valueClass),
              key);
        }
      }
      std::string bandName;
      if (InBadBand(e, &bandName)) {
        Add("crosstab_band_placement",
            fmt::format("Crosstab {} is in the {} band. Prefer Summary or Group Footer when using "
                        "the current report dataset to avoid fill errors.",
                        Quote(label), bandName),
            key);
      }
      double estimate = model::EstimatedCrosstabWidth(e);
      // The check needs a positive page width and allows one point of slack. The excess is cut to
      // whole points for the message: an estimate of 600.7 on 555 is shown as 45.
      if (W_ > 0 && estimate > W_ + 1 && !e.crosstabIgnoreWidth) {
        Add("crosstab_width_overflow",
            fmt::format("Crosstab {} width exceeds available report width by {} px. Resize "
                        "columns, switch to Landscape, enable Ignore Width, or continue anyway.",
                        Quote(label), static_cast<int64_t>(std::trunc(estimate - W_))),
            key);
      }
    }
  }

  void frequencyTableIssues() {
    for (const auto& [key, original] : r_.elements) {
      if (original.type != model::ElementFrequencyTable) continue;
      Element e = original;
      model::EnsureFrequencyTableDefaults(e);
      std::string label = Label(e);
      std::string category = model::FrequencyCategoryField(e);
      // The category is looked up after the defaults are applied to the copy. A missing category
      // and an unknown one are separate warnings, and a calculated field is accepted as a
      // category.
      if (Blank(category)) {
        Add("frequency_no_category",
            fmt::format("Frequency Table {} needs a category field", Quote(label)), key);
      } else if (!classes_.contains(category)) {
        Add("frequency_unknown_field",
            fmt::format("Frequency Table {} references unknown category field {}", Quote(label),
                        Quote(category)),
            key);
      }
      std::string bandName;
      if (InBadBand(e, &bandName)) {
        Add("frequency_band_placement",
            fmt::format("Frequency Table {} is in the {} band. Prefer Summary or Group Footer when "
                        "using the current report dataset.",
                        Quote(label), bandName),
            key);
      }
    }
  }

  // Outside the Detail band a table lists its rows through a run of its own; where the report
  // cannot give it one, it prints the band's record alone. A page or column band cannot run
  // onto the next page, so a table there shows the rows its height holds.
  void tablesReadingOneRecord() {
    for (const auto& [key, e] : r_.elements) {
      if (e.type != model::ElementTable) continue;
      std::string why;
      // Gives one of three outcomes. A table with its own rows is checked for a page or column
      // band and for its footer totals; one without them is reported when a reason came back in
      // why; one without them and without a reason is left alone. The reason goes into the message
      // directly after a word, so it must bring its own separator.
      const bool own = jrxml::tableListsOwnRows(r_, e, &why);
      const model::Band* band = BandOf(e);
      if (band == nullptr) continue;
      const std::string bandName = band->name.empty() ? band->type : band->name;
      if (own && jrxml::bandPrintsPerPage(band->type)) {
        Add("table_in_fixed_band",
            fmt::format("Table {} in the {} band shows only the rows its height holds: the band "
                        "prints on every page and cannot run onto the next; put it in the title, "
                        "the summary or a group band to list every row",
                        Quote(Label(e)), bandName),
            key);
      }
      if (own && e.showFooter) totalsOverOwnRows(e, key);
      if (own || why.empty()) continue;
      Add("table_outside_detail",
          fmt::format("Table {} in the {} band prints only the band's record{}; put it in the "
                      "detail band to list every row",
                      Quote(Label(e)), bandName, why),
          key);
    }
  }

  // A footer total adds up the rows the table lists: a field those rows lack has none.
  void totalsOverOwnRows(const Element& e, const std::string& key) {
    const model::Dataset* named = model::RunnableDataset(r_, e.datasetName);
    // Stays null both when the table names no usable dataset and when that dataset lists no
    // fields; the lookup below tells the two apart through named.
    const std::set<std::string>* own = named != nullptr ? DatasetFields(named->name) : nullptr;
    for (const auto& c : e.columns) {
      if (!c.total) continue;
      const std::string field = TrimSpace(c.fieldName);
      // The rows decide which names count. A named dataset with listed fields is asked alone; one
      // that lists none is judged by the report's own fields; without a named dataset the report's
      // calculated fields are accepted as well. So a total over a calculated field passes in a
      // table on the report's own data and is reported in one on a dataset that lacks it.
      const bool known = own != nullptr ? own->contains(field)
                         : named != nullptr
                             ? datasetFields_.contains(field)
                             : datasetFields_.contains(field) || calculated_.contains(field);
      if (known) continue;
      const std::string rows =
          named != nullptr ? "the rows of dataset " + Quote(TrimSpace(named->name)) : "its rows";
      Add("table_total_unknown_field",
          fmt::format("Table {} totals {}, which is not a field of {}; its footer prints no "
                      "total there",
                      Quote(Label(e)), field.empty() ? "a column without a field" : Quote(field),
                      rows),
          key);
    }
  }

  void barcodeIssues() {
    for (const auto& [key, e] : r_.elements) {
      bool qr = e.type == model::ElementQRCode;
      if (!qr && e.type != model::ElementBarcode) continue;
      std::string code = TrimSpace(model::EffectiveCodeExpression(e));
      // An expression made of just two quotes is an empty Java string, which leaves as little to
      // encode as no expression at all.
      if (code.empty() || code == "\"\"") {
        Add(qr ? "qrcode_empty_expression" : "barcode_empty_expression",
            fmt::format("{} {} has an empty expression", qr ? "QR Code" : "Barcode",
                        Quote(Label(e))),
            key);
      } else if (!qr) {
        // Only barcodes are held to the rules of a symbology; QR codes stop at the check for an
        // empty expression. An empty answer means that the value is accepted.
        std::string rule = model::ValidateBarcodeSymbologyValue(e.barcodeSymbology, code);
        if (!rule.empty()) {
          Add("barcode_symbology_rule", fmt::format("Barcode {}: {}", Quote(Label(e)), rule), key);
        }
      }
    }
  }

  void mapDecorationIssues() {
    for (const auto& [key, e] : r_.elements) {
      // Every element is passed in, so MapDecorationProblem must return text only for legends and
      // scale bars: the message calls whatever is not a legend a scale bar.
      std::string problem = model::MapDecorationProblem(r_, e);
      if (problem.empty()) continue;
      Add("map_decoration_frame",
          fmt::format("{} {} {}", e.type == model::ElementLegend ? "Legend" : "Scale bar",
                      Quote(Label(e)), problem),
          key);
    }
  }

  void listIssues() {
    for (const auto& [key, original] : r_.elements) {
      if (original.type != model::ElementList) continue;
      Element e = original;
      model::EnsureListDefaults(e);
      std::string label = Label(e);
      if (e.columns.empty()) {
        Add("list_no_columns",
            fmt::format("List {} has no columns \u2014 add fields in Properties", Quote(label)), key);
        // With no columns there are no field names to look up, so the dataset is not consulted.
        continue;
      }
      // When the list's dataset is not found or lists no fields, the names are looked up among the
      // report's own and calculated fields instead.
      const std::set<std::string>* own = DatasetFields(model::ListDatasetName(e));
      for (const auto& c : e.columns) {
        std::string field = TrimSpace(c.fieldName);
        const bool known = own != nullptr ? own->contains(field)
                                          : datasetFields_.contains(field) || calculated_.contains(field);
        if (!field.empty() && !known) {
          Add("list_unknown_field",
              fmt::format("List {} references unknown field {}", Quote(label), Quote(field)), key);
        }
      }
    }
  }

  void chartDatasetIssues() {
    for (const auto& [key, e] : r_.elements) {
      if (e.type != model::ElementChart) continue;
      std::string name = TrimSpace(e.datasetName);
      // A chart without a dataset name is not reported; only a name that leads to no usable
      // dataset is.
      if (!name.empty() && model::RunnableDataset(r_, name) == nullptr) {
        Add("chart_missing_dataset",
            fmt::format("Chart {} uses dataset {}, which is not in this report", Quote(Label(e)),
                        Quote(name)),
            key);
      }
    }
  }

  // The fields of the report's dataset of that name: its own, and those its analysis gives;
  // nullptr for a name no dataset has, or a dataset that names none.
  const std::set<std::string>* DatasetFields(std::string_view name) {
    const model::Dataset* d = model::DatasetByName(r_, TrimSpace(name));
    if (d == nullptr) return nullptr;
    // The set is built once for each dataset, so a later call does not generate the analysis
    // again. An empty set is remembered too and still answered with nullptr. The returned pointer
    // stays valid while other datasets are added, because a std::map does not move its entries.
    auto [at, added] = ownFields_.try_emplace(d->name);
    if (!added) return at->second.empty() ? nullptr : &at->second;
    for (const auto& f : d->fields) at->second.insert(f.name);
    if (d->analysis) {
      // The columns an analysis gives do not depend on the rows it reads.
      if (auto made = analysis::Generate("SELECT 1", *d->analysis)) {
        for (const auto& f : made->fields) at->second.insert(f.name);
      }
    }
    return at->second.empty() ? nullptr : &at->second;
  }

  const model::Report& r_;
  const fonts::Catalog* fonts_;
  // Filled by DatasetFields on demand, by dataset name. It must remain a container with stable
  // entries, since pointers to its sets are handed out.
  std::map<std::string, std::set<std::string>> ownFields_;
  double W_ = 0;
  std::set<std::string> datasetFields_, calculated_;
  // The Java class of every report field and calculated field by name; its keys also serve as the
  // list of names that crosstabs and frequency tables may use.
  std::unordered_map<std::string, std::string> classes_;
  std::vector<Issue> out_;
};

// One $X{...} clause: its function word and its parts after the column.
struct XClause {
  std::string function;
  std::vector<std::string> parts;  // all comma-separated parts, untrimmed
};

// The bodies of every "<marker>...}" in the text, in order.
std::vector<std::string_view> Bodies(std::string_view sql, std::string_view marker) {
  // A body runs to the first closing brace, so it cannot contain one itself. For "a = $P{x} and
  // $X{IN, c, y}" the marker "$X{" gives "IN, c, y". A marker that is never closed ends the
  // search. The results are views into the given text and must not outlive it.
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t at = sql.find(marker, pos);
    if (at == std::string_view::npos) break;
    size_t start = at + marker.size();
    size_t close = sql.find('}', start);
    if (close == std::string_view::npos) break;
    out.push_back(sql.substr(start, close - start));
    pos = close + 1;
  }
  return out;
}

bool IsBetween(std::string_view function) {
  std::string f = strings::ToUpper(TrimSpace(function));
  return f == "BETWEEN" || f == "[BETWEEN]" || f == "(BETWEEN)" || f == "[BETWEEN)" ||
         f == "(BETWEEN]";
}

bool IsInClause(std::string_view function) {
  std::string f = strings::ToUpper(TrimSpace(function));
  return f == "IN" || f == "NOTIN";
}

// The parameters of one $X{} clause: both of a BETWEEN form, else the last part.
std::vector<std::string> ClauseParams(std::string_view body) {
  // The parts are the function, the column and then the parameters: "BETWEEN, d, from, to" gives
  // from and to, and "IN, c, ids" gives ids. With fewer than three parts there is no parameter to
  // name, and a BETWEEN with exactly three yields its last part.
  std::vector<std::string> parts = strings::Split(body, ",");
  std::vector<std::string> out;
  if (parts.size() < 3) return out;
  if (IsBetween(parts[0]) && parts.size() >= 4) {
    for (size_t i = 2; i < 4; i++) {
      std::string p = TrimSpace(parts[i]);
      if (!p.empty()) out.push_back(p);
    }
    return out;
  }
  std::string p = TrimSpace(parts.back());
  if (!p.empty()) out.push_back(p);
  return out;
}

// Checks that each parameter's selection fits the way the query uses it: a multiple one may not
// stand in $P{}, nor a single one in an IN or NOTIN clause. Names the report does not define are
// passed over here, because missingParameters reports them.
void Checker::parameterUsage() {
  std::string sql = model::AuthoritativeSQL(r_);
  if (Blank(sql)) return;
  std::unordered_map<std::string, std::string> selection;
  for (const auto& p : r_.parameters) {
    // The selection is read from the normalized parameter and not from the stored one, so the
    // comparisons below rely on the normalized words "multiple" and "single".
    selection[p.name] = model::NormalizeParameter(p).selection;
  }
  for (std::string_view body : Bodies(sql, "$P{")) {
    std::string name = TrimSpace(body);
    auto it = selection.find(name);
    if (it != selection.end() && it->second == "multiple") {
      // The format string doubles a brace to print one, so the three braces are a literal brace
      // next to a placeholder and the text reads $P{name}.
      Add("invalid_parameter_usage",
          fmt::format("Multiple-value parameter {} cannot be used as $P{{{}}}; use $X{{IN, column, {}}}",
                      Quote(name), name, name));
    }
  }
  // Only IN and NOTIN take a list; the other clauses compare with single values.
  for (std::string_view body : Bodies(sql, "$X{")) {
    std::vector<std::string> parts = strings::Split(body, ",");
    if (parts.size() < 3 || !IsInClause(parts[0])) continue;
    std::string name = TrimSpace(parts.back());
    auto it = selection.find(name);
    if (it != selection.end() && it->second == "single") {
      Add("invalid_parameter_usage",
          fmt::format("Single-value parameter {} cannot be used in $X{{IN,...}}; use $P{{{}}}",
                      Quote(name), name));
    }
  }
}

}  // namespace

// Names come out in order of first use, but those of all $P{} come before those of $X{}: "$X{IN,
// c, a} and $P{b} and $P{b}" gives b and then a. Blank names are dropped and the rest are trimmed.
std::vector<std::string> extractParamRefs(std::string_view sql) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](std::string name) {
    if (!name.empty() && seen.insert(name).second) out.push_back(std::move(name));
  };
  for (std::string_view body : Bodies(sql, "$P{")) add(TrimSpace(body));
  for (std::string_view body : Bodies(sql, "$X{")) {
    for (auto& p : ClauseParams(body)) add(std::move(p));
  }
  return out;
}

namespace {

// Save, Compile and Preview generate the design first and stop at what the generator refuses:
// the same refusal, said here, is an error, not a warning.
void AddGeneratorRefusal(const model::Report& report, std::string_view projectPath,
                         std::vector<Issue>& out) {
  Status generated = storage::CheckGenerates(projectPath, report);
  if (generated) return;
  std::string message = generated.error().message();
  // The owner is worked out from the message text, so this must come before the message is moved
  // into the issue.
  std::string owner = compile::ElementNamedAtStart(report, message);
  out.push_back(Issue{std::string(SeverityError), "design_refused", std::move(message),
                      std::move(owner)});
}

}  // namespace

std::vector<Issue> Report(const model::Report* report) { return ReportWithProject(report, {}); }

std::vector<Issue> ReportWithProject(const model::Report* report, std::string_view projectPath,
                                     const ConnectionExists& exists, const fonts::Catalog* fonts) {
  // No report means no issues, not an error; the rest of the function relies on the pointer being
  // set.
  if (report == nullptr) return {};
  std::string project = TrimSpace(projectPath);
  std::vector<Issue> out = Checker(*report, fonts).Run();
  AddGeneratorRefusal(*report, project, out);
  // The connection check runs only when the caller supplies a way to ask whether a connection
  // still exists.
  if (exists) {
    // An element on another saved connection reads it by its key: once that connection is
    // deleted, nothing can supply it.
    for (const auto& [key, e] : report->elements) {
      // Empty for an element that reads no other connection, and such an element is skipped.
      auto other = model::ForeignConnection(*report, e);
      if (!other || exists(other->id)) continue;
      out.push_back(Issue{std::string(SeverityWarning), "connection_missing",
                          model::MissingConnectionMessage(*report, e, *other), key});
    }
  }
  // Without a project path there is nowhere to look for sibling reports, so the reference check is
  // left out.
  if (project.empty()) return out;
  for (const auto& [key, e] : report->elements) {
    if (e.type != model::ElementSubreport) continue;
    std::string ref = TrimSpace(e.subreportReportKey);
    // The key is preferred, and the path is used only when there is no key. Both kinds of slash
    // are accepted: "sub\Sales.jasper" becomes "sub/Sales.jasper", then "Sales.jasper", then
    // "Sales". Only the last extension is cut, so "a.b.jasper" keeps "a.b".
    if (ref.empty() && !e.subreportPath.empty()) {
      std::string path = strings::ReplaceAll(e.subreportPath, "\\", "/");
      std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      size_t dot = base.rfind('.');
      if (dot != std::string::npos) base = base.substr(0, dot);
      ref = model::CanonicalArtifactStem(base);
    }
    // An empty reference means that no report was chosen, which subreportIssues covers, so only a
    // name that leads nowhere is reported as broken.
    if (ref.empty() || storage::SiblingReportExists(project, ref)) continue;
    out.push_back(Issue{std::string(SeverityWarning), "subreport_broken_ref",
                        model::DescribeBrokenSubreportRef(ref, model::RelativeSubreportJasperPath(ref)),
                        key});
  }
  return out;
}

Summary Summarize(const model::Report* report) {
  // A null report gives the summary with its default values. The object count takes in every
  // element of the report, hidden ones included.
  Summary s;
  if (report == nullptr) return s;
  s.reportName = report->name;
  s.pageWidth = report->page.width;
  s.pageHeight = report->page.height;
  s.orientation = report->page.orientation;
  s.bandCount = static_cast<int64_t>(report->bands.size());
  s.objectCount = static_cast<int64_t>(report->elements.size());
  s.fieldCount = static_cast<int64_t>(report->fields.size());
  s.parameterCount = static_cast<int64_t>(report->parameters.size());
  for (const auto& [key, e] : report->elements) {
    if (e.type == model::ElementImage) s.imageCount++;
  }
  return s;
}

}  // namespace orvane::validate
