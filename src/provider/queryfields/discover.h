// The result columns of a report SQL text, found on a live database without reading a row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::queryfields {

// One field per result column, its class from the dialect's type map (no dialect: PostgreSQL).
// The statement is prepared and described, never run; for a driver that cannot describe, it
// runs wrapped in a zero-row limit (one-row forms as fallbacks). args are the values of the
// query's placeholders (jaspersql::BindPreviewParams). The caller owns the handle and
// should open it read-only, as the query is the user's own SQL. A statement that does not
// answer rows is refused before anything runs (kNotARowQuery). A column whose name cannot be
// written into a report expression is left out, with a note (LeftOutNote) in notes.
Result<std::vector<model::Field>> Discover(const platform::sqldb::Context& ctx,
                                           platform::sqldb::DB* db,
                                           const sqldialect::Dialect* dialect,
                                           std::string_view query,
                                           const std::vector<platform::sqldb::Value>& args = {},
                                           std::vector<std::string>* notes = nullptr);

inline constexpr std::string_view kNotARowQuery =
    "only a query that returns rows can be discovered";
// "column %q left out: field name %q cannot be used in a report expression"
std::string LeftOutNote(std::string_view column);

// The first wrapped form the database accepts, still unread; fails at once when the SQL is not
// one query.
Result<platform::sqldb::Rows> openFieldRows(const platform::sqldb::Context& ctx,
                                            platform::sqldb::DB& db,
                                            const sqldialect::Dialect& dialect,
                                            std::string_view query,
                                            const std::vector<platform::sqldb::Value>& args = {});

}  // namespace orvane::provider::queryfields
