#include "jrxml/design_check.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/strings.h"
#include "jrxml/charts.h"
#include "jrxml/writer.h"
#include "model/barcode.h"
#include "model/calc_expr.h"
#include "model/calculated_fields.h"
#include "model/charts.h"
#include "model/conditional_formats.h"
#include "model/element_label.h"
#include "model/names.h"
#include "model/parameters.h"
#include "model/patterns.h"
#include "model/scope.h"
#include "model/summary_expr.h"

namespace orvane::jrxml {
namespace {

using ClassMap = std::unordered_map<std::string, std::string>;

// What one expression may refer to: the declarations of the report, of a sub-dataset or of a
// crosstab, with their classes.
struct Scope {
  std::string where;  // "the report", "dataset \"Sales\"", "the crosstab"
  ClassMap parameters;
  ClassMap fields;
  ClassMap variables;
};

void AddBuiltinVariables(Scope& s) {
  for (auto v : kDatasetBuiltinVariables) s.variables.emplace(std::string(v), "java.lang.Integer");
}

template <class Declared>
Scope DatasetScope(std::string where, const std::vector<Parameter>& parameters,
                   const std::vector<Field>& fields, const std::vector<Declared>& variables) {
  Scope s;
  s.where = std::move(where);
  for (const auto& p : parameters) s.parameters.emplace(p.name, p.class_);
  for (const auto& f : fields) s.fields.emplace(f.name, f.class_);
  for (const auto& v : variables) s.variables.emplace(v.name, v.class_);
  AddBuiltinVariables(s);
  return s;
}

std::string_view KindWord(char kind) {
  if (kind == 'F') return "field";
  if (kind == 'P') return "parameter";
  return "variable";
}

// Calls f(kind, name) for each $F{…}, $P{…} and $V{…} of the text ($P!{…} too, as queries
// write it).
template <class F>
void ForEachRef(std::string_view x, F&& f) {
  for (size_t i = x.find('$'); i != std::string_view::npos && i + 2 < x.size();
       i = x.find('$', i + 1)) {
    const char kind = x[i + 1];
    if (kind != 'F' && kind != 'P' && kind != 'V') continue;
    size_t open = i + 2;
    if (kind == 'P' && x[open] == '!') ++open;
    if (open >= x.size() || x[open] != '{') continue;
    const size_t close = x.find('}', open + 1);
    if (close == std::string_view::npos) return;
    f(kind, x.substr(open + 1, close - open - 1));
    i = close;
  }
}

// Whether the $F{, $P{, $V{ or $R{ at i opens a reference the engine reads.
bool OpensReference(std::string_view x, size_t i) {
  return x[i] == '$' && i + 2 < x.size() && x[i + 2] == '{' &&
         std::string_view("FPVR").find(x[i + 1]) != std::string_view::npos;
}

bool LineEnd(char c) { return c == '\n' || c == '\r'; }

// The end of the quoted literal opened at i (the index past its closing quote), or npos when
// the line or the text ends first. References the engine reads are taken out before the text
// is Java, so one inside the quotes does not end them.
size_t LiteralEnd(std::string_view x, size_t i) {
  const char quote = x[i];
  for (size_t j = i + 1; j < x.size(); ++j) {
    if (OpensReference(x, j)) {
      const size_t close = x.find('}', j + 3);
      if (close != std::string_view::npos) j = close;
      continue;
    }
    if (LineEnd(x[j])) return std::string_view::npos;
    if (x[j] == '\\') {
      ++j;
    } else if (x[j] == quote) {
      return j + 1;
    }
  }
  return std::string_view::npos;
}

// Characters (code points) between the quotes of a character literal, an escape counting as
// one; a code point past the 16-bit range counts as two, as it does in Java.
size_t CharacterCount(std::string_view body) {
  if (!body.empty() && body[0] == '\\') {
    if (body.size() >= 2 && body[1] == 'u') return 1;
    size_t n = 1;
    while (n < body.size() && n < 4 && body[n] >= '0' && body[n] <= '7') ++n;
    if (n > 1) return n == body.size() ? 1 : 2;
    return body.size() == 2 ? 1 : 2;
  }
  size_t count = 0;
  for (unsigned char c : body) {
    if ((c & 0xC0) != 0x80) count += c >= 0xF0 ? 2 : 1;
  }
  return count;
}

}  // namespace

std::string ExpressionTextFault(std::string_view x) {
  std::vector<char> open;
  for (size_t i = 0; i < x.size();) {
    const char c = x[i];
    if (OpensReference(x, i)) {
      const size_t close = x.find('}', i + 3);
      if (close == std::string_view::npos) {
        return fmt::format("the reference {} is not closed by a }}", x.substr(i, 3));
      }
      i = close + 1;
      continue;
    }
    if (c == '"' && x.substr(i, 3) == "\"\"\"") {
      const size_t close = x.find("\"\"\"", i + 3);
      if (close == std::string_view::npos) return "a text block in triple quotes is not closed";
      i = close + 3;
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t end = LiteralEnd(x, i);
      if (end == std::string_view::npos) {
        return c == '"' ? "a text in double quotes is not closed on its line"
                        : "a character in single quotes is not closed on its line";
      }
      if (c == '\'' && CharacterCount(x.substr(i + 1, end - i - 2)) != 1) {
        return "a character literal in single quotes holds " +
               std::string(end - i == 2 ? "no character" : "more than one character") +
               " (a text takes double quotes)";
      }
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < x.size() && x[i + 1] == '/') {
      size_t end = i + 2;
      while (end < x.size() && !LineEnd(x[end])) ++end;
      // The engine closes the expression after its text, on the same line.
      if (end == x.size()) return "a // comment runs to the end of the expression";
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < x.size() && x[i + 1] == '*') {
      const size_t close = x.find("*/", i + 2);
      if (close == std::string_view::npos) return "a /* comment is not closed";
      i = close + 2;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(c);
    } else if (c == ')' || c == ']' || c == '}') {
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open.empty()) return fmt::format("a closing \"{}\" has no opening bracket", c);
      if (open.back() != want) {
        return fmt::format("a closing \"{}\" meets an open \"{}\"", c, open.back());
      }
      open.pop_back();
    }
    ++i;
  }
  if (!open.empty()) return fmt::format("an opening \"{}\" is not closed", open.back());
  return {};
}

