/*
 * Turns the loosely written sub-report settings of an element into fixed forms: paths under
 * reports/, keys, mode names, display titles and the expressions used for the connection, data
 * source and report. EnsureSubreportDefaults writes such forms back into the element, while the
 * Effective functions work them out afresh from what the element holds, so they do not depend on
 * it having run. A reference is taken from the path, or made from the key, then confined to
 * reports/ and given a .jasper ending. Text starting with $ or a double quote is an expression and
 * is not handled as a path.
 */
#include "model/subreports.h"

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

std::string Key(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

std::string Slashes(std::string_view s) { return strings::ReplaceAll(s, "\\", "/"); }

// The last element of a slash path, trailing slashes ignored, and what comes before it.
std::pair<std::string, std::string> SplitLast(std::string_view path) {
  // A lone "/" is not stripped further. "a/b/" gives "a" and "b"; both "b" and "/b" give an empty
  // folder.
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return {"", p};
  return {p.substr(0, slash), p.substr(slash + 1)};
}

std::string WithoutExtension(const std::string& base) {
  // Only the last dot counts, so "a.b.jasper" becomes "a.b".
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// Forward-slash path cleaning: repeated slashes collapsed, "." and ".." resolved.
std::string CleanPath(std::string_view path) {
  bool rooted = strings::HasPrefix(path, "/");
  std::vector<std::string> parts;
  for (auto& part : strings::Split(path, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A relative path keeps the ".." it cannot resolve, and a rooted one drops it: "a/../../b"
      // gives "../b", "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = (rooted ? "/" : "") + strings::Join(parts, "/");
  return out.empty() ? "." : out;
}

std::string ReportKeyPath(const Element& e) {
  // A written path wins; the key is used only when the path is blank. Empty means that neither
  // gives a reference.
  std::string ref = strings::TrimSpace(e.subreportPath);
  if (ref.empty() && !strings::TrimSpace(e.subreportReportKey).empty()) {
    ref = RelativeSubreportJasperPath(e.subreportReportKey);
  }
  return ref;
}

bool EndsWithFold(std::string_view s, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap around for a text shorter than
  // the suffix.
  return s.size() >= suffix.size() && strings::EqualFold(s.substr(s.size() - suffix.size()), suffix);
}

std::string AsJasper(std::string ref) {
  if (EndsWithFold(ref, ".jasper")) return ref;
  // Cuts the six characters of .jrxml, so "sales.jrxml" and "sales" both become "sales.jasper". An
  // ending already .jasper in any case is left as written.
  if (EndsWithFold(ref, ".jrxml")) ref.resize(ref.size() - 6);
  return ref + ".jasper";
}

}  // namespace

std::string NormalizeSubreportDataSourceMode(std::string_view mode) {
  std::string k = Key(mode);
  if (k == "empty" || k == "emptydatasource" || k == "empty_data_source") {
    return std::string(SubreportDSEmpty);
  }
  if (k == "query" || k == "newquery" || k == "new_query") return std::string(SubreportDSNewQuery);
  if (k == "bean" || k == "json" || k == "collection") return std::string(SubreportDSCollection);
  // Anything unrecognised, blank included, falls back to this mode.
  return std::string(SubreportDSSame);
}

std::string NormalizeSubreportConnectionMode(std::string_view mode) {
  return Key(mode) == "custom" ? std::string(SubreportConnCustom) : std::string(SubreportConnMain);
}

std::string NormalizeSubreportCollectionKind(std::string_view kind) {
  std::string k = Key(kind);
  if (k == "bean" || k == "beans" || k == "beancollection") {
    return std::string(SubreportCollectionBean);
  }
  if (k == "json" || k == "jsoncollection") return std::string(SubreportCollectionJSON);
  if (k == "table" || k == "tabledataset" || k == "table_dataset") {
    return std::string(SubreportCollectionTableDataset);
  }
  // Unlike the modes, an unknown kind has no default and gives an empty string, which
  // EffectiveDataSourceExpression handles like a table dataset.
  return {};
}

std::string RelativeSubreportJasperPath(std::string_view key) {
  std::string stem = CanonicalArtifactStem(key);
  // No stem means no path, so callers can test for empty instead of getting "reports/.jasper".
  if (stem.empty()) return {};
  return "reports/" + stem + ".jasper";
}

std::string SanitizeReportKey(std::string_view name) {
  std::string s = strings::TrimSpace(name);
  size_t slash = s.rfind('/');
  size_t dot = s.rfind('.');
  // A dot counts as the start of an extension only after the last slash: "Sales Q1.jrxml" loses
  // its ending and becomes "Sales-Q1", while "q1.v2/report" keeps its whole text and becomes
  // "q1-v2-report".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
  std::string out;
  for (size_t pos = 0; pos < s.size();) {
    size_t start = pos;
    char32_t r = strings::DecodeRune(s, pos);
    bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') ||
                r == '_' || r == '-';
    if (keep) {
      // Decoding by character rather than byte means a multi-byte letter becomes one dash, not
      // several.
      out.append(s, start, pos - start);
    } else {
      out.push_back('-');
    }
  }
  while (out.find("--") != std::string::npos) out = strings::ReplaceAll(out, "--", "-");
  // A name with no usable character ends up empty here, so callers must be ready for that.
  return strings::Trim(out, "-_");
}

bool IsSubreportExpressionText(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  return strings::HasPrefix(t, "$") || strings::HasPrefix(t, "\"");
}

std::optional<std::string> ConfinedSubreportPath(std::string_view path) {
  std::string p = strings::TrimSpace(path);
  if (p.empty() || IsSubreportExpressionText(p)) return std::nullopt;
  p = Slashes(p);
  // Absolute and drive paths ("/tmp/x", "C:/x", "C:x") name files outside the project.
  if (strings::HasPrefix(p, "/") || strings::Contains(p, ":")) return std::nullopt;
  std::vector<std::string> parts;
  for (auto& part : strings::Split(p, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Climbing above the start is refused as soon as it happens, even if later parts would lead
      // back: "../reports/x" gives nothing.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  // A bare file name is taken to lie in reports/. This is judged after resolving, so
  // "reports/../x.jasper" becomes "reports/x.jasper".
  if (parts.size() == 1) return "reports/" + parts.front();
  // Deeper paths must start with exactly "reports", in lower case.
  if (parts.front() != "reports") return std::nullopt;
  return strings::Join(parts, "/");
}

std::string canonicalSubreportResource(std::string_view path) {
  std::string trimmed = strings::TrimSpace(path);
  if (trimmed.empty() || IsSubreportExpressionText(trimmed)) return trimmed;
  std::string b = Slashes(trimmed);
  auto [folder, base] = SplitLast(b);
  size_t dot = base.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base.substr(dot);
  std::string stem = CanonicalArtifactStem(WithoutExtension(base));
  // Without a usable stem there is nothing to build a name from, so the path comes back with only
  // its slashes changed.
  if (stem.empty()) return b;
  std::string lowered = strings::ToLower(ext);
  // Both report endings are kept, in lower case; any other ending, or none, becomes .jasper.
  std::string newExt = lowered == ".jasper" || lowered == ".jrxml" ? lowered : ".jasper";
  if (folder.empty() || folder == ".") folder = "reports";
  return CleanPath(folder + "/" + stem + newExt);
}

// Three outcomes need telling apart: an empty Java string literal when there is no reference, a
// quoted path or the expression itself when there is one, and an empty result when the path does
// not stay under reports/.
std::string EffectiveSubreportExpression(const Element& e) {
  std::string p = ReportKeyPath(e);
  if (p.empty()) return "\"\"";
  if (IsSubreportExpressionText(p)) return p;
  std::optional<std::string> confined = ConfinedSubreportPath(p);
  if (!confined) return {};
  // The runtime loads sub-reports as compiled reports, whatever the document names.
  return quoteJavaString(AsJasper(canonicalSubreportResource(*confined)));
}

std::string EffectiveConnectionExpression(const Element& e) {
  std::string mode = NormalizeSubreportDataSourceMode(e.subreportDataSource);
  // The connection and data source functions complement each other: these two modes yield only a
  // data source expression, the other modes only a connection.
  if (mode == SubreportDSCollection || mode == SubreportDSEmpty) return {};
  std::string custom = strings::TrimSpace(e.subreportConnectionExpr);
  // Custom mode with a blank expression falls through to the report's own connection.
  if (NormalizeSubreportConnectionMode(e.subreportConnection) == SubreportConnCustom &&
      !custom.empty()) {
    return custom;
  }
  return "$P{REPORT_CONNECTION}";
}

std::string EffectiveDataSourceExpression(const Element& e) {
  std::string mode = NormalizeSubreportDataSourceMode(e.subreportDataSource);
  if (mode == SubreportDSEmpty) return "new net.sf.jasperreports.engine.JREmptyDataSource()";
  if (mode != SubreportDSCollection) return {};
  std::string custom = strings::TrimSpace(e.subreportCollectionExpr);
  // An expression of the element's own takes priority over the collection kind.
  if (!custom.empty()) return custom;
  std::string kind = NormalizeSubreportCollectionKind(e.subreportCollectionKind);
  if (kind == SubreportCollectionBean) {
    // The report's data source is no bean collection: without an expression of its own the
    // sub-report gets an empty one.
    return "new net.sf.jasperreports.engine.data.JRBeanCollectionDataSource("
           "java.util.Collections.emptyList())";
  }
  if (kind == SubreportCollectionJSON) {
    // Without an expression the JSON source reads an empty object.
    return "new net.sf.jasperreports.json.data.JsonDataSource(new "
           "java.io.ByteArrayInputStream(\"{}\".getBytes(\"UTF-8\")))";
  }
  return "$P{REPORT_DATA_SOURCE}";
}

std::string CompileExpression(const SubreportParameterMapping& m) {
  // An unset mapping still yields a valid Java expression, the empty string literal.
  if (m.source.type.empty() || IsEmpty(m.source)) return "\"\"";
  return CompileJRXML(m.source);
}

std::string humanizeReportKey(std::string_view key) {
  std::string s = strings::ReplaceAll(strings::ReplaceAll(key, "-", " "), "_", " ");
  std::vector<std::string> words;
  for (auto& w : strings::Fields(s)) {
    size_t pos = 0;
    // Moves pos past the first character, however many bytes it has, so only that one is raised:
    // "sales-by_region" becomes "Sales By Region".
    strings::DecodeRune(w, pos);
    words.push_back(strings::ToUpper(w.substr(0, pos)) + w.substr(pos));
  }
  return strings::Join(words, " ");
}

std::string DisplaySubreportTitle(const Element& e) {
  std::string name = strings::TrimSpace(e.name);
  // The name "subreport", in any letter case, counts as a placeholder, so the key, then the file
  // name, is tried instead.
  if (!name.empty() && !strings::EqualFold(name, "subreport")) return name;
  std::string key = strings::TrimSpace(e.subreportReportKey);
  if (!key.empty()) return humanizeReportKey(key);
  std::string path = Slashes(strings::TrimSpace(e.subreportPath));
  std::string fromPath = humanizeReportKey(WithoutExtension(SplitLast(path).second));
  if (!fromPath.empty()) return fromPath;
  return "Subreport";
}

std::vector<std::string> SubreportRefs(const Report* report) {
  std::vector<std::string> out;
  if (report == nullptr) return out;
  for (const auto& [id, e] : report->elements) {
    if (e.type != ElementSubreport) continue;
    std::string ref = Slashes(ReportKeyPath(e));
    if (strings::HasPrefix(ref, "./")) ref.erase(0, 2);
    if (ref.empty() || IsSubreportExpressionText(ref)) continue;
    std::optional<std::string> confined = ConfinedSubreportPath(ref);
    // References that leave reports/ are dropped silently; callers get no sign that the element
    // had one.
    if (!confined) continue;
    // The ending is unified before the duplicate check, so "x.jrxml" and "x.jasper" count as one
    // reference. The list follows the order of the element map.
    ref = AsJasper(*confined);
    bool seen = false;
    for (const auto& r : out) seen = seen || r == ref;
    if (!seen) out.push_back(std::move(ref));
  }
  return out;
}

std::vector<std::string> SubreportReportKeys(const Report* report) {
  std::vector<std::string> out;
  for (const auto& ref : SubreportRefs(report)) {
    std::string key = CanonicalArtifactStem(WithoutExtension(SplitLast(ref).second));
    // Starting from true for an empty key skips it the same way as a duplicate. Files of the same
    // stem in different folders give a single key.
    bool seen = key.empty();
    for (const auto& k : out) seen = seen || k == key;
    if (!seen) out.push_back(std::move(key));
  }
  return out;
}

void EnsureSubreportDefaults(Element* e) {
  if (e == nullptr || e->type != ElementSubreport) return;
  e->subreportDataSource = e->subreportDataSource.empty()
                               ? std::string(SubreportDSSame)
                               : NormalizeSubreportDataSourceMode(e->subreportDataSource);
  e->subreportConnection = e->subreportConnection.empty()
                               ? std::string(SubreportConnMain)
                               : NormalizeSubreportConnectionMode(e->subreportConnection);
  e->subreportCollectionKind = NormalizeSubreportCollectionKind(e->subreportCollectionKind);
  // Path and key fill each other in, path first. Only a missing one is derived, so a pair that
  // disagrees is not reconciled here.
  if (e->subreportPath.empty() && !e->subreportReportKey.empty()) {
    e->subreportPath = RelativeSubreportJasperPath(e->subreportReportKey);
  }
  // An expression names no sibling, so it gives no key.
  if (e->subreportReportKey.empty() && !e->subreportPath.empty() &&
      !IsSubreportExpressionText(e->subreportPath)) {
    e->subreportReportKey =
        CanonicalArtifactStem(WithoutExtension(SplitLast(Slashes(e->subreportPath)).second));
  }
  std::string stem = CanonicalArtifactStem(e->subreportReportKey);
  // If the key has no usable stem, key and path both stay as they are.
  if (!stem.empty()) {
    e->subreportReportKey = stem;
    std::string path = strings::TrimSpace(e->subreportPath);
    if (!path.empty() && !IsSubreportExpressionText(path)) {
      e->subreportPath = canonicalSubreportResource(path);
    }
  }
  for (auto& m : e->subreportParameters) {
    // Existing ids are kept, so repeated calls do not change them.
    if (m.id.empty()) m.id = uuid::NewString();
  }
  // This comes last because the title is derived from the key and path settled above.
  if (e->name.empty() || e->name == "subreport") e->name = DisplaySubreportTitle(*e);
}

std::string DescribeBrokenSubreportRef(std::string_view key, std::string_view expected) {
  std::string name = humanizeReportKey(key);
  // A key made only of dashes, underscores or spaces gives no words, so the expected path stands
  // in for the name.
  if (name.empty()) name = std::string(expected);
  return "Subreport " + strings::Quote(name) + " is missing (expected " + std::string(expected) +
         ")";
}

}  // namespace orvane::model
