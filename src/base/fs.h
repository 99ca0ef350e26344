// File helpers: atomic and private writes, reads that refuse a link, folder creation. Errors read
// like Go's os errors ("open /x/y: no such file or directory").
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvane::fs {

// ErrnoText gives the lower-case English text of a system error number, as Go prints it.
std::string ErrnoText(int err);

// WriteFileAtomic writes data to a unique temporary file in the target's folder, applies mode
// (not reduced by the umask), flushes it to disk, renames it over path and flushes the folder.
// On failure the target is untouched and no temporary file is left.
Status WriteFileAtomic(std::string_view path, std::string_view data, mode_t mode = 0644);
// WriteFilesAtomic writes every file to its temporary first and renames them only when all are
// on disk, in the order given (so the last one names a complete set). A failure before the renames
// leaves every target untouched.
Status WriteFilesAtomic(const std::vector<std::pair<std::string, std::string_view>>& files,
                        mode_t mode = 0644);

// RemoveStaleTemporaries removes from folder (not below it) the temporary files
// WriteFileAtomic left when its process died: only names of its own form whose writer process is
// gone (an unnamed writer's after an hour), only regular files, following no link. Answers how
// many it removed.
int RemoveStaleTemporaries(std::string_view folder);

// WritePrivateFile writes atomically with mode 0600, creating missing folders with mode 0700.
Status WritePrivateFile(std::string_view path, std::string_view data);

Result<std::string> ReadFile(std::string_view path);

// ReadFileNoFollow reads a regular file; a symbolic link as the last path element is refused
// ("open <path>: too many levels of symbolic links"), as is anything but a regular file.
Result<std::string> ReadFileNoFollow(std::string_view path);

// MkdirAll creates path and any missing parents (as Go's os.MkdirAll; the umask applies).
Status MkdirAll(std::string_view path, mode_t mode);

}  // namespace orvane::fs
