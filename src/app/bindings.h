// The bound-operation table: every App operation the page can call, by name and by its numeric
// id (32-bit FNV-1a of "main.App." + name). Arguments arrive as one JSON array, decoded with the
// records' Describe tables; the result goes back as JSON, and an error rejects the call with its
// text. A wrong argument count or type is rejected, naming the argument, before the operation
// runs.
//
// Adding operations: any file of the App library defines a function that binds its operations
// and registers it with a static Registrar:
//
//   namespace {
//   void BindDataCommands(BindingTable& t) {
//     t.Bind("ListConnections", &App::ListConnections, {});
//     t.Bind("PreviewQuery", &App::PreviewQuery, {"connection", "sql"});
//   }
//   const Registrar data(BindDataCommands);
//   }  // namespace
//
// The library is linked as objects, so every registrar runs; Bindings() builds the table from
// them on first use. Names and ids must be unique (a clash stops the program at start).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/json.h"

namespace orvane::app {

inline constexpr std::string_view kBindingPrefix = "main.App.";

// FNV-1a (offset basis 2166136261, prime 16777619) over the bytes of "main.App." + name.
uint32_t BindingID(std::string_view name);

class BindingTable;

namespace bind {

// What a parameter is decoded into: texts are held as std::string.
template <class P>
using Stored = std::conditional_t<std::is_same_v<std::decay_t<P>, std::string_view>, std::string,
                                  std::decay_t<P>>;

// Reads the arguments of one call. Fails with the argument's position and name.
class ArgReader {
 public:
  ArgReader(std::string_view op, const std::vector<std::string>& names, std::string_view args);
  template <class T>
  Status Next(T& value) {
    // null reads as the zero value, as Go's decoder has it, except for a record: an element
    // or report of nothing is never what the page means.
    ORVANE_TRY(begin(!json::Described<T>));
    json::Read(reader_, value);
    return end();
  }
  Status Finish();

 private:
  Status open();
  Status begin(bool nullable);
  Status end();
  std::string argName() const;

  std::string_view op_;
  const std::vector<std::string>& names_;
  std::string repaired_;
  json::Reader reader_;
  size_t index_ = 0;
  bool opened_ = false;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<std::expected<T, Error>> : std::true_type {};

template <class T>
struct IsOptionalSave : std::false_type {};
template <>
struct IsOptionalSave<std::optional<SaveResult>> : std::true_type {};
template <>
struct IsOptionalSave<std::optional<ReportCopy>> : std::true_type {};

// ---- The TypeScript form of what travels: the page's types are generated from these.

// A record's name in the generated types, taken from its C++ name (namespaces dropped; a name
// two records share gets its namespace in front: compile::Result is CompileResult).
std::string QualifiedTypeName(const std::type_info& type);

// The JSON shape of a record whose JSON is written by hand: a record with the same keys, read
// only for its Describe table. Shape<T>::type is T for every other type. (A report copy is the
// report's JSON.)
template <class T>
struct Shape {
  using type = T;
};
struct SaveResultShape {
  model::Report report;
  std::optional<compile::Result> compile;
  std::string queryNote;
  std::optional<SaveConflict> conflict;
  template <class V>
  void Describe(V& v) {
    v("report", report);
    v("compile", compile, json::Omit);
    v("queryNote", queryNote, json::Omit);
    v("conflict", conflict, json::Omit);
  }
};
template <>
struct Shape<SaveResult> {
  using type = SaveResultShape;
};
struct PreviewResultShape {
  bool ok = false;
  std::string pdf;  // Base64
  std::string pdfUrl;  // the PDF's address at the host instead
  int64_t pdfBytes = 0;
  int64_t pageCount = 0;
  std::string jasperPath;
  std::optional<preview::Error> error;
  int64_t durationMs = 0;
  std::string notice;
  template <class V>
  void Describe(V& v) {
    v("ok", ok);
    v("pdf", pdf, json::Omit);
    v("pdfUrl", pdfUrl, json::Omit);
    v("pdfBytes", pdfBytes, json::Omit);
    v("pageCount", pageCount);
    v("jasperPath", jasperPath, json::Omit);
    v("error", error, json::Omit);
    v("durationMs", durationMs);
    v("notice", notice, json::Omit);
  }
};
template <>
struct Shape<preview::Result> {
  using type = PreviewResultShape;
};

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<std::expected<T, Error>> : std::true_type {};

// Collects the TypeScript forms of C++ types. A record's form is its name; its interface is
// kept until Declarations(). Names are written as placeholders and settled when every record is
// known (see Settle).
class TypeScript {
 public:
  template <class T>
  std::string Of() {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<V>) {
      return "null";
    } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
      return "string";
    } else if constexpr (std::is_same_v<V, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<V>) {
      return "number";
    } else if constexpr (std::is_same_v<V, json::Value>) {
      return "unknown";
    } else if constexpr (std::is_same_v<V, ReportCopy>) {
      return Of<model::Report>();
    } else if constexpr (IsExpected<V>::value) {
      return Of<typename V::value_type>();
    } else if constexpr (json::IsOptional<V>::value) {
      return "(" + Of<typename V::value_type>() + " | null)";
    } else if constexpr (json::IsVector<V>::value) {
      return "Array<" + Of<typename V::value_type>() + ">";
    } else if constexpr (json::IsStringMap<V>::value) {
      return "Record<string, " + Of<typename V::mapped_type>() + ">";
    } else {
      using S = typename Shape<V>::type;
      static_assert(json::Described<S>, "type has no JSON form");
      const std::string name = QualifiedTypeName(typeid(V));
      if (!records_.contains(name)) {
        records_[name];  // a record that holds itself refers to its name
        FieldVisitor visitor{*this, {}};
        S probe{};
        probe.Describe(visitor);
        records_[name] = std::move(visitor.body);
      }
      return std::string(1, kOpen) + name + kClose;
    }
  }

