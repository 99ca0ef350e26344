/*
 * Edits and queries a report in memory: its bands and elements, its datasets and SQL, and its
 * table of subreports. An element is stored in report.elements, while its position is an entry in
 * the items of the band its bandId names, so the functions that add, move or remove elements
 * update both. Band lookups return pointers into report.bands, which hold only until that vector
 * changes. The subreport functions share CanonicalArtifactStem, so stored and requested names meet
 * in one form.
 */
#include "model/bands.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/frames.h"
#include "model/scope.h"

namespace orvane::model {
namespace {

// R is Report or const Report, so one body yields either a Band* or a const Band*. The first match
// wins and null means none.
template <class R>
auto* FindBandByID(R& report, std::string_view id) {
  for (auto& b : report.bands) {
    if (b.id == id) return &b;
  }
  // The cast gives null the same type as the other return, as auto deduction requires. The operand
  // of decltype is not evaluated, so an empty bands list does no harm.
  return static_cast<decltype(&report.bands[0])>(nullptr);
}

// Bands that belong to a group are passed over.
template <class R>
auto* FindBandByType(R& report, std::string_view type) {
  for (auto& b : report.bands) {
    if (b.type == type && b.groupId.empty()) return &b;
  }
  return static_cast<decltype(&report.bands[0])>(nullptr);
}

void EraseAll(std::vector<std::string>& items, std::string_view id) {
  std::erase_if(items, [&](const std::string& item) { return item == id; });
}

// True when the first ungrouped detail band shows at least one element and every visible one is of
// this kind. Hidden elements and ids without an element are ignored, so a band with nothing else
// gives false.
bool DetailContainsOnly(const Report& report, std::string_view kind) {
  const Band* detail = nullptr;
  for (const auto& b : report.bands) {
    if (b.type == BandDetail && b.groupId.empty()) {
      detail = &b;
      break;
    }
  }
  if (detail == nullptr || detail->items.empty()) return false;
  bool seen = false;
  for (const auto& id : detail->items) {
    auto it = report.elements.find(id);
    if (it == report.elements.end() || !it->second.visible) continue;
    if (it->second.type != kind) return false;
    seen = true;
  }
  return seen;
}

// The visited set keeps a loaded document whose parent links form a cycle from recursing forever.
void RemoveElementOnce(Report& report, const std::string& id, std::set<std::string>& visited) {
  if (!visited.insert(id).second) return;
  auto it = report.elements.find(id);
  if (it == report.elements.end()) return;
  if (it->second.type == ElementFrame) {
    for (const auto& child : ChildElementIDs(report, id)) RemoveElementOnce(report, child, visited);
  }
  // The recursive calls erase from the same map, so the element is looked up again instead of
  // keeping the iterator across them.
  it = report.elements.find(id);
  if (it == report.elements.end()) return;
  // Must come before the erase, which destroys the bandId read here.
  if (Band* band = BandByID(report, it->second.bandId)) EraseAll(band->items, id);
  report.elements.erase(it);
}

// Moves the chosen items one place within each band's list. Two chosen neighbours never swap, so a
// block keeps its inner order and stops at the end of the list.
void ShiftBandItems(Report& report, const std::vector<std::string>& ids, int step) {
  if (ids.empty()) return;
  std::unordered_set<std::string> set(ids.begin(), ids.end());
  for (auto& band : report.bands) {
    auto& items = band.items;
    if (items.size() < 2) continue;
    if (step < 0) {
      // With B and C chosen, A B C D becomes B A C D and then B C A D. Scanning away from the
      // target end keeps an item from being carried more than one place.
      for (size_t i = 1; i < items.size(); ++i) {
        if (set.count(items[i]) && !set.count(items[i - 1])) std::swap(items[i], items[i - 1]);
      }
    } else {
      // Runs from the second-last index down to 0, for the same reason in the other direction. The
      // size check above keeps the unsigned subtraction from wrapping.
      for (size_t i = items.size() - 1; i-- > 0;) {
        if (set.count(items[i]) && !set.count(items[i + 1])) std::swap(items[i], items[i + 1]);
      }
    }
  }
}

constexpr std::array<std::string_view, 12> kBinaryClasses = {
    "[B",
    "byte[]",
    "java.lang.Byte[]",
    "java.io.File",
    "java.net.URL",
    "java.io.InputStream",
    "java.awt.Image",
    "java.awt.image.BufferedImage",
    "javax.swing.ImageIcon",
    "net.sf.jasperreports.engine.Renderable",
    "net.sf.jasperreports.engine.JRRenderable",
    "net.sf.jasperreports.renderers.Renderable",
};

// Accepts ASCII only, which lets CanonicalArtifactStem cast an accepted character to char without
// loss.
bool IsStemChar(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_' ||
         r == '-';
}

}  // namespace

Band* BandByID(Report& report, std::string_view id) { return FindBandByID(report, id); }
const Band* BandByID(const Report& report, std::string_view id) { return FindBandByID(report, id); }
Band* BandByType(Report& report, std::string_view type) { return FindBandByType(report, type); }
const Band* BandByType(const Report& report, std::string_view type) {
  return FindBandByType(report, type);
}

// A band that does not set the flag uses the theme background.
bool UsesThemeBackground(const Band& band) { return band.useThemeBackground.value_or(true); }

bool IsGeometry(const Field& field) {
  return field.dataType == FieldTypeGeometry ||
         field.class_ == "org.locationtech.jts.geom.Geometry" ||
         field.class_ == "com.vividsolutions.jts.geom.Geometry";
}

bool DetailIsMapOnly(const Report& report) { return DetailContainsOnly(report, ElementMap); }
bool DetailIsChartOnly(const Report& report) { return DetailContainsOnly(report, ElementChart); }

void AddElement(Report& report, Element element) {
  const std::string id = element.id;
  // Re-adding an id must not leave it listed twice or in two bands.
  if (auto old = report.elements.find(id); old != report.elements.end()) {
    if (Band* band = BandByID(report, old->second.bandId)) EraseAll(band->items, id);
  }
  // Looked up before the move below takes element's bandId away. An element whose band does not
  // exist is still stored, but listed in no band.
  Band* band = BandByID(report, element.bandId);
  report.elements[id] = std::move(element);
  if (band != nullptr) {
    // Clears an id the band listed without a matching element, so the push_back cannot make a
    // duplicate.
    EraseAll(band->items, id);
    band->items.push_back(id);
  }
}

void RemoveElement(Report& report, std::string_view id) {
  std::set<std::string> visited;
  RemoveElementOnce(report, std::string(id), visited);
}

void BringElementsForward(Report& report, const std::vector<std::string>& ids) {
  ShiftBandItems(report, ids, +1);
}

void SendElementsBackward(Report& report, const std::vector<std::string>& ids) {
  ShiftBandItems(report, ids, -1);
}

// Unknown ids and elements already in the target band are skipped, not reported. The rest are
// appended in the order given.
Status MoveElementsToBand(Report& report, const std::vector<std::string>& elementIds,
                          std::string_view targetBand) {
  // Copies: the caller may pass a band's own items or id.
  const std::vector<std::string> ids = elementIds;
  const std::string targetBandId(targetBand);
  if (BandByID(report, targetBandId) == nullptr) {
    return Failf("band {} not found", strings::Quote(targetBandId));
  }
  // Every placement is checked before anything moves: all of them move, or none.
  for (const auto& id : ids) {
    auto it = report.elements.find(id);
    if (it == report.elements.end() || it->second.bandId == targetBandId) continue;
    // The check works on a copy that carries the new bandId, so a refusal leaves the report
    // unchanged.
    Element moved = it->second;
    moved.bandId = targetBandId;
    ORVANE_TRY(ValidateAnalysisElementPlacement(report, moved));
  }
  for (const auto& id : ids) {
    auto it = report.elements.find(id);
    // This also skips an id given twice, as its first move already set the bandId.
    if (it == report.elements.end() || it->second.bandId == targetBandId) continue;
    if (Band* from = BandByID(report, it->second.bandId)) EraseAll(from->items, id);
    it->second.bandId = targetBandId;
    // Cannot be null: the band was found at the start and no band is removed in between.
    BandByID(report, targetBandId)->items.push_back(id);
  }
  return Ok();
}

std::string ActiveSQL(const QueryDefinition& query) {
  if (query.mode == QueryModeSQL && !query.manualSql.empty()) return query.manualSql;
  return query.generatedSql;
}

// Falls back to queryString when the active SQL is blank.
std::string AuthoritativeSQL(const Report& report) {
  std::string sql = strings::TrimSpace(ActiveSQL(report.query));
  if (!sql.empty()) return sql;
  return strings::TrimSpace(report.queryString);
}

void SyncQueryString(Report& report) { report.queryString = ActiveSQL(report.query); }

// Replaces the dataset with the same id, or appends one. An empty id gets a new UUID; an id that
// matches nothing is appended as given. The returned pointer refers into report.datasets and can
// go stale when that list changes.
Result<Dataset*> UpsertDataset(Report& report, Dataset dataset) {
  dataset.name = strings::TrimSpace(dataset.name);
  if (dataset.name.empty()) return Fail("dataset name is required");
  if (strings::TrimSpace(dataset.query).empty()) return Fail("dataset query is required");
  for (const auto& d : report.datasets) {
    // An entry with the same id is no clash, so a dataset can be saved again under its own name.
    if (d.name == dataset.name && (dataset.id.empty() || d.id != dataset.id)) {
      return Failf("dataset name {} already exists", strings::Quote(dataset.name));
    }
  }
  if (!dataset.id.empty()) {
    for (auto& d : report.datasets) {
      if (d.id == dataset.id) {
        d = std::move(dataset);
        return &d;
      }
    }
  } else {
    dataset.id = uuid::NewString();
  }
  report.datasets.push_back(std::move(dataset));
  return &report.datasets.back();
}

Status DeleteDataset(Report& report, std::string_view datasetId) {
  const std::string id(datasetId);  // may point into the list being changed
  if (id.empty()) return Fail("dataset id is required");
  auto removed = std::erase_if(report.datasets, [&](const Dataset& d) { return d.id == id; });
  if (removed == 0) return Failf("dataset {} not found", strings::Quote(id));
  return Ok();
}

// The exact table is tried first, then the binary classes. A name found in neither counts as text,
// while unknown is kept for an empty name and java.lang.Object.
std::string DataTypeFromJavaClass(std::string_view javaClass) {
  static const std::map<std::string_view, std::string_view> kExact = {
      {"java.lang.String", FieldTypeText},
      {"java.lang.Integer", FieldTypeInteger},
      {"java.lang.Long", FieldTypeInteger},
      {"java.lang.Short", FieldTypeInteger},
      {"java.math.BigInteger", FieldTypeInteger},
      {"java.lang.Double", FieldTypeDouble},
      {"java.lang.Float", FieldTypeDouble},
      {"java.math.BigDecimal", FieldTypeDouble},
      {"java.lang.Boolean", FieldTypeBoolean},
      {"java.util.Date", FieldTypeDate},
      {"java.sql.Date", FieldTypeDate},
      {"java.sql.Timestamp", FieldTypeDate},
      {"java.time.LocalDate", FieldTypeDate},
      {"java.time.LocalDateTime", FieldTypeDate},
      {"org.locationtech.jts.geom.Geometry", FieldTypeGeometry},
      {"com.vividsolutions.jts.geom.Geometry", FieldTypeGeometry},
      {"java.lang.Object", FieldTypeUnknown},
  };
  if (auto it = kExact.find(javaClass); it != kExact.end()) return std::string(it->second);
  if (javaClass.empty()) return std::string(FieldTypeUnknown);
  std::string trimmed = strings::TrimSpace(javaClass);
  if (std::find(kBinaryClasses.begin(), kBinaryClasses.end(), trimmed) != kBinaryClasses.end()) {
    return std::string(FieldTypeBinary);
  }
  return std::string(FieldTypeText);
}

// Replaces the whole table instead of merging into it. Null documents and keys with an empty stem
// are left out, and if two keys share a stem, the later one in key order wins.
void SetSubreportTargets(Report& report,
                         const std::map<std::string, std::shared_ptr<const Report>>& targets) {
  std::map<std::string, std::shared_ptr<const Report>> loaded;
  for (const auto& [key, doc] : targets) {
    if (!doc) continue;
    std::string stem = CanonicalArtifactStem(key);
    if (!stem.empty()) loaded[stem] = doc;
  }
  report.subreports = std::move(loaded);
}

// The key is reduced as in SetSubreportTargets, so "Sales Map.jrxml" finds a target stored as
// "sales_map"; both become "sales-map".
std::shared_ptr<const Report> SubreportTarget(const Report& report, std::string_view key) {
  if (report.subreports.empty()) return nullptr;
  std::string stem = CanonicalArtifactStem(key);
  if (stem.empty()) return nullptr;
  auto it = report.subreports.find(stem);
  if (it == report.subreports.end()) return nullptr;
  return it->second;
}

// Reduces a name to lower-case letters, digits and single inner hyphens. "Maps/City_Plan
// (v2).jrxml" loses its extension, maps to "Maps-City-Plan--v2-" and ends as "maps-city-plan-v2".
std::string CanonicalArtifactStem(std::string_view name) {
  std::string s = strings::TrimSpace(name);

  size_t slash = s.rfind('/');
  size_t dot = s.rfind('.');
  // A dot before the last slash is not an extension: "v1.2/plan" keeps all its text and becomes
  // "v1-2-plan".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);

  // White space becomes "-" and every run of other characters outside [A-Za-z0-9_-] one "-".
  std::string mapped;
  bool inRun = false;
  for (size_t pos = 0; pos < s.size();) {
    char32_t r = strings::DecodeRune(s, pos);
    if (strings::IsSpaceRune(r)) {
      mapped += '-';
      inRun = false;
    } else if (IsStemChar(r)) {
      mapped += r == '_' ? '-' : static_cast<char>(r);
      inRun = false;
    } else if (!inRun) {
      mapped += '-';
      inRun = true;
    }
  }

  size_t begin = mapped.find_first_not_of('-');
  // No letter or digit was left; the subreport functions treat "" as no key.
  if (begin == std::string::npos) return "";
  size_t end = mapped.find_last_not_of('-');
  std::string out;
  for (char c : mapped.substr(begin, end - begin + 1)) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Joins hyphens that came from different sources, such as a space followed by a bracket.
    if (lower == '-' && !out.empty() && out.back() == '-') continue;
    out += lower;
  }
  return out;
}

}  // namespace orvane::model
