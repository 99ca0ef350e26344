/*
 * Turns the model's named styles and conditional format rules into the style records of the
 * design. applyRulesToElement leads the path for one element: hiding rules go into its print-when
 * expression, then the restyling rules are compiled into one style, which takes over the element's
 * own colours and flags and joins the caller's list. collectReportStyles takes that list as input,
 * so it has to be complete by then. Element records and the list are changed in place, while the
 * model report is only read.
 */
#include "jrxml/styles.h"

#include <set>

#include "base/numfmt.h"
#include "base/strings.h"
#include "jrxml/writer.h"
#include "model/charts.h"
#include "model/report_fonts.h"
#include "model/styles.h"

namespace orvane::jrxml {
namespace {

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

// Flags are written as true or not at all, so a flag the rule leaves off falls through to the
// enclosing style.
ConditionalStyle ConditionalStyleXML(const model::ConditionalFormatRule& rule,
                                     const std::string& condition) {
  ConditionalStyle c;
  if (rule.bold) c.bold = true;
  if (rule.italic) c.italic = true;
  if (rule.underline) c.underline = true;
  // A colour with an alpha pair is cut like every colour of the design; the library reads
  // eight hexadecimal digits as no colour at all.
  c.forecolor = jrColor(rule.textColor);
  c.backcolor = jrColor(rule.backgroundColor);
  // JasperReports paints a background only in opaque mode, so a fill has to bring its mode along.
  if (!c.backcolor.empty()) c.mode = "Opaque";
  c.conditionExpression = exprCDATA(condition);
  return c;
}

}  // namespace

Style reportStyleXML(const model::ReportStyle& in) {
  model::ReportStyle s = in;
  model::Normalize(s);
  Style out;
  out.name = s.name;
  out.forecolor = jrColor(s.foreground);
  // Transparency is judged on the uncut colour, because jrColor drops the alpha pair: #112233FF
  // gives #112233 and Opaque, while a transparent background leaves both fields empty.
  if (!model::IsTransparentColor(s.background) && !jrColor(s.background).empty()) {
    out.backcolor = jrColor(s.background);
    out.mode = "Opaque";
  }
  out.fontName = model::ReportFontName(s.font.family);
  if (s.font.size > 0) out.fontSize = numfmt::OneDecimal(s.font.size);
  if (s.bold || s.font.bold) out.bold = true;
  if (s.italic || s.font.italic) out.italic = true;
  if (s.underline || s.font.underline) out.underline = true;
  return out;
}

Result<std::optional<Style>> buildConditionalStyle(std::string_view name,
                                                   const model::Rules& rules,
                                                   const model::Report& report) {
  Style style;
  style.name = sanitizeName(name);
  // Rule order is priority. With a hiding rule A before a bold rule B, the bold style is guarded
  // by !(A) && (B); the first rule's condition stands alone.
  std::vector<std::string> earlier;
  for (const auto& rule : rules) {
    // A refused rule never matches; validation names it.
    auto compiled = model::CompileConditionalFormatRuleConditions(&report, rule);
    if (!compiled) continue;
    const std::string& condition = *compiled;
    // This must come before the rule's own condition joins the list, or the guard would negate the
    // rule itself and never match.
    const std::string firstMatch = model::CompileFirstMatchCondition(condition, earlier);
    // Hiding rules shadow later rules too.
    earlier.push_back(condition);
    if (model::HasStyleOverrides(rule)) {
      style.conditionalStyles.push_back(ConditionalStyleXML(rule, firstMatch));
    }
  }
  // No style is a success with an empty optional, so callers check both the result and the
  // optional inside it.
  if (style.conditionalStyles.empty()) return std::optional<Style>();
  return std::optional<Style>(std::move(style));
}

// A value the style already holds wins, but the element's copy is cleared either way: in
// JasperReports an attribute on the element overrides its style, conditional parts included.
void transferAppearanceToStyle(Element& record, Style& style) {
  if (style.forecolor.empty()) style.forecolor = record.forecolor;
  record.forecolor.clear();
  if (style.backcolor.empty()) {
    style.backcolor = record.backcolor;
    if (style.mode.empty()) style.mode = record.mode;
  }
  record.backcolor.clear();
  record.mode.clear();
  auto move = [](std::optional<bool>& from, std::optional<bool>& to) {
    // A false in the style counts as set and is kept; only an unset flag is filled.
    if (!to && from) to = from;
    from.reset();
  };
  move(record.bold, style.bold);
  move(record.italic, style.italic);
  move(record.underline, style.underline);
}

void applyConditionalVisibility(Element& record, const model::Rules& rules,
                                const model::Report& report) {
  auto visible = model::CompileConditionalVisibilityExpression(rules, &report);
  if (!visible || visible->empty()) return;
  std::string text = *visible;
  // Both sides are bracketed so that an expression such as a || b stays whole beside the &&. A
  // blank one counts as none, since empty brackets would not compile.
  if (record.printWhenExpression && !Blank(*record.printWhenExpression)) {
    text = "((" + strings::TrimSpace(*record.printWhenExpression) + ") && (" + text + "))";
  }
  record.printWhenExpression = exprCDATA(text);
}

void applyRulesToElement(Element& record, const model::Rules& rules, std::string_view styleName,
                         const model::Report& report, std::vector<Style>& conditionalStyles) {
  applyConditionalVisibility(record, rules, report);
  if (model::StyleRules(rules).empty()) return;
  auto built = buildConditionalStyle(styleName, rules, report);
  // The look moves only once a style exists; cleared any earlier, it would be lost when no rule
  // compiles.
  if (!built || !*built) return;
  Style style = std::move(**built);
  transferAppearanceToStyle(record, style);
  record.style = style.name;
  conditionalStyles.push_back(std::move(style));
}

std::vector<Style> collectReportStyles(const model::Report& report,
                                       const std::vector<Style>& conditionalStyles) {
  std::set<std::string> used;
  for (const auto& [id, e] : report.elements) {
    std::string name = strings::TrimSpace(e.styleName);
    if (!name.empty()) used.insert(std::move(name));
  }
  return collectReportStyles(report, std::move(used), conditionalStyles);
}

// The set is taken by value because the conditional names are added to it. A report style that
// shares its name with a conditional one therefore counts as used, is written first and keeps the
// name.
std::vector<Style> collectReportStyles(const model::Report& report, std::set<std::string> used,
                                       const std::vector<Style>& conditionalStyles) {
  for (const auto& s : conditionalStyles) {
    std::string name = strings::TrimSpace(s.name);
    if (!name.empty()) used.insert(std::move(name));
  }

  std::vector<Style> out;
  std::set<std::string> written;
  for (const auto& s : report.styles) {
    const std::string name = strings::TrimSpace(s.name);
    if (name.empty() || !used.count(name) || written.count(name)) continue;
    written.insert(name);
    out.push_back(reportStyleXML(s));
  }
  for (const auto& s : conditionalStyles) {
    const std::string name = strings::TrimSpace(s.name);
    if (name.empty() || written.count(name)) continue;
    written.insert(name);
    out.push_back(s);
  }
  // A name an element refers to has to be declared in the design, so leftovers get a style with
  // nothing but the name, in the set's sorted order.
  for (const auto& name : used) {
    if (written.count(name)) continue;
    Style bare;
    bare.name = name;
    out.push_back(std::move(bare));
  }
  return out;
}

}  // namespace orvane::jrxml
