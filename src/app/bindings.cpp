#include "app/bindings.h"

#include <cstdio>
#include <cstdlib>

#include "base/strings.h"

namespace orvane::app {

uint32_t BindingID(std::string_view name) {
  uint32_t h = 2166136261u;
  auto mix = [&](std::string_view text) {
    for (unsigned char c : text) {
      h ^= c;
      h *= 16777619u;
    }
  };
  mix(kBindingPrefix);
  mix(name);
  return h;
}

namespace bind {

ArgReader::ArgReader(std::string_view op, const std::vector<std::string>& names,
                     std::string_view args)
    : op_(op),
      names_(names),
      repaired_(strings::ValidUTF8(args) ? std::string() : strings::ToValidUTF8(args)),
      reader_(repaired_.empty() ? args : std::string_view(repaired_)) {}

std::string ArgReader::argName() const {
  return index_ < names_.size() ? names_[index_] : std::string("?");
}

Status ArgReader::open() {
  if (opened_) return Ok();
  if (reader_.Peek() != json::Reader::Kind::kArray || !reader_.BeginArray()) {
    return Failf("{}: arguments must be a JSON array", op_);
  }
  opened_ = true;
  return Ok();
}

Status ArgReader::begin(bool nullable) {
  ORVANE_TRY(open());
  if (!reader_.NextItem()) {
    if (reader_.failed()) return Failf("{}: arguments: {}", op_, reader_.syntax_error());
    return Failf("{}: missing argument {} ({}): expects {} arguments, got {}", op_, index_ + 1, argName(),
                 names_.size(), index_);
  }
  if (!nullable && reader_.Peek() == json::Reader::Kind::kNull) {
    return Failf("{}: argument {} ({}) is null", op_, index_ + 1, argName());
  }
  reader_.set_current_key(names_.size() > index_ ? std::string_view(names_[index_]) : "");
  return Ok();
}

Status ArgReader::end() {
  if (reader_.failed()) {
    return Failf("{}: argument {} ({}): {}", op_, index_ + 1, argName(), reader_.syntax_error());
  }
  if (!reader_.type_error().empty()) {
    return Failf("{}: argument {} ({}): {}", op_, index_ + 1, argName(), reader_.type_error());
  }
  ++index_;
  return Ok();
}

Status ArgReader::Finish() {
  ORVANE_TRY(open());
  size_t extra = 0;
  while (reader_.NextItem()) {
    if (!reader_.Skip()) break;
    ++extra;
  }
  if (reader_.failed()) return Failf("{}: arguments: {}", op_, reader_.syntax_error());
  if (extra > 0) {
    return Failf("{}: too many arguments: expects {} arguments, got {}", op_, names_.size(),
                 names_.size() + extra);
  }
  if (!reader_.Finish()) return Failf("{}: arguments: {}", op_, reader_.syntax_error());
  return Ok();
}

}  // namespace bind

void BindingTable::Add(std::string name, std::vector<std::string> argNames, Handler handler) {
  uint32_t id = BindingID(name);
  if (byName_.contains(name) || byId_.contains(id)) {
    std::fprintf(stderr, "bound operation %s bound twice or its id %u taken\n", name.c_str(), id);
    std::abort();
  }
  byId_.emplace(id, name);
  Binding binding{name, id, std::move(argNames), std::move(handler)};
  byName_.emplace(std::move(name), std::move(binding));
}

const Binding* BindingTable::Find(uint32_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : Find(it->second);
}

const Binding* BindingTable::Find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &it->second;
}

std::vector<const Binding*> BindingTable::List() const {
  std::vector<const Binding*> out;
  for (const auto& [name, binding] : byName_) out.push_back(&binding);
  return out;
}

std::string BindingTable::ListJSON() const {
  json::Writer w;
  w.BeginArray();
  for (const Binding* b : List()) {
    w.BeginObject();
    w.PlainKey("name");
    w.String(b->name);
    w.PlainKey("id");
    w.Int(b->id);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

Result<std::string> BindingTable::Call(App& app, uint32_t id, std::string_view args) const {
  const Binding* binding = Find(id);
  if (binding == nullptr) return Failf("unknown bound operation {}", id);
  return binding->call(app, args);
}

namespace {

std::vector<void (*)(BindingTable&)>& Binders() {
  static std::vector<void (*)(BindingTable&)> binders;
  return binders;
}

}  // namespace

Registrar::Registrar(void (*bindOperations)(BindingTable&)) {
  Binders().push_back(bindOperations);
}

const BindingTable& Bindings() {
  static const BindingTable table = [] {
    BindingTable t;
    for (auto* bindOperations : Binders()) bindOperations(t);
    return t;
  }();
  return table;
}

}  // namespace orvane::app