  // The text with every placeholder replaced by its record's name.
  std::string Settle(std::string_view text) const;
  // "export interface Name {...}" for every record met, in name order.
  std::string Declarations() const;

 private:
  static constexpr char kOpen = '\x01';
  static constexpr char kClose = '\x02';

  struct FieldVisitor {
    TypeScript& ts;
    std::string body;
    template <class M>
    void operator()(std::string_view key, M&, json::Flags flags = {}) {
      // An absent optional that may be left out is left out, never written as null.
      std::string type;
      if constexpr (json::IsOptional<M>::value) {
        type = flags.omit ? ts.Of<typename M::value_type>() : ts.Of<M>();
      } else {
        type = ts.Of<M>();
      }
      body += "  " + Key(key) + (flags.omit ? "?: " : ": ") + type + ";\n";
    }
  };
  static std::string Key(std::string_view key);
  std::map<std::string, std::string> shortNames() const;

  std::map<std::string, std::string> records_;
};

template <class T>
Result<std::string> Encode(T&& value) {
  using V = std::decay_t<T>;
  constexpr bool handedOn =
      !std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;
  // A report copy handed on is the answer as it stands: it can be megabytes, and a copy of it
  // is fresh pages to fault in. Other records with a JSON form of their own (save and preview
  // results) build it.
  if constexpr (handedOn && std::is_same_v<V, ReportCopy>) {
    return std::move(value).TakeJSON();
  } else if constexpr (handedOn && std::is_same_v<V, std::optional<ReportCopy>>) {
    if (!value) return std::string("null");
    return std::move(*value).TakeJSON();
  } else if constexpr (requires { { value.JSON() } -> std::convertible_to<std::string>; }) {
    return std::string(value.JSON());
  } else if constexpr (IsOptionalSave<V>::value) {
    if (!value) return std::string("null");
    return std::string(value->JSON());
  } else if constexpr (IsResult<V>::value) {
    if (!value) return Fail(value.error());
    if constexpr (std::is_void_v<typename V::value_type>) {
      return std::string("null");
    } else {
      return Encode(std::move(*value));
    }
  } else {
    return json::Marshal(value);
  }
}

}  // namespace bind

struct Binding {
  std::string name;
  uint32_t id = 0;
  std::vector<std::string> args;
  std::function<Result<std::string>(App&, std::string_view)> call;
  // The TypeScript forms of the arguments and of the answer; absent for an operation added by
  // hand, whose types are unknown.
  struct Types {
    std::vector<std::string> args;
    std::string answer;
  };
  std::function<Types(bind::TypeScript&)> types;
};

class BindingTable {
 public:
  using Handler = std::function<Result<std::string>(App&, std::string_view)>;

  // Adds an operation under its name; aborts when the name or its id is already bound.
  void Add(std::string name, std::vector<std::string> argNames, Handler handler,
           std::function<Binding::Types(bind::TypeScript&)> types = nullptr);

  // Binds an App member: its parameters are decoded in order from the JSON array and named
  // by argNames in messages; its result is encoded as JSON ("null" for none).
  template <class R, class... P>
  void Bind(std::string name, R (App::*op)(P...), std::vector<std::string> argNames) {
    std::string opName = name;
    std::vector<std::string> names = argNames;
    auto types = [](bind::TypeScript& ts) {
      return Binding::Types{{ts.Of<bind::Stored<P>>()...}, ts.Of<R>()};
    };
    AddTyped(std::move(name), std::move(argNames), std::move(types),
        [op, opName, names](App& app, std::string_view args) -> Result<std::string> {
          std::tuple<bind::Stored<P>...> values;
          bind::ArgReader reader(opName, names, args);
          Status status = Ok();
          std::apply(
              [&](auto&... v) { ((status = status ? reader.Next(v) : status), ...); }, values);
          if (status) status = reader.Finish();
          if (!status) return Fail(status.error());
          if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&... v) { (app.*op)(std::move(v)...); }, values);
            return std::string("null");
          } else {
            return bind::Encode(
                std::apply([&](auto&... v) { return (app.*op)(std::move(v)...); }, values));
          }
        });
  }

  template <class F>
  void AddTyped(std::string name, std::vector<std::string> argNames,
                std::function<Binding::Types(bind::TypeScript&)> types, F handler) {
    Add(std::move(name), std::move(argNames), Handler(std::move(handler)), std::move(types));
  }

  const Binding* Find(uint32_t id) const;
  const Binding* Find(std::string_view name) const;
  // In name order.
  std::vector<const Binding*> List() const;
  // [{"name":...,"id":...}, ...] in name order.
  std::string ListJSON() const;
  // The page's TypeScript module of the table: the records, and the interface Bound that names
  // every operation's arguments and answer (see frontend/src/bridge/bound.ts).
  std::string TypeScriptModule() const;

  // Runs the operation of the id with the JSON array of arguments; answers its JSON result.
  Result<std::string> Call(App& app, uint32_t id, std::string_view args) const;

 private:
  std::map<std::string, Binding, std::less<>> byName_;
  std::map<uint32_t, std::string> byId_;
};

// Every registered operation, built on first use.
const BindingTable& Bindings();

struct Registrar {
  explicit Registrar(void (*bindOperations)(BindingTable&));
};

}  // namespace orvane::app
