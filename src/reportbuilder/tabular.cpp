/*
 * Builds the tabular report layout and holds the helpers for columns, keys and maps that it rests
 * on. Fields without geometry get equal columns, each with a caption in the header band and a
 * value or picture in the detail band; numeric ones also get a sum in the summary band. A map goes
 * in last, because its position is worked out from what already stands in its band. Everything is
 * written into the Report passed in, and bands are found by type, so a block whose band is absent
 * is left out. Key lookup can also extend the report's query and field list.
 */
#include <algorithm>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/column_types.h"
#include "model/new_report.h"
#include "model/constants.h"
#include "model/names.h"
#include "model/print_patterns.h"
#include "model/totals.h"
#include "reportbuilder/layout.h"
#include "reportbuilder/reportbuilder.h"
#include "templatex/templatex.h"

namespace orvane::reportbuilder {

using model::Element;
using model::Report;

// Either sign is enough, since the flag and the data type come as separate keys and one may be
// absent.
bool isGeometryField(const FieldSpec& field) {
  return field.isGeometry || field.dataType == "geometry";
}

bool anyGeometryField(const std::vector<FieldSpec>& fields) {
  return std::any_of(fields.begin(), fields.end(), isGeometryField);
}

// Keeps the incoming order. Callers must size the columns from this result, not from the input, so
// that index i means the same field in both.
std::vector<FieldSpec> tableFields(const std::vector<FieldSpec>& fields) {
  std::vector<FieldSpec> out;
  for (const auto& f : fields) {
    if (!isGeometryField(f) && !f.name.empty() && model::IsReferenceName(f.name)) {
      out.push_back(f);
    }
  }
  return out;
}

bool isNumericField(const FieldSpec& field) {
  return field.dataType == "integer" || field.dataType == "double";
}

// Goes by the data type or the class, so a byte array counts even when its dataType says something
// else.
bool isPictureField(const FieldSpec& field) {
  return field.dataType == model::FieldTypeBinary || model::IsByteArrayClass(field.class_);
}

// Returns a pointer into report.elements, or nullptr with nothing added when the name cannot be
// used in a field reference.
Element* addPictureCell(Report& report, const std::string& bandId, std::string_view fieldName,
                        double x, double y, double w, double h) {
  if (!model::IsReferenceName(fieldName) || fieldName.empty()) return nullptr;
  Element e = model::NewElement(model::ElementImage, bandId, x, y);
  e.name = std::string(fieldName);
  e.bounds = model::Rect{x, y, w, h};
  e.imageSource = std::string(model::ImageSourceDatabase);
  e.binding.type = std::string(model::ExprField);
  e.binding.field = std::string(fieldName);
  // As wide as the column and as tall as the picture is at that width: the row grows to hold
  // it. A NULL or unreadable picture prints nothing.
  e.scaleImage = "RealHeight";
  e.onErrorType = "Blank";
  // Copied before the move below, which may leave e.id empty.
  const std::string id = e.id;
  model::AddElement(report, std::move(e));
  return &report.elements.at(id);
}

// Empty means no pattern. With formatNumbers on, "#,##0" groups an integer as 1,234,567, and a
// double without a scale shows at most two decimals. Dates depend on formatDates alone.
std::string valuePattern(const FieldSpec& field, const Spec& spec) {
  if (field.dataType == "integer" && spec.formatNumbers) return "#,##0";
  if (field.dataType == "double" && spec.formatNumbers) {
    return field.scale ? model::ScalePattern(*field.scale, true) : "#,##0.##";
  }
  // A time of day has no day to print, and a date and time keeps its time.
  if (field.dataType == "date" && spec.formatDates) {
    if (field.temporal == model::TemporalTime) return "HH:mm:ss";
    if (field.temporal == model::TemporalDateTime) return "yyyy-MM-dd HH:mm:ss";
    if (field.temporal == model::TemporalYear) return "yyyy";
    return "yyyy-MM-dd";
  }
  return {};
}

// Equal shares from left to right: width 500 and n 4 give w 125 at x 0, 125, 250 and 375. Zero
// columns return early, before the division.
std::vector<Column> columnWidths(double width, size_t n) {
  std::vector<Column> out;
  if (n == 0) return out;
  const double w = width / static_cast<double>(n);
  double x = 0;
  for (size_t i = 0; i < n; ++i) {
    out.push_back({x, w});
    x += w;
  }
  return out;
}

// An empty string stands for a missing band, and callers test for it before placing anything.
std::string bandIdOf(Report& report, std::string_view type) {
  const model::Band* b = model::BandByType(report, type);
  return b != nullptr ? b->id : std::string();
}

void setBandHeight(Report& report, std::string_view type, double height) {
  if (model::Band* b = model::BandByType(report, type)) b->height = height;
}

// Columns must come from the same field list. The cells are 2 narrower than their column, which
// leaves a gap between neighbours. An unset blankWhenNull keeps whatever addBoundField gave the
// element.
void placeColumnBlock(Report& report, const std::vector<FieldSpec>& fields,
                      const std::vector<Column>& columns, const Spec& spec,
                      std::optional<bool> blankWhenNull) {
  setBandHeight(report, model::BandColumnHeader, 24);
  setBandHeight(report, model::BandDetail, 22);
  const std::string header = bandIdOf(report, model::BandColumnHeader);
  const std::string detail = bandIdOf(report, model::BandDetail);
  for (size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
    const FieldSpec& f = fields[i];
    const Column& c = columns[i];
    if (!header.empty()) {
      Element& caption = templatex::addStatic(report, header, prettyName(f.name), "TableHeader",
                                              c.x, 4, c.width - 2, 16);
      // A caption wider than its column wraps, and the header grows to hold it.
      caption.stretchWithOverflow = true;
    }
    // Tested after the caption, so a report with a header but no detail band still gets its
    // captions.
    if (detail.empty()) continue;
    // Comes before the bound field, because a picture needs an image element and has no text
    // pattern.
    if (isPictureField(f)) {
      addPictureCell(report, detail, f.name, c.x, 3, c.width - 2, 16);
      continue;
    }
    Element* value =
        addBoundField(report, detail, f.name, "TableCell", valuePattern(f, spec), c.x, 3,
                      c.width - 2, 16);
    if (value == nullptr) continue;
    if (blankWhenNull) value->blankWhenNull = *blankWhenNull;
    // A value longer than its column wraps, and its row grows to hold it.
    value->stretchWithOverflow = true;
  }
}

namespace {

// Matches key against both the column and the name. An entry of the first table, or one with no
// table, wins at once; the first match from another table is kept aside and returned only when the
// spec's query has no tables. The pointer refers into spec.allFields.
const FieldSpec* KnownKeyColumn(const Spec& spec, std::string_view firstTableId,
                                std::string_view key) {
  const FieldSpec* other = nullptr;
  for (const auto& f : spec.allFields) {
    const std::string column = f.column.empty() ? f.name : f.column;
    if (column != key && f.name != key) continue;
    if (f.tableId.empty() || f.tableId == firstTableId) return &f;
    if (other == nullptr) other = &f;
  }
  // A column of another table is no key of the first one.
  return spec.query && !spec.query->tables.empty() ? nullptr : other;
}

bool FieldDeclared(const Report& report, std::string_view name) {
  return std::any_of(report.fields.begin(), report.fields.end(),
                     [&](const model::Field& f) { return f.name == name; });
}

// Works byte by byte: "order-no" becomes "order_no", and a letter of two bytes in UTF-8 becomes
// two underscores. A leading digit is kept.
std::string IdentifierPart(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_';
    out.push_back(keep ? c : '_');
  }
  return out;
}

}  // namespace

