// Field discovery: declared types where the engine reports them, else the storage classes of the
// first rows' values.
#include <fmt/format.h>

#include <climits>

#include "base/strings.h"
#include "base/uuid.h"
#include "jaspersql/bind.h"
#include "model/bands.h"
#include "model/column_types.h"
#include "model/names.h"
#include "model/preview_params.h"
#include "provider/queryfields/discover.h"
#include "provider/sqlite/internal.h"
#include "provider/sqlite/sqlite.h"
#include "sqldialect/dialect.h"
#include "sqldialect/scan.h"

namespace orvane::provider::sqlite {

using platform::sqldb::Value;
using namespace std::chrono_literals;


// Two queries do the work: a zero-row one for the column names and declared types, then a sampling
// one, run when at least one column has no declared type. Blank SQL gives an empty list before the
// database is opened. notes may be null; otherwise it receives a line for each column left out.
Result<std::vector<SQLField>> DiscoverSQLFields(const std::string& sql, const ParamValues& values,
                                                const ConnectionConfig& config,
                                                std::vector<std::string>* notes) {
  std::string trimmed = strings::TrimSpace(sql);
  if (trimmed.empty()) return std::vector<SQLField>{};
  const sqldialect::Dialect* dialect = &sqldialect::ForProvider("sqlite");
  if (!sqldialect::ReturnsRows(trimmed, dialect)) {
    return Fail(std::string(queryfields::kNotARowQuery));
  }
  // The one context is shared by the opening and both queries, so they draw on a single time
  // limit.
  Context ctx = Limit(30s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  // Parameters travel as bound values, so nothing in them is read as SQL.
  jaspersql::BoundSQL bound = jaspersql::BindPreviewParams(
      trimmed, &values, sqldialect::LexisOf(dialect), jaspersql::PlaceholderStyle::kQuestion);
  std::string inner = sqldialect::TrimTrailingSemicolon(bound.sql, dialect);
  // The statement is put inside parentheses below, so a closing line comment would swallow the ")"
  // and the alias; the newline ends the comment first.
  if (sqldialect::EndsInLineComment(inner, sqldialect::LexisOf(dialect))) inner += "\n";

  // LIMIT 0 gives the shape without evaluating a row, so an expression that fails on the data does
  // not fail here.
  auto shape = db->Query(ctx, fmt::format("SELECT * FROM ({}) AS _orvane_fields LIMIT 0", inner),
                         bound.args);
  if (!shape) return Fail(friendlyPreviewErr(shape.error()));
  std::vector<std::string> names = shape->Columns();
  std::vector<std::string> declared;
  for (const auto& c : shape->ColumnTypes()) declared.push_back(strings::TrimSpace(c.databaseTypeName));
  // Gives every name an entry; an empty one means undeclared.
  declared.resize(names.size());
  (void)shape->Close();

  std::vector<ValueStorage> storage(names.size());
  bool sample = false;
  for (const auto& d : declared) sample = sample || d.empty();
  if (sample) {
    auto rows = db->Query(
        ctx, fmt::format("SELECT * FROM ({}) AS _orvane_fields LIMIT {}", inner, kSampleRows),
        bound.args);
    if (!rows) return Fail(friendlyPreviewErr(rows.error()));
    while (true) {
      // A failure while rows are read ends discovery with the engine's own message, not a reworded
      // one.
      ORVANE_ASSIGN(bool more, rows->Next());
      if (!more) break;
      const auto& r = rows->Values();
      for (size_t i = 0; i < r.size() && i < storage.size(); ++i) storage[i].observe(r[i]);
    }
  }

  std::vector<SQLField> out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Skipped columns make the result shorter than names, so i indexes names, declared and storage
    // but not out.
    if (!model::IsReferenceName(names[i])) {
      if (notes) notes->push_back(queryfields::LeftOutNote(names[i]));
      continue;
    }
    SQLField f;
    f.field.id = uuid::NewString();
    f.field.name = names[i];
    // A declared type wins whatever the rows hold: an INTEGER column storing 'not a number' is
    // still a Long.
    if (!declared[i].empty()) {
      f.field.class_ = dialect->MapJavaClass(declared[i], declared[i]);
      model::TypeFieldFromColumn(f.field, declared[i]);
      f.evidence = kDeclaredType;
    } else if (std::string cls = storage[i].javaClass(); !cls.empty()) {
      f.field.class_ = cls;
      f.evidence = kSampledValues;
    } else {
      // Reached when the sample settled no class, as for a column of NULLs or a query without
      // rows.
      f.field.class_ = "java.lang.String";
      f.evidence = kNoEvidence;
    }
    f.field.dataType = model::DataTypeFromJavaClass(f.field.class_);
    out.push_back(std::move(f));
  }
  return out;
}

// Drops the evidence and passes no notes, so columns left out go unreported here.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& values,
                                                const ConnectionConfig& config) {
  ORVANE_ASSIGN(auto discovered, DiscoverSQLFields(sql, values, config));
  std::vector<model::Field> out;
  for (auto& f : discovered) out.push_back(std::move(f.field));
  return out;
}

// Defaults are merged before coercion so that they are typed too: the default "7" of an Integer
// parameter becomes the number 7.
ParamValues ExpressionSampleParams(const std::vector<model::Parameter>& params,
                                   const model::PreviewValues& values) {
  model::PreviewValues merged = model::MergePreviewDefaults(params, values);
  if (merged.empty()) return {};
  merged = model::CoercePreviewParams("sqlite", params, std::move(merged));
  ParamValues out;
  for (const auto& [name, value] : merged) out[name] = model::PreviewValueJSON(value);
  return out;
}

}  // namespace orvane::provider::sqlite
