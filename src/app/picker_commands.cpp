// File pickers and the image preview.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "app/bindings.h"
#include "app/media.h"
#include "base/base64.h"
#include "base/fs.h"
#include "base/strings.h"
#include "model/images.h"
#include "platform/desktop/desktop.h"
#include "storage/file_locations.h"

namespace orvane::app {
namespace {

using platform::desktop::FileFilter;
using platform::desktop::OpenDialogOptions;

// The extension: from the last "." after the last "/" or "\", lower-cased; "" without a dot.
std::string ExtensionOf(std::string_view path) {
  // Both separators count, so a dot in a folder name is not taken for an extension. For
  // "v1.2/logo" the last dot is at 2 and the last slash at 4, and the result is "".
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  // The dot stays in the result, so callers compare with ".png", not "png". "Photo.PNG" gives
  // ".png", and a name ending in a dot gives just ".".
  return strings::ToLower(path.substr(dot));
}

// lstat looks at the path itself and does not follow a symbolic link, so a link is refused even
// when it leads to a regular file. A missing path and a folder fail with the same message.
Status RegularFileCheck(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("invalid resource path");
  return Ok();
}

// Each picker fills this by position, so the order of the fields matters. Extensions are written
// in lower case with their dot, as ExtensionOf returns them. A spec that lists extensions also
// needs extensionMessage, which Pick reports on a mismatch.
struct PickerSpec {
  const char* title;
  std::vector<FileFilter> filters;
  std::vector<std::string> extensions;  // empty: no check
  const char* extensionMessage = nullptr;
};

}  // namespace

std::string MediaTypeForPath(std::string_view path) {
  const std::string ext = ExtensionOf(path.substr(0, path.find('?')));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".webp") return "image/webp";
  return "application/octet-stream";
}

Result<std::string> FetchImageDataURL(std::string_view url, const netsafe::AddressPolicy& allow) {
  netsafe::FetchOptions options;
  options.maxBytes = kImagePreviewLimit;
  options.allow = allow;
  ORVANE_ASSIGN(netsafe::FetchResponse r, netsafe::Get(url, options));
  // Size is tested before status, so an oversized error page is reported as too large and not by
  // its HTTP status.
  if (r.tooLarge) return Fail("image exceeds 8 MiB preview limit");
  if (r.status < 200 || r.status > 299) return Failf("HTTP {}", r.status);
  // A server that answers with a type outside image/ does not decide; the address's extension
  // does.
  std::string type = strings::HasPrefix(r.contentType, "image/") ? r.contentType : MediaTypeForPath(url);
  // Parameters after ";" are dropped, since the data URL adds its own: "image/png; q=1" becomes
  // "image/png".
  type = strings::TrimSpace(type.substr(0, type.find(';')));
  return "data:" + type + ";base64," + base64::Encode(r.body);
}

