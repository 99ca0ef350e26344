// List elements: print order words, defaults and the sub-dataset a list runs over.
#pragma once

#include <string>
#include <string_view>

#include "model/element.h"

namespace orvane::model {

// "Horizontal" for h, across and horizontal (trimmed, any case); "Vertical" for everything else.
std::string NormalizeListPrintOrder(std::string_view s);

// Completes a list in place (print order, heights, fonts, name, alternate colour); other kinds
// are left alone.
void EnsureListDefaults(Element& element);

// The trimmed datasetName, else "list_" + the id with every character outside [A-Za-z0-9_]
// replaced by "_", else "ListDataset". Empty for an element that is not a list.
std::string ListDatasetName(const Element& element);

}  // namespace orvane::model
