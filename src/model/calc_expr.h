// The calculated-field formula language ("calc"): result types, the choice between calc and Java
// formulas, the parser and the translation into null-safe Java report expressions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

// Error kinds of every expression compiler.
inline constexpr std::string_view CalcErrorInvalidExpression = "invalid_expression";
inline constexpr std::string_view CalcErrorMissingParenthesis = "missing_parenthesis";
inline constexpr std::string_view CalcErrorUnknownField = "unknown_field";

// A formula error: the kind for callers, the message shown to the user as it is.
struct CalcExprError {
  std::string kind;
  std::string message;

  const std::string& Error() const { return message; }
  orvane::Error ToError() const { return orvane::Error(message); }
};

// The text of an error that may be absent: "invalid expression" when it is.
std::string CalcExprErrorText(const CalcExprError* err);

template <typename T>
using CalcResult = std::expected<T, CalcExprError>;

// Canonical result type of a spelling ("int" -> "Integer", "" -> "Decimal"); unknown words come
// back unchanged.
std::string NormalizeCalcResultType(std::string_view type);
std::string JavaClassForCalcType(std::string_view type);
std::string DataTypeForCalcType(std::string_view type);

// "calc" or "java": the language named, else the one the formula looks like.
std::string NormalizeCalcLanguage(std::string_view language, std::string_view expression);
bool LooksLikeJavaCalculatedExpression(std::string_view expression);

// Compiles a formula into a Java report expression. ownName is the calculated field being
// edited, which may not refer to itself; the report may be absent (then no name resolves).
CalcResult<std::string> CompileCalculatedExpressionLang(std::string_view expression,
                                                        const Report* report,
                                                        std::string_view ownName,
                                                        std::string_view resultType,
                                                        std::string_view language);

// The expression tree, shared with the summary expressions, which parse in aggregate mode and
// rewrite aggregate nodes before compiling the tree with finishCalcExpr.
enum calcNodeKind : int {
  calcLiteral,    // ready Java text: number as written, quoted string, true, false, null
  calcFieldRef,   // dataset field
  calcVarRef,     // calculated field
  calcBinary,     // text = operator
  calcUnary,      // text = "+" or "-"
  calcCall,       // text = lower-cased function name
  calcGroup,      // parenthesised
  calcAggregate,  // text = report calculation ("Sum"), aggField = field or "*"
};

struct calcNode {
  calcNodeKind kind = calcLiteral;
  std::string text;
  std::vector<calcNode> children;
  bool isString = false;
  bool isNum = false;
  std::string aggField;
};

class calcParser {
 public:
  calcParser(std::string_view source, const Report* report, std::string_view ownName,
             bool aggregateMode);

  // One comparison-level expression from the current position.
  CalcResult<calcNode> parseComparison();
  void skipSpace();
  bool atEnd() const { return pos_ >= src_.size(); }

 private:
  CalcResult<calcNode> parseAdditive();
  CalcResult<calcNode> parseMultiplicative();
  CalcResult<calcNode> parseUnary();
  CalcResult<calcNode> parsePrimary();
  CalcResult<calcNode> parseString();
  CalcResult<calcNode> parseNumber();
  CalcResult<calcNode> parseCall(const std::string& name);
  CalcResult<calcNode> parseAggregateCall(const std::string& name, std::string calculation);
  CalcResult<calcNode> resolveIdent(const std::string& name);
  std::string readIdent();
  bool knownField(const std::string& name) const;

  std::string src_;
  size_t pos_ = 0;
  const Report* report_;
  std::string ownName_;
  bool aggregate_;
};

// Emits the tree as Java and converts its value to the result type's class.
// Why the tree cannot be computed with the report's field classes (text in arithmetic, a number
// compared with a text), or nothing.
std::optional<std::string> CalcKindProblem(const calcNode& node, const Report* report);
std::string finishCalcExpr(const calcNode& node, const Report* report,
                           std::string_view resultType);

}  // namespace orvane::model
