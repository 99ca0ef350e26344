// The steps every document source (CSV, Excel, JSON, XML) shares: naming the document, screening
// and opening its file, promoting multi-valued parameters, running the in-program query and
// turning its result into previews, typed rows and report fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "docsource/collectionfile/query.h"
#include "docsource/collectionfile/table.h"
#include "model/datasource.h"
#include "provider/provider.h"

namespace orvane::provider::document {

namespace cf = docsource::collectionfile;

// A typed row as the data service hands it on: column name to a JSON scalar, dates as texts.
using TypedRow = std::map<std::string, json::Value>;

// The name of the document in results and messages: the option resourceFile, a Database path
// under one of the prefixes whole, else the last element of Database; fallback when both are
// empty.
std::string logicalLabel(const ConnectionConfig& config, std::string_view fallback,
                         std::initializer_list<std::string_view> wholePrefixes = {"data/"});

// "invalid resource path" when a path element is "..".
Status rejectTraversal(std::string_view path);

// A read-only descriptor, closed when it goes out of scope.
class OpenFile {
 public:
  OpenFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  OpenFile(OpenFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();
  int fd() const { return fd_; }
  void setSize(uint64_t size) { size_ = size; }
  uint64_t size() const { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

// Opens the connection's Database path: a ".." element, a symbolic link or anything but a
// regular file is "invalid resource path"; a missing or unreadable file is
// "Resource unavailable: <label>". The check and the open are one step on the descriptor, so
// nothing swapped in between is read, and a FIFO never blocks.
// With a size message, a file above 33,554,432 bytes fails with it before it is read.
Result<OpenFile> openFile(std::string_view label, const ConnectionConfig& config,
                          std::string_view sizeMessage = {});

inline constexpr uint64_t kMaxDocumentBytes = 33554432;

// "The file <path> of connection "<name>" is not <kind> (<why>)", kind with its article ("a CSV
// file", "an Excel workbook"): a data file that is not what its connection reads, wherever it is
// used. Without a connection name, the file alone.
std::string WrongKindMessage(std::string_view path, std::string_view connectionName,
                             std::string_view kind, std::string_view why);

// The query engine's messages in the words of another document kind: "CSV queries" and
// "CSV query" become "<kind> queries" and "<kind> query", the empty-table text becomes noRows.
Error rewriteQueryError(const Error& err, std::string_view kind, std::string_view noRows);

// Comparisons with a multi-valued parameter rewritten into $X{IN, column, name}.
std::string promote(std::string_view sql, const ParamValues* values);

// A cell as preview text: floats shortest and never in exponent form, dates as 2024-03-01,
// date-times as 2024-03-01T08:30:00Z, null as "".
std::string formatCell(const cf::Value& v);

// The promoted query over the table; with a limit of 1 or more, truncated tells whether more
// rows matched than the limit.
struct QueryResult {
  cf::Table table;
  bool truncated = false;
  int64_t matched = -1;  // the rows of the document the query matches, cap or not
};
Result<QueryResult> runQuery(const cf::Table& table, std::string_view sql, const ParamValues* values,
                             int64_t limit);

PreviewResult previewOf(const QueryResult& result);
std::vector<TypedRow> rowsOf(const cf::Table& result);
// One field per result column, each with a new id. A decimal column's scale is the most
// decimals the source's column of that name holds (the result's own when the source has none).
std::vector<model::Field> fieldsOf(const cf::Table& result, const cf::Table* source = nullptr);
std::vector<ColumnInfo> columnsOf(const cf::Table& table);

}  // namespace orvane::provider::document
