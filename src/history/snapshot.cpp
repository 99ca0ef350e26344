#include "history/snapshot.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "base/json.h"
#include "base/spare_text.h"

namespace orvane::history {

namespace {

using ElementMap = std::map<std::string, model::Element>;

// Writes the report's members as json::Marshal does, switching from the head to the tail
// piece at the element map, whose entries are handed to `onElements`.
template <class F>
struct PieceWriter {
  std::string* out;
  std::string* tail;
  F onElements;
  bool first = true;

  template <class T>
  void operator()(std::string_view key, T& member, json::Flags flags = {}) {
    if (flags.omit && json::IsEmpty(member)) return;
    if (!first) out->push_back(',');
    first = false;
    out->push_back('"');
    out->append(key);
    out->append("\":");
    if constexpr (std::is_same_v<T, ElementMap>) {
      out->push_back('{');
      onElements(member);
      out = tail;
      out->push_back('}');
    } else {
      json::Writer w;
      json::Write(w, member);
      out->append(w.out());
    }
  }
};

using Piece = std::shared_ptr<const std::string>;

bool SameBytes(const Piece& piece, std::string_view bytes) {
  return piece && std::string_view(*piece) == bytes;
}

// Writes the entry `"<id>":{...}` into the writer's emptied buffer; answers the key's length.
size_t WriteEntry(json::Writer& w, const std::string& id, const model::Element& element) {
  std::string& buf = w.out();
  buf.clear();
  json::AppendQuoted(buf, id);
  buf.push_back(':');
  size_t keyLen = buf.size();
  json::Write(w, element);
  return keyLen;
}

// The old piece when it holds these bytes, else a new one.
Piece Reuse(const Piece* old, std::string_view bytes) {
  if (old && SameBytes(*old, bytes)) return *old;
  return std::make_shared<const std::string>(bytes);
}

}  // namespace

Snapshot Snapshot::Encode(const model::Report& report, const Snapshot* base) {
  Snapshot s;
  std::string head = "{";
  std::string tail;
  s.elements_.reserve(report.elements.size());

  auto onElements = [&](const ElementMap& elements) {
    const std::vector<Piece> none;
    const std::vector<Piece>& old = base ? base->elements_ : none;
    // Entries usually sit where they sat in the base; a lookup by key serves the rest.
    std::unordered_map<std::string_view, size_t> byKey;
    // The `"<id>":` an entry starts with: up to the first quote that no backslash escapes.
    auto keyOf = [](const std::string& piece) {
      size_t i = 1;
      while (i < piece.size() && piece[i] != '"') i += piece[i] == '\\' ? 2 : 1;
      return std::string_view(piece).substr(0, i + 2);
    };
    size_t hint = 0;
    json::Writer w;
    for (const auto& [id, element] : elements) {
      size_t keyLen = WriteEntry(w, id, element);
      std::string_view bytes(w.out());
      const Piece* match = nullptr;
      if (hint < old.size() && old[hint]->starts_with(bytes.substr(0, keyLen))) {
        match = &old[hint++];
      } else if (!old.empty()) {
        if (byKey.empty()) {
          for (size_t i = 0; i < old.size(); ++i) byKey.emplace(keyOf(*old[i]), i);
        }
        auto it = byKey.find(bytes.substr(0, keyLen));
        if (it != byKey.end()) {
          match = &old[it->second];
          hint = it->second + 1;
        }
      }
      s.elements_.push_back(Reuse(match, bytes));
    }
  };

  PieceWriter<decltype(onElements)> writer{&head, &tail, onElements};
  const_cast<model::Report&>(report).Describe(writer);  // the writer only reads
  writer.out->push_back('}');

  s.head_ = Reuse(base ? &base->head_ : nullptr, head);
  s.tail_ = Reuse(base ? &base->tail_ : nullptr, tail);
  return s;
}

Snapshot Snapshot::Patch(const Snapshot& base, const model::Report& report,
                         const std::set<std::string>& ids) {
  if (base.empty()) return Encode(report);
  Snapshot s;
  s.head_ = base.head_;
  s.tail_ = base.tail_;
  s.elements_.reserve(report.elements.size());
  const auto& old = base.elements_;
  size_t j = 0;
  json::Writer w;
  for (const auto& [id, element] : report.elements) {
    if (!ids.contains(id)) {
      // Untouched entries stand in the base in the same order.
      if (j >= old.size()) return Encode(report, &base);
      s.elements_.push_back(old[j++]);
      continue;
    }
    size_t keyLen = WriteEntry(w, id, element);
    std::string_view bytes(w.out());
    bool replaces = j < old.size() && old[j]->starts_with(bytes.substr(0, keyLen));
    s.elements_.push_back(Reuse(replaces ? &old[j] : nullptr, bytes));
    if (replaces) ++j;
  }
  // Anything else changed after all: encode the whole report.
  if (j != old.size()) return Encode(report, &base);
  return s;
}

size_t Snapshot::Size() const {
  if (!head_) return 0;
  size_t n = head_->size() + tail_->size();
  for (const auto& p : elements_) n += p->size();
  if (elements_.size() > 1) n += elements_.size() - 1;
  return n;
}

std::string Snapshot::Text() const {
  if (!head_) return std::string();
  std::string out = spare_text::Take(Size());
  out += *head_;
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (i) out.push_back(',');
    out += *elements_[i];
  }
  out += *tail_;
  return out;
}

