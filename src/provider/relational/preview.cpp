/*
 * Turns a source's SQL into preview rows or result fields, and reads catalogue cells for the
 * extent code. PreviewSource opens a handle and calls RunPreview, which binds the parameters once
 * and passes first the wrapped and then the fallback text to ReadPreview. FieldsFromSource takes
 * the same route through DiscoverFields, which binds likewise and leaves the rest to
 * queryfields::Discover. Every previewed cell ends in CellText, with PreviewOptions carrying what
 * differs between sources.
 */
#include "provider/relational/preview.h"

#include <fmt/format.h>

#include "base/numfmt.h"
#include "base/strings.h"
#include "provider/queryfields/discover.h"
#include "sqldialect/scan.h"

namespace orvane::provider::relational {

using platform::sqldb::Value;

std::string CellText(const Value& v, DateCells dates, BlobCells blobs) {
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (auto* i = std::get_if<int64_t>(&v)) return numfmt::Int(*i);
  if (auto* d = std::get_if<double>(&v)) return numfmt::Shortest(*d);
  if (auto* s = std::get_if<std::string>(&v)) return strings::ToValidUTF8(*s);
  if (auto* by = std::get_if<platform::sqldb::Bytes>(&v)) {
    // Exactly 64 bytes still show as text.
    if (blobs == BlobCells::kCapped && by->data.size() > 64) {
      return fmt::format("<blob {} bytes>", by->data.size());
    }
    // An empty value must skip this test: with no bytes, 0 * 10 >= 0 holds and it would be
    // labelled binary.
    if (blobs == BlobCells::kBinaryUnlessText && !by->data.empty()) {
      size_t controls = 0;
      const std::string& d = by->data;
      for (size_t i = 0; i < d.size(); ++i) {
        auto c = static_cast<unsigned char>(d[i]);
        if (c < 32 && c != '\t' && c != '\n' && c != '\r') ++controls;
      }
      // Multiplying avoids the rounding of an integer division. With 100 bytes, 10 control
      // characters give 100 >= 100 and so binary, while 9 give 90 and so text.
      if (d.size() > 256 || controls * 10 >= d.size()) {
        return fmt::format("[BINARY {} bytes]", d.size());
      }
    }
    return strings::ToValidUTF8(by->data);
  }
  if (auto* t = std::get_if<platform::sqldb::DateTime>(&v)) {
    std::string date = fmt::format("{:04d}-{:02d}-{:02d}", t->year, t->month, t->day);
    if (dates == DateCells::kDateAtMidnight && t->hour == 0 && t->minute == 0 && t->second == 0 &&
        t->nanosecond == 0) {
      return date;
    }
    std::string text = fmt::format("{} {:02d}:{:02d}:{:02d}", date, t->hour, t->minute, t->second);
    if (dates == DateCells::kDateTimeFraction && t->nanosecond != 0) {
      // Padding to nine digits keeps the leading zeros: 500000000 ns becomes "5" and 1000000 ns
      // becomes "001". The value is not 0 here, so a digit always remains.
      std::string fraction = fmt::format("{:09d}", t->nanosecond);
      fraction.erase(fraction.find_last_not_of('0') + 1);
      text += "." + fraction;
    }
    return text;
  }
  return "";
}

namespace {

// The view points into v and is valid only as long as v is. Values other than texts and byte
// strings give an empty view.
std::string_view TextOf(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<platform::sqldb::Bytes>(&v)) return b->data;
  return {};
}

}  // namespace

std::optional<double> CellNumber(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  // Tested before parsing, so null stays "no number" and is never read as text.
  if (IsNull(v)) return std::nullopt;
  return strings::ParseFloat(TextOf(v));
}

// An unreadable cell and a real 0 look alike here; a caller that must tell them apart needs
// CellNumber.
int64_t CellInt(const Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  return strings::ParseInt(TextOf(v)).value_or(0);
}

Result<GeometryLayerInfo> ExtentTarget(const std::string& schema, const std::string& table,
                                       const std::string& column) {
  if (schema.empty() || table.empty() || column.empty()) {
    return Fail("schema, table, and geometry column are required");
  }
  GeometryLayerInfo info;
  info.schema = schema;
  info.table = table;
  info.geometryColumn = column;
  return info;
}

