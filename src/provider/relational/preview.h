// The preview and field discovery that every relational source shares: parameters bound (never
// inlined), one statement in a read-only run that is rolled back, a wrapped row-limit form with
// a plain fallback, and at most limit + 1 rows read before the statement is cancelled.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jaspersql/bind.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::relational {

enum class DateCells {
  kDateTime,        // "2024-01-31 00:00:00"
  kDateAtMidnight,  // midnight shows as the date alone (MySQL)
  // As kDateTime, with the fraction of a second the value has ("2024-01-31 10:20:30.5"), as
  // psql shows it (PostgreSQL)
  kDateTimeFraction,
};

enum class BlobCells {
  kText,    // a byte string shows as its bytes taken as text
  kCapped,  // up to 64 bytes as text, a longer one as "<blob N bytes>"
  // Text when at most 256 bytes with fewer control characters (tab, line feed and carriage
  // return aside) than a tenth of the length, else "[BINARY N bytes]" (Oracle).
  kBinaryUnlessText,
};

// A cell as preview text: null is "", numbers in their shortest form, booleans true/false;
// texts and byte strings with invalid UTF-8 replaced.
std::string CellText(const platform::sqldb::Value& value, DateCells dates,
                     BlobCells blobs = BlobCells::kText);

// A catalogue cell as a number: decimals, integers and numeric texts; null otherwise.
std::optional<double> CellNumber(const platform::sqldb::Value& value);
// A catalogue cell as an integer: integers and integer texts; 0 otherwise.
int64_t CellInt(const platform::sqldb::Value& value);
// The layer whose extent is asked for, with its schema, table and geometry column filled in;
// each of the three is required.
Result<GeometryLayerInfo> ExtentTarget(const std::string& schema, const std::string& table,
                                       const std::string& column);
// Takes the first four cells of the row as min x, min y, max x, max y when all are numbers.
void SetExtent(GeometryLayerInfo& info, const std::vector<platform::sqldb::Value>& row);
// Every row of an open result; the first error ends the reading.
Result<std::vector<std::vector<platform::sqldb::Value>>> ReadAll(platform::sqldb::Rows rows);
// The layers that name a schema, table and geometry column and have no extent yet.
std::vector<size_t> Unmeasured(const std::vector<GeometryLayerInfo>& layers);
// The extents of many layers on one open handle. `part(i)` is a SELECT answering one row for
// layers[i]: the number i, then min x, min y, max x, max y. Up to `perStatement` parts run as one
// statement joined by UNION ALL (a server plans a long union slower than several short ones); the
// parts of a statement that fails run again one by one, so an unreadable table costs only its own
// extent. A layer whose row holds no numbers keeps none. Answers the layers whose part failed on
// its own.
std::vector<size_t> ReadExtents(const Context& ctx, platform::sqldb::DB& db,
                                std::vector<GeometryLayerInfo>& layers, const std::vector<size_t>& which,
                                const std::function<std::string(size_t)>& part, size_t perStatement = 16);

// The schema and table counts of a connection test: the schemas listed, and the tables that
// listTables(schema name) gives for each; a failed listing counts nothing.
template <class ListTables>
void CountCatalogue(ConnectionTestResult& result, const Result<std::vector<SchemaInfo>>& schemas,
                    ListTables&& listTables) {
  if (!schemas) return;
  result.schemaCount = static_cast<int64_t>(schemas->size());
  for (const auto& s : *schemas) {
    if (auto tables = listTables(s.name)) result.tableCount += static_cast<int64_t>(tables->size());
  }
}

struct PreviewOptions {
  const sqldialect::Dialect* dialect = nullptr;
  jaspersql::PlaceholderStyle placeholders = jaspersql::PlaceholderStyle::kDollar;
  DateCells dates = DateCells::kDateTime;
  BlobCells blobs = BlobCells::kText;
  // The source's own row-limit forms (SQL Server's TOP); unset, the generic wrapped form and
  // the appended-limit fallback.
  Result<std::string> (*limitForm)(std::string_view sql, int64_t n) = nullptr;
  Result<std::string> (*fallbackForm)(std::string_view sql, int64_t n) = nullptr;
  // When the fallback fails too, the wrapped form's error is returned rather than the
  // fallback's if this holds for it: where the fallback's own failure can be the limit it
  // appends (MariaDB takes none after FOR UPDATE), the first error is the one that tells why.
  bool (*keepFirstError)(const Error& first) = nullptr;
  // The source's own reading of a cell of a column before it becomes text (SQLite's dates).
  platform::sqldb::Value (*cell)(const platform::sqldb::ColumnType& column,
                                 platform::sqldb::Value value) = nullptr;
};

// The first limit rows (limit <= 0: 100) of the SQL on a read-only handle. The wrapped form is
// tried first; when it fails (or the text cannot be wrapped) the appended-limit form, or the
// statement itself when it takes no limit (EXPLAIN, SHOW), is tried; the fallback's error (or
// the wrapped form's, as keepFirstError says) is returned unchanged for the caller to word.
Result<PreviewResult> RunPreview(const Context& ctx, platform::sqldb::DB& db, std::string_view sql,
                                 const ParamValues* params, int64_t limit,
                                 const PreviewOptions& options);

// The result fields of the SQL with its parameters bound (queryfields::Discover).
Result<std::vector<model::Field>> DiscoverFields(const Context& ctx, platform::sqldb::DB& db,
                                                 std::string_view sql, const ParamValues* params,
                                                 const PreviewOptions& options);

// A pinged read-only handle for one call of a source; failures in the source's words.
using OpenFn = Result<std::shared_ptr<platform::sqldb::DB>> (*)(const Context& ctx,
                                                               const ConnectionConfig& config);

// A source's preview under ctx: blank SQL gives an empty result without connecting; otherwise
// RunPreview on a handle from open, a failure worded by word.
Result<std::optional<PreviewResult>> PreviewSource(const Context& ctx,
                                                   const ConnectionConfig& config,
                                                   std::string_view sql, const ParamValues& params,
                                                   int64_t limit, const PreviewOptions& options,
                                                   OpenFn open,
                                                   std::string (*word)(const Error& err));

// A source's field discovery under a 30 s limit: "dataset query is required" for blank SQL,
// else DiscoverFields on a handle from open.
Result<std::vector<model::Field>> FieldsFromSource(std::string_view sql, const ParamValues& params,
                                                   const ConnectionConfig& config,
                                                   const PreviewOptions& options, OpenFn open);

// "SELECT <fields> FROM <table>[ WHERE <filter>]" of a dataset: each field through quote ("*" kept,
// "*" when none), the table reference made by from; "schema and table are required" without them.
using QuoteFn = std::function<std::string(const std::string&)>;
Result<std::string> TableSelect(const DatasetSpec& spec, const QuoteFn& quote,
                                const std::function<std::string(const std::string& schema,
                                                                const std::string& table)>& from);

// Passes one SELECT or WITH query (and, with values, one VALUES statement) and refuses anything
// else before a statement reaches the server: sources whose client has no read-only run of its
// own are guarded here.
Status RefuseUnlessQuery(std::string_view sql, const sqldialect::Dialect* dialect,
                         bool values = false);

}  // namespace orvane::provider::relational