namespace {

// The kind and name of an expression that is one reference and nothing else.
std::optional<std::pair<char, std::string>> SoleRef(const CData& x) {
  if (!x) return std::nullopt;
  const std::string t = strings::TrimSpace(*x);
  if (t.size() < 5 || t[0] != '$' || t[2] != '{' || t.back() != '}') return std::nullopt;
  if (t[1] != 'F' && t[1] != 'P' && t[1] != 'V') return std::nullopt;
  std::string name = t.substr(3, t.size() - 4);
  if (name.find('}') != std::string::npos) return std::nullopt;
  return std::pair{t[1], std::move(name)};
}

const std::string* ClassOf(const Scope& s, char kind, const std::string& name) {
  const ClassMap& m = kind == 'F' ? s.fields : kind == 'P' ? s.parameters : s.variables;
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

bool KnownClass(const std::string* cls) {
  if (cls == nullptr) return false;
  const std::string c = strings::TrimSpace(*cls);
  return !c.empty() && c != "java.lang.Object" && c != "Object";
}

bool IsBooleanClass(std::string_view c) { return c == "java.lang.Boolean" || c == "boolean"; }

bool IsTimeClass(std::string_view c) {
  return c == "java.util.Date" || c == "java.sql.Date" || c == "java.sql.Time" ||
         c == "java.sql.Timestamp" || strings::HasPrefix(c, "java.time.");
}

std::string RefText(char kind, std::string_view name) {
  return fmt::format("${}{{{}}}", kind, name);
}

std::string_view TrimView(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// The expression without the parentheses that enclose all of it.
std::string_view Unparenthesized(std::string_view t) {
  for (;;) {
    t = TrimView(t);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') return t;
    int depth = 0;
    bool quoted = false;
    char quote = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const char c = t[i];
      if (quoted) {
        if (c == '\\') ++i;
        else if (c == quote) quoted = false;
        continue;
      }
      if (c == '"' || c == '\'') {
        quoted = true;
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0 && i + 1 < t.size()) {
        return t;  // (a) + (b)
      }
    }
    t = t.substr(1, t.size() - 2);
  }
}

// The kind of literal the whole expression is, when it is a text, character or number literal
// (the kinds no cast turns into true or false); empty otherwise.
std::string_view NonBooleanLiteral(std::string_view x) {
  const std::string_view t = Unparenthesized(x);
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'')) {
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i] == '\\') {
        ++i;
      } else if (t[i] == t.front()) {
        if (i + 1 != t.size()) return {};
        return t.front() == '"' ? "text" : "character";
      }
    }
    return {};
  }
  static const RE2 kNumber(R"([+-]?(?:0[xX][0-9a-fA-F_]+)"
                           R"(|(?:\d[\d_]*(?:\.[\d_]*)?|\.\d[\d_]*)(?:[eE][+-]?\d+)?)[lLfFdD]?)");
  if (!t.empty() && RE2::FullMatch(t, kNumber)) return "number";
  return {};
}

