// Compile diagnostics in the user's words: the element a fault belongs to is named by its label
// and band and carried by id for the page to select; the id itself stays in the log.
#pragma once

#include <string>
#include <string_view>

#include "compile/engine.h"
#include "model/report.h"

namespace orvane::compile {

// The report element whose <element> tag encloses the 1-based line and column of the design,
// innermost first; empty when none does.
std::string ElementAtPosition(const model::Report& report, std::string_view jrxml, int64_t line,
                              int64_t column);

// The element whose label opens a message of the writer ("Crosstab "Sales" in the Title band:
// ..."), or empty.
std::string ElementNamedAtStart(const model::Report& report, std::string_view message);

// Names the owners of the error's diagnostics (by an element id in the message, else by the
// place in the design) and strips element ids from the texts.
void NameOwners(const model::Report& report, std::string_view jrxml, Error& error);

// Names the element a fill failure belongs to (a failing expression found in the design, or an
// element id in the message) and adds a diagnostic that carries it.
void NameFillOwner(const model::Report& report, std::string_view jrxml, Error& error);

}  // namespace orvane::compile