// Opens path but takes the media type from mediaPath, so the caller can pass the resolved file
// together with the reference as it was written.
Result<std::string> ReadImageDataURL(const std::string& path, std::string_view mediaPath) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the type
  // check below then refuses it. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Failf("open {}: {}", path, fs::ErrnoText(errno));
  struct stat st;
  // The check is made on the open descriptor, so it holds for the very file that is read, even if
  // the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("invalid resource path");
  }
  if (st.st_size > static_cast<off_t>(kImagePreviewLimit)) {
    ::close(fd);
    return Fail("image exceeds 8 MiB preview limit");
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // read may return fewer bytes than asked, so the loop goes on from got. The buffer keeps the
  // size found by fstat, so a file that grows meanwhile cannot pass the limit.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close can overwrite errno, so the code is saved before it.
      const int err = errno;
      ::close(fd);
      return Failf("read {}: {}", path, fs::ErrnoText(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // If the file shrank after fstat, read reached its end early; the unfilled zero bytes are cut
  // before encoding.
  bytes.resize(got);
  return "data:" + MediaTypeForPath(mediaPath) + ";base64," + base64::Encode(bytes);
}

Result<std::string> App::LoadImagePreview(std::string_view reference) {
  const std::string ref = strings::TrimSpace(reference);
  if (ref.empty()) return Fail("empty image reference");
  const std::string lower = strings::ToLower(ref);
  if (strings::HasPrefix(lower, "http://") || strings::HasPrefix(lower, "https://")) {
    return FetchImageDataURL(ref);
  }
  std::string path = ref;
  if (ref[0] != '/') {
    std::string root = GetProjectPath();
    if (root.empty()) {
      // The error_code overload does not throw; on failure root stays empty.
      std::error_code ec;
      root = std::filesystem::current_path(ec).string();
    }
    // A relative reference stays inside its project folder.
    ORVANE_ASSIGN(path, storage::ResolveProjectFile(root, ref));
  }
  return ReadImageDataURL(path, ref);
}

namespace {

// The shared path of the pickers. A dialog that returns a blank path is a success with an empty
// string, which callers can tell from a failure.
Result<std::string> Pick(platform::desktop::Application* host, const PickerSpec& spec) {
  if (host == nullptr) return Fail("application not ready");
  OpenDialogOptions o;
  o.title = spec.title;
  o.filters = spec.filters;
  o.canChooseFiles = true;
  o.canChooseDirectories = false;
  ORVANE_ASSIGN(std::string chosen, host->OpenFileDialog(o));
  if (strings::TrimSpace(chosen).empty()) return std::string();
  // The dialog's filters do not settle the choice, as "All files" admits any name. The extension
  // is therefore tested again here, and only specs that list extensions also get the regular file
  // check.
  if (!spec.extensions.empty()) {
    const std::string ext = ExtensionOf(chosen);
    bool ok = false;
    for (const std::string& e : spec.extensions) ok = ok || ext == e;
    if (!ok) return Fail(spec.extensionMessage);
    ORVANE_TRY(RegularFileCheck(chosen));
  }
  return chosen;
}

const FileFilter kAllFiles{"All files", "*.*"};

}  // namespace

Result<std::string> App::PickImageFile() {
  ORVANE_ASSIGN(std::string chosen,
                Pick(desktop(), {"Select Image",
                                 {{"Image files", "*.png;*.jpg;*.jpeg;*.gif;*.svg;*.bmp;*.webp"},
                                  {"PNG", "*.png"},
                                  {"JPEG", "*.jpg;*.jpeg"},
                                  {"GIF", "*.gif"},
                                  {"SVG", "*.svg"}},
                                 {}}));
  // An empty choice returns before the path is made relative to the project, so it stays empty.
  if (chosen.empty()) return chosen;
  return model::RelativizeImagePath(GetProjectPath(), chosen);
}

Result<std::string> App::PickCSVFile() {
  return Pick(desktop(), {"Select CSV File",
                          {{"CSV / delimited text", "*.csv;*.tsv;*.txt"},
                           {"CSV", "*.csv"},
                           {"TSV", "*.tsv"},
                           {"Text", "*.txt"},
                           kAllFiles},
                          {".csv", ".tsv", ".txt"},
                          "CSV files use a .csv, .tsv, or .txt file"});
}

Result<std::string> App::PickJSONFile() {
  return Pick(desktop(), {"Select JSON File", {{"JSON", "*.json"}, kAllFiles}, {".json"},
                          "JSON files use a .json file"});
}

Result<std::string> App::PickXMLFile() {
  return Pick(desktop(), {"Select XML File", {{"XML", "*.xml"}, kAllFiles}, {".xml"},
                          "XML files use a .xml file"});
}

Result<std::string> App::PickExcelFile() {
  return Pick(desktop(), {"Select Excel Workbook", {{"Excel workbook", "*.xlsx"}, kAllFiles},
                          {".xlsx"}, "Excel files use a .xlsx file"});
}

// The extension list is empty, so a database under any name is accepted through "All files". The
// pickers below do the same.
Result<std::string> App::PickSQLiteFile() {
  return Pick(desktop(), {"Select SQLite / GeoPackage Database",
                          {{"SQLite / GeoPackage", "*.sqlite;*.db;*.gpkg"},
                           {"GeoPackage", "*.gpkg"},
                           {"SQLite", "*.sqlite;*.db"},
                           kAllFiles},
                          {}});
}

Result<std::string> App::PickSnowflakePrivateKeyFile() {
  return Pick(desktop(), {"Select Snowflake Private Key (PKCS#8 PEM)",
                          {{"Private key", "*.p8;*.pem;*.key"}, {"PEM", "*.pem"}, kAllFiles},
                          {}});
}

Result<std::string> App::PickBigQueryCredentialsFile() {
  return Pick(desktop(), {"Select Google Service Account JSON",
                          {{"Service account JSON", "*.json"}, kAllFiles},
                          {}});
}

Result<std::string> App::PickDuckDBDatabaseFile() {
  return Pick(desktop(), {"Select DuckDB Database", {{"DuckDB", "*.duckdb;*.db"}, kAllFiles}, {}});
}

Result<std::string> App::PickDuckDBDataFile() {
  return Pick(desktop(),
              {"Select Data File (Parquet / CSV / JSON)",
               {{"Parquet", "*.parquet;*.parq"},
                {"CSV", "*.csv;*.tsv;*.txt"},
                {"JSON", "*.json;*.jsonl;*.ndjson"},
                {"All supported", "*.parquet;*.parq;*.csv;*.tsv;*.json;*.jsonl;*.ndjson"},
                kAllFiles},
               {}});
}

namespace {
void BindPickers(BindingTable& t) {
  t.Bind("PickImageFile", &App::PickImageFile, {});
  t.Bind("PickCSVFile", &App::PickCSVFile, {});
  t.Bind("PickJSONFile", &App::PickJSONFile, {});
  t.Bind("PickXMLFile", &App::PickXMLFile, {});
  t.Bind("PickExcelFile", &App::PickExcelFile, {});
  t.Bind("PickSQLiteFile", &App::PickSQLiteFile, {});
  t.Bind("PickSnowflakePrivateKeyFile", &App::PickSnowflakePrivateKeyFile, {});
  t.Bind("PickBigQueryCredentialsFile", &App::PickBigQueryCredentialsFile, {});
  t.Bind("PickDuckDBDatabaseFile", &App::PickDuckDBDatabaseFile, {});
  t.Bind("PickDuckDBDataFile", &App::PickDuckDBDataFile, {});
  t.Bind("LoadImagePreview", &App::LoadImagePreview, {"reference"});
}
// Built during static initialisation, so the binding function is handed over without a call from
// elsewhere in this file.
const Registrar pickers(BindPickers);
}  // namespace

}  // namespace orvane::app
