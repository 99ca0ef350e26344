/*
 * Answers metadata requests and SELECT queries over the worksheets of an Excel workbook. Apart
 * from BuildQuery, which only writes SQL, the provider's methods here start at open, directly or
 * through query, and read the file again on each call. Where one sheet's table is needed,
 * loadTable picks the sheet and reads it, and query runs the SQL over that table with the shared
 * document code. Nothing is kept between calls, and the first failing step is handed back as the
 * Result's error.
 */
#include "provider/excel/excel.h"

#include "base/strings.h"

namespace orvane::provider::excel {

namespace xf = docsource::excelfile;
namespace cf = docsource::collectionfile;

namespace {

// The label stays with the workbook because TestConnection reports it as the database.
struct Opened {
  xf::Workbook book;
  std::string label;
};

// The workbook read whole; the file is closed on return.
Result<Opened> open(const ConnectionConfig& config) {
  Opened o;
  o.label = document::logicalLabel(config, "Excel file", {"data/", "datasources/"});
  {
    // The inner block ends the life of file and src before o is returned. The number in the text
    // is only part of a message: no limit is passed here, so it has to agree with the one openFile
    // enforces.
    ORVANE_ASSIGN(document::OpenFile file,
                  document::openFile(o.label, config, "Excel file exceeds the 33554432 byte limit"));
    // src works on the descriptor of file, so file is declared first and destroyed last.
    cf::FdSource src(file.fd(), static_cast<size_t>(file.size()));
    auto book = xf::Open(&src, static_cast<int64_t>(file.size()));
    // Bytes that are no workbook are named with their file and connection.
    if (!book && book.error().message() == xf::kNotValidWorkbook)
      return Fail(document::WrongKindMessage(config.database, config.name, "an Excel workbook",
                                             "it is no workbook or a damaged one"));
    // An error other than kNotValidWorkbook leaves here with its own wording.
    ORVANE_ASSIGN(o.book, std::move(book));
  }
  return o;
}

// The table of the worksheet named by the table argument, or chosen as a query would: only
// that sheet is read.
Result<cf::Table> loadTable(Opened& o, std::string_view table, const ConnectionConfig& config,
                            std::string_view sql) {
  // Trimming makes a table argument of blanks count as none.
  const std::string wanted = strings::TrimSpace(table);
  // A given table name wins over the sheet named in sql; the sheet option goes along in both
  // cases. With all three empty, as for ListColumns with no table and no option, a workbook
  // holding the sheets Empty and Data gives Data.
  ORVANE_ASSIGN(std::string chosen,
                o.book.SheetFor(wanted.empty() ? xf::SheetFromSQL(sql) : wanted, SheetName(config)));
  return o.book.Table(chosen);
}

// With source, the worksheet's table is handed back beside the result.
Result<document::QueryResult> query(const ConnectionConfig& config, std::string_view sql,
                                    const ParamValues* params, int64_t limit,
                                    cf::Table* source = nullptr) {
  ORVANE_ASSIGN(Opened o, open(config));
  ORVANE_ASSIGN(cf::Table t, loadTable(o, "", config, sql));
  auto r = document::runQuery(t, sql, params, limit);
  // Only errors of runQuery are reworded for Excel; those of open and loadTable have already
  // returned above.
  if (!r) return std::unexpected(document::rewriteQueryError(r.error(), "Excel", "worksheet has no tabular data"));
  // The move comes last because runQuery reads t. On an error source keeps what it held.
  if (source != nullptr) *source = std::move(t);
  return r;
}

// An inner quote is doubled so that the name remains one identifier: a"b becomes "a""b".
std::string quote(std::string_view n) { return "\"" + strings::ReplaceAll(n, "\"", "\"\"") + "\""; }

}  // namespace

Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  std::string list;
  // The fields id and city with the table Data give SELECT "id", "city" FROM "data"."Data"; no
  // fields give a star.
  for (const auto& f : spec.fields) list += (list.empty() ? "" : ", ") + quote(f);
  if (list.empty()) list = "*";
  return "SELECT " + list + " FROM \"data\"." + quote(spec.table.empty() ? "Sheet1" : spec.table);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config, const std::string&,
                                                      const std::string& table) const {
  ORVANE_ASSIGN(Opened o, open(config));
  // The empty sql leaves the choice to the table argument, then to the option or the default
  // sheet.
  ORVANE_ASSIGN(cf::Table t, loadTable(o, table, config, ""));
  return document::columnsOf(t);
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string&,
                                                              const std::string& table) const {
  ORVANE_ASSIGN(Opened o, open(config));
  // Only success matters here: the table is read and dropped so that an unknown or unreadable
  // sheet gives an error rather than an empty list.
  ORVANE_TRY(loadTable(o, table, config, ""));
  return std::vector<ForeignKeyInfo>{};
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string&,
                                                           const std::string& table) const {
  ORVANE_ASSIGN(Opened o, open(config));
  // Loaded for the same check as in ListForeignKeys.
  ORVANE_TRY(loadTable(o, table, config, ""));
  return std::vector<std::string>{};
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  ORVANE_ASSIGN(Opened o, open(config));
  // The names are not used; the call lets a workbook whose sheets cannot be listed fail. The
  // schema name must stay the one BuildQuery writes and ListTables accepts.
  ORVANE_TRY(o.book.Sheets());
  return std::vector<SchemaInfo>{{"data"}};
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  // Checked before the workbook is opened, so a wrong schema is reported even when the file cannot
  // be read.
  if (!schema.empty() && !strings::EqualFold(schema, "data")) {
    return Failf("Excel workbook has no schema {}", strings::Quote(schema));
  }
  ORVANE_ASSIGN(Opened o, open(config));
  ORVANE_ASSIGN(auto sheets, o.book.Sheets());
  std::vector<TableInfo> out;
  for (const auto& n : sheets) out.push_back({"data", n, "table", "", ""});
  return out;
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& sql,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  ORVANE_ASSIGN(document::QueryResult r, query(config, sql, &params, limit));
  return std::optional<PreviewResult>(document::previewOf(r));
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  ORVANE_ASSIGN(Opened o, open(config));
  ORVANE_ASSIGN(auto sheets, o.book.Sheets());
  ORVANE_ASSIGN(std::string chosen, xf::Select(sheets, SheetName(config), ""));
  // Reading the chosen sheet whole brings out faults that listing misses, since listing stops at a
  // sheet's first value.
  ORVANE_ASSIGN(cf::Table t, o.book.Table(chosen));
  ConnectionTestResult r;
  r.connected = true;
  r.database = o.label;
  r.driver = "Excel collection";
  r.schemaCount = 1;
  r.tableCount = static_cast<int64_t>(sheets.size());
  r.collections = sheets;
  r.message = fmt::format("Read {} columns from {}", t.columns.size(), chosen);
  return r;
}

Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched) {
  ORVANE_ASSIGN(document::QueryResult r, query(config, sql, params, limit));
  // Written only after the query succeeded; on an error the caller's number is unchanged.
  if (matched != nullptr) *matched = r.matched;
  return document::rowsOf(r.table);
}

Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params) {
  cf::Table source;
  // One result row is asked for, while source brings the worksheet's own table, not cut to that
  // row, for fieldsOf to use beside the result.
  ORVANE_ASSIGN(document::QueryResult r, query(config, sql, params, 1, &source));
  return document::fieldsOf(r.table, &source);
}

}  // namespace orvane::provider::excel
