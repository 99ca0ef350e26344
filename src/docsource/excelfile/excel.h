// .xlsx workbooks read as collection tables: the visible worksheets that hold data, a header
// row found under any title rows, cells typed from their stored types and number formats.
// The package is read with libzip, every part through a counting stream whatever sizes the zip
// claims, and each XML part with expat (a document type refused). Sheet parts go through a
// scanner of their own first, which leaves to expat whatever it is not sure of.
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
// The text one worksheet's table may hold, each shared string counted once for every cell that
// shows it: a small package whose sheet refers to one long string in every cell would otherwise
// grow without bound once read.
inline constexpr uint64_t kMaxTableTextBytes = 67108864;

// How a sheet part is read: by the scanner, expat taking over where it is unsure, or (for the
// tests) by either alone.
enum class SheetReading { kAny, kScanner, kExpat };

class Workbook {
 public:
  Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  Status Close();
  // The visible worksheets that hold a value, each read only up to its first one.
  Result<std::vector<std::string>> Sheets();
  // The worksheet a query reads: the visible one that named names (the table after a query's
  // FROM, or a caller's table) or else the sheet option names, both matched as Select matches;
  // else the first worksheet that Sheets would list. Only that last choice looks into a sheet.
  Result<std::string> SheetFor(std::string_view named, std::string_view option);
  Result<cf::Table> Table(std::string_view sheet);
  bool date1904() const;

 private:
  friend Result<Workbook> Open(cf::ByteSource* source, int64_t size);
  friend Result<std::string> DescribeSheet(Workbook& wb, std::string_view sheet, SheetReading how);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What Open and the readers say of bytes that are no workbook (or a damaged one).
inline constexpr char kNotValidWorkbook[] = "workbook is not a valid .xlsx file";

// size: the source's size, or negative when unknown.
Result<Workbook> Open(cf::ByteSource* source, int64_t size);

Result<std::string> Select(const std::vector<std::string>& names, std::string_view option,
                           std::string_view sql);
std::string SheetFromSQL(std::string_view sql);

// Helpers with rules of their own, exposed for the tests.
int classifyFormatCode(std::string_view code);  // 0 not a date, 1 date, 2 date-time
bool excelSerialToTime(double serial, bool date1904, int64_t& unixSeconds);
// A sheet's stored cells and merged ranges as read, one line each; the scanner alone fails
// with "unsure" where it would leave the part to expat.
Result<std::string> DescribeSheet(Workbook& wb, std::string_view sheet, SheetReading how);

}  // namespace orvane::docsource::excelfile
