// BigQuery result schemas and the cells of REST rows decoded by them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace orvane::platform::bigquery {

struct FieldSchema {
  std::string name;
  std::string type;  // upper case, as the service reports it; INT64 and friends already renamed
  bool repeated = false;
  bool required = false;
  std::vector<FieldSchema> fields;
};
using Schema = std::vector<FieldSchema>;

// INT64 -> INTEGER, FLOAT64 -> FLOAT, BOOL -> BOOLEAN, STRUCT -> RECORD; others unchanged.
std::string CanonicalType(std::string type);
Schema ParseSchema(const json::Value& schema);  // {"fields":[…]}

struct Civil {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
};

struct Value {
  enum class Kind : uint8_t {
    kNull, kBool, kInt, kFloat, kText, kBytes, kNumeric, kBigNumeric,
    kTimestamp, kDate, kTime, kDateTime, kList, kOther
  };
  Kind kind = Kind::kNull;
  bool boolean = false;
  int64_t integer = 0;  // kInt; kTimestamp: microseconds since 1970 UTC
  double number = 0;
  std::string text;     // kText; kBytes: the raw bytes; kNumeric, kBigNumeric: the decimal text
  Civil civil;          // kDate, kTime, kDateTime
  std::vector<Value> list;  // a repeated field's elements, a record's members
  json::Value other;    // kOther (INTERVAL, RANGE, …) as the service sent it
};

// One REST cell ({"v": …}'s value) read by its field.
Result<Value> DecodeCell(const FieldSchema& field, const json::Value& v);
// One REST row ({"f":[…]}).
Status DecodeRow(const Schema& schema, const json::Value& row, std::vector<Value>& out);

}  // namespace orvane::platform::bigquery