// Whether the expression yields true or false: a truth literal, a negation, or a comparison or
// logical operation outside any bracket, quote or conditional (a ? b : c yields b or c).
bool IsBooleanExpression(std::string_view x) {
  const std::string_view t = Unparenthesized(x);
  if (t.empty()) return false;
  if (t == "true" || t == "false" || t == "Boolean.TRUE" || t == "Boolean.FALSE" ||
      t == "java.lang.Boolean.TRUE" || t == "java.lang.Boolean.FALSE") {
    return true;
  }
  bool comparison = false;
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      for (++i; i < t.size() && t[i] != c; ++i) {
        if (t[i] == '\\') ++i;
      }
      continue;
    }
    if (c == '$' && i + 2 < t.size() && t[i + 2] == '{') {
      // A $F{…}, $P{…} or $V{…}: its name is no operator.
      const size_t close = t.find('}', i);
      if (close == std::string_view::npos) return false;
      i = close;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (depth != 0) continue;
    const char next = i + 1 < t.size() ? t[i + 1] : '\0';
    const char prev = i > 0 ? t[i - 1] : '\0';
    if (c == '?') return false;
    if ((c == '&' && next == '&') || (c == '|' && next == '|')) comparison = true;
    if ((c == '=' || c == '!') && next == '=') comparison = true;
    if (c == '<' && (std::isalnum(static_cast<unsigned char>(prev)) || prev == '_')) {
      // A type argument such as List<String> is no comparison.
      size_t j = i + 1;
      int nest = 1;
      for (; j < t.size() && nest > 0; ++j) {
        const char a = t[j];
        if (a == '<') ++nest;
        else if (a == '>') --nest;
        else if (!std::isalnum(static_cast<unsigned char>(a)) &&
                 std::string_view("_.,? []$").find(a) == std::string_view::npos) {
          break;
        }
      }
      if (nest == 0) {
        i = j - 1;
        continue;
      }
    }
    // A shift (<<, >>, >>>) and a lambda's arrow are no comparison.
    if ((c == '<' || c == '>') && next != c && prev != c && prev != '-') comparison = true;
    // A negation of all that follows.
    if (c == '!' && next != '=' && i == 0) comparison = true;
    if (t.substr(i, 12) == " instanceof ") comparison = true;
  }
  return comparison;
}

// The first names found that read each other, directly or through others (a name in its own
// reads is a cycle of one), visited in the order of `names` and rotated to start at the one
// `rank` puts first; empty when none.
using Reads = std::unordered_map<std::string, std::vector<std::string>>;
template <class Rank>
std::vector<std::string> FirstCycle(const std::vector<std::string>& names, const Reads& reads, Rank rank) {
  enum class Mark { None, Open, Done };
  std::unordered_map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::vector<std::string> cycle;
  auto visit = [&](auto& self, const std::string& name) -> void {
    marks[name] = Mark::Open;
    path.push_back(name);
    for (const auto& next : reads.at(name)) {
      if (!cycle.empty()) return;
      if (!reads.contains(next)) continue;
      const Mark m = marks[next];
      if (m == Mark::Open) {
        cycle.assign(std::find(path.begin(), path.end(), next), path.end());
        return;
      }
      if (m == Mark::None) self(self, next);
    }
    path.pop_back();
    marks[name] = Mark::Done;
  };
  for (const auto& name : names) {
    if (cycle.empty() && marks[name] == Mark::None) visit(visit, name);
  }
  if (!cycle.empty()) {
    std::rotate(cycle.begin(),
                std::min_element(cycle.begin(), cycle.end(),
                                 [&](const auto& a, const auto& b) { return rank(a) < rank(b); }),
                cycle.end());
  }
  return cycle;
}

// Why the parameters' defaults cannot be worked out in any declaration order: the first
// parameters found whose defaults read each other, directly or through others, named from the
// one the report lists first; empty when none.
std::string DefaultCycleFault(const std::vector<Parameter>& parameters,
                              const std::vector<model::Parameter>& listed) {
  Reads reads;
  for (const auto& p : parameters) {
    if (p.defaultValueExpression) {
      reads.emplace(p.name, model::ParametersRead(*p.defaultValueExpression));
    }
  }
  std::vector<std::string> names;
  for (const auto& p : parameters) {
    if (reads.contains(p.name)) names.push_back(p.name);
  }
  auto rank = [&](const std::string& name) {
    return std::find_if(listed.begin(), listed.end(),
                        [&](const model::Parameter& p) { return p.name == name; }) -
           listed.begin();
  };
  const std::vector<std::string> cycle = FirstCycle(names, reads, rank);
  if (cycle.empty()) return {};
  if (cycle.size() == 1) {
    return fmt::format("Parameter {}: its default reads the parameter itself",
                       strings::Quote(cycle[0]));
  }
  std::string message = fmt::format("Parameters {} and {} read each other in their defaults",
                                    strings::Quote(cycle[0]), strings::Quote(cycle[1]));
  if (cycle.size() > 2) message += " (" + strings::Join(cycle, " → ") + " → " + cycle[0] + ")";
  return message;
}

