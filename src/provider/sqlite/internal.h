// Shared by the SQLite source's own files.
#pragma once

#include <chrono>
#include <climits>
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

// The rows a column without a declared type is typed from.
inline constexpr int kSampleRows = 256;

// What the sample showed of one column.
struct ValueStorage {
  bool sawInt = false;
  bool sawReal = false;
  bool sawText = false;
  bool sawBlob = false;
  bool sawTime = false;
  bool sawBool = false;

  // Records the kind of one value; NULL records nothing.
  void observe(const platform::sqldb::Value& v) {
    if (platform::sqldb::IsNull(v)) return;
    if (std::holds_alternative<int64_t>(v)) {
      sawInt = true;
    } else if (std::holds_alternative<double>(v)) {
      sawReal = true;
    } else if (std::holds_alternative<platform::sqldb::Bytes>(v)) {
      sawBlob = true;
    } else if (std::holds_alternative<platform::sqldb::DateTime>(v)) {
      sawTime = true;
    } else if (std::holds_alternative<bool>(v)) {
      sawBool = true;
    } else {
      sawText = true;
    }
  }

  // The class the values decide, or "" when there were none.
  std::string javaClass() const {
    int kinds = sawInt + sawReal + sawText + sawBlob + sawTime + sawBool;
    if (kinds == 0) return "";
    if (sawText) return "java.lang.String";
    if (sawBlob || sawTime) {
      if (kinds > 1) return "java.lang.String";
      return sawBlob ? "[B" : "java.util.Date";
    }
    if (sawReal) return "java.lang.Double";
    // SQLite stores every integer in 64 bits: a sample of small ones says nothing of the rest.
    if (sawInt) return "java.lang.Long";
    return "java.lang.Boolean";
  }
};

// A type name the dialect maps to the class, for a column listed without one.
std::string TypeNameOfClass(std::string_view javaClass);

}  // namespace orvane::provider::sqlite