Result<model::Report> Snapshot::Decode() const {
  if (!head_) return Fail("empty snapshot");
  return json::UnmarshalAs<model::Report>(Text());
}

Result<Snapshot::Restored> Snapshot::RestoreOnto(const Snapshot& current,
                                                 model::Report& live) const {
  Restored info;
  if (empty() || current.empty() || current.elements_.size() != live.elements.size()) {
    ORVANE_ASSIGN(model::Report report, Decode());
    live = std::move(report);
    info.headRead = true;
    for (const auto& [id, e] : live.elements) info.elementsRead.insert(id);
    return info;
  }
  std::unordered_map<const std::string*, ElementMap::iterator> kept;
  auto at = live.elements.begin();
  for (const auto& piece : current.elements_) kept.emplace(piece.get(), at++);

  // Read everything that is not shared first, so that a failure leaves `live` alone.
  std::optional<model::Report> head;
  if (head_ != current.head_ || tail_ != current.tail_) {
    ORVANE_ASSIGN(model::Report report, json::UnmarshalAs<model::Report>(*head_ + *tail_));
    head = std::move(report);
  }
  ElementMap elements;
  for (const auto& piece : elements_) {
    if (kept.contains(piece.get())) continue;
    ORVANE_ASSIGN(ElementMap one, json::UnmarshalAs<ElementMap>("{" + *piece + "}"));
    for (const auto& [id, e] : one) info.elementsRead.insert(id);
    elements.merge(one);
  }
  for (const auto& piece : elements_) {
    auto it = kept.find(piece.get());
    if (it != kept.end()) elements.insert(live.elements.extract(it->second));
  }
  if (head) {
    live = std::move(*head);
    info.headRead = true;
  }
  // Members without a JSON form are not part of a snapshot.
  live.subreports.clear();
  live.elements = std::move(elements);
  return info;
}

size_t Snapshot::HeldBytes(const std::vector<const Snapshot*>& snapshots) {
  std::unordered_set<const std::string*> seen;
  size_t n = 0;
  // A piece costs its text, the string and the shared block around it.
  auto count = [&](const Piece& p) {
    if (p && seen.insert(p.get()).second) n += p->capacity() + sizeof(std::string) + 16;
  };
  for (const Snapshot* s : snapshots) {
    n += sizeof(Snapshot) + s->elements_.capacity() * sizeof(Piece);
    count(s->head_);
    count(s->tail_);
    for (const auto& p : s->elements_) count(p);
  }
  return n;
}

}  // namespace orvane::history
