// Reading files that another program may have put in a file's place: a pipe, a device, a link to
// one, or a file far larger than it should be.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::fs {

// ReadRegularFile reads path (links followed) only when it is a regular file of at most maxBytes:
// a pipe, a device or a folder is never read (nor waited on), a larger file is never read whole.
// A file that cannot be opened fails as ReadFile does ("open <path>: <reason>"); the others fail
// with a reason that reads after the file's name: "it is a device, not a regular file", "it links
// to /dev/zero, which is a device, not a regular file", "it holds 2147483648 bytes, more than the
// 67108864 it may hold".
Result<std::string> ReadRegularFile(std::string_view path, uint64_t maxBytes);

// Why the file at path, which the system describes by mode (links followed), is no regular
// file: "it is a folder, not a regular file", "it links to /dev/zero, which is a device, not a
// regular file".
std::string NotRegularReason(std::string_view path, mode_t mode);

// The most a settings file (the connection catalogue, a theme, template or brand file) may hold.
inline constexpr uint64_t kMaxSettingsFileBytes = uint64_t{64} << 20;

}  // namespace orvane::fs
