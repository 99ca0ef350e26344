// Document connections (CSV, JSON, Excel, XML): where their files may live, how a stored path
// becomes a readable file, and the copy of the file that a saved report carries in data/.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/fs.h"
#include "base/paths.h"
#include "base/strings.h"
#include "data/service.h"
#include "provider/csv/delimiter.h"
#include "provider/excel/options.h"
#include "provider/json/options.h"
#include "provider/xml/options.h"
#include "storage/file_locations.h"

namespace orvane::data {
namespace {

using storage::ClassifyFileLocation;

std::unexpected<Error> Invalid() { return Fail(std::string(storage::kInvalidResourcePath)); }

// Lets " CSV " match the lower-case "csv" key in Kinds() and the provider branches in
// PackageDocumentFile.
std::string Canon(std::string_view provider) {
  return strings::ToLower(strings::TrimSpace(provider));
}

struct DocumentKind {
  const char* provider;
  const char* word;  // in messages
  std::vector<std::string> exts;
  const char* extMessage;
};

// CSV must stay the first entry, because MessageKind falls back to front() for an unknown
// provider. The table is static, so the pointers and references handed out by KindOf and
// MessageKind stay valid.
const std::vector<DocumentKind>& Kinds() {
  static const std::vector<DocumentKind> kinds = {
      {"csv", "CSV", {".csv", ".tsv", ".txt"}, "CSV files use a .csv, .tsv, or .txt file"},
      {"json", "JSON", {".json"}, "JSON files use a .json file"},
      {"excel", "Excel", {".xlsx"}, "Excel files use a .xlsx file"},
      {"xml", "XML", {".xml"}, "XML files use a .xml file"},
  };
  return kinds;
}

const DocumentKind* KindOf(std::string_view provider) {
  const std::string p = Canon(provider);
  for (const auto& k : Kinds()) {
    if (p == k.provider) return &k;
  }
  return nullptr;
}

// Messages use the CSV texts for any provider other than the three others.
const DocumentKind& MessageKind(std::string_view provider) {
  const DocumentKind* k = KindOf(provider);
  return k != nullptr ? *k : Kinds().front();
}

// An empty list also means that the provider is not a document type; DocumentBacked relies on
// this.
std::vector<std::string> documentExts(std::string_view provider) {
  const DocumentKind* k = KindOf(provider);
  return k != nullptr ? k->exts : std::vector<std::string>{};
}

std::string documentRequiredMessage(std::string_view provider) {
  return std::string(MessageKind(provider).word) + " file is required";
}

std::string documentExtMessage(std::string_view provider) {
  return MessageKind(provider).extMessage;
}

std::string documentMissingMessage(std::string_view provider) {
  return "Resource unavailable: " + std::string(MessageKind(provider).word) + " file";
}

bool IsURLSource(const ConnectionConfig& c) {
  return strings::EqualFold(provider::Option(c, "source"), "url");
}

// Trims, turns backslashes into slashes and then cleans, so "data\sales.csv" is stored as
// "data/sales.csv".
std::string CleanRef(std::string_view path) {
  return paths::Clean(paths::ToSlash(strings::TrimSpace(path)));
}

// The database field wins whenever it classifies as a known location; the resourceFile option is
// only a fallback. If neither classifies, the raw database text is returned, so "notes.xml" still
// passes the extension check and is then refused as an invalid path by the caller's default case.
std::string documentSource(const ConnectionConfig& c) {
  std::string path = strings::TrimSpace(c.database);
  if (ClassifyFileLocation(path) == storage::FileLocationNone && !c.options.empty()) {
    std::string rf = strings::TrimSpace(provider::Option(c, "resourceFile"));
    if (ClassifyFileLocation(rf) != storage::FileLocationNone) return rf;
  }
  return path;
}

// A blank path removes the option instead of storing an empty one, which leaves no stale reference
// for documentSource to fall back on.
void setDocumentResource(ConnectionConfig& c, std::string_view path) {
  if (strings::TrimSpace(path).empty()) {
    c.options.erase("resourceFile");
    return;
  }
  c.options["resourceFile"] = CleanRef(path);
}

// The project's own regular file (not a link) for a data/<file> path.
std::optional<std::string> regularReportFile(const std::string& project, std::string_view path) {
  if (strings::TrimSpace(project).empty()) return std::nullopt;
  if (ClassifyFileLocation(path) != storage::FileLocationReportData) return std::nullopt;
  auto full = storage::ResolveProjectFile(project, path);
  if (!full) return std::nullopt;
  struct stat st {};
  // lstat looks at the entry itself, so a link as the last path component fails S_ISREG even when
  // it points to a regular file.
  if (::lstat(full->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return *full;
}

// Compares device and inode, so two spellings of one file, or a link and its target, count as the
// same. If either path cannot be read with stat, for example a target not yet written, the answer
// is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Both paths are canonicalised first, so links and ".." cannot disguise where a file lies; the
// weak form also accepts a path whose tail does not exist yet. An error counts as outside.
bool Inside(const std::string& folder, const std::string& path) {
  std::error_code ec;
  auto root = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::string r = root.string(), s = p.string();
  // The added slash keeps "/work/proj2/a.csv" from counting as inside "/work/proj". The root "/"
  // already ends in one.
  return strings::HasPrefix(s, r == "/" ? r : r + "/");
}

// A file in the data/ folder of a project (a folder holding project.json) other than this one.
bool OtherProjectData(const std::string& folder, const std::string& source) {
  // Files of this project are never foreign, so a source such as incoming/big.csv may replace the
  // copy in data/.
  if (Inside(folder, source)) return false;
  const std::filesystem::path dir = std::filesystem::path(source).parent_path();
  if (dir.filename() != "data") return false;
  std::error_code ec;
  // For /work/other/data/sales.csv this looks for /work/other/project.json. The error_code
  // overload yields false instead of throwing when the check fails.
  return std::filesystem::is_regular_file(dir.parent_path() / "project.json", ec);
}

}  // namespace

bool DocumentBacked(std::string_view provider) { return !documentExts(provider).empty(); }

// Rewrites database and resourceFile in place into the form to be stored. A provider without
// document extensions passes through unchanged.
Status Service::prepareDocumentFile(ConnectionConfig& c, const std::string& root) const {
  if (!DocumentBacked(c.provider)) return Ok();
  // Must come before the path checks, because a URL source may have an empty database field.
  if (IsURLSource(c)) return provider::json::NormalizeURL(&c);
  const std::string path = documentSource(c);
  if (path.empty()) return Fail(documentRequiredMessage(c.provider));
  if (!storage::AllowedExt(path, documentExts(c.provider)))
    return Fail(documentExtMessage(c.provider));
  switch (ClassifyFileLocation(path)) {
    case storage::FileLocationAbsolute: {
      ORVANE_ASSIGN(std::string abs, storage::RegularLocalFile(path));
      c.database = abs;
      setDocumentResource(c, "");
      return Ok();
    }
    case storage::FileLocationManaged: {
      const std::string dsRoot = DatasourceRoot();
      if (strings::TrimSpace(dsRoot).empty())
        return Failf("Resource unavailable: {}", paths::Base(CleanRef(path)));
      // The file is adopted under the connection's id, so a staged upload a.csv for conn-1 becomes
      // datasources/conn-1/a.csv. That logical path is stored, not the absolute one.
      ORVANE_ASSIGN(std::string logical, storage::AdoptDatasourceFile(dsRoot, c.id, path));
      c.database = logical;
      setDocumentResource(c, logical);
      return Ok();
    }
    case storage::FileLocationReportData: {
      const std::string cleaned = CleanRef(path);
      // If the open project holds the file, its absolute path is stored and the connection stays
      // tied to that project. Otherwise the relative path is kept and looked up in whichever
      // project is open when the connection loads.
      if (auto file = regularReportFile(root, cleaned)) {
        c.database = *file;
        setDocumentResource(c, "");
      } else {
        c.database = cleaned;
        setDocumentResource(c, cleaned);
      }
      return Ok();
    }
    default:
      return Invalid();
  }
}

// Only works out a path and reports no reason: an empty string covers URL sources, blank or
// unclassified paths, a missing project root and a path that does not resolve. The extension is
// not checked here.
std::string Service::documentFile(const ConnectionConfig& c, const std::string& root) const {
  if (IsURLSource(c)) return "";
  const std::string path = documentSource(c);
  if (path.empty()) return "";
  std::string full;
  switch (ClassifyFileLocation(path)) {
    case storage::FileLocationAbsolute:
      full = path;
      break;
    case storage::FileLocationManaged:
      if (auto f = storage::ResolveProjectFile(DatasourceRoot(), CleanRef(path))) full = *f;
      break;
    case storage::FileLocationReportData:
      if (root.empty()) return "";
      if (auto f = storage::ResolveProjectFile(root, CleanRef(path))) full = *f;
      break;
    default:
      return "";
  }
  return full;
}

// Takes the config by value and returns an expanded copy, in which database is the readable
// absolute path and resourceFile keeps the logical one, if there is one.
Result<ConnectionConfig> Service::expandDocumentFile(ConnectionConfig c,
                                                     const std::string& root) const {
  if (IsURLSource(c)) return c;
  const std::string path = documentSource(c);
  if (path.empty()) return Fail(documentMissingMessage(c.provider));
  if (!storage::AllowedExt(path, documentExts(c.provider))) return Invalid();
  switch (ClassifyFileLocation(path)) {
    case storage::FileLocationAbsolute: {
      ORVANE_ASSIGN(std::string abs, storage::RegularLocalFile(path));
      c.database = abs;
      setDocumentResource(c, "");
      return c;
    }
    case storage::FileLocationManaged: {
      const std::string cleaned = CleanRef(path);
      ORVANE_ASSIGN(std::string full, storage::ResolveDatasourceFile(DatasourceRoot(), cleaned));
      c.database = full;
      setDocumentResource(c, cleaned);
      return c;
    }
    case storage::FileLocationReportData: {
      const std::string cleaned = CleanRef(path);
      // The class was taken from the uncleaned path, so it is checked again on the form that is
      // actually resolved.
      if (ClassifyFileLocation(cleaned) != storage::FileLocationReportData) return Invalid();
      if (root.empty()) return Failf("Resource unavailable: {}", cleaned);
      auto file = regularReportFile(root, cleaned);
      if (!file) {
        // Separates two failures: a path that cannot be resolved within the project, such as one
        // through a linked data folder, is invalid, while one that resolves but has no regular
        // file is unavailable.
        if (!storage::ResolveProjectFile(root, cleaned)) return Invalid();
        return Failf("Resource unavailable: {}", cleaned);
      }
      // The catalogue keeps the project-relative path: the file is looked up in whichever
      // project is open, so another project never reads (or packages) this one's data.
      c.database = *file;
      setDocumentResource(c, cleaned);
      return c;
    }
    default:
      return Invalid();
  }
}

// Updates the report's dataSource and returns the bytes to be copied. A result with packaged unset
// means there is nothing to copy, which is not a failure.
Result<DocumentPackage> Service::PackageDocumentFile(model::Report& report) const {
  DocumentPackage none;
  auto& ds = report.dataSource;
  if (!DocumentBacked(ds.provider)) return none;
  std::string id = strings::TrimSpace(ds.connectionId);
  if (id.empty()) id = strings::TrimSpace(report.query.connectionId);
  if (id.empty()) return none;
  auto conn = GetConnection(id);
  if (!conn) {
    const std::string& msg = conn.error().message();
    // File problems stop the save, while other load errors, such as a deleted connection, package
    // nothing. Two of the tests match message text, so rewording the "Resource unavailable" or
    // "invalid resource" messages changes which errors get through.
    if (strings::Contains(msg, "Resource unavailable") ||
        strings::Contains(msg, "invalid resource") || IsDataFileFault(conn.error()))
      return Fail(conn.error());
    return none;
  }
  if (IsURLSource(*conn)) {
    ds.jsonSource = "url";
    ds.jsonUrl = strings::TrimSpace(provider::Option(*conn, "jsonUrl"));
    ds.jsonCollection = strings::TrimSpace(provider::Option(*conn, "collection"));
    ds.resourceFile.clear();
    ds.delimiter.clear();
    return none;
  }
  // The connection's provider is checked as well, since it may differ from the one named in the
  // report.
  if (!DocumentBacked(conn->provider) || strings::TrimSpace(conn->database).empty()) return none;
  // Only the base name survives, so /in/q1.tsv becomes data/q1.tsv, and sources of the same name
  // from different folders share one target.
  auto logical = storage::ReportDataLogical(paths::Base(conn->database));
  if (!logical) return Invalid();
  auto bytes = fs::ReadFileNoFollow(conn->database);
  if (!bytes) return Failf("Resource unavailable: {}", *logical);
  // Set only after the read succeeded, so a failed read leaves the report's fields as they were.
  ds.resourceFile = *logical;
  const std::string p = Canon(conn->provider);
  if (p == "csv") {
    // A delimiter already chosen in the report is kept; the connection supplies one only when it
    // is blank. The JSON, Excel and XML branches treat their collection or sheet the same way.
    if (strings::TrimSpace(ds.delimiter).empty())
      ds.delimiter = provider::csv::StoredDelimiter(*conn, *logical);
  } else if (p == "json") {
    ds.jsonSource = "file";
    ds.jsonUrl.clear();
    ds.delimiter.clear();
    if (strings::TrimSpace(ds.jsonCollection).empty())
      ds.jsonCollection = provider::json::CollectionPath(*conn);
  } else if (p == "excel") {
    ds.delimiter.clear();
    ds.jsonSource.clear();
    ds.jsonUrl.clear();
    ds.jsonCollection.clear();
    ds.xmlCollection.clear();
    if (strings::TrimSpace(ds.excelSheet).empty())
      ds.excelSheet = provider::excel::SheetName(*conn);
  } else if (p == "xml") {
    ds.delimiter.clear();
    ds.jsonSource.clear();
    ds.jsonUrl.clear();
    ds.jsonCollection.clear();
    ds.excelSheet.clear();
    if (strings::TrimSpace(ds.xmlCollection).empty())
      ds.xmlCollection = provider::xml::CollectionPath(*conn);
  }
  DocumentPackage pkg;
  pkg.path = *logical;
  pkg.bytes = std::move(*bytes);
  // InstallDocumentPackage needs the absolute source to tell whether it is the target itself or
  // belongs to another project.
  pkg.source = conn->database;
  pkg.packaged = true;
  return pkg;
}

Status InstallDocumentPackage(const Service* service, model::Report& report,
                              std::string_view projectFolder) {
  if (service == nullptr || strings::TrimSpace(projectFolder).empty()) return Ok();
  ORVANE_ASSIGN(DocumentPackage pkg, service->PackageDocumentFile(report));
  if (!pkg.packaged) return Ok();
  const std::string folder(projectFolder);
  auto target = storage::ResolveProjectFile(folder, pkg.path);
  if (!target) return Invalid();
  // Usually the project's only copy: it is never rewritten onto itself.
  if (SameFile(pkg.source, *target)) return Ok();
  struct stat st {};
  // lstat also counts a dangling link as an existing target. A foreign source is thus free to fill
  // an empty place, but an occupied one is left alone unless the bytes are equal.
  if (::lstat(target->c_str(), &st) == 0 && OtherProjectData(folder, pkg.source)) {
    auto existing = fs::ReadFileNoFollow(*target);
    if (existing && *existing == pkg.bytes) return Ok();
    // Another project's data/ file must not replace what this project already holds; any other
    // outside file is the user's source and its latest bytes replace the copy.
    return Failf(
        "{} in the project differs from the connection's file outside the project; "
        "nothing was overwritten",
        pkg.path);
  }
  // The data folder may not exist yet in a new project, so the target's parent is created first.
  ORVANE_TRY(fs::MkdirAll(target->substr(0, target->rfind('/')), 0755));
  // The atomic write leaves the old copy intact if writing fails partway, for example at a file
  // size limit.
  return fs::WriteFileAtomic(*target, pkg.bytes, 0644);
}

}  // namespace orvane::data