// All four cells are read before the first is stored, so a row with a null among them leaves the
// layer exactly as it was.
void SetExtent(GeometryLayerInfo& info, const std::vector<Value>& row) {
  if (row.size() < 4) return;
  auto a = CellNumber(row[0]), b = CellNumber(row[1]), c = CellNumber(row[2]),
       d = CellNumber(row[3]);
  if (!a || !b || !c || !d) return;
  info.minX = *a;
  info.minY = *b;
  info.maxX = *c;
  info.maxY = *d;
  info.hasExtent = true;
}

// After an error the rows gathered so far are dropped, so a caller never takes part of a result
// for the whole.
Result<std::vector<std::vector<Value>>> ReadAll(platform::sqldb::Rows rows) {
  std::vector<std::vector<Value>> out;
  while (true) {
    ORVANE_ASSIGN(bool more, rows.Next());
    if (!more) break;
    out.push_back(rows.Values());
  }
  return out;
}

namespace {

Result<PreviewResult> ReadPreview(const Context& ctx, platform::sqldb::DB& db,
                                  const std::string& sql, const std::vector<Value>& args,
                                  int64_t limit, const PreviewOptions& options) {
  // Cancelled once limit + 1 rows are read, so the server stops producing the rest.
  Context run = ctx.WithCancel();
  ORVANE_ASSIGN(platform::sqldb::Rows rows, db.QueryReadOnly(run, sql, args));
  PreviewResult result;
  result.columns = rows.Columns();
  while (true) {
    auto more = rows.Next();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Checked before the row is stored, so row limit + 1 is fetched but never kept. With a limit
    // of 2 and three rows, the third sets truncated; with exactly two, Next reports the end first
    // and truncated stays false.
    if (static_cast<int64_t>(result.rows.size()) == limit) {
      result.truncated = true;
      // Reading stops on purpose here and the needed rows are already stored, so the result of
      // Close is ignored.
      run.Cancel();
      (void)rows.Close();
      break;
    }
    std::vector<std::string> cells;
    const auto& values = rows.Values();
    cells.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // A value without a matching column type skips the source's own reading and is shown
      // directly.
      if (options.cell && i < rows.ColumnTypes().size()) {
        cells.push_back(CellText(options.cell(rows.ColumnTypes()[i], values[i]), options.dates,
                                 options.blobs));
      } else {
        cells.push_back(CellText(values[i], options.dates, options.blobs));
      }
    }
    result.rows.push_back(std::move(cells));
  }
  return result;
}

}  // namespace

Result<PreviewResult> RunPreview(const Context& ctx, platform::sqldb::DB& db, std::string_view sql,
                                 const ParamValues* params, int64_t limit,
                                 const PreviewOptions& options) {
  if (limit <= 0) limit = 100;
  // Bound once, so both forms run the same text with the same arguments.
  jaspersql::BoundSQL bound = jaspersql::BindPreviewParams(
      sql, params, sqldialect::LexisOf(options.dialect), options.placeholders);
  // One row more than asked for is what lets ReadPreview detect truncation.
  auto wrapped = options.limitForm ? options.limitForm(bound.sql, limit + 1)
                                  : sqldialect::WrapLimit(bound.sql, limit + 1, options.dialect);
  // Stays empty when the text cannot be wrapped, which keeps "not tried" apart from "failed" when
  // the error is chosen below.
  std::optional<Result<PreviewResult>> first;
  if (wrapped) {
    first = ReadPreview(ctx, db, *wrapped, bound.args, limit, options);
    if (*first) return std::move(*first);
  }
  std::string fallback;
  if (options.fallbackForm) {
    // If this form cannot be built, the call ends with that error and keepFirstError is not asked.
    ORVANE_ASSIGN(fallback, options.fallbackForm(bound.sql, limit + 1));
  } else {
    auto appended = sqldialect::AppendLimit(bound.sql, limit + 1, options.dialect);
    // A statement that takes no limit runs without one; ReadPreview still stops it after limit + 1
    // rows.
    fallback = appended ? *appended : sqldialect::TrimTrailingSemicolon(bound.sql, options.dialect);
  }
  auto second = ReadPreview(ctx, db, fallback, bound.args, limit, options);
  if (!second && first && options.keepFirstError && options.keepFirstError(first->error())) {
    return std::move(*first);
  }
  return second;
}

