// For tests: a driver that answers statements from recorded results and keeps every statement
// it was given, for the sources whose server cannot run here. Registered over a real driver's
// name (RegisterDriver), it stands in for that driver until replaced.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sqldb/driver.h"

namespace orvane::platform::sqldb::fake {

struct Recorded {
  std::vector<ColumnType> columns;
  std::vector<std::vector<Value>> rows;
  // Not empty: the statement fails with this text.
  std::string error;
};

struct Statement {
  std::string sql;
  std::vector<Value> args;
};

class FakeDriver final : public Driver, public std::enable_shared_from_this<FakeDriver> {
 public:
  // Statements holding `fragment` are answered by `result`; the first matching rule in the
  // order given wins; a statement without a rule gives no columns and no rows.
  void On(std::string fragment, Recorded result) {
    std::lock_guard lock(mu_);
    rules_.emplace_back(std::move(fragment), std::move(result));
  }
  // Every connection attempt fails with this text when it is not empty.
  void FailConnect(std::string text) {
    std::lock_guard lock(mu_);
    connectError_ = std::move(text);
  }
  std::vector<Statement> Statements() const {
    std::lock_guard lock(mu_);
    return statements_;
  }
  // The statements holding `fragment`, in the order they ran.
  std::vector<Statement> Matching(std::string_view fragment) const {
    std::vector<Statement> out;
    for (auto& s : Statements()) {
      if (s.sql.find(fragment) != std::string::npos) out.push_back(s);
    }
    return out;
  }
  // The rows handed out so far, over all statements.
  int RowsRead() const {
    std::lock_guard lock(mu_);
    return rowsRead_;
  }
  int Connects() const {
    std::lock_guard lock(mu_);
    return connects_;
  }
  Params LastParams() const {
    std::lock_guard lock(mu_);
    return lastParams_;
  }

  Result<std::unique_ptr<DriverConn>> Connect(const Context& ctx, const Params& params,
                                              const ConnectOptions&) override {
    ORVANE_TRY(ctx.Err());
    std::lock_guard lock(mu_);
    ++connects_;
    lastParams_ = params;
    if (!connectError_.empty()) return Fail(connectError_);
    return std::unique_ptr<DriverConn>(new Conn(shared_from_this()));
  }

 private:
  class Rows final : public DriverRows {
   public:
    Rows(std::shared_ptr<FakeDriver> d, const Context& ctx, Recorded r)
        : d_(std::move(d)), ctx_(ctx), r_(std::move(r)) {}
    const std::vector<ColumnType>& Columns() const override { return r_.columns; }
    Result<bool> Next(std::vector<Value>& row) override {
      ORVANE_TRY(ctx_.Err());
      if (next_ >= r_.rows.size()) return false;
      row = r_.rows[next_++];
      std::lock_guard lock(d_->mu_);
      ++d_->rowsRead_;
      return true;
    }
    Status Close() override { return Ok(); }

   private:
    std::shared_ptr<FakeDriver> d_;
    Context ctx_;
    Recorded r_;
    size_t next_ = 0;
  };

  class Conn final : public DriverConn {
   public:
    explicit Conn(std::shared_ptr<FakeDriver> d) : d_(std::move(d)) {}
    Result<std::unique_ptr<DriverRows>> Query(const Context& ctx, std::string_view sql,
                                              const std::vector<Value>& args) override {
      ORVANE_TRY(ctx.Err());
      ORVANE_ASSIGN(Recorded r, d_->Answer(sql, args));
      return std::unique_ptr<DriverRows>(new Rows(d_, ctx, std::move(r)));
    }
    Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                         const std::vector<Value>& args) override {
      ORVANE_TRY(ctx.Err());
      ORVANE_ASSIGN(Recorded r, d_->Answer(sql, args));
      return static_cast<int64_t>(r.rows.size());
    }
    Status Ping(const Context& ctx) override { return ctx.Err(); }
    Status Begin(const Context& ctx, const TxOptions&) override {
      ORVANE_TRY(Exec(ctx, "BEGIN TRANSACTION", {}));
      return Ok();
    }
    Status Commit(const Context& ctx) override {
      ORVANE_TRY(Exec(ctx, "COMMIT TRANSACTION", {}));
      return Ok();
    }
    Status Rollback(const Context& ctx) override {
      ORVANE_TRY(Exec(ctx, "ROLLBACK TRANSACTION", {}));
      return Ok();
    }
    bool Bad() const override { return false; }

   private:
    std::shared_ptr<FakeDriver> d_;
  };

  Result<Recorded> Answer(std::string_view sql, const std::vector<Value>& args) {
    std::lock_guard lock(mu_);
    statements_.push_back({std::string(sql), args});
    for (const auto& [fragment, result] : rules_) {
      if (sql.find(fragment) == std::string_view::npos) continue;
      if (!result.error.empty()) return Fail(result.error);
      return result;
    }
    return Recorded{};
  }

  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Recorded>> rules_;
  std::vector<Statement> statements_;
  std::string connectError_;
  Params lastParams_;
  int rowsRead_ = 0;
  int connects_ = 0;
};

}  // namespace orvane::platform::sqldb::fake
