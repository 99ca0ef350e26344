/*
 * Judges file references by their text, then turns the accepted ones into full paths under a root
 * folder and reads, writes, moves or removes files there. SafeSegment and SafeFileName check
 * single names; ParseManaged, SafeRelative and ClassifyFileLocation build on them for whole
 * references. A logical path reaches the disk through ResolveProjectFile, which walks it element
 * by element and refuses links; staging, adopting and removing all rest on that walk. No state is
 * kept between calls, so the folders on disk are all they share.
 */
#include "storage/file_locations.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/fs.h"
#include "base/paths.h"
#include "base/strings.h"

namespace orvane::storage {
namespace {

namespace stdfs = std::filesystem;

std::unexpected<Error> Invalid() { return Fail(std::string(kInvalidResourcePath)); }

std::unexpected<Error> Unavailable(std::string_view name) {
  return Failf("Resource unavailable: {}", name);
}

// Compares a trimmed, lower-cased copy, so "FILE:/x.csv" counts too. The "file:" prefix is matched
// without slashes because such addresses occur with one, two or three.
bool IsRemote(std::string_view s) {
  const std::string l = strings::ToLower(strings::TrimSpace(s));
  return strings::HasPrefix(l, "http://") || strings::HasPrefix(l, "https://") ||
         strings::HasPrefix(l, "file:");
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Drive and root ("C:\", "C:/") or a network share ("\\server\share").
bool WindowsAbs(std::string_view p) {
  // Three characters are needed, so "c:x.csv" (a drive without a root) does not match here;
  // SafeRelative and ClassifyFileLocation test for that form themselves.
  if (p.size() >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) &&
      p[1] == ':' && IsSep(p[2]))
    return true;
  return p.size() >= 2 && IsSep(p[0]) && IsSep(p[1]);
}

// Backslashes are turned first, so that a ".." written between backslashes is cleaned like any
// other.
std::string CleanSlash(std::string_view p) { return paths::Clean(paths::ToSlash(p)); }

// The last element of a name, with backslashes read as slashes and trailing slashes ignored.
std::string LastElement(std::string_view name) {
  std::string s = paths::ToSlash(name);
  while (!s.empty() && s.back() == '/') s.pop_back();
  // For "C:\in\a.csv" the text is now "C:/in/a.csv" and the result "a.csv". A name of slashes
  // alone ends up empty, which SafeFileName refuses.
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// A relative p is taken from the working directory. std::filesystem::absolute does not resolve
// links, so a caller that needs the real folder has to call canonical as well.
std::string AbsoluteOf(std::string_view p) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(stdfs::path(std::string(p)), ec);
  if (ec) return paths::Clean(std::string(p));
  return paths::Clean(abs.string());
}

}  // namespace

// The limit counts bytes, not characters: "Ü" in UTF-8 uses two of the 80. Slashes and points are
// neither letters nor digits, so an accepted segment is always exactly one path element.
bool SafeSegment(std::string_view s) {
  if (s.empty() || s.size() > 80 || s == "." || s == "..") return false;
  size_t pos = 0;
  while (pos < s.size()) {
    // DecodeRune moves pos past the character it read; the loop has no other step forward.
    const char32_t r = strings::DecodeRune(s, pos);
    if (r == U'-' || r == U'_') continue;
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
    const bool letter = cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL ||
                        cat == UTF8PROC_CATEGORY_LT || cat == UTF8PROC_CATEGORY_LM ||
                        cat == UTF8PROC_CATEGORY_LO;
    // Only decimal digits pass besides letters. Combining marks belong to neither group, so an
    // accented letter must come as one composed character.
    if (!letter && cat != UTF8PROC_CATEGORY_ND) return false;
  }
  return true;
}

bool SafeFileName(std::string_view s) {
  if (s.empty() || s.size() > 120 || s == "." || s == "..") return false;
  if (s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos) return false;
  const size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The size includes the point: "a." gives 1 and is refused, ".csv" gives 4 and passes. The last
  // point counts, so "a.tar.gz" has an extension of 3 bytes.
  const size_t ext = s.size() - dot;
  return ext >= 2 && ext <= 16;
}

bool SafeRelative(std::string_view path) {
  const std::string p = strings::TrimSpace(path);
  if (p.empty() || IsRemote(p) || WindowsAbs(p)) return false;
  // WindowsAbs lets "c:x.csv" through, yet it names a place on a drive and not one below the root.
  if (p.size() >= 2 && p[1] == ':') return false;
  const std::string c = CleanSlash(p);
  // The test is made on the cleaned form: "a/../b.csv" becomes "b.csv" and passes, while
  // "a/../../b.csv" becomes "../b.csv" and is refused.
  return !(c == "." || c == ".." || strings::HasPrefix(c, "../") || strings::HasPrefix(c, "/"));
}

// The number of elements tells the two forms apart, three for a connection's file and four for a
// staged upload. "incoming" is reserved in second place, so "datasources/incoming/sales.csv" is
// not taken for the file of a connection with that name.
std::optional<ManagedRef> ParseManaged(std::string_view reference) {
  const std::vector<std::string> parts =
      strings::Split(CleanSlash(strings::TrimSpace(reference)), "/");
  if (parts.size() == 3 && parts[0] == "datasources" && parts[1] != "incoming" &&
      SafeSegment(parts[1]) && SafeFileName(parts[2]))
    return ManagedRef{parts[1], parts[2], false};
  if (parts.size() == 4 && parts[0] == "datasources" && parts[1] == "incoming" &&
      SafeSegment(parts[2]) && SafeFileName(parts[3]))
    return ManagedRef{parts[2], parts[3], true};
  return std::nullopt;
}

FileLocationKind ClassifyFileLocation(std::string_view reference) {
  const std::string r = strings::TrimSpace(reference);
  if (r.empty() || IsRemote(r)) return FileLocationNone;
  if (SafeRelative(r)) {
    const std::string c = CleanSlash(r);
    if (ParseManaged(c)) return FileLocationManaged;
    // The 5 drops "data/". SafeFileName refuses slashes, so a file in a subfolder such as
    // "data/sub/sales.csv" falls through to none.
    if (strings::HasPrefix(c, "data/") && SafeFileName(c.substr(5))) return FileLocationReportData;
    return FileLocationNone;
  }
  // Reached only by text that SafeRelative refused. r is not empty here, so reading the first
  // character is valid. "c:x.csv" counts as absolute, whereas "../x.csv" matches nothing and ends
  // as none.
  if (WindowsAbs(r) || paths::ToSlash(r)[0] == '/' || (r.size() >= 2 && r[1] == ':'))
    return FileLocationAbsolute;
  return FileLocationNone;
}

std::optional<std::string> ManagedLogical(std::string_view id, std::string_view name) {
  const std::string element = LastElement(name);
  // An id of "incoming" would put a connection's file among the staged uploads.
  if (!SafeSegment(id) || id == "incoming" || !SafeFileName(element)) return std::nullopt;
  return "datasources/" + std::string(id) + "/" + element;
}

std::optional<std::string> ReportDataLogical(std::string_view name) {
  const std::string element = LastElement(name);
  if (!SafeFileName(element)) return std::nullopt;
  return "data/" + element;
}

bool AllowedExt(std::string_view path, const std::vector<std::string>& exts) {
  const std::string p = paths::ToSlash(path);
  const size_t slash = p.rfind('/');
  // The folder part is cut off before the point is sought, or "dir.csv/sales" would seem to end in
  // ".csv/sales". A name without a point has the extension "", which matches only an empty entry
  // in exts.
  const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  const size_t dot = last.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : strings::ToLower(last.substr(dot));
  for (const auto& e : exts) {
    if (strings::ToLower(e) == ext) return true;
  }
  return false;
}

Result<std::string> RegularLocalFile(std::string_view path) {
  if (ClassifyFileLocation(path) != FileLocationAbsolute) return Invalid();
  const std::string p = strings::TrimSpace(path);
  // This must come before AbsoluteOf, whose cleaning removes "..": "sub/../x.csv" is refused even
  // where x.csv exists.
  for (const auto& element : strings::Split(paths::ToSlash(p), "/")) {
    if (element == "..") return Invalid();
  }
  const std::string abs = AbsoluteOf(p);
  struct stat st {};
  // lstat describes a link itself and not its target, so a link fails the regular-file test below.
  if (::lstat(abs.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Unavailable(LastElement(p));
    return Invalid();
  }
  if (!S_ISREG(st.st_mode)) return Invalid();
  return abs;
}

Result<std::string> ResolveProjectFile(std::string_view root, std::string_view rel) {
  const std::string r = strings::TrimSpace(root);
  if (r.empty()) return Fail("report is not saved");
  if (!SafeRelative(rel)) return Invalid();
  std::string base = AbsoluteOf(r);
  std::error_code ec;
  // The root itself may be reached through links; only what lies below it may not. If the root
  // does not exist yet, canonical fails and the absolute form stays in use.
  stdfs::path real = stdfs::canonical(base, ec);
  if (!ec) base = real.string();
  const std::string cleanRel = CleanSlash(strings::TrimSpace(rel));
  const std::string joined = paths::Clean(base + "/" + cleanRel);
  // The slash after base keeps "/work/project2" from passing as inside "/work/project". For the
  // root "/" that slash is already there, and adding another would match nothing.
  if (!(joined == base || strings::HasPrefix(joined, base == "/" ? "/" : base + "/")))
    return Invalid();
  const std::vector<std::string> elements = strings::Split(cleanRel, "/");
  std::string walk = base;
  for (size_t i = 0; i < elements.size(); ++i) {
    // For "data/x.csv" this visits base/data and then base/data/x.csv, so a link at either level
    // is found before the path is handed out.
    walk += (walk == "/" ? "" : "/") + elements[i];
    struct stat st {};
    if (::lstat(walk.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // the rest does not exist yet
      return Invalid();
    }
    if (S_ISLNK(st.st_mode)) return Invalid();
    // Every element but the last must be a folder. The last may be anything except a link; callers
    // that need a regular file test for it themselves.
    if (i + 1 < elements.size() && !S_ISDIR(st.st_mode)) return Invalid();
  }
  return joined;
}

Result<std::string> ResolveDatasourceFile(std::string_view root, std::string_view logical) {
  if (ClassifyFileLocation(logical) != FileLocationManaged) return Invalid();
  ORVANE_ASSIGN(std::string full, ResolveProjectFile(root, logical));
  // ResolveProjectFile accepts a path that does not exist yet, so existence and file type are
  // checked here.
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    if (errno == ENOENT) return Unavailable(LastElement(logical));
    return Invalid();
  }
  if (!S_ISREG(st.st_mode)) return Invalid();
  return full;
}

Status writeLogical(std::string_view root, std::string_view logical, std::string_view bytes) {
  auto target = ResolveProjectFile(root, logical);
  // Every refusal gets the same message, so a blank root reads "invalid resource path" here and
  // not "report is not saved".
  if (!target) return Invalid();
  const size_t slash = target->rfind('/');
  // The folders are made only after the walk has refused links among those that exist. A target
  // directly below "/" has its last slash at 0, and one character is kept so that the folder is
  // "/" and not empty.
  if (!fs::MkdirAll(target->substr(0, slash == 0 ? 1 : slash), 0700)) return Invalid();
  // A unique temporary name: nothing planted beside the target is followed or shared with
  // another writer, and the rename replaces a link at the target instead of writing through it.
  if (!fs::WriteFileAtomic(*target, bytes, 0600)) return Invalid();
  return Ok();
}

Result<std::string> StageDatasourceUpload(std::string_view root, std::string_view name,
                                          std::string_view bytes) {
  const std::string element = LastElement(name);
  if (strings::TrimSpace(root).empty() || !SafeFileName(element) || bytes.empty()) return Invalid();
  unsigned char raw[8];
  // A short read counts as failure too, since the rest of raw would be uninitialised.
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) return Invalid();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte gives two hex digits, high half first: 0x3f becomes "3f". The 16 characters pass
  // SafeSegment, so ParseManaged recognises the resulting path.
  for (unsigned char b : raw) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  const std::string logical = "datasources/incoming/" + token + "/" + element;
  ORVANE_TRY(writeLogical(root, logical, bytes));
  return logical;
}

Result<std::string> AdoptDatasourceFile(std::string_view root, std::string_view id,
                                        std::string_view logical) {
  auto ref = ParseManaged(logical);
  if (!ref) return Invalid();
  auto target = ManagedLogical(id, ref->name);
  if (!target) return Invalid();
  const std::string source = CleanSlash(strings::TrimSpace(logical));
  // The file is already in this connection's folder, so nothing is copied; the path is answered
  // only if the file exists.
  if (source == *target) {
    ORVANE_TRY(ResolveDatasourceFile(root, *target));
    return *target;
  }
  ORVANE_ASSIGN(std::string sourceFile, ResolveDatasourceFile(root, source));
  auto bytes = fs::ReadFileNoFollow(sourceFile);
  if (!bytes) return Unavailable(ref->name);
  ORVANE_TRY(writeLogical(root, *target, *bytes));
  // The upload is removed only once its copy is written, so a failed write leaves it to be adopted
  // again. A file of another connection is not staged and stays where it is.
  if (ref->staged) {
    ::unlink(sourceFile.c_str());
    // The token folder held only this upload.
    ::rmdir(sourceFile.substr(0, sourceFile.rfind('/')).c_str());
  }
  return *target;
}

Status RemoveDatasourceDir(std::string_view root, std::string_view id) {
  if (strings::TrimSpace(root).empty() || !SafeSegment(id) || id == "incoming") return Ok();
  // A link in place of the connection's folder is refused here, before anything is deleted.
  auto dir = ResolveProjectFile(root, "datasources/" + std::string(id));
  if (!dir) return Invalid();
  std::error_code ec;
  stdfs::remove_all(*dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return Failf("remove {}: {}", *dir, ec.message());
  return Ok();
}

std::optional<std::string> LogicalInsideRoot(std::string_view root, std::string_view path) {
  const std::string r = strings::TrimSpace(root), p = strings::TrimSpace(path);
  if (r.empty() || p.empty()) return std::nullopt;
  const std::string absRoot = AbsoluteOf(r), absPath = AbsoluteOf(p);
  // A path outside the root comes out with a leading "..", which SafeRelative refuses. Both sides
  // are compared as text, so a file reached through another name of the root is not recognised.
  const std::string rel =
      stdfs::path(absPath).lexically_relative(stdfs::path(absRoot)).generic_string();
  if (rel.empty() || !SafeRelative(rel) || ClassifyFileLocation(rel) != FileLocationManaged)
    return std::nullopt;
  if (!ResolveDatasourceFile(absRoot, rel)) return std::nullopt;
  return rel;
}

std::optional<std::string> ProjectDataLogical(std::string_view root, std::string_view path) {
  const std::string r = strings::TrimSpace(root), p = strings::TrimSpace(path);
  if (r.empty() || ClassifyFileLocation(p) != FileLocationAbsolute) return std::nullopt;
  const std::string absRoot = AbsoluteOf(r), absPath = AbsoluteOf(p);
  std::vector<std::pair<std::string, std::string>> tries = {{absRoot, absPath}};
  // The project reached through another name of its folder (a linked parent folder).
  std::error_code ec, pathEc;
  stdfs::path realRoot = stdfs::canonical(absRoot, ec);
  stdfs::path realPath = stdfs::canonical(absPath, pathEc);
  // canonical needs an existing path, so a missing file leaves only the first pair.
  if (!ec && !pathEc) tries.emplace_back(realRoot.string(), realPath.string());
  for (const auto& [base, full] : tries) {
    const std::string rel =
        stdfs::path(full).lexically_relative(stdfs::path(base)).generic_string();
    // With the root at home/project, "home/alias/data/w.duckdb" first gives
    // "../alias/data/w.duckdb" and is skipped; the resolved pair then gives "data/w.duckdb".
    // Subfolders of data are accepted here, unlike in ClassifyFileLocation.
    if (!strings::HasPrefix(rel, "data/") || !SafeRelative(rel)) continue;
    auto resolved = ResolveProjectFile(base, rel);
    struct stat st {};
    if (!resolved || ::lstat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    return rel;
  }
  return std::nullopt;
}

}  // namespace orvane::storage