// Why the variables cannot be declared in an order in which each comes after the ones it reads:
// the first found that read each other, directly or through others (a variable reading itself
// is its own last value, no cycle), named from the one the report lists first; empty when none.
std::string VariableCycleFault(const model::Report& report, const std::vector<Variable>& variables,
                               std::string_view where) {
  Reads reads;
  for (const auto& v : variables) {
    auto& list = reads[v.name];
    for (auto& name : variablesRead(v)) {
      if (name != v.name) list.push_back(std::move(name));
    }
  }
  std::vector<std::string> names;
  for (const auto& v : variables) names.push_back(v.name);
  // As the report lists them: its variables, then its calculated fields.
  auto rank = [&](const std::string& name) {
    size_t at = 0;
    for (const auto& v : report.variables) {
      if (v.name == name) return at;
      ++at;
    }
    for (const auto& c : report.calculatedFields) {
      if (c.name == name) return at;
      ++at;
    }
    return at;
  };
  const std::vector<std::string> cycle = FirstCycle(names, reads, rank);
  if (cycle.empty()) return {};
  auto kind = [&](const std::string& name) {
    return model::IsCalculatedField(report, name) ? "calculated field" : "variable";
  };
  const std::string first = kind(cycle[0]), second = kind(cycle[1]);
  std::string message =
      first == second
          ? fmt::format("{}s {} and {} read each other", model::Capitalized(first),
                        strings::Quote(cycle[0]), strings::Quote(cycle[1]))
          : fmt::format("{} {} and {} {} read each other", model::Capitalized(first),
                        strings::Quote(cycle[0]), second, strings::Quote(cycle[1]));
  if (cycle.size() > 2) message += " (" + strings::Join(cycle, " → ") + " → " + cycle[0] + ")";
  message += ": neither can be worked out first; take the reference out of one of them";
  if (!where.empty()) message = std::string(where) + ": " + message;
  return message;
}

class Checker {
 public:
  Checker(const model::Report& report, const Design& design, const ElementsByID* byID)
      : report_(report), d_(design), byID_(byID),
        java_(d_.language.empty() || strings::EqualFold(d_.language, "java")) {
    checked_.reserve(report.elements.size());
    main_ = DatasetScope("the report", d_.parameters, d_.fields, d_.variables);
    for (const auto& g : d_.groups) main_.variables.emplace(g.name + "_COUNT", "java.lang.Integer");
    for (const auto& ds : d_.datasets) {
      datasets_.emplace(ds.name, DatasetScope("dataset " + strings::Quote(ds.name), ds.parameters,
                                              ds.fields, ds.variables));
    }
  }

  Status Run() {
    if (std::string cycle = DefaultCycleFault(d_.parameters, report_.parameters); !cycle.empty()) {
      Refuse(std::move(cycle));
    }
    if (std::string cycle = VariableCycleFault(report_, d_.variables, ""); !cycle.empty()) {
      Refuse(std::move(cycle));
    }
    for (const auto& ds : d_.datasets) {
      std::string cycle =
          VariableCycleFault(report_, ds.variables, "Dataset " + strings::Quote(ds.name));
      if (!cycle.empty()) Refuse(std::move(cycle));
    }
    Query(d_.query, main_, "The report's query");
    for (const auto& v : d_.variables) Variable(v, main_);
    for (const auto& ds : d_.datasets) {
      const Scope& s = datasets_.at(ds.name);
      Query(ds.query, s, "Dataset " + strings::Quote(ds.name) + ": its query");
      Expr(ds.filterExpression, s, "Dataset " + strings::Quote(ds.name), "its filter");
      for (const auto& v : ds.variables) Variable(v, s);
    }
    for (const auto& g : d_.groups) {
      Expr(g.expression, main_, "Group " + strings::Quote(g.name), "its expression");
    }
    Section(d_.title, "Title");
    Section(d_.pageHeader, "Page Header");
    Section(d_.columnHeader, "Column Header");
    for (const auto& g : d_.groups) Bands(g.groupHeader, "group header");
    Bands(d_.detail, "Detail");
    for (const auto& g : d_.groups) Bands(g.groupFooter, "group footer");
    Section(d_.columnFooter, "Column Footer");
    Section(d_.pageFooter, "Page Footer");
    Section(d_.summary, "Summary");
    if (!refusal_.empty()) return Fail(refusal_);
    return Ok();
  }

 private:
  // Who a fault belongs to: the report element whose record holds it (records the writer made,
  // such as table cells, belong to the element they were made for), else the band.
  struct Where {
    const model::Element* owner = nullptr;
    std::string_view band;
  };

  std::string Label(const Where& w) const {
    if (w.owner != nullptr) return model::Capitalized(model::ElementLabel(report_, *w.owner));
    return fmt::format("An element in the {} band", w.band);
  }

  void Refuse(std::string message) {
    if (refusal_.empty()) refusal_ = std::move(message);
  }

