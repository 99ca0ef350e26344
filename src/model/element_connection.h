// Which saved connection an element reads its rows from, when that is not the report's own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/report.h"

namespace orvane::model {

// The connection the report itself runs on: its data source's, else its query's (trimmed).
std::string ReportConnectionID(const Report& report);

struct ElementConnection {
  std::string id;     // the saved connection's identifier: the key the element names it by
  std::string name;   // how the user knows it (the identifier when no name is stored)
  std::string owner;  // the element as a message names it: `Map "Regions"`
};

// The other connection a map over a spatial database, a chart or list over a named dataset, or a
// sub-report over a sibling report (its loaded document) reads; nullopt when the element reads
// the report's own connection or none.
std::optional<ElementConnection> ForeignConnection(const Report& report, const Element& element);

// The name of a saved connection by its identifier; empty when it is not saved (or has none).
using ConnectionNameLookup = std::function<std::string(std::string_view id)>;

// Stores beside the identifier of every dataset and map over a spatial database the name its
// saved connection has now, so that the design still names it when the connection is gone.
void RecordConnectionNames(Report& report, const ConnectionNameLookup& nameOf);

// What validation and the preview say of an element whose connection is no longer saved: its
// label and band, and the connection.
std::string MissingConnectionMessage(const Report& report, const Element& element,
                                     const ElementConnection& connection);

}  // namespace orvane::model
