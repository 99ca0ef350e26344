/*
 * Turns a connection, saved or sent by the page, into a configuration a provider can open.
 * LoadConfig starts from the catalogue entry and Resolve from the caller's values; both add the
 * secret, normalise the provider word and, where a file may be involved, end in
 * expandFileDatabase. That step places the file inside the open project and then checks that it
 * exists and looks like the expected kind. A stored secret joins a page's configuration only while
 * the endpoint matches the saved one. The project folder is shared state behind a mutex, read once
 * per operation and handed down as root.
 */
#include "data/service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/fs.h"
#include "base/regular_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "data/internal.h"
#include "provider/arcgis/service_url.h"
#include "provider/cassandra/astra.h"
#include "provider/document/frame.h"
#include "provider/duckdb/files.h"
#include "provider/snowflake/keypair.h"
#include "storage/file_locations.h"

namespace orvane::data {
namespace {

// The refusal of placeFileDatabase. For SQLite, expandFileDatabase may replace it with a message
// that names the missing or unsuitable file.
constexpr std::string_view kNotInReport = "database file is not in the report";

// lstat does not follow a link in the last component, so a symbolic link is refused even when it
// points to a regular file.
bool RegularNotLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A safe relative path inside the project naming an existing regular file.
std::optional<std::string> regularOwnedFile(const std::string& root, std::string_view rel) {
  // Cleaned before the check, so that SafeRelative judges the same path that is resolved
  // afterwards.
  const std::string cleaned = paths::Clean(paths::ToSlash(strings::TrimSpace(rel)));
  if (!storage::SafeRelative(cleaned)) return std::nullopt;
  auto full = storage::ResolveProjectFile(root, cleaned);
  if (!full || !RegularNotLink(*full)) return std::nullopt;
  return *full;
}

// The part after the last slash, with backslashes counted as slashes: "C:\maps\town.db" gives
// "town.db", "maps/" gives "maps" and "/" gives "".
std::string LastComponent(std::string_view path) {
  std::string s = paths::ToSlash(strings::TrimSpace(path));
  while (!s.empty() && s.back() == '/') s.pop_back();
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Looks for the path's file name directly in the project's data folder, whatever folder the path
// names: "/old/place/town.db" is looked up as "data/town.db".
std::optional<std::string> existingOwnedSQLite(const std::string& root, std::string_view path) {
  const std::string c = LastComponent(path);
  if (c.empty() || c == "." || c == "..") return std::nullopt;
  return regularOwnedFile(root, "data/" + c);
}

// A GeoPackage is an SQLite database, so its extension counts as well.
bool IsSQLiteExt(std::string_view name) {
  const std::string ext = strings::ToLower(paths::Ext(name));
  return ext == ".db" || ext == ".sqlite" || ext == ".gpkg";
}

// Such a stem would name nothing, a folder, or a file outside data/ once it is joined to "data/".
bool BadStem(std::string_view s) {
  return s.empty() || s == "." || s == ".." || s.find('/') != std::string_view::npos ||
         s.find('\\') != std::string_view::npos;
}

// Turns a connection name into a file stem: "Town.GPKG" gives "Town", while "roads.v2" stays whole
// because .v2 is no SQLite extension. The check runs twice because cutting the extension can leave
// an empty or dotted rest.
std::string sqliteNameStem(std::string_view name) {
  std::string n = strings::TrimSpace(name);
  if (BadStem(n)) return "";
  if (IsSQLiteExt(n)) n.resize(n.size() - paths::Ext(n).size());
  n = strings::TrimSpace(n);
  return BadStem(n) ? "" : n;
}

// Finds data/<stem> under the three SQLite extensions. With both town.db and town.gpkg present,
// ext ".gpkg" picks the second, and an empty ext picks neither, because the choice would be a
// guess.
std::optional<std::string> ownedSQLiteByName(const std::string& root, std::string_view name,
                                             std::string_view ext) {
  const std::string stem = sqliteNameStem(name);
  if (stem.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> found;  // extension, path
  for (const char* e : {".db", ".sqlite", ".gpkg"}) {
    if (auto f = regularOwnedFile(root, "data/" + stem + e)) found.emplace_back(e, *f);
  }
  if (!ext.empty()) {
    for (const auto& [e, f] : found) {
      if (strings::EqualFold(e, ext)) return f;
    }
  }
  // Reached when ext is empty or matches no hit; a single hit is still taken, even with another
  // extension.
  if (found.size() == 1) return found[0].second;
  return std::nullopt;
}

// The last resort of resolveOwnedSQLite: the project's one SQLite file, whatever its name.
std::optional<std::string> soleOwnedSQLite(const std::string& root) {
  auto dirPath = storage::ResolveProjectFile(root, "data");
  if (!dirPath) return std::nullopt;
  DIR* dir = ::opendir(dirPath->c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::optional<std::string> only;
  for (const auto& n : names) {
    if (!IsSQLiteExt(n)) continue;
    auto f = regularOwnedFile(root, "data/" + n);
    if (!f) continue;
    // A second candidate makes the choice ambiguous, so neither is used.
    if (only) return std::nullopt;
    only = *f;
  }
  return only;
}

// Tries the most exact match first: the path itself, its file name in data/, the connection's name
// in data/, and then the only SQLite file there. The order matters, since each later step accepts
// a file that has less in common with the saved path.
std::optional<std::string> resolveOwnedSQLite(const std::string& root, std::string_view rawPath,
                                              const ConnectionConfig& config) {
  const std::string path = strings::TrimSpace(rawPath);
  if (!storage::SafeRelative(path)) {
    // For a path outside the project, a file of the same name in data/ wins over the one at the
    // path, so a project that carries its database reads its own copy.
    if (auto f = existingOwnedSQLite(root, path)) return f;
    if (RegularNotLink(path)) return path;
  } else if (auto f = regularOwnedFile(root, path)) {
    return f;
  }
  if (auto f = existingOwnedSQLite(root, path)) return f;
  const std::string last = LastComponent(path);
  const size_t dot = last.rfind('.');
  // The saved path's extension settles a tie between files named after the connection: "town.gpkg"
  // passes ".gpkg".
  if (auto f =
          ownedSQLiteByName(root, config.name, dot == std::string::npos ? "" : last.substr(dot)))
    return f;
  return soleOwnedSQLite(root);
}

// The port a connection ends up with once saving or testing fills in defaults.
int64_t EffectivePort(const ConnectionConfig& c, const std::string& provider) {
  // Lets a blank port equal the default written out: for standard Cassandra, 0 and 9042 compare
  // equal.
  if (c.port != 0) return c.port;
  if (provider == "cassandra") return provider::cassandra::IsAstra(c) ? 0 : 9042;
  if (sqldialect::IsSQLProvider(provider) || sqldialect::IsJDBCProvider(provider))
    return sqldialect::ForProvider(provider).DefaultPort();
  // Sources without a default port compare equal when both leave the port at 0.
  return 0;
}

// The host as saving stores it, so a host typed the way it was saved compares equal.
std::string ComparableHost(const ConnectionConfig& c, const std::string& provider) {
  if (provider == "arcgis") return provider::arcgis::CleanServiceURL(c.host);
  std::string host = strings::TrimSpace(c.host);
  if (provider == "wms" || (provider == "cassandra" && provider::cassandra::IsAstra(c)))
    host = strings::TrimRight(host, "/");
  return host;
}

}  // namespace

// Hosts compare without regard to case, user names with it. The database and the other options do
// not count, so editing only those keeps the stored secret usable.
bool SameEndpoint(const ConnectionConfig& a, const ConnectionConfig& b) {
  const std::string pa = sqldialect::NormalizeProviderID(a.provider);
  const std::string pb = sqldialect::NormalizeProviderID(b.provider);
  return pa == pb && strings::EqualFold(ComparableHost(a, pa), ComparableHost(b, pb)) &&
         EffectivePort(a, pa) == EffectivePort(b, pb) &&
         strings::TrimSpace(a.username) == strings::TrimSpace(b.username);
}

// creds may be null: loading then leaves the password empty, and passwordSet answers false.
Service::Service(std::shared_ptr<storage::ConnectionCatalog> store,
                 std::shared_ptr<credentials::SecretStore> creds, provider::Registry registry)
    : registry_(std::move(registry)), store_(std::move(store)), creds_(std::move(creds)) {}

std::unique_ptr<Service> NewService(std::shared_ptr<storage::ConnectionCatalog> store,
                                    std::shared_ptr<credentials::SecretStore> creds) {
  return std::make_unique<Service>(std::move(store), std::move(creds), DefaultRegistry());
}

// Trimmed before the lock is taken, so the lock covers only the swap.
void Service::SetFileRoot(std::string_view root) {
  std::string trimmed = strings::TrimSpace(root);
  std::lock_guard lock(rootMu_);
  fileRoot_ = std::move(trimmed);
}

// Gives a copy, which stays valid after the lock is released and the folder is replaced.
std::string Service::FileRoot() const {
  std::lock_guard lock(rootMu_);
  return fileRoot_;
}

std::string Service::DatasourceRoot() const { return store_ ? store_->DatasourceRoot() : ""; }

bool Secretless(std::string_view provider) {
  const std::string p = sqldialect::NormalizeProviderID(provider);
  return p == "sqlite" || DocumentBacked(p);
}

// A secret store that fails to answer counts as no password, so ListConnections still lists the
// entry.
bool Service::passwordSet(const std::string& id) const {
  if (!creds_ || id.empty()) return false;
  auto has = creds_->Has(id);
  return has && *has;
}

// The error names the normalised word, which may differ from the one passed in.
Result<std::shared_ptr<provider::DataProvider>> Service::providerOrErr(std::string_view id) const {
  const std::string canonical = sqldialect::NormalizeProviderID(id);
  if (auto p = registry_.Get(canonical)) return p;
  return Failf("unknown provider: {}", canonical);
}

// Does a full load, so it also fails when the secret cannot be read or the connection's file is
// missing.
Result<ConnectionConfig> Service::GetConnection(const std::string& id) const {
  if (id.empty()) return Fail("connection id is required");
  return loadConfigFor(id);
}

// A failed catalogue lookup gives "" as well, so the caller cannot tell it from an entry that is
// not there.
std::string Service::SavedConnectionName(const std::string& id) const {
  if (id.empty()) return {};
  auto meta = store_->GetMeta(id);
  return meta ? meta->name : std::string();
}

// Needs a full load, secret and file included: an SQLite connection whose file is gone is answered
// with "postgis", and DialectForConnection follows it.
std::string Service::ProviderForConnection(const std::string& id) const {
  if (id.empty()) return "postgis";
  auto c = loadConfigFor(id);
  if (!c || c->provider.empty()) return "postgis";
  return c->provider;
}

const sqldialect::Dialect& Service::DialectForConnection(const std::string& id) const {
  return sqldialect::ForProvider(ProviderForConnection(id));
}

Result<std::vector<ConnectionConfig>> Service::ListConnections() const {
  ORVANE_ASSIGN(auto metas, store_->ListMeta());
  std::vector<ConnectionConfig> out;
  out.reserve(metas.size());
  for (const auto& m : metas) {
    // Remembered so that a later save can tell an entry deleted by another program from a new one.
    noteKnown(m.id, true);
    ConnectionConfig c = storage::ToConfig(m);
    // Secretless comes first, so the secret store is not asked about connections that have no
    // secret.
    c.passwordSet = !Secretless(c.provider) && passwordSet(c.id);
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// Passes on the store's error for providers that need a secret, so an unreachable store stops
// those connections and leaves file sources working.
Result<std::string> ReadSecret(credentials::SecretStore& creds, const std::string& id,
                               std::string_view provider) {
  if (Secretless(provider)) return std::string();
  return creds.Get(id);
}

}  // namespace

// Reads the folder once; the whole load then works with one project even if SetFileRoot runs
// meanwhile.
Result<ConnectionConfig> Service::loadConfigFor(const std::string& id) const {
  return LoadConfig(id, FileRoot());
}

Result<ConnectionConfig> Service::LoadConfig(const std::string& id, const std::string& root) const {
  ORVANE_ASSIGN(auto meta, store_->GetMeta(id));
  // Reached only after the catalogue lookup succeeded, so an unknown identifier is not recorded as
  // known.
  noteKnown(id, true);
  ConnectionConfig config = storage::ToConfig(meta);
  // Must precede ReadSecret and the Snowflake test, which go by the normalised word.
  config.provider = sqldialect::NormalizeProviderID(config.provider);
  std::string secret;
  if (creds_) {
    ORVANE_ASSIGN(secret, ReadSecret(*creds_, id, config.provider));
  }
  config.password = secret;
  // A Snowflake secret may hold a key pair rather than a plain password, so it is unpacked after
  // the password was set.
  if (config.provider == "snowflake")
    config = provider::snowflake::ResolveKeyPair(secret, std::move(config));
  return expandFileDatabase(std::move(config), root);
}

// Without an identifier or a secret store there is nothing to look up, and the result is "" rather
// than an error.
Result<std::string> Service::StoredSecretFor(const ConnectionConfig& config) const {
  if (config.id.empty() || !creds_) return std::string();
  ORVANE_ASSIGN(std::string secret,
                ReadSecret(*creds_, config.id, sqldialect::NormalizeProviderID(config.provider)));
  if (secret.empty()) return secret;
  // A secret goes only to the endpoint it was saved for: after the host, port, user or
  // provider was edited, the page must send the password again.
  auto meta = store_->GetMeta(config.id);
  // With a standard Cassandra connection saved on port 9042, a page that sends port 0 gets the
  // secret and one that sends 9043 gets "". An entry that cannot be read from the catalogue gives
  // "" too.
  if (!meta || !SameEndpoint(config, storage::ToConfig(*meta))) return std::string();
  return secret;
}

Result<ConnectionConfig> Service::resolve(ConnectionConfig config) const {
  return Resolve(std::move(config), FileRoot());
}

Result<ConnectionConfig> Service::Resolve(ConnectionConfig config, const std::string& root) const {
  // Looked up first, while config still holds the endpoint as it was sent; the port may change
  // below.
  ORVANE_ASSIGN(std::string stored, StoredSecretFor(config));
  // A password sent by the page wins over the stored one.
  if (config.password.empty()) config.password = stored;
  config.provider = sqldialect::NormalizeProviderID(config.provider);
  // A reference into config, so p must not be read once config has been moved from.
  const std::string& p = config.provider;
  const auto& dialect = sqldialect::ForProvider(p);
  // An Astra connection has neither a port to fill in nor a file to place, so it is finished here.
  if (p == "cassandra" && provider::cassandra::IsAstra(config)) {
    config.port = 0;
    return config;
  }
  // These sources use no port, so one left over from another provider is cleared.
  if (p == "bigquery" || p == "duckdb" || DocumentBacked(p)) {
    config.port = 0;
    return expandFileDatabase(std::move(config), root);
  }
  const bool jdbc = sqldialect::IsJDBCProvider(p);
  // Only a blank port is filled in. Any Cassandra connection that gets here is a standard one, as
  // Astra returned above.
  if ((jdbc || p == "cassandra") && config.port == 0) config.port = dialect.DefaultPort();
  if (jdbc && config.sslMode.empty()) config.sslMode = dialect.DefaultSSLMode();
  // Takes the stored secret beside the configuration's own password; stored is empty when the
  // endpoint no longer matches.
  if (p == "snowflake") config = provider::snowflake::ResolveKeyPair(stored, std::move(config));
  return expandFileDatabase(std::move(config), root);
}

namespace {

// MissingDataFileMessage builds its text from these two and IsDataFileFault recognises it by them,
// so the wording must stay the same on both sides.
constexpr std::string_view kMissingFilePrefix = "The file ";
constexpr std::string_view kMissingFileSuffix = " is missing";

// Only a path that does not exist counts. A refused permission does not, nor does a dangling link,
// since lstat sees the link itself.
bool Missing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A head shorter than the magic compares unequal, so short files need no check of their own.
bool Opens(const std::string& head, std::string_view magic) {
  return head.compare(0, magic.size(), magic) == 0;
}

// Text in UTF-8 without NUL bytes; a sample cut inside a character still counts.
bool LooksLikeText(const std::string& head, bool whole) {
  if (head.find('\0') != std::string::npos) return false;
  // A UTF-8 character has at most four bytes, so a cut sample can end in up to three stray ones. A
  // complete file gets no such allowance.
  for (size_t cut = 0; cut <= (whole ? 0u : 3u) && cut <= head.size(); ++cut) {
    if (strings::ValidUTF8(std::string_view(head).substr(0, head.size() - cut))) return true;
  }
  return false;
}

// What follows a byte-order mark and white space.
std::string_view Content(const std::string& head) {
  size_t i = Opens(head, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  return std::string_view(head).substr(i);
}

// s must not be empty; KindMismatch returns before this call when it is.
bool StartsJSON(std::string_view s) {
  if (std::string_view("{[\"-0123456789").find(s.front()) != std::string_view::npos) return true;
  for (std::string_view word : {"true", "false", "null"}) {
    // Both sides are cut to the shorter length, so a sample that ends after "tr" still passes as
    // the start of "true".
    if (s.substr(0, word.size()) == word.substr(0, s.size())) return true;
  }
  return false;
}

// What the file's first bytes (and, for a workbook, its last) say against the kind a connection
// reads: "" when it may be one. Only what is certain is said; the reader judges the rest.
std::string KindMismatch(std::string_view p, const std::string& head, const std::string& tail,
                         uint64_t size) {
  // True when the sample is the complete file, which means at most 4096 bytes as WrongKindReason
  // reads it.
  const bool whole = head.size() == size;
  if (p == "csv" || p == "json" || p == "xml") {
    if (size == 0) return "";
    // UTF-16 text is full of NUL bytes, so an XML file with that byte-order mark must pass before
    // the NUL test below.
    if (p == "xml" && (Opens(head, "\xFF\xFE") || Opens(head, "\xFE\xFF"))) return "";
    if (head.find('\0') != std::string::npos) return "it holds binary data, not text";
    if (!LooksLikeText(head, whole)) return "it is not text in UTF-8";
    const std::string_view content = Content(head);
    // A sample of nothing but white space proves nothing, and CSV has no opening mark to test.
    if (content.empty() || p == "csv") return "";
    if (p == "xml" && content.front() != '<') return "it holds no XML";
    if (p == "json" && !StartsJSON(content)) return "it holds no JSON";
    return "";
  }
  // Only chooses the wording of a refusal; it does not cause one by itself.
  const bool text = size > 0 && LooksLikeText(head, whole);
  if (p == "excel") {
    if (size == 0) return "it is empty";
    // A protected workbook is a compound file; its reader says so.
    if (Opens(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return "";
    if (!Opens(head, "PK\x03\x04")) return text ? "it is a text file" : "it is no .xlsx package";
    // A zip's end record comes last, so a package that opens correctly but lacks it has lost its
    // end.
    if (tail.find("PK\x05\x06") == std::string::npos) return "it is cut short";
    return "";
  }
  // An empty file passes here; SQLite itself opens one as an empty database.
  if (size == 0) return "";
  if (p == "sqlite") {
    // The length is given because the magic ends in a NUL byte, where a plain literal would stop.
    if (!Opens(head, std::string_view("SQLite format 3\0", 16)))
      return text ? "it is a text file" : "it holds no SQLite database";
    return "";
  }
  if (p == "duckdb") {
    // The header's magic word follows its checksum.
    if (head.substr(0, 64).find("DUCK") == std::string::npos)
      return text ? "it is a text file" : "it holds no DuckDB database";
  }
  return "";
}

std::string KindPhrase(std::string_view p, const std::string& path) {
  if (p == "csv") return "a CSV file";
  if (p == "json") return "a JSON file";
  if (p == "excel") return "an Excel workbook";
  if (p == "xml") return "an XML file";
  if (p == "duckdb") return "a DuckDB database";
  // What remains is sqlite, where the extension alone decides the wording.
  return strings::EqualFold(paths::Ext(path), ".gpkg") ? "a GeoPackage" : "an SQLite database";
}

// Why the existing file at path is not what a connection of provider p reads; "" when it may
// be. A pipe or a device is never read (nor waited on); of a file, a few bytes at each end.
std::string WrongKindReason(std::string_view p, const std::string& path) {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait; regular files are not
  // affected.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";  // the reader names what it cannot open
  struct stat st {};
  // Asks the open descriptor, not the path, so the type and size belong to the very file that is
  // read.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return "";
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fs::NotRegularReason(path, st.st_mode);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto readAt = [&](uint64_t offset, size_t n) {
    std::string out(n, '\0');
    // A failed or short read yields a shorter string, not an error.
    const ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
  };
  const std::string head = readAt(0, static_cast<size_t>(std::min<uint64_t>(size, 4096)));
  // The zip's end record lies within its last 65,557 bytes.
  const uint64_t tailBytes = p == "excel" ? std::min<uint64_t>(size, 65557) : 0;
  // For a workbook of 70,000 bytes this reads from offset 4,443 to the end; for the other kinds it
  // asks for zero bytes.
  const std::string tail = readAt(size - tailBytes, static_cast<size_t>(tailBytes));
  ::close(fd);
  return KindMismatch(p, head, tail, size);
}

}  // namespace

std::string MissingDataFileMessage(std::string_view path, std::string_view connectionName) {
  return fmt::format("{}{} of connection \"{}\"{}", kMissingFilePrefix, path,
                     strings::TrimSpace(connectionName), kMissingFileSuffix);
}

// Goes by the message text alone: the common opening, then either the missing-file ending or the
// "is not" that follows the quoted connection name.
bool IsDataFileFault(const Error& error) {
  const std::string& m = error.message();
  if (!strings::HasPrefix(m, kMissingFilePrefix) || !strings::Contains(m, " of connection \""))
    return false;
  return strings::HasSuffix(m, kMissingFileSuffix) || strings::Contains(m, "\" is not ");
}

// Also accepts geopackage and gpkg, because expandFileDatabase may pass the configuration as it
// was before placing.
std::string Service::dataFile(const ConnectionConfig& c, const std::string& root) const {
  std::string p = strings::ToLower(strings::TrimSpace(c.provider));
  if (DocumentBacked(p)) return documentFile(c, root);
  std::string path;
  if (p == "sqlite" || p == "geopackage" || p == "gpkg") {
    path = sqldialect::SQLiteFilePath(c);
  } else if (p == "duckdb" &&
             provider::duckdb::ConnectionMode(c) == provider::duckdb::ModeDatabase) {
    path = strings::TrimSpace(c.database);
  }
  // Only a file named by its own path: a project-relative one that is not there is "not in the
  // report".
  if (path.empty() || path.front() != '/') return "";
  return path;
}

// Places the file first, then judges it. If an SQLite connection names /gone/town.db and no
// project file can stand in, placing says "not in the report", but the caller is told that
// /gone/town.db is missing.
Result<ConnectionConfig> Service::expandFileDatabase(ConnectionConfig config,
                                                     const std::string& root) const {
  // A file that is gone, or is not what the connection reads, is named with its connection,
  // whatever placing it would have said. (A DuckDB file outside the open project is refused
  // wherever it is, so its refusal stands.)
  const std::string name = config.name;
  std::string p = strings::ToLower(strings::TrimSpace(config.provider));
  if (p == "geopackage" || p == "gpkg") p = "sqlite";
  // Copied, not moved: when placing fails, the original configuration is still needed to find the
  // file it names.
  auto placed = placeFileDatabase(config, root);
  std::string path;
  if (placed) {
    path = dataFile(*placed, root);
  } else if (p != "duckdb") {
    path = dataFile(config, root);
  }
  // No local file to check, so the outcome of placing stands, whether success or error.
  if (path.empty()) return placed;
  if (Missing(path)) return Fail(MissingDataFileMessage(path, name));
  if (std::string why = WrongKindReason(p, path); !why.empty())
    return Fail(provider::document::WrongKindMessage(path, name, KindPhrase(p, path), why));
  return placed;
}

// Sets database to the full path of the file to open. DuckDB accepts only the named file inside
// the project, while SQLite may fall back to another file there through resolveOwnedSQLite.
Result<ConnectionConfig> Service::placeFileDatabase(ConnectionConfig config,
                                                    const std::string& root) const {
  std::string p = strings::ToLower(strings::TrimSpace(config.provider));
  if (p == "geopackage" || p == "gpkg") {
    config.provider = "sqlite";
    p = "sqlite";
  }
  // Handled before the test for an empty root, so document sources go through expandDocumentFile
  // even with no project open.
  if (DocumentBacked(p)) return expandDocumentFile(std::move(config), root);
  // With no project open there is nothing to place into, so the path stays as it was entered.
  if (root.empty()) return config;
  std::string path;
  if (p == "sqlite") {
    path = sqldialect::SQLiteFilePath(config);
  } else if (p == "duckdb" &&
             provider::duckdb::ConnectionMode(config) == provider::duckdb::ModeDatabase) {
    path = strings::TrimSpace(config.database);
  }
  // Nothing to place: a server source, a DuckDB connection in another mode, or a blank path.
  if (path.empty()) return config;
  // A file named by its absolute path inside the project's data folder is the project's.
  if (auto inside = storage::ProjectDataLogical(root, path)) path = *inside;
  if (p == "duckdb") {
    if (storage::SafeRelative(path)) {
      if (auto full = storage::ResolveProjectFile(root, path)) {
        config.database = *full;
        return config;
      }
    }
    return Fail(std::string(kNotInReport));
  }
  auto found = resolveOwnedSQLite(root, path, config);
  if (!found) return Fail(std::string(kNotInReport));
  config.database = *found;
  return config;
}

}  // namespace orvane::data
