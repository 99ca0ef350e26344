#include "compile/owners.h"

#include <vector>

#include <re2/re2.h>

#include "base/log.h"
#include "base/strings.h"
#include "jrxml/emitter.h"
#include "model/element_label.h"

namespace orvane::compile {
namespace {

const RE2& UUIDPattern() {
  static const RE2 re("([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})");
  return re;
}

size_t OffsetOf(std::string_view text, int64_t line, int64_t column) {
  size_t at = 0;
  for (int64_t l = 1; l < line; ++l) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return text.size();
    at = nl + 1;
  }
  // Columns count characters; the bytes of a line are close enough to find the tag around it.
  return std::min(text.size(), at + static_cast<size_t>(std::max<int64_t>(0, column - 1)));
}

std::string AttributeOf(std::string_view tag, std::string_view name) {
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  size_t end = tag.find('"', at);
  return end == std::string_view::npos ? std::string() : std::string(tag.substr(at, end - at));
}

// The first element id of the message that is a report element, else the first element whose
// key (the embed id the design gives it) the message quotes; empty when there is none.
std::string ElementInMessage(const model::Report& report, const std::string& message) {
  re2::StringPiece rest(message);
  std::string id;
  while (RE2::FindAndConsume(&rest, UUIDPattern(), &id)) {
    if (report.elements.count(id) != 0) return id;
  }
  for (const auto& [key, e] : report.elements) {
    const std::string embed = strings::TrimSpace(e.embedId);
    if (!embed.empty() && strings::Contains(message, strings::Quote(embed))) return key;
  }
  return {};
}

// Each id left in the text: a report element's becomes its label (quotes around it go with
// it), any other (a cell the writer made, say) means nothing to the user and goes.
std::string LabelledIDs(const model::Report& report, const std::string& text) {
  std::string out;
  re2::StringPiece rest(text);
  const char* start = rest.data();
  std::string id;
  while (RE2::FindAndConsume(&rest, UUIDPattern(), &id)) {
    const char* end = rest.data();
    const char* at = end - id.size();
    const bool quoted = at > text.data() && at[-1] == '"' && end < text.data() + text.size() &&
                        *end == '"';
    if (quoted) {
      --at;
      ++end;
      rest.remove_prefix(1);
    }
    auto it = report.elements.find(id);
    std::string label;
    if (it != report.elements.end()) {
      label = model::ElementLabel(report, it->second);
      // "Element <id>" says no more than the label does.
      constexpr std::string_view kWord = "element ";
      if (static_cast<size_t>(at - start) >= kWord.size() &&
          strings::EqualFold(std::string_view(at - kWord.size(), kWord.size()), kWord)) {
        at -= kWord.size();
      }
      if (at == text.data()) label = model::Capitalized(label);
    } else if (at > start && at[-1] == ' ') {
      --at;
    }
    out.append(start, static_cast<size_t>(at - start));
    out += label;
    start = end;
  }
  out.append(start, static_cast<size_t>(text.data() + text.size() - start));
  return out;
}

// The element whose conditional formats the writer wrote as the named style: its own rules,
// its rows' or one of its columns'; empty for a style of the report's.
std::string StyleOwner(const model::Report& report, std::string_view style) {
  if (!strings::HasPrefix(style, "cf_")) return {};
  for (const auto& [id, e] : report.elements) {
    for (std::string_view prefix : {"cf", "cf_row"}) {
      if (jrxml::conditionalStyleName(prefix, id) == style) return id;
    }
    for (const auto& column : e.columns) {
      for (std::string_view prefix : {"cf_col", "cf_colf"}) {
        if (jrxml::conditionalStyleName(prefix, column.id) == style) return id;
      }
    }
  }
  return {};
}

const RE2& StylePhrase() {
  static const RE2 re("style \"([^\"]+)\"");
  return re;
}

// The element the first conditional style the message names belongs to, or empty.
std::string StyleInMessage(const model::Report& report, const std::string& message) {
  re2::StringPiece rest(message);
  std::string style;
  while (RE2::FindAndConsume(&rest, StylePhrase(), &style)) {
    std::string owner = StyleOwner(report, style);
    if (!owner.empty()) return owner;
  }
  return {};
}

// A conditional style the writer made is named by the rules it stands for: "the conditional
// formats of <label>", or "its conditional formats" in a message about that element.
std::string StylesReworded(const model::Report& report, const std::string& message,
                           const std::string& owner) {
  std::string out;
  re2::StringPiece rest(message);
  const char* start = rest.data();
  std::string style;
  while (RE2::FindAndConsume(&rest, StylePhrase(), &style)) {
    const std::string id = StyleOwner(report, style);
    if (id.empty()) continue;
    const size_t matched = style.size() + std::string_view("style \"\"").size();
    out.append(start, static_cast<size_t>(rest.data() - matched - start));
    out += id == owner ? std::string("its conditional formats")
                       : "the conditional formats of " + model::ElementLabelByID(report, id);
    start = rest.data();
  }
  out.append(start, static_cast<size_t>(message.data() + message.size() - start));
  return out;
}

// "textField element <id>" becomes the label for the owner and loses its id elsewhere.
std::string Reworded(const model::Report& report, std::string message, const std::string& owner,
                     const std::string& label) {
  static const RE2 phrase(
      "(\\w+) element ([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})");
  message = StylesReworded(report, message, owner);
  std::string out;
  re2::StringPiece rest(message);
  std::string kind, id;
  const char* start = rest.data();
  while (RE2::FindAndConsume(&rest, phrase, &kind, &id)) {
    size_t matched = kind.size() + std::string_view(" element ").size() + id.size();
    const char* at = rest.data() - matched;
    out.append(start, static_cast<size_t>(at - start));
    if (id == owner) {
      out += label;
    } else if (report.elements.count(id) != 0) {
      out += model::ElementLabelByID(report, id);
    } else {
      out += kind + " element";
    }
    start = rest.data();
  }
  out.append(start, static_cast<size_t>(message.data() + message.size() - start));
  return LabelledIDs(report, out);
}

// Whether the message holds the label, at the start of a sentence or inside one.
bool Names(const std::string& message, const std::string& label) {
  return strings::Contains(message, label) || strings::Contains(message, model::Capitalized(label));
}

}  // namespace