// Returns the name of the report field that carries the key, adding it to the query and the fields
// if needed, or an empty string when that cannot be done. Use the returned name rather than
// rawKey, as the two can differ through an alias or a name clash.
std::string ensureKeyField(Report& report, const std::vector<FieldSpec>& fields,
                           const Spec& spec, std::string_view rawKey) {
  const std::string key = strings::TrimSpace(rawKey);
  if (key.empty() || !model::IsReferenceName(key)) return {};
  model::QueryDefinition& q = report.query;
  const model::QueryTable* first = q.tables.empty() ? nullptr : &q.tables.front();
  const FieldSpec* known = KnownKeyColumn(spec, first != nullptr ? first->id : "", key);
  const std::string column =
      known == nullptr ? key : (known->column.empty() ? known->name : known->column);

  // Already a report field: by its table and column, else by its name.
  if (known != nullptr && first != nullptr) {
    for (const auto& f : fields) {
      if ((f.tableId.empty() || f.tableId == first->id) &&
          (f.column.empty() ? f.name : f.column) == column &&
          FieldDeclared(report, f.name) && model::IsReferenceName(f.name)) {
        return f.name;
      }
    }
  }
  // A field of that name from another table is not the key.
  if (known == nullptr && FieldDeclared(report, key)) return key;

  // Only a known, non-geometry column of a first table can be added, and not in "sql" mode, where
  // the select list is not extended.
  if (known == nullptr || isGeometryField(*known) || first == nullptr || q.mode == "sql" ||
      !model::IsReferenceName(column)) {
    return {};
  }
  // An entry for the column may already exist unselected. It is reused and switched on rather than
  // added twice.
  model::SelectField* entry = nullptr;
  for (auto& s : q.select) {
    if (s.tableId == first->id && s.column == column) {
      entry = &s;
      break;
    }
  }
  if (entry == nullptr) {
    model::SelectField s;
    s.id = uuid::NewString();
    s.tableId = first->id;
    s.column = column;
    q.select.push_back(std::move(s));
    // Taken after push_back, which may reallocate the vector and would invalidate an earlier
    // pointer.
    entry = &q.select.back();
  }
  entry->selected = true;
  std::string output = strings::TrimSpace(entry->alias);
  if (output.empty()) output = column;
  // The output name must be unique among the fields. With "id" taken and a first table "orders"
  // without alias, this tries "orders_id", then "orders_id_2". The result is stored as the alias
  // so that the query's output and the field name agree.
  if (FieldDeclared(report, output) || !model::IsReferenceName(output)) {
    const std::string base =
        IdentifierPart(strings::TrimSpace(first->alias).empty() ? first->name : first->alias) +
        "_" + IdentifierPart(column);
    output = base;
    for (int n = 2; FieldDeclared(report, output); ++n) output = base + "_" + std::to_string(n);
    entry->alias = output;
  }
  model::Field field;
  field.id = uuid::NewString();
  field.name = output;
  field.class_ = strings::TrimSpace(known->class_);
  // The class must be settled first, because an absent data type is derived from it just below.
  if (field.class_.empty()) field.class_ = DefaultClassForDataType(known->dataType);
  field.dataType =
      known->dataType.empty() ? model::DataTypeFromJavaClass(field.class_) : known->dataType;
  report.fields.push_back(std::move(field));
  return output;
}

