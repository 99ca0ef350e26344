/*
 * Turns a Spec, the user's choices for a new report, into a report model with page, fields, data
 * source, query and laid-out bands. Build drives the work: it resolves the chosen fields once and
 * uses that list for the declared fields, the query and the layout, so the three agree. The report
 * is passed by reference and filled in place. The page must be set before a layout builder runs,
 * because widths are measured from it. The helpers for titles, page numbers and bound fields place
 * single elements in the bands of such a report.
 */
#include <map>
#include <set>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/constants.h"
#include "model/names.h"
#include "model/new_report.h"
#include "reportbuilder/reportbuilder.h"
#include "templatex/templatex.h"

namespace orvane::reportbuilder {

using model::Report;

namespace {

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

bool IsGeometryField(const FieldSpec& f) { return f.isGeometry || f.dataType == "geometry"; }

// The key of a query column: table identifier and column joined by NUL.
std::string ColumnKey(std::string_view tableId, std::string_view column) {
  // Without a separator, table "ab" with column "c" and table "a" with column "bc" would share a
  // key. The NUL also keeps these keys apart from the plain names stored in the same map or set.
  std::string k(tableId);
  k.push_back('\0');
  k.append(column);
  return k;
}

FieldSpec TextField(std::string name) {
  FieldSpec f;
  f.name = std::move(name);
  f.dataType = "text";
  f.class_ = "java.lang.String";
  return f;
}

// Selected names in order, each the indexed field or a new text field.
std::vector<FieldSpec> FromSelection(const Spec& spec,
                                     const std::map<std::string, FieldSpec>& byName) {
  std::vector<FieldSpec> out;
  for (const auto& raw : spec.selectedFields) {
    std::string name = strings::TrimSpace(raw);
    // Blank names are skipped, but repeats are kept: selecting id twice gives two fields.
    if (name.empty()) continue;
    auto it = byName.find(name);
    out.push_back(it != byName.end() ? it->second : TextField(name));
  }
  return out;
}

bool HasQueryTables(const Spec& spec) { return spec.query && !spec.query->tables.empty(); }

}  // namespace

// Reports the first failure, in the order fields, group-by, master-detail tables. Layout words are
// compared exactly, so "Grouped" passes without a group-by field. Build does not call this; a
// caller who wants the messages must validate first.
Status ValidateSpec(const Spec& spec) {
  if (spec.selectedFields.empty() && spec.allFields.empty()) {
    return Fail("select at least one field");
  }
  if (spec.layout == LayoutGrouped && Blank(spec.groupBy)) return Fail("choose a group-by field");
  if (spec.layout == LayoutMasterDetail &&
      (Blank(spec.masterDetail.parentTable) || Blank(spec.masterDetail.childTable))) {
    return Fail("choose parent and child tables");
  }
  return Ok();
}

// Matches the type name exactly; text, an empty type and unknown types share the String fallback.
// The transparent comparator lets the map be searched with a string_view without making a string.
std::string DefaultClassForDataType(std::string_view dataType) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"date", "java.sql.Timestamp"},    {"binary", "[B"},
      {"double", "java.lang.Double"},    {"boolean", "java.lang.Boolean"},
      {"integer", "java.lang.Integer"},  {"geometry", "java.lang.Object"}};
  auto it = table.find(dataType);
  return it != table.end() ? it->second : "java.lang.String";
}

// Makes a heading from an identifier: underscores become blanks, runs of blanks collapse, and a
// word gets one capital with the rest in lower case. "ROAD__SEGMENT_id" gives "Road Segment Id";
// an empty name gives an empty string.
std::string prettyName(std::string_view name) {
  std::string spaced(name);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  std::string out;
  for (const std::string& word : strings::Fields(spaced)) {
    size_t pos = 0;
    // Decoding moves pos past the first character, which may take several bytes, so the
    // lower-cased rest starts on a character boundary. Cutting after one byte would split a letter
    // such as é.
    const char32_t first = strings::DecodeRune(word, pos);
    std::string head;
    strings::AppendRune(head, first);
    if (!out.empty()) out.push_back(' ');
    out += strings::ToUpper(head) + strings::ToLower(std::string_view(word).substr(pos));
  }
  return out;
}

