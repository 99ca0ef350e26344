// Where document and database files of connections and reports may live: classification of
// references, safe names, resolution inside a root folder that never leaves it or follows a
// link, staged uploads, a connection's managed folder, and private atomic writes.
//
// Logical paths are slash-separated and relative to a root (the data-source root or a project):
//   datasources/<connection id>/<file>        a connection's managed file
//   datasources/incoming/<token>/<file>       a staged upload
//   data/<file>                               a report's copy of its data
// Messages never show the folder of a refused file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::storage {

enum FileLocationKind {
  FileLocationNone = 0,  // empty, remote, or a relative path of no known form
  FileLocationAbsolute = 1,
  FileLocationManaged = 2,  // a managed file or a staged upload
  FileLocationReportData = 3,
};

inline constexpr std::string_view kInvalidResourcePath = "invalid resource path";

FileLocationKind ClassifyFileLocation(std::string_view reference);
// A relative path that stays below its root once cleaned (and is no address or drive path).
bool SafeRelative(std::string_view path);
// 1 to 80 bytes of letters, digits, "-" and "_".
bool SafeSegment(std::string_view s);
// 1 to 120 bytes without slashes, with an extension of 2 to 16 bytes counting the point.
bool SafeFileName(std::string_view s);

struct ManagedRef {
  std::string segment;  // connection identifier or staging token
  std::string name;
  bool staged = false;
};
std::optional<ManagedRef> ParseManaged(std::string_view reference);
// "datasources/<id>/<last element of name>".
std::optional<std::string> ManagedLogical(std::string_view id, std::string_view name);
// "data/<last element of name>".
std::optional<std::string> ReportDataLogical(std::string_view name);
// The path's extension, lower-cased, is one of exts (compared lower-cased).
bool AllowedExt(std::string_view path, const std::vector<std::string>& exts);

// An existing regular file (not a link) named by an absolute path, made absolute.
Result<std::string> RegularLocalFile(std::string_view path);
// The full path of rel inside root; it may not exist yet, but never lies outside root or behind
// a link. "report is not saved" for a blank root.
Result<std::string> ResolveProjectFile(std::string_view root, std::string_view rel);
// The existing regular file of a managed logical path.
Result<std::string> ResolveDatasourceFile(std::string_view root, std::string_view logical);
// Writes the bytes to datasources/incoming/<random token>/<name>; gives that logical path.
Result<std::string> StageDatasourceUpload(std::string_view root, std::string_view name,
                                          std::string_view bytes);
// Moves a staged (or copies another connection's) managed file into the connection's folder.
Result<std::string> AdoptDatasourceFile(std::string_view root, std::string_view id,
                                        std::string_view logical);
// Removes datasources/<id>; a missing folder, a blank root or an unsafe id does nothing.
Status RemoveDatasourceDir(std::string_view root, std::string_view id);
// The managed logical path of an existing file under root.
std::optional<std::string> LogicalInsideRoot(std::string_view root, std::string_view path);

// The project-relative path ("data/...") of an absolute path naming an existing regular file in
// the project's data folder, reached without links below the project folder.
std::optional<std::string> ProjectDataLogical(std::string_view root, std::string_view path);

// Writes bytes to the logical path atomically (unique temporary, mode 0600, folders 0700).
Status writeLogical(std::string_view root, std::string_view logical, std::string_view bytes);

}  // namespace orvane::storage