// Returns a copy of the finished element. Changing that copy does not change the map in the
// report.
Element addMapToBand(Report& report, const std::string& bandId, double x, double y, double w,
                     double h, const Spec& spec) {
  Element& map = templatex::addMap(report, bandId, "Map", "MapTitle", x, y, w, h);
  map.showLegend = false;
  map.showScaleBar = false;
  map.showNorthArrow = false;
  if (!spec.geometryColumn.empty()) map.geometryColumn = spec.geometryColumn;
  if (spec.mapExtent == "fixed") {
    map.extentMode = "fixed";
  } else if (spec.mapExtent == "perGroup") {
    map.extentMode = model::MapExtentCurrentGroup;
  } else if (spec.mapExtent == "parameter") {
    map.extentMode = "parameter";
  } else {
    map.extentMode = "entireDataset";
  }
  return map;
}

// Puts a map of full content width below the lowest element of the band and makes the band taller
// if needed. An unknown band adds nothing.
void addMapBlock(Report& report, const std::string& bandId, const Spec& spec) {
  model::Band* band = model::BandByID(report, bandId);
  if (band == nullptr || bandId.empty()) return;
  double y = 8;
  for (const auto& id : band->items) {
    auto it = report.elements.find(id);
    if (it == report.elements.end()) continue;
    // Example: a cell at y 3 with height 16 gives 3 + 16 + 8 = 27, so the map spans 27 to 227 and
    // the band needs 27 + 208 = 235. An empty band starts at 8.
    y = std::max(y, it->second.bounds.y + it->second.bounds.height + 8);
  }
  addMapToBand(report, bandId, 0, y, contentWidth(report), 200, spec);
  // Looked up again so as not to depend on a pointer taken before the report was changed.
  band = model::BandByID(report, bandId);
  if (y + 208 > band->height) band->height = y + 208;
}

