// A client for Cassandra's native protocol, version 4: one connection, password login, queries,
// prepared statements with paging, and the decoding of every column type.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace orvane::cql {

enum class TLSMode { kNone, kRequire, kVerifyCA, kVerifyFull };

struct Options {
  std::vector<std::string> hosts;  // tried in order; the first reachable one (in the data centre) wins
  int port = 9042;
  std::string keyspace;
  std::string username;  // empty: no login
  std::string password;
  std::string localDatacenter;  // empty: any
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds requestTimeout{15000};
  TLSMode tls = TLSMode::kNone;
  std::string caFile;  // empty: the system's trust store
};

// A column type as the protocol describes it.
struct Type {
  uint16_t code = 0x000D;  // varchar
  std::string custom;      // class name of a custom type
  std::string keyspace, name;          // user-defined type
  std::vector<std::string> fieldNames;  // user-defined type
  std::vector<Type> params;             // collections, tuples, user-defined types

  // The protocol's name: "bigint", "list", "udt", "type_0" for a custom type.
  std::string Name() const;
  // CQL text: "list<int>", "map<text, bigint>".
  std::string CQL() const;
};

struct Column {
  std::string keyspace, table, name;
  Type type;
};

// One decoded value.
struct Value {
  enum class Kind {
    kNull, kText, kInt, kBool, kFloat, kDouble, kDecimal, kVarint, kTimestamp, kDate, kUUID,
    kBlob, kInet, kDuration, kList, kMap, kUDT
  };
  Kind kind = Kind::kNull;
  int64_t integer = 0;  // kInt; kTimestamp: ms since the epoch; kDate: days since the epoch
  double number = 0;    // kFloat (the 32-bit value widened), kDouble
  bool boolean = false;
  std::string text;     // kText, kDecimal, kVarint, kInet, kDuration; kUUID and kBlob: the bytes
  std::vector<Value> items;                     // kList (lists, sets, tuples)
  std::vector<std::pair<Value, Value>> entries;  // kMap
  std::vector<std::pair<std::string, Value>> fields;  // kUDT

  bool null() const { return kind == Kind::kNull; }
};

Value Decode(const Type& type, const std::optional<std::string>& bytes);
// The bytes of a bound value for a column of the given type; null stays null. Numbers are range
// checked; a misfit reads "cannot bind <value> to column <name> of type <type>".
Result<std::optional<std::string>> Encode(const Type& type, const json::Value& value,
                                          std::string_view column);

struct Rows {
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  // raw cells
  std::optional<std::string> pagingState;  // set when more pages follow
};

struct Prepared {
  std::string id;
  std::vector<Column> binds;
  std::vector<Column> results;
};

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects to the first reachable contact point (in the local data centre when one is set),
  // logs in and selects the keyspace.
  static Result<std::unique_ptr<Session>> Open(const Options& options);

  const std::string& host() const { return host_; }

  // A plain statement at LOCAL_ONE; "USE ks" changes the keyspace.
  Result<Rows> Query(std::string_view cql, const std::vector<std::optional<std::string>>& values = {},
                     int32_t pageSize = 0, const std::optional<std::string>& pagingState = {});
  Result<Prepared> Prepare(std::string_view cql);
  Result<Rows> Execute(const Prepared& prepared, const std::vector<std::optional<std::string>>& values,
                       int32_t pageSize, const std::optional<std::string>& pagingState = {});

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl, std::string host);
  std::unique_ptr<Impl> impl_;
  std::string host_;
};

}  // namespace orvane::cql
