// Number texts in the fixed layouts that files and peers depend on. Never use std::to_string or
// iostreams for these.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::numfmt {

// Shortest round-trip text in the layout of Go's encoding/json: plain decimal, exponent form only
// below 1e-6 or from 1e21 ("1e+21", "1e-7"). NaN and infinities have no JSON form and give "0".
std::string JSONFloat(double v);
void AppendJSONFloat(std::string& out, double v);

// Shortest round-trip text with an exponent below 1e-4 and from 1e6 ("1e+06", "5e-05", "0.5"),
// as Go's strconv.FormatFloat(v, 'g', -1, 64) and fmt's %v.
std::string Shortest(double v);

// The shortest round-trip decimal that never uses an exponent: 3.0 -> "3", 2.5 -> "2.5",
// 1e21 -> "1" and 21 zeros, 1e-7 -> "0.0000001". NaN and infinities give "NaN", "+Inf", "-Inf".
std::string Plain(double v);

// The shortest round-trip decimal that never uses an exponent, with ".0" appended when it has no
// fraction, as a Java double literal: 2.0, 0.1, 1e21 -> "1000000000000000000000.0".
std::string JavaDouble(double v);

// One decimal place, rounded: 10 -> "10.0", 8.25 -> "8.2" (round half to even as printf).
std::string OneDecimal(double v);

// Decimal integer text.
std::string Int(int64_t v);

// Decimal integer text with a comma between each group of three digits, as a message shows a
// count: 16049 -> "16,049", -1234567 -> "-1,234,567".
std::string Grouped(int64_t v);

}  // namespace orvane::numfmt
