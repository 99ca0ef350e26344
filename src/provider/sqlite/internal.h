// Shared by the SQLite source's own files.
#pragma once

#include <chrono>
#include <string>

#include "platform/sqldb/driver.h"
#include "provider/provider.h"

namespace orvane::provider::sqlite {

inline constexpr const char* kGeoPackageInvalid = "GeoPackage metadata is incomplete or invalid";

// A catalogue cell as text: texts and byte strings as they are, other values in their text form.
std::string Text(const platform::sqldb::Value& value);
// A fresh context with the limit of one call.
Context Limit(std::chrono::seconds limit);
// A name as an SQL identifier: in double quotes, inner ones doubled.
std::string Quote(std::string_view name);

}  // namespace orvane::provider::sqlite
