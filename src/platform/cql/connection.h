// One connection to one node: the socket (optionally under TLS), the login, and the requests of
// any number of threads at once, each on a stream of its own. A thread of the connection reads
// the replies and hands each to the request waiting on its stream; events go to a handler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "platform/cql/cql.h"

namespace orvane::cql {

using Clock = std::chrono::steady_clock;

struct Reply {
  uint8_t op = 0;
  std::string body;  // after the tracing id, warnings and custom payload
};

class Connection {
 public:
  // Called on the connection's reader thread with the body of each EVENT; it must not block.
  using EventHandler = std::function<void(std::string_view body)>;

  // Dials host:port, starts TLS when the options ask for it and logs in, all within the
  // connect limit.
  static Result<std::shared_ptr<Connection>> Open(const Options& options, const std::string& host, int port,
                                                  EventHandler onEvent = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One request and its reply, waited for until the deadline. A server's ERROR is a reply too;
  // a failure here means the connection is gone (and stays gone: broken() turns true).
  Result<Reply> Send(uint8_t op, std::string_view body, Clock::time_point deadline);

  bool broken() const;
  int inFlight() const;
  // The far end's address as dialled: numeric IP text and port.
  const std::string& address() const { return address_; }
  int port() const { return port_; }

  // The keyspace the last USE on this connection set; the session keeps it in step.
  std::string keyspace;

  struct Transport;

 private:
  Connection() = default;
  void ReadLoop();
  void Break(const std::string& why);

  std::unique_ptr<Transport> transport_;
  std::string address_;
  int port_ = 0;
  EventHandler onEvent_;

  struct Slot {
    bool done = false;
    Reply reply;
    std::optional<Error> error;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<int16_t, Slot*> pending_;
  int16_t nextStream_ = 0;
  bool broken_ = false;
  std::string why_;
  std::mutex writeMu_;
  std::thread reader_;
};

}  // namespace orvane::cql