// Falls back from the name to the table and then to "Report", whereas Build names such a report
// "Untitled Report".
std::string ensureTitle(const Spec& spec) {
  std::string name = strings::TrimSpace(spec.name);
  if (!name.empty()) return name;
  if (!Blank(spec.table)) return prettyName(spec.table);
  return "Report";
}

// An explicit column width wins over the page arithmetic. The fallback of 572 is the width of a
// 612 wide page less two margins of 20, so callers get a positive width even from a page with no
// room.
double contentWidth(const Report& report) {
  if (report.page.columnWidth > 0) return report.page.columnWidth;
  const double w = report.page.width - report.page.marginLeft - report.page.marginRight;
  return w > 0 ? w : 572;
}

// Replaces the whole page. Size and orientation ignore case and outer blanks; sizes other than A4
// get 612 by 792, and orientations other than Landscape stay Portrait.
void applyPage(Report& report, std::string_view size, std::string_view orientation, double top,
               double bottom, double left, double right) {
  model::Page p;
  if (strings::ToLower(strings::TrimSpace(size)) == "a4") {
    p.width = 595;
    p.height = 842;
    p.columnWidth = 555;
  } else {
    p.width = 612;
    p.height = 792;
    p.columnWidth = 572;
  }
  p.orientation = "Portrait";
  p.marginTop = p.marginBottom = p.marginLeft = p.marginRight = 20;
  p.columnCount = 1;
  p.columnSpacing = 0;

  // The swap comes before the margin checks so that they compare with the final sides: A4 in
  // landscape is 842 wide.
  if (strings::EqualFold(strings::TrimSpace(orientation), "Landscape")) {
    std::swap(p.width, p.height);
    p.orientation = "Landscape";
  }
  // Zero or a negative number means not given and leaves the margin at 20.
  if (top > 0) p.marginTop = top;
  if (bottom > 0) p.marginBottom = bottom;
  if (left > 0) p.marginLeft = left;
  if (right > 0) p.marginRight = right;
  // Margins that eat the page leave nothing to print on; the runtime refuses such a page.
  if (p.marginLeft + p.marginRight >= p.width) p.marginLeft = p.marginRight = 20;
  // The two directions are judged apart, and a sum equal to the side is already too much: 500 +
  // 292 on a height of 792 puts both back to 20.
  if (p.marginTop + p.marginBottom >= p.height) p.marginTop = p.marginBottom = 20;
  // Replaces the preset column width, which knows nothing of the swap or the final margins. A4
  // landscape with margins of 20 gives 842 - 40 = 802.
  p.columnWidth = p.width - p.marginLeft - p.marginRight;
  report.page = p;
}

std::vector<FieldSpec> resolveFields(const Spec& spec) {
  if (HasQueryTables(spec)) return resolveFieldsFromQuery(spec);
  std::map<std::string, FieldSpec> byName;
  // With repeated names the later entry wins.
  for (const auto& f : spec.allFields) byName[f.name] = f;
  std::vector<FieldSpec> out = FromSelection(spec, byName);
  // With no usable selection the known fields are taken, except those flagged as geometry; a
  // geometry has to be selected by name to get in.
  if (out.empty()) {
    for (const auto& f : spec.allFields) {
      if (!f.isGeometry) out.push_back(f);
    }
  }
  return out;
}

