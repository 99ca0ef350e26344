// Error values for every operation: Result<T> carries a value or an Error, Status carries only
// the error. Nothing in this code base throws across a module boundary.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvane {

// What a database server said of a failed statement: its SQLSTATE and its own error code.
struct SQLRecord {
  std::string state;
  int64_t code = 0;
  // The server's message, without what a client added around it.
  std::string message;
  bool operator==(const SQLRecord&) const = default;
};

// Error is a short lower-case message; wrapping prepends a context and a colon.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, SQLRecord sql) : message_(std::move(message)), sql_(std::move(sql)) {}

  const std::string& message() const { return message_; }
  // Same name as Go's err.Error(), so messages read alike at call sites.
  const std::string& what() const { return message_; }
  // Present when a database server reported the failure.
  const std::optional<SQLRecord>& sql() const { return sql_; }

  bool operator==(const Error& other) const = default;

 private:
  std::string message_;
  std::optional<SQLRecord> sql_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Status is the result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> Fail(const Error& err) { return std::unexpected<Error>(err); }

// Wrap adds a context: Wrap(err, "create config directory") -> "create config directory: <err>".
inline Error Wrap(const Error& err, std::string_view context) {
  Error wrapped(std::string(context) + ": " + err.message());
  if (err.sql()) wrapped = Error(wrapped.message(), *err.sql());
  return wrapped;
}

template <typename T>
std::unexpected<Error> WrapFail(const Result<T>& result, std::string_view context) {
  return std::unexpected<Error>(Wrap(result.error(), context));
}

inline Status Ok() { return {}; }

}  // namespace orvane

// Early returns, in place of the monadic members g++ 12 lacks.
//   ORVANE_TRY(status_expr);                 returns the error of a failed Status or Result
//   ORVANE_ASSIGN(auto x, result_expr);      declares x from a Result or returns its error
//   ORVANE_TRY_WRAP(expr, "context");        the same as ORVANE_TRY with a wrapped error
#define ORVANE_CONCAT_INNER(a, b) a##b
#define ORVANE_CONCAT(a, b) ORVANE_CONCAT_INNER(a, b)

#define ORVANE_TRY(expr)                                                    \
  do {                                                                      \
    auto&& orvane_try_result_ = (expr);                                     \
    if (!orvane_try_result_) return std::unexpected(orvane_try_result_.error()); \
  } while (0)

#define ORVANE_TRY_WRAP(expr, context)                                      \
  do {                                                                      \
    auto&& orvane_try_result_ = (expr);                                     \
    if (!orvane_try_result_)                                                \
      return std::unexpected(::orvane::Wrap(orvane_try_result_.error(), (context))); \
  } while (0)

#define ORVANE_ASSIGN_IMPL(tmp, decl, expr)                                 \
  auto tmp = (expr);                                                        \
  if (!tmp) return std::unexpected(tmp.error());                            \
  decl = std::move(*tmp)

#define ORVANE_ASSIGN(decl, expr) ORVANE_ASSIGN_IMPL(ORVANE_CONCAT(orvane_assign_, __LINE__), decl, expr)

#define ORVANE_ASSIGN_WRAP_IMPL(tmp, decl, expr, context)                   \
  auto tmp = (expr);                                                        \
  if (!tmp) return std::unexpected(::orvane::Wrap(tmp.error(), (context))); \
  decl = std::move(*tmp)

#define ORVANE_ASSIGN_WRAP(decl, expr, context) \
  ORVANE_ASSIGN_WRAP_IMPL(ORVANE_CONCAT(orvane_assign_, __LINE__), decl, expr, context)
