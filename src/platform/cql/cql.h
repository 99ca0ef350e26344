// A client for Cassandra's native protocol, version 4: sessions over a whole cluster (its shape
// read from the system tables and followed through events, two connections per node, requests
// routed to a replica of their partition), password login, queries, prepared statements with
// paging, and the decoding of every column type.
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
  std::vector<std::string> hosts;  // contact points, tried in order until one answers
  int port = 9042;
  std::string keyspace;
  std::string username;  // empty: no login
  std::string password;
  std::string localDatacenter;  // empty: every node is local
  std::chrono::milliseconds connectTimeout{10000};  // each connection, login included
  std::chrono::milliseconds requestTimeout{15000};  // each request on a connection
  // A node that failed to connect or answer is left out this long, doubling with each further
  // failure up to a minute, then tried again.
  std::chrono::milliseconds reconnectDelay{1000};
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
  std::string coordinator;  // "address:port" of the node that answered
};

struct Prepared {
  std::string id;
  std::string query;  // prepared again on a node that does not know the id
  std::vector<Column> binds;
  std::vector<Column> results;
  // The bind markers of the partition key's columns, in key order, and the keyspace of the
  // table: what routes an execution to a replica. Empty when the key is not fully bound.
  std::vector<uint16_t> partitionKey;
  std::string keyspace;
};

// A session on a cluster. Requests go to a replica of their partition when a prepared
// statement binds the whole partition key (local data centre first), else round robin over the
// live nodes, local data centre first; a node that fails to connect or answer is skipped for
// the next one. Each node has up to two connections, opened when first needed. Safe to use from
// several threads at once.
class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects to the first contact point that answers, logs in, reads the cluster's nodes,
  // subscribes to its topology and status events and selects the keyspace.
  static Result<std::unique_ptr<Session>> Open(const Options& options);

  // A plain statement at LOCAL_ONE; "USE ks" changes the keyspace of the whole session.
  Result<Rows> Query(std::string_view cql, const std::vector<std::optional<std::string>>& values = {},
                     int32_t pageSize = 0, const std::optional<std::string>& pagingState = {});
  Result<Prepared> Prepare(std::string_view cql);
  Result<Rows> Execute(const Prepared& prepared, const std::vector<std::optional<std::string>>& values,
                       int32_t pageSize, const std::optional<std::string>& pagingState = {});

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::cql
