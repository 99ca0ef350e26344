// The sizes a table element prints at: its columns side by side inside its box, a header row, a
// detail row and, when shown, a footer row.
#pragma once

#include <vector>

#include "model/report.h"

namespace orvane::model {

// A column's width, 80 when not above 0.
double TableColumnWidth(const TableColumn& column);
// The widths of all the table's columns added up.
double TableColumnsWidth(const Element& table);
// The widths the columns print at: as set, or, when together they pass the table's width (above
// 0), narrowed in proportion to fill it.
std::vector<double> TablePrintedColumnWidths(const Element& table);
// The header row's height, 20 when not above 0; the detail and footer rows', 18 when not above 0.
double TableHeaderHeight(const Element& table);
double TableRowHeight(const Element& table);

// The box the table prints on its band: its bounds, as tall as its rows at least. A table without
// columns prints as its bounds.
Rect TablePrintedBounds(const Element& table);

}  // namespace orvane::model
