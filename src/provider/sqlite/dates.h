// SQLite dates as SQLite's own date functions read them. A column declared DATE, DATETIME or
// TIMESTAMP holds ISO-8601 text in any of its forms, Unix seconds or milliseconds, or a Julian day
// number; the preview shows each as the date and time datetime() gives, as the report does.
#pragma once

#include <optional>
#include <string_view>

#include "platform/sqldb/driver.h"

namespace orvane::provider::sqlite {

// The date and time of a value as datetime(value, 'auto') reads it (a number beyond Unix seconds
// as milliseconds), in SQLite's time (zones are turned into UTC); none for a value that is no
// date. A time alone ("10:30") falls on 2000-01-01, as in SQLite.
std::optional<platform::sqldb::DateTime> ReadDate(const platform::sqldb::Value& value);

// A preview cell of a column whose declared type makes a date field: the date it holds. Other
// columns' cells, a time of day alone and values that are no date stay as they are.
platform::sqldb::Value DateCell(const platform::sqldb::ColumnType& column,
                                platform::sqldb::Value value);

}  // namespace orvane::provider::sqlite