std::string ElementAtPosition(const model::Report& report, std::string_view x, int64_t line,
                              int64_t column) {
  if (line <= 0) return {};
  const size_t target = OffsetOf(x, line, column);
  // Open <element> tags up to the place, skipping CDATA sections and comments.
  std::vector<std::string> open;
  size_t i = 0;
  while (i < target && i < x.size()) {
    size_t lt = x.find('<', i);
    if (lt == std::string_view::npos || lt >= target) break;
    if (x.compare(lt, 9, "<![CDATA[") == 0) {
      size_t end = x.find("]]>", lt);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (x.compare(lt, 4, "<!--") == 0) {
      size_t end = x.find("-->", lt);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    size_t gt = x.find('>', lt);
    if (gt == std::string_view::npos) gt = x.size();
    std::string_view tag = x.substr(lt, gt - lt + 1);
    if (strings::HasPrefix(tag, "</element>") || strings::HasPrefix(tag, "</element ")) {
      if (!open.empty()) open.pop_back();
    } else if (strings::HasPrefix(tag, "<element ")) {
      // A tag still being read when the place falls inside it counts as open.
      const bool closed = strings::HasSuffix(tag, "/>") && gt < target;
      if (!closed) open.push_back(AttributeOf(tag, "uuid"));
    }
    i = gt + 1;
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (!it->empty() && report.elements.count(*it) != 0) return *it;
  }
  return {};
}

std::string ElementNamedAtStart(const model::Report& report, std::string_view message) {
  std::string best;
  size_t bestLength = 0;
  for (const auto& [id, e] : report.elements) {
    const std::string label = model::Capitalized(model::ElementLabel(report, e));
    if (label.size() > bestLength && strings::HasPrefix(message, label)) {
      // The label must end where the message goes on.
      if (message.size() == label.size() || message[label.size()] == ':' ||
          message[label.size()] == ' ') {
        best = id;
        bestLength = label.size();
      }
    }
  }
  return best;
}

void NameFillOwner(const model::Report& report, std::string_view jrxml, Error& error) {
  // The runner names a failing expression by its text; the element is the one whose design
  // holds that text.
  static const RE2 failed("The expression \"(.+?)\" failed");
  std::string text;
  std::string owner;
  if (RE2::PartialMatch(error.message, failed, &text) && !text.empty()) {
    for (const std::string& needle : {text, strings::ReplaceAll(strings::ReplaceAll(strings::ReplaceAll(
                                                 text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;")}) {
      size_t at = jrxml.find(needle);
      if (at == std::string_view::npos) continue;
      int64_t line = 1;
      size_t lineStart = 0;
      for (size_t i = 0; i < at; ++i) {
        if (jrxml[i] == '\n') {
          ++line;
          lineStart = i + 1;
        }
      }
      owner = ElementAtPosition(report, jrxml, line, static_cast<int64_t>(at - lineStart) + 1);
      if (!owner.empty()) break;
    }
  }
  if (owner.empty()) owner = ElementInMessage(report, error.message);
  if (owner.empty()) owner = StyleInMessage(report, error.message);
  if (owner.empty()) {
    error.message = Reworded(report, error.message, "", "");
    return;
  }
  const std::string label = model::ElementLabelByID(report, owner);
  log::Printf("preview of {}: {} (element {}): {}", strings::Quote(report.name), label,
              strings::Quote(owner), error.message);
  std::string message = Reworded(report, error.message, owner, label);
  if (!Names(message, label)) message = model::Capitalized(label) + ": " + message;
  error.message = message;
  error.errors.push_back(Diagnostic{0, 0, std::move(message), owner});
}

void NameOwners(const model::Report& report, std::string_view jrxml, Error& error) {
  std::string firstBefore, firstAfter;
  for (size_t i = 0; i < error.errors.size(); ++i) {
    Diagnostic& d = error.errors[i];
    std::string owner = ElementInMessage(report, d.message);
    if (owner.empty()) owner = StyleInMessage(report, d.message);
    if (owner.empty()) owner = ElementAtPosition(report, jrxml, d.line, d.column);
    const std::string before = d.message;
    if (!owner.empty()) {
      const std::string label = model::ElementLabelByID(report, owner);
      log::Printf("compile of {}: {} (element {}): {}", strings::Quote(report.name), label,
                  strings::Quote(owner), before);
      d.message = Reworded(report, d.message, owner, label);
      if (!Names(d.message, label)) d.message = model::Capitalized(label) + ": " + d.message;
      d.message = model::Capitalized(d.message);
      d.elementId = owner;
    } else {
      d.message = Reworded(report, d.message, "", "");
    }
    if (i == 0) {
      firstBefore = before;
      firstAfter = d.message;
    }
  }
  // The summary repeats the first diagnostic.
  if (!firstBefore.empty() && strings::HasSuffix(error.message, firstBefore)) {
    error.message.resize(error.message.size() - firstBefore.size());
    error.message += firstAfter;
  } else {
    error.message = Reworded(report, error.message, "", "");
  }
}

}  // namespace orvane::compile