  // Every reference of the expression names a declaration of its scope. who() names the owner;
  // it is only worked out for a refusal.
  template <class Who>
  void ExprOf(const CData& x, const Scope& s, const Who& who, std::string_view what) {
    if (!x || !refusal_.empty()) return;
    // The text check knows Java's literals; the other languages quote otherwise.
    if (std::string fault = java_ ? ExpressionTextFault(*x) : std::string(); !fault.empty()) {
      return Refuse(fmt::format("{}: {} {} cannot compile: {}", who(), what,
                                strings::TrimSpace(*x), fault));
    }
    ForEachRef(*x, [&](char kind, std::string_view name) {
      if (!refusal_.empty()) return;
      const std::string n(name);
      if (ClassOf(s, kind, n) != nullptr) return;
      if (kind == 'P' && model::IsBuiltinParameterName(n)) return;
      Refuse(fmt::format("{}: {} reads {} {}, which {} does not declare", who(), what,
                         KindWord(kind), strings::Quote(n), s.where));
    });
  }
  void Expr(const CData& x, const Scope& s, const std::string& who, std::string_view what) {
    ExprOf(x, s, [&] { return who; }, what);
  }
  void Expr(const CData& x, const Scope& s, const Where& w, std::string_view what) {
    ExprOf(x, s, [&] { return Label(w); }, what);
  }

  void Query(const std::optional<jrxml::Query>& q, const Scope& s, const std::string& who) {
    if (!q || !refusal_.empty()) return;
    ForEachRef(q->text, [&](char kind, std::string_view name) {
      const std::string n(name);
      if (kind != 'P' || s.parameters.contains(n) || model::IsBuiltinParameterName(n)) return;
      Refuse(fmt::format("{} reads parameter {}, which {} does not declare", who, strings::Quote(n),
                         s.where));
    });
  }

  void Variable(const jrxml::Variable& v, const Scope& s) {
    std::string who = "Variable " + strings::Quote(v.name);
    if (const model::SummaryExpression* e = model::SummaryExpressionByName(report_, v.name)) {
      who = "Summary expression " + strings::Quote(e->label.empty() ? e->name : e->label);
    }
    Expr(v.expression, s, who, "its expression");
    Expr(v.initialValueExpression, s, who, "its initial value");
    if (refusal_.empty() && v.expression && NeedsNumber(v.calculation, v.class_) &&
        IsBooleanExpression(*v.expression)) {
      // The element that prints the total is what the user knows it by.
      if (const model::Element* printer = PrinterOf(v.name)) {
        who = model::Capitalized(model::ElementLabel(report_, *printer)) + ": its total " +
              strings::Quote(v.name);
      }
      Refuse(fmt::format("{}: its expression {} is true or false, where {} needs a number", who,
                         strings::TrimSpace(*v.expression),
                         CalculationWord(v.calculation, v.class_)));
    }
  }

  // Sums, averages and spreads add numbers; any calculation into a number class takes one.
  static bool NeedsNumber(std::string_view calculation, std::string_view cls) {
    if (calculation == "Count" || calculation == "DistinctCount") return false;
    return calculation == "Sum" || calculation == "Average" || calculation == "StandardDeviation" ||
           calculation == "Variance" || model::IsNumericJavaClass(cls);
  }
  static std::string CalculationWord(std::string_view calculation, std::string_view cls) {
    if (calculation.empty() || calculation == "Nothing") return "class " + std::string(cls);
    return "a " + std::string(calculation);
  }

  // The element that prints $V{name}, when one does.
  const model::Element* PrinterOf(const std::string& name) const {
    const std::string ref = "$V{" + name + "}";
    for (const auto& [_, e] : report_.elements) {
      if (e.binding.variable == name || e.expression.find(ref) != std::string::npos) return &e;
    }
    return nullptr;
  }

  // A print-when condition is true or false; the engine casts it to java.lang.Boolean.
  void PrintWhen(const CData& x, const Scope& s, const Where& w) {
    if (!x || !refusal_.empty()) return;
    PrintWhenLiteral(*x, w);
    auto ref = SoleRef(x);
    if (!ref) return;
    const std::string* cls = ClassOf(s, ref->first, ref->second);
    if (KnownClass(cls) && !IsBooleanClass(*cls)) {
      Refuse(fmt::format("{}: its print-when condition {} is of class {}, where it needs true or "
                         "false (java.lang.Boolean)",
                         Label(w), RefText(ref->first, ref->second), *cls));
    }
  }

  // A text or a number is never true or false, whatever the condition is joined with.
  void PrintWhenLiteral(std::string_view x, const Where& w) {
    if (!refusal_.empty()) return;
    if (std::string_view kind = NonBooleanLiteral(x); !kind.empty()) {
      Refuse(fmt::format("{}: its print-when condition {} is a {}, where it needs true or false "
                         "(java.lang.Boolean)",
                         Label(w), strings::TrimSpace(x), kind));
    }
  }

  void Section(const std::optional<BandSection>& section, std::string_view band) {
    if (section) Elements(section->elements, main_, Where{nullptr, band});
  }
  void Bands(const std::optional<BandList>& list, std::string_view band) {
    if (!list) return;
    for (const auto& b : list->bands) Elements(b.elements, main_, Where{nullptr, band});
  }

