// A BigQuery client of our own over the REST v2 API: a service-account login (an RS256 assertion
// exchanged for an access token), dataset and table listings, table metadata, query jobs with
// named parameters, dry runs and paged results. Keys, assertions and tokens never reach a log
// line or an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/bigquery/values.h"

namespace orvane::platform::bigquery {

using Deadline = std::chrono::steady_clock::time_point;

// Where the client talks to; tests point it at a loopback stand-in with its own CA. Never read
// from a connection's options.
struct Endpoints {
  std::string restBase = "https://bigquery.googleapis.com/bigquery/v2";
  std::string caFile;  // empty: the system's trust store
};
void SetEndpointsForTesting(Endpoints endpoints);
Endpoints CurrentEndpoints();

struct OpenOptions {
  std::string project;
  std::string keyFile;  // the path of a key file, or
  std::string keyJSON;  // the key file's text
  std::string location;
  Deadline deadline;
};

struct TableEntry {
  std::string id;
  std::string type;  // "TABLE", "VIEW", "MATERIALIZED_VIEW", …; "" when the listing gave none
};

struct TableMeta {
  std::string type;
  Schema schema;
};

// A named query parameter in the REST shape.
struct QueryParameter {
  std::string name;
  json::Value type;   // {"type":"INT64"}
  json::Value value;  // {"value":"5"}; null for a parameter without a value
};

struct QueryJob {
  std::string sql;
  std::vector<QueryParameter> params;
  std::string defaultDataset;
  int64_t pageSize = 0;  // rows asked per page; 0 lets the service choose
};

struct DryRunResult {
  std::string statementType;
  std::optional<Schema> schema;
  int64_t bytesProcessed = 0;
};

class Client;

// The rows of a finished query job, page by page.
class Rows {
 public:
  const Schema& schema() const { return schema_; }
  int64_t bytesProcessed() const { return bytes_; }
  // The next row into row; false at the end.
  Result<bool> Next(std::vector<Value>& row);

 private:
  friend class Client;
  Status load(const json::Value& reply);

  const Client* client_ = nullptr;
  std::string jobId_, location_;
  int64_t pageSize_ = 0;
  Schema schema_;
  int64_t bytes_ = 0;
  json::Value page_;  // the current page's "rows"
  size_t next_ = 0;
  std::string pageToken_;
};

class Client {
 public:
  // Reads the key, signs the assertion and exchanges it for an access token.
  static Result<Client> Open(const OpenOptions& options);

  const std::string& project() const { return project_; }

  Result<std::vector<std::string>> ListDatasets() const;
  Result<std::vector<TableEntry>> ListTables(const std::string& dataset) const;
  Result<TableMeta> GetTable(const std::string& dataset, const std::string& table) const;
  Result<DryRunResult> DryRun(const QueryJob& job) const;
  // Starts the job, waits for it to complete and opens its first page of rows.
  Result<Rows> Query(const QueryJob& job) const;

 private:
  friend class Rows;
  Result<json::Value> call(const std::string& method, const std::string& path,
                           const std::optional<json::Value>& body) const;
  json::Value queryBody(const QueryJob& job) const;
  Result<json::Value> results(const std::string& jobId, const std::string& location,
                              const std::string& pageToken, int64_t pageSize) const;

  std::string project_, location_, token_;
  Endpoints endpoints_;
  Deadline deadline_;
};

// Part of the login, open for tests.
// An RS256-signed assertion for the key's client_email and token_uri, valid for one hour.
Result<std::string> SignAssertion(const json::Value& key, int64_t nowSeconds);

}  // namespace orvane::platform::bigquery
