// .xlsx workbooks read as collection tables: the visible worksheets that hold data, a header
// row found under any title rows, cells typed from their stored types and number formats.
// The package is read with libzip, every part through a counting stream whatever sizes the zip
// claims, and each XML part with expat (a document type refused).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "docsource/collectionfile/csv.h"
#include "docsource/collectionfile/table.h"

namespace orvane::docsource::excelfile {

namespace cf = collectionfile;

inline constexpr uint64_t kMaxFileBytes = 33554432;
inline constexpr uint64_t kMaxPartBytes = 33554432;
inline constexpr uint64_t kMaxPackageBytes = 67108864;

class Workbook {
 public:
  Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  Status Close();
  Result<std::vector<std::string>> Sheets();
  Result<cf::Table> Table(std::string_view sheet);
  bool date1904() const;

 private:
  friend Result<Workbook> Open(cf::ByteSource* source, int64_t size);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// size: the source's size, or negative when unknown.
Result<Workbook> Open(cf::ByteSource* source, int64_t size);

Result<std::string> Select(const std::vector<std::string>& names, std::string_view option,
                           std::string_view sql);
std::string SheetFromSQL(std::string_view sql);

// Helpers with rules of their own, exposed for the tests.
int classifyFormatCode(std::string_view code);  // 0 not a date, 1 date, 2 date-time
bool excelSerialToTime(double serial, bool date1904, int64_t& unixSeconds);

}  // namespace orvane::docsource::excelfile
