// Bindings: the structured choice of what a text field shows, its report expression text, and
// the Java string literals every writer of expressions uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/element.h"

namespace orvane::model {

// True when the binding says nothing; a literal binding is never empty.
bool IsEmpty(const Expression& binding);

// The report expression of a binding: $F{name}, $P{name}, $V{name} or a Java string literal;
// the empty literal "" when there is nothing to show.
std::string CompileJRXML(const Expression& binding);

// Reads an expression text back into a binding; a computation gives the empty binding (the
// caller keeps the text as a free expression).
Expression ParseJRXMLExpression(std::string_view text);

// True when the text is a computation rather than one reference or a plain text.
bool looksLikeComplexJRXMLExpression(std::string_view text);

// Whole-text references ($F{name}, $P{name}, $V{name}): the name exactly as written, or nothing.
std::optional<std::string> FieldReferenceName(std::string_view text);
std::optional<std::string> ParameterReferenceName(std::string_view text);
std::optional<std::string> VariableReferenceName(std::string_view text);

// Java string literals. There are two rules, and each caller uses the one it is specified with:
//   quoteJavaString                  a carriage return is written \r, a line feed \n.
//   quoteJavaStringBreaksAsNewline   every line break (CR LF, a lone LF, a lone CR) is written \n.
// Both write backslash, double quote and tab as \\, \" and \t, and a dollar sign as \u0024 (the
// report engine would read "$F{" inside a literal as a field). Any other control character is
// written as a three-digit octal escape (\001) so that the literal stays valid Java and valid
// XML, and invalid UTF-8 bytes become U+FFFD. Everything else, non-ASCII included, is copied.
std::string quoteJavaString(std::string_view text);
std::string quoteJavaStringBreaksAsNewline(std::string_view text);

// The text a literal body (without its quotes) stands for: \\ \" \n \r \t \u0024 and the three-digit
// octal escapes that quoting writes are undone; any other backslash is copied as it is.
std::string unquoteJavaString(std::string_view body);

// The binding to use: a field element without a binding type derives one from its expression.
Expression EffectiveBinding(const Element& element);
// The text shown for the element on the canvas.
std::string DisplayText(const Element& element);
// True for a field element bound to a field, a parameter or a variable.
bool IsBound(const Element& element);

}  // namespace orvane::model
