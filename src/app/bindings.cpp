#include "app/bindings.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

std::string QualifiedTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && text ? std::string(text.get()) : std::string(type.name());
  if (name.starts_with("orvane::")) name.erase(0, 8);
  return name;
}

std::string TypeScript::Key(std::string_view key) {
  bool plain = !key.empty() && !std::isdigit(static_cast<unsigned char>(key[0]));
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') plain = false;
  }
  return plain ? std::string(key) : json::Marshal(std::string(key));
}

// The last part of the C++ name, or, where two records share it, every part in capitals run
// together (compile::Result: CompileResult).
std::map<std::string, std::string> TypeScript::shortNames() const {
  auto parts = [](const std::string& qualified) {
    std::vector<std::string> out;
    for (std::string_view rest = qualified;;) {
      size_t sep = rest.find("::");
      out.emplace_back(rest.substr(0, sep));
      if (sep == std::string_view::npos) break;
      rest.remove_prefix(sep + 2);
    }
    return out;
  };
  // A name of the last n parts, each after the first n-1 capitalised.
  auto nameOf = [](const std::vector<std::string>& p, size_t n) {
    std::string name;
    for (size_t i = p.size() - std::min(n, p.size()); i < p.size(); ++i) {
      std::string part = p[i];
      if (!part.empty() && i + 1 < p.size()) {
        part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
      }
      name += part;
    }
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    }
    return name;
  };
  std::map<std::string, size_t> depth;
  for (const auto& [qualified, body] : records_) depth[qualified] = 1;
  std::map<std::string, std::string> names;
  // Records whose names clash take one more part of their C++ name until none clash (or they
  // have no more parts, when a number tells them apart).
  for (size_t round = 0;; ++round) {
    std::map<std::string, std::vector<std::string>> holders;
    for (const auto& [qualified, n] : depth) {
      names[qualified] = nameOf(parts(qualified), n);
      holders[names[qualified]].push_back(qualified);
    }
    bool clash = false;
    for (const auto& [name, list] : holders) {
      if (list.size() < 2) continue;
      clash = true;
      for (size_t i = 0; i < list.size(); ++i) {
        if (round < 8) {
          ++depth[list[i]];
        } else if (i > 0) {
          names[list[i]] = name + std::to_string(i + 1);
        }
      }
    }
    if (!clash || round >= 8) break;
  }
  return names;
}

std::string TypeScript::Settle(std::string_view text) const {
  const std::map<std::string, std::string> names = shortNames();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kOpen) {
      out += text[i];
      continue;
    }
    size_t end = text.find(kClose, i);
    auto it = names.find(std::string(text.substr(i + 1, end - i - 1)));
    out += it == names.end() ? "unknown" : it->second;
    i = end;
  }
  return out;
}

std::string TypeScript::Declarations() const {
  const std::map<std::string, std::string> names = shortNames();
  std::map<std::string, std::string> byName;
  for (const auto& [qualified, body] : records_) {
    byName[names.at(qualified)] = "export interface " + names.at(qualified) + " {\n" + body + "}\n";
  }
  std::string out;
  for (const auto& [name, text] : byName) out += (out.empty() ? "" : "\n") + text;
  return Settle(out);
}

}  // namespace bind

void BindingTable::Add(std::string name, std::vector<std::string> argNames, Handler handler,
                       std::function<Binding::Types(bind::TypeScript&)> types) {
  uint32_t id = BindingID(name);
  if (byName_.contains(name) || byId_.contains(id)) {
    std::fprintf(stderr, "bound operation %s bound twice or its id %u taken\n", name.c_str(), id);
    std::abort();
  }
  byId_.emplace(id, name);
  Binding binding{name, id, std::move(argNames), std::move(handler), std::move(types)};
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

std::string BindingTable::TypeScriptModule() const {
  bind::TypeScript ts;
  std::string table = "export interface Bound {\n";
  for (const Binding* b : List()) {
    std::string args = "unknown[]";
    std::string answer = "unknown";
    if (b->types) {
      Binding::Types types = b->types(ts);
      args.clear();
      for (size_t i = 0; i < types.args.size(); ++i) {
        std::string label = i < b->args.size() ? b->args[i] : "arg" + std::to_string(i + 1);
        for (char& c : label) {
          if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
        }
        args += (i ? ", " : "") + label + ": " + types.args[i];
      }
      args = "[" + args + "]";
      answer = types.answer;
    }
    table += "  " + b->name + ": { args: " + args + "; answer: " + answer + " };\n";
  }
  table += "}\n";
  return "// Generated by `orvane --print-binding-types` from the program's binding table: every bound\n"
         "// operation's arguments and answer, and the records they carry. Do not edit: bound.test.ts\n"
         "// fails when this file and the program differ.\n\n" +
         ts.Settle(table) + "\n" + ts.Declarations();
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
