// What a column's type text says of its values beyond their Java class, for the fields that
// discovery and column listings make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/datasource.h"

namespace orvane::model {

inline constexpr std::string_view TemporalDate = "date";
inline constexpr std::string_view TemporalDateTime = "datetime";
inline constexpr std::string_view TemporalTime = "time";
// A year alone (MySQL's YEAR), read as the first day of that year.
inline constexpr std::string_view TemporalYear = "year";

// The decimals of an exact decimal type: "numeric(10,2)" and "decimal(10, 2) unsigned" give 2,
// "NUMBER(12)" 0, "money" moneyScale. A decimal without a scale of its own ("numeric",
// Oracle's "NUMBER") and every other type give none.
std::optional<int64_t> DecimalScaleOfType(std::string_view typeText, int64_t moneyScale = 2);

// "date", "datetime", "time" or "year" for a date or time type ("timestamptz", "DATETIME2(7)",
// "time with time zone", "year(4)"); empty for any other.
std::string TemporalOfType(std::string_view typeText);

// The field's scale (the one given, else the type's) when its class holds fractions, and its
// temporal kind when its class is a date.
void TypeFieldFromColumn(Field& field, std::string_view typeText,
                         std::optional<int64_t> scale = std::nullopt, int64_t moneyScale = 2);
// The same from a column listing's type texts: its declared type, else its precise type name.
void TypeFieldFromListing(Field& field, std::string_view dataType, std::string_view udtName,
                          std::optional<int64_t> scale, int64_t moneyScale = 2);

}  // namespace orvane::model