Result<std::vector<model::Field>> DiscoverFields(const Context& ctx, platform::sqldb::DB& db,
                                                 std::string_view sql, const ParamValues* params,
                                                 const PreviewOptions& options) {
  std::string trimmed = strings::TrimSpace(sql);
  if (trimmed.empty()) return Fail("dataset query is required");
  jaspersql::BoundSQL bound = jaspersql::BindPreviewParams(
      trimmed, params, sqldialect::LexisOf(options.dialect), options.placeholders);
  // No notes list is passed, so a column left out for its name is simply absent from the answer.
  return queryfields::Discover(ctx, &db, options.dialect, bound.sql, bound.args);
}

Result<std::optional<PreviewResult>> PreviewSource(const Context& ctx,
                                                   const ConnectionConfig& config,
                                                   std::string_view sql, const ParamValues& params,
                                                   int64_t limit, const PreviewOptions& options,
                                                   OpenFn open,
                                                   std::string (*word)(const Error& err)) {
  if (strings::TrimSpace(sql).empty()) return PreviewResult{};
  // An error from open is returned as it is, since an OpenFn already words its failures; word is
  // applied to RunPreview's errors alone.
  ORVANE_ASSIGN(auto db, open(ctx, config));
  // Each form runs in a read-only transaction of its own, rolled back: a failed wrapped form
  // leaves nothing aborted for the fallback.
  auto result = RunPreview(ctx, *db, sql, &params, limit, options);
  if (!result) return Fail(word(result.error()));
  return std::optional<PreviewResult>(std::move(*result));
}

Result<std::vector<model::Field>> FieldsFromSource(std::string_view sql, const ParamValues& params,
                                                   const ConnectionConfig& config,
                                                   const PreviewOptions& options, OpenFn open) {
  // DiscoverFields checks this too, but only once a handle exists; checking here avoids connecting
  // for blank SQL.
  if (strings::TrimSpace(sql).empty()) return Fail("dataset query is required");
  Context ctx = Context::Background().WithTimeout(std::chrono::seconds(30));
  ORVANE_ASSIGN(auto db, open(ctx, config));
  return DiscoverFields(ctx, *db, sql, &params, options);
}

Status RefuseUnlessQuery(std::string_view sql, const sqldialect::Dialect* dialect, bool values) {
  std::string trimmed = sqldialect::TrimTrailingSemicolon(sql, dialect);
  auto checked = sqldialect::CheckSingleQuery(trimmed, dialect);
  // VALUES is considered only after the normal check has refused the text, and each later exit
  // returns that first refusal.
  if (checked || !values) return checked;
  sqldialect::Lexis lexis = sqldialect::LexisOf(dialect);
  // With a quote or comment left open, the tokens do not show reliably where the statement ends.
  if (sqldialect::HasUnclosedPart(trimmed, lexis)) return checked;
  auto tokens = sqldialect::TokenizeSQL(trimmed, lexis);
  if (tokens.empty() || !sqldialect::IsWord(trimmed, tokens.front(), "VALUES")) return checked;
  for (const auto& t : tokens) {
    // The trailing semicolon is already trimmed, so one that remains separates a second statement.
    // Only punctuation tokens count, so the semicolon in VALUES ('a;b') is no reason to refuse.
    if (t.kind == sqldialect::Token::kPunct && trimmed[t.begin] == ';') return checked;
  }
  return Ok();
}

Result<std::string> TableSelect(const DatasetSpec& spec, const QuoteFn& quote,
                                const std::function<std::string(const std::string& schema,
                                                                const std::string& table)>& from) {
  if (spec.schema.empty() || spec.table.empty()) return Fail("schema and table are required");
  std::vector<std::string> fields;
  // The star must not be quoted, or it would name a column called "*".
  for (const auto& f : spec.fields) fields.push_back(f == "*" ? f : quote(f));
  std::string sql = "SELECT " + (fields.empty() ? std::string("*") : strings::Join(fields, ", ")) +
                    " FROM " + from(spec.schema, spec.table);
  // The filter is SQL text and is added as written; one of blanks only adds no WHERE.
  if (!strings::TrimSpace(spec.filter).empty()) sql += " WHERE " + spec.filter;
  return sql;
}

}  // namespace orvane::provider::relational
