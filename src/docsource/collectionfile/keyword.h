// The keyword search of the collection query language, shared with the GeoServer bridge.
#pragma once

#include <string_view>

namespace orvane::docsource::collectionfile {

// The word occurs in the text as a whole word (ASCII letters compared without case; a letter,
// digit or "_" on either side joins it to its neighbours) outside single-quoted literals and
// double-quoted identifiers.
bool ContainsKeyword(std::string_view text, std::string_view word);

}  // namespace orvane::docsource::collectionfile
