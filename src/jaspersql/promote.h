// Comparisons of a column with a multi-valued report parameter, rewritten into the report
// engine's collection clause $X{IN, column, name}.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "model/preview_params.h"

namespace orvane::jaspersql {

// Answers whether the named parameter holds several values.
using MultiTest = std::function<bool(std::string_view name)>;

// Rewrites "col = $P{p}", "$P{p} = col" and "col IN ($P{p})" into "$X{IN, col, p}" for every
// name the test accepts. An empty test changes nothing.
std::string PromoteCollectionEqualityToXin(std::string_view sql, const MultiTest& test);

// The same with the test "the value in the map is a list"; a null map promotes nothing.
std::string PromoteFromParamValues(std::string_view sql,
                                   const std::map<std::string, json::Value>* values);
std::string PromoteFromParamValues(std::string_view sql, const model::PreviewValues* values);

// Whether a parameter value is a list (an empty list counts).
bool IsMultiParamValue(const json::Value& value);
bool IsMultiParamValue(const model::PreviewValue& value);

}  // namespace orvane::jaspersql
