// The result columns of a report SQL text, found on a live database without reading a row.
#pragma once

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
// should open it read-only, as the query is the user's own SQL.
Result<std::vector<model::Field>> Discover(const platform::sqldb::Context& ctx,
                                           platform::sqldb::DB* db,
                                           const sqldialect::Dialect* dialect,
                                           std::string_view query,
                                           const std::vector<platform::sqldb::Value>& args = {});

// The first wrapped form the database accepts, still unread; fails at once when the SQL is not
// one query.
Result<platform::sqldb::Rows> openFieldRows(const platform::sqldb::Context& ctx,
                                            platform::sqldb::DB& db,
                                            const sqldialect::Dialect& dialect,
                                            std::string_view query,
                                            const std::vector<platform::sqldb::Value>& args = {});

}  // namespace orvane::provider::queryfields
