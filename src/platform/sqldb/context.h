// A call context in the manner of Go's context.Context: an optional deadline and a cancellation
// signal. Derived contexts keep their parent's signal and the earlier of the two deadlines.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"

namespace orvane::platform::sqldb {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never expires and is never cancelled.
  static Context Background() { return Context(); }

  // A context that expires after the given duration (and can also be cancelled by Cancel()).
  Context WithTimeout(Clock::duration timeout) const {
    return WithDeadline(Clock::now() + timeout);
  }

  Context WithDeadline(Clock::time_point deadline) const {
    Context child = WithCancel();
    if (!child.deadline_ || deadline < *child.deadline_) child.deadline_ = deadline;
    return child;
  }

  // A child with its own cancellation signal, which also fires when the parent's fires.
  Context WithCancel() const {
    Context child;
    child.deadline_ = deadline_;
    child.source_ = std::make_shared<Source>(stop_token());
    return child;
  }

  // Cancels this context and its children; a no-op for Background().
  void Cancel() const {
    if (source_) source_->stop.request_stop();
  }

  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // Cancelled or past its deadline.
  bool Done() const { return !Err().has_value(); }

  // Go's messages: "context canceled" and "context deadline exceeded".
  Status Err() const {
    if (source_ && source_->stop.stop_requested()) return Fail("context canceled");
    if (deadline_ && Clock::now() >= *deadline_) return Fail("context deadline exceeded");
    return Ok();
  }

  // Fires on Cancel() of this context or of an ancestor (not on the deadline).
  std::stop_token stop_token() const {
    return source_ ? source_->stop.get_token() : std::stop_token();
  }

  // Time left before the deadline, capped at `cap` (also used when there is no deadline).
  Clock::duration Remaining(Clock::duration cap) const {
    if (!deadline_) return cap;
    auto left = *deadline_ - Clock::now();
    if (left < Clock::duration::zero()) left = Clock::duration::zero();
    return left < cap ? left : cap;
  }

 private:
  struct Source {
    explicit Source(std::stop_token parent) : link(parent, Forward{this}) {}
    struct Forward {
      Source* self;
      void operator()() const { self->stop.request_stop(); }
    };
    std::stop_source stop;
    std::stop_callback<Forward> link;
  };

  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<Source> source_;
};

}  // namespace orvane::platform::sqldb