  void Elements(const std::vector<Element>& records, const Scope& s, const Where& w) {
    for (const auto& r : records) {
      if (!refusal_.empty()) return;
      Record(r, s, w);
    }
  }

  const model::Element* Owner(const std::string& uuid) const {
    if (byID_ != nullptr) {
      auto it = byID_->find(uuid);
      return it == byID_->end() ? nullptr : it->second;
    }
    auto it = report_.elements.find(uuid);
    return it == report_.elements.end() ? nullptr : &it->second;
  }

  void Record(const Element& r, const Scope& s, Where w) {
    if (!r.uuid.empty()) {
      if (const model::Element* owner = Owner(r.uuid)) {
        w.owner = owner;
        if (checked_.insert(owner).second) ModelElement(*owner, w);
      }
    }
    Expr(r.printWhenExpression, s, w, "its print-when condition");
    PrintWhen(r.printWhenExpression, s, w);
    Expr(r.expression, s, w, "its expression");
    Expr(r.patternExpression, s, w, "its pattern");
    if (r.kind == "textField" && refusal_.empty()) {
      if (auto ref = SoleRef(r.expression)) {
        const std::string* cls = ClassOf(s, ref->first, ref->second);
        if (cls != nullptr && model::IsByteArrayClass(*cls)) {
          Refuse(fmt::format("{}: its text {} holds pictures (the bytes of a binary column), "
                             "which print no text; show them in an image element",
                             Label(w), RefText(ref->first, ref->second)));
        }
      }
    }
    Expr(r.connectionExpression, s, w, "its connection");
    Expr(r.dataSourceExpression, s, w, "its data source");
    Expr(r.titleExpression, s, w, "its title");
    Expr(r.subtitleExpression, s, w, "its subtitle");
    for (const auto& p : r.parameters) {
      Expr(p.expression, s, w, "parameter " + strings::Quote(p.name));
    }
    if (!r.pattern.empty() && refusal_.empty()) {
      // A total, a measure or a field is printed in the format of its class.
      model::PatternKind kind = model::PatternKind::kEither;
      if (auto ref = SoleRef(r.expression)) {
        const std::string* cls = ClassOf(s, ref->first, ref->second);
        if (KnownClass(cls)) kind = model::PatternKindForClass(*cls);
      }
      if (auto st = model::CheckFormatPattern(r.pattern, kind); !st) {
        Refuse(Label(w) + ": " + st.error().message());
      }
    }
    if (r.component) Component(*r.component, s, w);
    if (r.kind == "crosstab") {
      Crosstab(r, s, w);
    } else if (r.dataset) {
      ChartData(*r.dataset, s, w);
    }
    if (r.plot) Plot(*r.plot, s, w);
    Elements(r.elements, s, w);
  }

  void Plot(const ChartPlot& plot, const Scope& s, const Where& w) {
    for (const auto& axis : plot.axes) {
      if (!axis.chart) continue;
      if (axis.chart->dataset) ChartData(*axis.chart->dataset, s, w);
      if (axis.chart->plot) Plot(*axis.chart->plot, s, w);
    }
  }

  // The parameters of the run read the scope around it; the scope of the dataset it runs, or
  // nullptr when the design declares none of that name.
  const Scope* RunScope(const DatasetRun& run, const Scope& outer, const Where& w) {
    Expr(run.parametersMapExpression, outer, w, "its dataset run");
    for (const auto& p : run.parameters) {
      Expr(p.expression, outer, w, "dataset-run parameter " + strings::Quote(p.name));
    }
    Expr(run.connectionExpression, outer, w, "its dataset run's connection");
    Expr(run.dataSourceExpression, outer, w, "its dataset run's data source");
    auto it = datasets_.find(run.subDataset);
    if (it == datasets_.end()) {
      Refuse(fmt::format("{}: it runs dataset {}, which the design does not declare", Label(w),
                         strings::Quote(run.subDataset)));
      return nullptr;
    }
    return &it->second;
  }

  void Component(const jrxml::Component& c, const Scope& s, const Where& w) {
    Expr(c.codeExpression, s, w, "its data");
    // The barcode prints the text of its value: a flag or a date is no row of digits.
    static constexpr std::string_view kDigitsOnly[] = {
        "barcode4j:EAN13", "barcode4j:EAN8",            "barcode4j:UPCA",
        "barcode4j:UPCE",  "barcode4j:Interleaved2Of5", "barcode4j:POSTNET"};
    const bool digits = std::find(std::begin(kDigitsOnly), std::end(kDigitsOnly), c.kind) !=
                        std::end(kDigitsOnly);
    // The writer guards the data the library is given; the element holds it as the user wrote it.
    const bool code_owner = w.owner != nullptr && (w.owner->type == model::ElementBarcode ||
                                                   w.owner->type == model::ElementQRCode);
    const CData code = code_owner ? CData(model::EffectiveCodeExpression(*w.owner)) : c.codeExpression;
    if (auto ref = SoleRef(code); digits && ref && refusal_.empty()) {
      const std::string* cls = ClassOf(s, ref->first, ref->second);
      if (KnownClass(cls) && (IsBooleanClass(*cls) || IsTimeClass(*cls))) {
        Refuse(fmt::format("{}: its data {} is of class {}, where the symbology takes digits",
                           Label(w), RefText(ref->first, ref->second), *cls));
      }
    }
    if (!c.datasetRun) return;
    const Scope* inner = RunScope(*c.datasetRun, s, w);
    if (inner != nullptr && c.contents) Elements(c.contents->elements, *inner, w);
  }