// Indexes the known fields under name, column and table with column, then walks the selected query
// entries in order. The entry decides the field's name and origin, while the known field supplies
// its type.
std::vector<FieldSpec> resolveFieldsFromQuery(const Spec& spec) {
  std::map<std::string, FieldSpec> index;
  for (const auto& f : spec.allFields) {
    index[f.name] = f;
    index[f.column.empty() ? f.name : f.column] = f;
    if (!f.tableId.empty()) index[ColumnKey(f.tableId, f.column.empty() ? f.name : f.column)] = f;
  }
  std::vector<FieldSpec> out;
  std::set<std::string> seen;
  if (spec.query) {
    for (const auto& sel : spec.query->select) {
      if (!sel.selected) continue;
      std::string output = strings::TrimSpace(sel.alias);
      if (output.empty()) output = sel.column;
      // The output name is the alias, or the column when the alias is blank. insert also records
      // it, so the first entry with a name wins and later ones are dropped.
      if (output.empty() || !seen.insert(output).second) continue;
      FieldSpec f;
      // The key with the table goes first because two tables may both have a column called name;
      // the bare column is the weaker match.
      if (auto it = index.find(ColumnKey(sel.tableId, sel.column)); it != index.end()) {
        f = it->second;
      } else if (auto col = index.find(sel.column); col != index.end()) {
        f = col->second;
      } else {
        f = TextField("");
      }
      // Overwrites what was copied from the index: a match by bare column may belong to another
      // table, and a new text field has no name yet.
      f.name = output;
      f.tableId = sel.tableId;
      f.column = sel.column;
      out.push_back(std::move(f));
    }
  }
  // No entry selected: the chosen names are looked up instead. The result can still be empty,
  // since the known fields are not used as a last resort here.
  if (out.empty()) out = FromSelection(spec, index);
  return out;
}

