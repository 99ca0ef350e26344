// Test code: a loopback HTTPS server that answers as the BigQuery REST API and the OAuth token
// endpoint do. Its CA, server certificate and service-account keys are made with openssl when it
// starts; the token endpoint checks each assertion's signature and claims.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/bigquery/client.h"

namespace orvane::platform::bigquery::standin {

struct Table {
  std::string id;
  std::string type = "TABLE";
  bool typeInListing = true;  // false: the listing leaves the kind out, as for some old tables
  json::Value schema = json::Value::object();  // {"fields":[…]}
};

// What a query answers: REST schema and rows ({"f":[{"v":…}]}).
struct Answer {
  json::Value schema = json::Value::object();
  std::vector<json::Value> rows;
  int64_t bytes = 0;
  std::string statementType = "SELECT";
  int64_t pageSize = 1000;  // the service's own page size
  int failPage = -1;        // this page (0 = the first) answers a backend error
  std::string error;        // the job fails with this message
  bool dryRunFails = false;
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;

  // A key the token endpoint knows, and one signed by a key it does not.
  std::string KeyJSON() const;
  std::string UnknownKeyJSON() const;
  Endpoints endpoints() const;
  // Points the client at this server until the server goes.
  void Install() const;

  std::string project = "p";
  std::vector<std::string> datasets;
  std::map<std::string, std::vector<Table>> tables;
  int64_t datasetsPerPage = 2;
  int64_t tablesPerPage = 100;
  std::chrono::milliseconds latency{0};
  std::function<Answer(const json::Value& query)> onQuery;

  // Seen by the server.
  std::vector<json::Value> Jobs() const;  // query configurations of started jobs
  std::atomic<int> tableGets{0}, dryRuns{0}, tokens{0};
  std::vector<std::string> Tokens() const;  // access tokens handed out
  std::vector<std::string> Assertions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform::bigquery::standin
