// The temporary work folders of the compile and preview engines carry an owner record (the
// process id and its start time), so that folders left by a process that died (PDFs, keys) can
// be removed when the next engine starts, without judging anything by its age.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::jasper {

inline constexpr std::string_view kPreviewFolderPrefix = "orvane-report-preview-";
// The warm runner JVM's temporary folder: what the JVM and its drivers unpack there (DuckDB's
// 55 MB engine library among them) goes with the folder, also when the JVM was killed.
inline constexpr std::string_view kRunnerTempPrefix = "orvane-report-jvm-";
inline constexpr std::string_view kOwnerRecordName = ".orvane-owner";

// Writes <dir>/.orvane-owner (0600, never through a link) naming this process.
Status WriteOwnerRecord(const std::string& dir);

// Whether the process named by an owner record's text ("<pid> <start time>") still runs; a pid
// now held by a process started at another time counts as dead. Unreadable text counts as alive.
bool OwnerAlive(std::string_view record);

// In tempDir, removes this user's folders named by one of the prefixes whose owner record names a
// dead process. Links and folders without a record are left alone; nothing inside is followed.
void RemoveDeadWorkFolders(const std::string& tempDir,
                           std::initializer_list<std::string_view> prefixes);

}  // namespace orvane::jasper
