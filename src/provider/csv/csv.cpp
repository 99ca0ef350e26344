/*
 * Serves one CSV file as a database by reading it into an in-memory table and running the SQL over
 * that. The calls that touch the file go through load, which finds the label, opens the file,
 * settles the delimiter and parses; run puts a query on top for previews, typed rows and report
 * fields. The catalogue calls load with no rows kept, as they need only the columns, or just the
 * proof that the file opens and parses. Nothing is kept between calls, so each one reads the file
 * afresh.
 */
#include "provider/csv/csv.h"

#include <utf8proc.h>

#include "base/strings.h"
#include "docsource/collectionfile/csv.h"

namespace orvane::provider::csv {

namespace cf = docsource::collectionfile;

namespace {

// Only decimal digits count as digits here: a superscript two (category No) or a combining mark is
// refused, and TableName then writes an underscore for it.
bool letterOrDigit(char32_t r) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

constexpr std::string_view kFallbackLabel = "CSV file";

// The extension with its dot, in lower case: "report.TXT" gives ".txt". A dot before the last
// slash belongs to a folder, so "a.b/file" gives nothing.
std::string extensionOf(std::string_view label) {
  const size_t slash = label.rfind('/');
  const size_t dot = label.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return strings::ToLower(label.substr(dot));
}

// The connection's option wins; a missing or blank one leaves the choice to the extension, where
// ".txt" means detection and anything but ".tsv" means comma. An unknown option is not replaced by
// a default but ends as the error of ParseDelimiter.
Result<cf::DelimiterChoice> optionsFor(std::string_view label, const ConnectionConfig& config) {
  std::string name = Option(config, "delimiter");
  if (strings::TrimSpace(name).empty()) {
    const std::string ext = extensionOf(label);
    name = ext == ".tsv" ? "tab" : ext == ".txt" ? "auto" : "comma";
  }
  return cf::ParseDelimiter(name);
}

// The label travels with the table because the table's name and the messages are made from it, not
// from the path.
struct Loaded {
  cf::Table table;
  std::string label;
};

// keep: the rows the caller reads (every row by default); the columns and their kinds are
// always those of the whole file.
Result<Loaded> load(const ConnectionConfig& config, size_t keep = SIZE_MAX) {
  // The file is opened before the delimiter option is parsed, so a missing file with a bad
  // delimiter is reported as the missing file.
  Loaded out;
  out.label = document::logicalLabel(config, kFallbackLabel);
  ORVANE_ASSIGN(document::OpenFile file, document::openFile(out.label, config));
  ORVANE_ASSIGN(cf::DelimiterChoice d, optionsFor(out.label, config));
  cf::FdSource src(file.fd(), static_cast<size_t>(std::min<uint64_t>(file.size(), cf::kMaxCSVBytes)));
  auto table = keep == SIZE_MAX ? cf::ParseCSV(&src, d.delimiter, d.detect, 0)
                                : cf::ParseCSVHead(&src, d.delimiter, d.detect, keep);
  // Bytes that are no text are named with their file and connection.
  if (!table && table.error().message() == "CSV file is not valid UTF-8")
    return Fail(document::WrongKindMessage(config.database, config.name, "a CSV file",
                                           "it is not text in UTF-8"));
  ORVANE_ASSIGN(out.table, std::move(table));
  return out;
}

// With source, the table read is handed back beside the result.
Result<document::QueryResult> run(const ConnectionConfig& config, std::string_view sql,
                                  const ParamValues* params, int64_t limit,
                                  cf::Table* source = nullptr) {
  // A query that reads only the first rows needs no more of them converted.
  const int64_t reads = cf::RowsRead(document::promote(sql, params), limit >= 1 ? limit + 1 : limit);
  // RowsRead is asked about one row beyond the cap, 101 for a limit of 100. A negative answer
  // stands for every row and becomes SIZE_MAX, which makes load take the full parse.
  ORVANE_ASSIGN(Loaded l, load(config, reads < 0 ? SIZE_MAX : static_cast<size_t>(reads)));
  auto r = document::runQuery(l.table, sql, params, limit);
  // Moved out only after the query has used the table, and only when it succeeded; on an error
  // source stays as the caller left it.
  if (r && source != nullptr) *source = std::move(l.table);
  return r;
}

std::string quoteIdent(std::string_view name) {
  return "\"" + strings::ReplaceAll(name, "\"", "\"\"") + "\"";
}

}  // namespace

// Keeps the last path part without its last extension and turns each other character into one
// underscore, without merging runs: "my..file.csv" gives my__file.
std::string TableName(std::string_view label) {
  std::string p = strings::ReplaceAll(strings::TrimSpace(label), "\\", "/");
  if (p.empty()) p = ".";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p != "/") {
    if (size_t i = p.rfind('/'); i != std::string::npos) p = p.substr(i + 1);
  }
  // Only the last extension goes, so "archive.tar.gz" ends as archive_tar. In ".csv" the dot comes
  // first, p becomes empty and the name falls back to csv below.
  if (size_t dot = p.rfind('.'); dot != std::string::npos && p.find('/', dot) == std::string::npos) {
    p.resize(dot);
  }
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    const size_t start = i;
    const char32_t r = strings::DecodeRune(p, i);
    // DecodeRune moves i on. U+FFFD read from a single byte marks a byte that is no UTF-8, since
    // the real character takes three.
    const bool invalid = r == 0xFFFD && i - start == 1;
    if (!invalid && (r == '_' || letterOrDigit(r))) {
      // The original bytes are copied, so "données" keeps its accent.
      out.append(p, start, i - start);
    } else {
      out.push_back('_');
    }
  }
  const size_t b = out.find_first_not_of('_');
  if (b == std::string::npos) return "csv";
  out = out.substr(b, out.find_last_not_of('_') - b + 1);
  // "2024-sales.csv" arrives here as 2024_sales and leaves as t_2024_sales, so that the name does
  // not begin with a digit.
  if (out[0] >= '0' && out[0] <= '9') return "t_" + out;
  return out;
}

Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  std::string list;
  for (const auto& f : spec.fields) {
    if (!list.empty()) list += ", ";
    list += quoteIdent(f);
  }
  if (list.empty()) list = "*";
  // Without a table the name is csv, the same one TableName gives a label with no usable
  // character.
  return "SELECT " + list + " FROM \"data\"." + quoteIdent(spec.table.empty() ? "csv" : spec.table);
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string&,
                                                      const std::string& table) const {
  ORVANE_ASSIGN(Loaded l, load(config, 0));
  // An empty table name is accepted; another must match the file's own table name, letter case
  // aside.
  if (!table.empty() && !strings::EqualFold(table, TableName(l.label))) {
    return Failf("CSV file has no table {}", strings::Quote(table));
  }
  return document::columnsOf(l.table);
}

