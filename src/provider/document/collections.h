// A document source whose tables are the record collections of one document (JSON, XML): the
// frame's operations over any reader with Collections, Select and Table.
#pragma once

#include <string>
#include <vector>

#include "base/strings.h"
#include "provider/document/frame.h"

namespace orvane::provider::document {

// Traits: kID, kName, kKind ("JSON"), kNoRows, kDriver, kSchemaOwner ("JSON document"),
// kDefaultTable, kEmptyBeforeChoice (a message, or empty); using Doc; static
// Result<Opened<Doc>> Open(config); static std::string Collection(config).
template <class Doc>
struct Opened {
  Doc doc;
  std::string label;
};

// The provider holds no state: an operation that needs the document opens it again through
// Traits::Open, so each call works on what that open returns. Previews, typed rows and report
// fields all go through Query, which chooses the collection, runs the statement and rewords its
// errors, so the three agree on which collection a statement reads.
template <class Traits>
class CollectionProvider : public DataProvider {
 public:
  // Fields id and a"b over the table /orders/order give SELECT "id", "a""b" FROM
  // "data"."/orders/order". Without fields the list is *, and an empty table name becomes the
  // traits' default table.
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override {
    std::string list;
    // A quoted name is at least two characters long, even for an empty field, so an empty list can
    // only mean that nothing has been added yet and no separator is due.
    for (const auto& f : spec.fields) list += (list.empty() ? "" : ", ") + quote(f);
    if (list.empty()) list = "*";
    return "SELECT " + list + " FROM \"data\"." +
           quote(spec.table.empty() ? std::string(Traits::kDefaultTable) : spec.table);
  }
  std::string ID() const override { return std::string(Traits::kID); }
  std::string Name() const override { return std::string(Traits::kName); }

  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string&,
                                              const std::string& table) const override {
    ORVANE_ASSIGN(auto o, Traits::Open(config));
    std::string name = strings::TrimSpace(table);
    // A blank table name means the configured collection. Select gets no statement here, so the
    // configuration alone steers the choice.
    if (name.empty()) {
      ORVANE_ASSIGN(name, o.doc.Select(Traits::Collection(config), ""));
    }
    ORVANE_ASSIGN(auto t, o.doc.Table(name));
    return columnsOf(t);
  }
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string&,
                                                      const std::string&) const override {
    // The document is opened only for its error: a document that cannot be read must fail here
    // instead of looking like one without foreign keys.
    ORVANE_TRY(Traits::Open(config));
    return std::vector<ForeignKeyInfo>{};
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string&,
                                                   const std::string&) const override {
    ORVANE_TRY(Traits::Open(config));
    return std::vector<std::string>{};
  }
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override {
    ORVANE_TRY(Traits::Open(config));
    return std::vector<SchemaInfo>{{"data"}};
  }
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override {
    // The schema is checked before the document is opened. Empty means no filter, and DATA passes
    // as data does.
    if (!schema.empty() && !strings::EqualFold(schema, "data")) {
      return Failf("{} has no schema {}", Traits::kSchemaOwner, strings::Quote(schema));
    }
    ORVANE_ASSIGN(auto o, Traits::Open(config));
    std::vector<TableInfo> out;
    for (const auto& c : o.doc.Collections()) out.push_back({"data", c.path, "table", "", ""});
    return out;
  }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& sql, const ParamValues& params,
                                                    int64_t limit) const override {
    // The limit goes into Query, so truncated is already settled when the result becomes a
    // preview. On success the optional is filled.
    ORVANE_ASSIGN(QueryResult r, Query(config, sql, &params, limit));
    return std::optional<PreviewResult>(previewOf(r));
  }
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override {
    ORVANE_ASSIGN(auto o, Traits::Open(config));
    const auto paths = o.doc.Collections();
    // A document without collections stops here only when the traits carry a message for it; with
    // an empty message, Select and Table below decide the outcome.
    if (paths.empty() && !Traits::kEmptyBeforeChoice.empty()) {
      return Fail(std::string(Traits::kEmptyBeforeChoice));
    }
    ORVANE_ASSIGN(std::string chosen, o.doc.Select(Traits::Collection(config), ""));
    // The table is read as well, so the test succeeds only when the chosen collection can be
    // turned into columns, not merely when the document opens.
    ORVANE_ASSIGN(auto t, o.doc.Table(chosen));
    ConnectionTestResult r;
    r.connected = true;
    r.database = o.label;
    r.driver = std::string(Traits::kDriver);
    r.schemaCount = 1;
    r.tableCount = static_cast<int64_t>(paths.size());
    for (const auto& c : paths) r.collections.push_back(c.path);
    r.message = fmt::format("Read {} columns from {}", t.columns.size(), chosen);
    return r;
  }

  // The query over the collection it names, or the configured one; with source, the
  // collection's table is handed back beside the result.
  static Result<QueryResult> Query(const ConnectionConfig& config, std::string_view sql,
                                   const ParamValues* params, int64_t limit,
                                   cf::Table* source = nullptr) {
    ORVANE_ASSIGN(auto o, Traits::Open(config));
    ORVANE_ASSIGN(std::string chosen, o.doc.Select(Traits::Collection(config), sql));
    ORVANE_ASSIGN(auto t, o.doc.Table(chosen));
    auto r = runQuery(t, sql, params, limit);
    // The error is passed on by hand because its text first has to name this document kind in
    // place of CSV.
    if (!r) return std::unexpected(rewriteQueryError(r.error(), Traits::kKind, Traits::kNoRows));
    // The move waits until runQuery has finished reading t, and happens only on success, so a
    // failed query leaves the caller's table as it was.
    if (source != nullptr) *source = std::move(t);
    return r;
  }
  static Result<std::vector<TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                      const std::string& sql,
                                                      const ParamValues* params, int64_t limit,
                                                      int64_t* matched = nullptr) {
    ORVANE_ASSIGN(QueryResult r, Query(config, sql, params, limit));
    // Written only after the query succeeded; on an error the caller's variable keeps its old
    // value.
    if (matched != nullptr) *matched = r.matched;
    return rowsOf(r.table);
  }
  static Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                         const std::string& sql,
                                                         const ParamValues* params) {
    cf::Table source;
    // One row is enough for names and kinds. The scale of a decimal column is measured on the
    // whole source table, so the cap does not narrow it; only a column whose name the source lacks
    // is measured on the capped result.
    ORVANE_ASSIGN(QueryResult r, Query(config, sql, params, 1, &source));
    return fieldsOf(r.table, &source);
  }

 private:
  static std::string quote(std::string_view n) {
    return "\"" + strings::ReplaceAll(n, "\"", "\"\"") + "\"";
  }
};

}  // namespace orvane::provider::document