std::vector<model::Field> fieldsToModel(const std::vector<FieldSpec>& fields) {
  std::vector<model::Field> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    model::Field m;
    m.id = uuid::NewString();
    m.name = f.name;
    // The flag overrides whatever class the field came with.
    if (f.isGeometry) {
      m.class_ = "java.lang.Object";
      m.dataType = "geometry";
    } else {
      m.class_ = strings::TrimSpace(f.class_);
      if (m.class_.empty()) m.class_ = DefaultClassForDataType(f.dataType);
      // Runs after the class is settled, so a blank type can be derived from it: "java.lang.Long"
      // gives "integer".
      m.dataType = f.dataType.empty() ? model::DataTypeFromJavaClass(m.class_) : f.dataType;
      m.scale = f.scale;
      m.temporal = f.temporal;
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Works on a copy of the caller's query when that has tables, filling in just the settings left
// empty. Otherwise it builds a query on the single table of the spec.
model::QueryDefinition buildVisualQuery(const std::vector<FieldSpec>& fields, const Spec& spec) {
  if (HasQueryTables(spec)) {
    model::QueryDefinition q = *spec.query;
    if (q.mode.empty()) q.mode = "visual";
    if (q.connectionId.empty()) q.connectionId = spec.connectionId;
    if (q.geometryColumn.empty()) q.geometryColumn = spec.geometryColumn;
    bool anySelected = false;
    for (const auto& s : q.select) anySelected = anySelected || s.selected;
    // A selection already made is left as it is; the entries are matched to the fields only when
    // none is selected.
    if (!fields.empty() && !q.select.empty() && !anySelected) {
      std::set<std::string> keys;
      for (const auto& f : fields) {
        keys.insert(f.name);
        if (!f.column.empty()) {
          keys.insert(ColumnKey(f.tableId, f.column));
          keys.insert(f.column);
        }
      }
      for (auto& s : q.select) {
        std::string output = strings::TrimSpace(s.alias);
        if (output.empty()) output = s.column;
        // The bare column matches in whichever table it occurs, so a field known just as "name"
        // selects the name column of both customers and orders.
        s.selected = keys.contains(output) || keys.contains(ColumnKey(s.tableId, s.column)) ||
                     keys.contains(s.column);
      }
    }
    return q;
  }

  model::QueryDefinition q;
  q.mode = "visual";
  q.connectionId = spec.connectionId;
  // Without schema and table there is nothing to select from, and the query keeps just its mode
  // and connection.
  if (spec.schema.empty() && spec.table.empty()) return q;
  model::QueryTable t;
  t.id = uuid::NewString();
  t.schema = spec.schema;
  t.name = spec.table;
  t.alias = spec.table;
  q.tables.push_back(t);
  for (const auto& f : fields) {
    model::SelectField s;
    s.id = uuid::NewString();
    s.tableId = t.id;
    s.column = Blank(f.column) ? f.name : f.column;
    s.selected = true;
    // An alias is set just where the names differ: column owner_name shown as Owner gets one, a
    // field without a column name does not.
    if (!f.name.empty() && !f.column.empty() && f.name != f.column) s.alias = f.name;
    q.select.push_back(std::move(s));
  }
  q.geometryColumn = spec.geometryColumn;
  if (q.geometryColumn.empty()) {
    for (const auto& f : fields) {
      if (f.isGeometry) {
        q.geometryColumn = f.column.empty() ? f.name : f.column;
        break;
      }
    }
  }
  return q;
}

// Gives null, and adds nothing, when the name is empty or cannot be used in a reference; callers
// must check before using the element.
model::Element* addBoundField(Report& report, const std::string& bandId,
                              std::string_view fieldName, std::string_view style,
                              std::string_view pattern, double x, double y, double w, double h) {
  if (!model::IsReferenceName(fieldName) || fieldName.empty()) return nullptr;
  model::Element& e = templatex::addField(report, bandId, fieldName,
                                          model::JasperValueRef(report, fieldName), style, x, y,
                                          w, h);
  if (!pattern.empty()) e.pattern = std::string(pattern);
  return &e;
}

void addTitle(Report& report, std::string_view title) {
  model::Band* band = model::BandByType(report, model::BandTitle);
  if (band == nullptr) return;
  band->height = 48;
  templatex::addStatic(report, band->id, title, "Heading1", 0, 10, contentWidth(report), 28);
}

void addPageNumbers(Report& report) {
  model::Band* band = model::BandByType(report, model::BandPageFooter);
  if (band == nullptr) return;
  band->height = 28;
  const double w = contentWidth(report);
  // A box of 160 is set against the right edge: at width 572 it starts at 412. On narrower content
  // it shrinks to the width and starts at 0.
  model::Element& e = templatex::addField(
      report, band->id, "PageNumber",
      R"("Page " + $V{MASTER_CURRENT_PAGE} + " of " + $V{MASTER_TOTAL_PAGES})", "Footer",
      std::max(0.0, w - 160), 6, std::min(160.0, w), 16);
  e.text = "Page n of m";
  e.font = model::Font{"SansSerif", 9, false, false, false};
  // Printed once the whole document is laid out, so the count is the document's pages.
  e.evaluationTime = "Master";
}

Report Build(const Spec& spec) {
  std::string name = strings::TrimSpace(spec.name);
  if (name.empty()) name = Blank(spec.table) ? "Untitled Report" : prettyName(spec.table);
  Report report = model::NewReport(name);

  report.themeName = strings::TrimSpace(spec.themeName);
  if (report.themeName.empty()) report.themeName = "classic";

  applyPage(report, spec.page.size, spec.page.orientation, spec.page.marginTop,
            spec.page.marginBottom, spec.page.marginLeft, spec.page.marginRight);

  // Resolved once and shared, so that the declared fields, the query's entries and the layout's
  // cells use the same names.
  const std::vector<FieldSpec> fields = resolveFields(spec);
  report.fields = fieldsToModel(fields);

  report.dataSource = model::DataSource{};
  report.dataSource.provider = Blank(spec.provider) ? "postgis" : spec.provider;
  report.dataSource.connectionId = spec.connectionId;

  report.query = buildVisualQuery(fields, spec);
  // Taken from the finished query, so it has to follow the assignment above.
  report.queryString = model::ActiveSQL(report.query);

  std::string layout = spec.layout;
  if (layout.empty()) {
    bool geometry = false;
    // Looks at the resolved fields: a flagged geometry that was left unselected does not lead to a
    // map.
    for (const auto& f : fields) geometry = geometry || IsGeometryField(f);
    layout = spec.includeMap && geometry ? LayoutMapReport : LayoutTabular;
  }
  // Layout words are compared exactly; an unknown one such as "labelz" ends in the tabular branch.
  if (layout == LayoutLabels) {
    buildLabels(report, fields, spec);
  } else if (layout == LayoutGrouped) {
    buildGrouped(report, fields, spec);
  } else if (layout == LayoutSummary) {
    buildSummary(report, fields, spec);
  } else if (layout == LayoutMapReport) {
    buildMapReport(report, fields, spec);
  } else if (layout == LayoutMasterDetail) {
    buildMasterDetail(report, fields, spec);
  } else {
    buildTabular(report, fields, spec);
  }
  return report;
}

}  // namespace orvane::reportbuilder