Result<std::vector<ForeignKeyInfo>> Provider::ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string&,
                                                              const std::string&) const {
  // Loaded only for its error: an unreadable file must fail here, not pass as a file without keys.
  ORVANE_TRY(load(config, 0));
  return std::vector<ForeignKeyInfo>{};
}

Result<std::vector<std::string>> Provider::ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string&,
                                                           const std::string&) const {
  ORVANE_TRY(load(config, 0));
  return std::vector<std::string>{};
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  ORVANE_TRY(load(config, 0));
  return std::vector<SchemaInfo>{{"data"}};
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  // Checked before loading, so a wrong schema is reported even when the file is missing.
  if (!schema.empty() && !strings::EqualFold(schema, "data")) {
    return Failf("CSV file has no schema {}", strings::Quote(schema));
  }
  ORVANE_ASSIGN(Loaded l, load(config, 0));
  TableInfo t;
  t.schema = "data";
  t.name = TableName(l.label);
  t.type = "table";
  return std::vector<TableInfo>{std::move(t)};
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  ORVANE_ASSIGN(document::QueryResult r, run(config, query, &params, limit));
  return std::optional<PreviewResult>(document::previewOf(r));
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  ORVANE_ASSIGN(Loaded l, load(config, 0));
  ConnectionTestResult r;
  r.connected = true;
  r.database = l.label;
  r.driver = "CSV collection";
  r.schemaCount = 1;
  r.tableCount = 1;
  r.message = fmt::format("Read {} columns from {}", l.table.columns.size(), l.label);
  return r;
}

Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched) {
  ORVANE_ASSIGN(document::QueryResult r, run(config, sql, params, limit));
  // Written only on success, and it may exceed the number of rows returned, which limit caps.
  if (matched != nullptr) *matched = r.matched;
  return document::rowsOf(r.table);
}

Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params) {
  cf::Table source;
  // One row is enough, as only the columns matter. The table read goes to fieldsOf too, and the
  // tests expect proper types even when no row matches.
  ORVANE_ASSIGN(document::QueryResult r, run(config, sql, params, 1, &source));
  return document::fieldsOf(r.table, &source);
}

}  // namespace orvane::provider::csv