// Takes the resolved fields with geometry still among them: the table leaves those out, but the
// map decision needs them.
void buildTabular(Report& report, const std::vector<FieldSpec>& resolved, const Spec& spec) {
  const std::vector<FieldSpec> fields = tableFields(resolved);
  addTitle(report, ensureTitle(spec));
  const std::vector<Column> columns = columnWidths(contentWidth(report), fields.size());
  placeColumnBlock(report, fields, columns, spec, !spec.showNullValues);

  const std::string summary = bandIdOf(report, model::BandSummary);
  const bool anyNumeric = std::any_of(fields.begin(), fields.end(), isNumericField);
  if (anyNumeric && !summary.empty()) {
    bool firstHoldsTotal = false;
    bool placed = false;
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldSpec& f = fields[i];
      if (!isNumericField(f)) continue;
      model::TotalOptions o;
      o.fieldName = f.name;
      o.calculation = "Sum";
      o.scope = std::string(model::TotalScopeReport);
      o.label = "Total";
      o.pattern = valuePattern(f, spec);
      o.placeBandId = summary;
      auto total = model::AddTotal(report, o);
      // A total that could not be added skips its column, and the others go on.
      if (!total) continue;
      // Each value goes under its column; one caption in the first column stands for them all.
      auto value = report.elements.find(total->field.id);
      if (value != report.elements.end()) {
        value->second.bounds.x = columns[i].x;
        value->second.bounds.y = 6;
        value->second.bounds.width = columns[i].width - 2;
      }
      // AddTotal's own caption is found by this name and removed, as one shared caption replaces
      // them. The loop stops right after the removal, because going on would walk a list that has
      // just changed.
      const std::string label = total->variable.name + " Label";
      if (const model::Band* band = model::BandByID(report, summary)) {
        for (const auto& id : band->items) {
          auto it = report.elements.find(id);
          if (it != report.elements.end() && it->second.type == model::ElementStaticText &&
              it->second.name == label) {
            model::RemoveElement(report, id);
            break;
          }
        }
      }
      placed = true;
      if (i == 0) firstHoldsTotal = true;
    }
    // The caption needs the first column free. For name, qty and price it stands under name with
    // sums under the other two; if the first column holds a sum itself, no caption is placed.
    // columns[0] exists here because a numeric field was found.
    if (placed && !firstHoldsTotal) {
      templatex::addStatic(report, summary, "Total", "TableHeader", 0, 6, columns[0].width - 2,
                           20);
    }
    // Holds the caption, which ends at 6 + 20 = 26.
    if (model::Band* band = model::BandByID(report, summary)) band->height = 28;
  }

  // Asks resolved, since fields has lost its geometry entries. Running after placeColumnBlock puts
  // the map below the cells, and in the detail band it repeats with each record.
  if (spec.includeMap && anyGeometryField(resolved)) {
    addMapBlock(report, bandIdOf(report, model::BandDetail), spec);
  }
  addPageNumbers(report);
}

}  // namespace orvane::reportbuilder
