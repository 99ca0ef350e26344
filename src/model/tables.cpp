/*
 * Works out the sizes a table prints at, with the defaults applied in the small getters so that
 * the column and box calculations share them.
 */
#include "model/tables.h"

#include <algorithm>

namespace orvane::model {

double TableColumnWidth(const TableColumn& column) { return column.width > 0 ? column.width : 80; }

double TableColumnsWidth(const Element& table) {
  double width = 0;
  for (const auto& column : table.columns) width += TableColumnWidth(column);
  return width;
}

std::vector<double> TablePrintedColumnWidths(const Element& table) {
  std::vector<double> widths;
  widths.reserve(table.columns.size());
  for (const auto& column : table.columns) widths.push_back(TableColumnWidth(column));
  const double total = TableColumnsWidth(table);
  const double width = table.bounds.width;
  if (width > 0 && total > width) {
    // Column widths of 100, 0 and 120 count as 100, 80 and 120, in total 300; in a table 150 wide
    // they print at 50, 40 and 60. Narrower columns are not stretched.
    for (double& w : widths) w = w * width / total;
  }
  return widths;
}

double TableHeaderHeight(const Element& table) {
  return table.headerHeight > 0 ? table.headerHeight : 20;
}

double TableRowHeight(const Element& table) { return table.rowHeight > 0 ? table.rowHeight : 18; }

Rect TablePrintedBounds(const Element& table) {
  Rect box = table.bounds;
  if (table.columns.empty()) return box;
  const double rows = TableHeaderHeight(table) + TableRowHeight(table) * (table.showFooter ? 2 : 1);
  box.height = std::max(box.height, rows);
  return box;
}

}  // namespace orvane::model