  void NumericValue(const CData& x, const Scope& s, const Where& w) {
    auto ref = SoleRef(x);
    if (!ref || !refusal_.empty()) return;
    const std::string* cls = ClassOf(s, ref->first, ref->second);
    if (KnownClass(cls) && !model::IsNumericJavaClass(*cls)) {
      Refuse(fmt::format("{}: the series value {} is of class {}, not a number", Label(w),
                         RefText(ref->first, ref->second), *cls));
    }
  }

  void ChartData(const ChartDataset& ds, const Scope& outer, const Where& w) {
    const Scope* s = &outer;
    if (ds.datasetRun) {
      s = RunScope(*ds.datasetRun, outer, w);
      if (s == nullptr) return;
    }
    Expr(ds.incrementWhenExpression, *s, w, "its increment condition");
    for (const auto& series : ds.series) {
      Expr(series.seriesExpression, *s, w, "a series name");
      Expr(series.categoryExpression, *s, w, "a category");
      Expr(series.keyExpression, *s, w, "a key");
      Expr(series.valueExpression, *s, w, "a series value");
      Expr(series.xvalueExpression, *s, w, "a series X value");
      Expr(series.yvalueExpression, *s, w, "a series Y value");
      NumericValue(series.valueExpression, *s, w);
      NumericValue(series.xvalueExpression, *s, w);
      NumericValue(series.yvalueExpression, *s, w);
    }
  }

  // Buckets and measures read the crosstab's rows; its cells read only what the crosstab
  // declares: its parameters, groups and measures and the measures' totals.
  void Crosstab(const Element& r, const Scope& outer, const Where& w) {
    const Scope* data = &outer;
    if (r.dataset && r.dataset->datasetRun) {
      data = RunScope(*r.dataset->datasetRun, outer, w);
      if (data == nullptr) return;
    }
    Scope cells;
    cells.where = "the crosstab";
    for (const auto& p : r.parameters) cells.parameters.emplace(p.name, "");
    std::vector<std::string> groups;
    for (const auto& g : r.rowGroups) {
      cells.variables.emplace(g.name, g.bucket ? g.bucket->class_ : std::string());
      groups.push_back(g.name);
    }
    for (const auto& g : r.columnGroups) {
      cells.variables.emplace(g.name, g.bucket ? g.bucket->class_ : std::string());
      groups.push_back(g.name);
    }
    for (const auto& m : r.measures) {
      cells.variables.emplace(m.name, m.class_);
      for (const auto& g : groups) cells.variables.emplace(m.name + "_" + g + "_ALL", m.class_);
      for (const auto& row : r.rowGroups) {
        for (const auto& col : r.columnGroups) {
          cells.variables.emplace(m.name + "_" + row.name + "_" + col.name + "_ALL", m.class_);
        }
      }
    }
    // The crosstab's own: counters and parities of its rows and columns.
    cells.variables.emplace("ROW_COUNT", "java.lang.Integer");
    cells.variables.emplace("COLUMN_COUNT", "java.lang.Integer");
    cells.variables.emplace("IS_EVEN_ROW", "java.lang.Boolean");
    cells.variables.emplace("IS_EVEN_COLUMN", "java.lang.Boolean");

    auto group = [&](const auto& g, std::string_view word) {
      const std::string what = fmt::format("{} group {}", word, strings::Quote(g.name));
      if (g.bucket) {
        Expr(g.bucket->expression, *data, w, what);
        Expr(g.bucket->orderByExpression, cells, w, what + "'s order");
      }
      if (g.header) Elements(g.header->elements, cells, w);
      if (g.totalHeader) Elements(g.totalHeader->elements, cells, w);
    };
    for (const auto& g : r.rowGroups) group(g, "row");
    for (const auto& g : r.columnGroups) group(g, "column");
    for (const auto& m : r.measures) {
      const std::string what = "measure " + strings::Quote(m.name);
      Expr(m.expression, *data, w, what);
      if (refusal_.empty() && m.expression && NeedsNumber(m.calculation, m.class_) &&
          IsBooleanExpression(*m.expression)) {
        Refuse(fmt::format("{}: {} takes {}, which is true or false, where {} needs a number",
                           Label(w), what, strings::TrimSpace(*m.expression),
                           CalculationWord(m.calculation, m.class_)));
      }
      auto ref = SoleRef(m.expression);
      if (ref && refusal_.empty() && m.calculation != "Count") {
        const std::string* cls = ClassOf(*data, ref->first, ref->second);
        if (cls != nullptr && model::IsByteArrayClass(*cls)) {
          Refuse(fmt::format("{}: {} takes {}, which holds pictures (the bytes of a binary "
                             "column); a picture can only be counted",
                             Label(w), what, RefText(ref->first, ref->second)));
        }
      }
      if (!ref || !refusal_.empty() || m.calculation == "Count" || m.calculation == "DistinctCount") {
        continue;
      }
      const std::string& c = m.calculation;
      const bool sums = c == "Sum" || c == "Average" || c == "StandardDeviation" || c == "Variance";
      const std::string* cls = ClassOf(*data, ref->first, ref->second);
      if (KnownClass(cls) && (sums || model::IsNumericJavaClass(m.class_)) &&
          !model::IsNumericJavaClass(*cls)) {
        Refuse(fmt::format("{}: {} takes {} of class {}, where it needs a number", Label(w), what,
                           RefText(ref->first, ref->second), *cls));
      }
    }
    if (r.headerCell) Elements(r.headerCell->elements, cells, w);
    for (const auto& c : r.cells) {
      if (c.contents) Elements(c.contents->elements, cells, w);
    }
  }

  // What the stored element says and its records no longer show.
  void ModelElement(const model::Element& e, const Where& w) {
    if (!refusal_.empty()) return;
    // A name that would end or open the reference it is written into (a declaration alone is
    // harmless: the engine names its Java after the position, not the name).
    for (const std::string* name : {&e.binding.field, &e.binding.parameter, &e.binding.variable}) {
      if (!model::IsReferenceName(*name)) {
        return Refuse(Label(w) + ": " + model::CheckReferenceName(*name).error().message());
      }
    }
    PrintWhenLiteral(e.printWhenExpression, w);
    if (!refusal_.empty()) return;
    if (e.type == model::ElementBarcode) {
      std::string fault = BarcodeLiteralFault(e.barcodeSymbology, model::EffectiveCodeExpression(e));
      if (!fault.empty()) return Refuse(Label(w) + ": " + fault);
    }
    if (e.type == model::ElementQRCode) {
      auto [value, literal] = model::unwrapJRXMLStringLiteral(model::EffectiveCodeExpression(e));
      std::string fault = literal ? model::QRCodeValueFault(e.qrErrorCorrection, value) : "";
      if (!fault.empty()) return Refuse(Label(w) + ": " + fault);
    }
    if (e.type == model::ElementChart) ChartValueClasses(e, w);
  }

  // A text value reaches a chart through the runtime's number converter; a flag or a date
  // never holds a number.
  void ChartValueClasses(const model::Element& e, const Where& w) {
    const model::Dataset* ds = model::RunnableDataset(report_, e.datasetName);
    for (const auto& s : model::ResolveChartSeries(e)) {
      if (model::IsChartRecordCount(s.valueExpression)) continue;
      const std::string name = chartCategoryFieldName(s.valueExpression);
      if (name.empty()) continue;
      std::string cls;
      const std::vector<model::Field>& fields =
          ds != nullptr && !ds->fields.empty() ? ds->fields : report_.fields;
      for (const auto& f : fields) {
        if (f.name == name) cls = model::DesignJavaClass(f.class_, f.dataType);
      }
      if (cls.empty() && ds == nullptr) {
        if (const model::CalculatedField* c = model::CalculatedFieldByName(report_, name)) {
          cls = model::JavaClassForCalcType(c->type);
          // A formula reaches the chart as its variable, past the number converter, and the
          // chart's per-category sum casts it to a number.
          if (!cls.empty() && !model::IsNumericJavaClass(cls)) {
            return Refuse(fmt::format("{}: the series value $V{{{}}} is of class {}, not a number",
                                      Label(w), name, cls));
          }
        }
      }
      if (IsBooleanClass(cls) || IsTimeClass(cls)) {
        return Refuse(fmt::format("{}: the series {} plots {} of class {}, which is no number",
                                  Label(w), strings::Quote(model::SeriesDisplayName(0, s)),
                                  strings::Quote(name), cls));
      }
    }
  }

  const model::Report& report_;
  const Design& d_;
  const ElementsByID* byID_;
  bool java_;
  Scope main_;
  std::unordered_map<std::string, Scope> datasets_;
  std::unordered_set<const model::Element*> checked_;
  std::string refusal_;
};

}  // namespace

std::string BarcodeLiteralFault(std::string_view symbology, std::string_view expression) {
  return model::ValidateBarcodeSymbologyValue(symbology, expression);
}

Status CheckDesign(const model::Report& report, const Design& design) {
  return Checker(report, design, nullptr).Run();
}

Status CheckDesign(const model::Report& report, const Design& design, const ElementsByID& byID) {
  return Checker(report, design, &byID).Run();
}

}  // namespace orvane::jrxml
