// The "sqlserver" driver over FreeTDS db-lib (TDS 7.4). Statements with arguments go to the
// server as sp_executesql remote procedure calls, the arguments as typed RPC parameters @p1,
// @p2, ...; statements without arguments as plain language batches.
//
// Encryption and certificate checks are FreeTDS configuration settings that db-lib cannot set
// on a login, so the driver keeps a private configuration file (in a 0700 folder of its own,
// handed to FreeTDS once with dbsetifile before the first connection) with one section per
// server target: host, port or instance, "encryption" and, when the certificate is to be
// checked, "ca file = system" with "check certificate hostname = yes". A login names its
// target's section; FreeTDS reads the file at every login, and a new section replaces the file
// at once (written beside it, then renamed), so readers always see a whole file.
//
// Time limits and cancellation: db-lib's query timeout is set to one second, and its timeout
// callback asks the running call's context whether to go on waiting or to cancel.
#include <sybdb.h>
#include <sybfront.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "base/strings.h"
#include "platform/sqldb/internal.h"

namespace orvane::platform::sqldb {
namespace {

namespace fs = std::filesystem;

// TDS types that sybdb.h leaves to the protocol header.
constexpr int kNVarChar = 231;  // nvarchar
constexpr int kNChar = 239;     // nchar
constexpr int kUDT = 240;       // CLR types: geometry, geography, hierarchyid
constexpr int kXML = 241;

std::string Param(const Params& params, const std::string& key, std::string fallback = "") {
  auto it = params.find(key);
  return it == params.end() ? fallback : it->second;
}

// What one db-lib call reported, gathered by the handlers on the calling thread.
struct Call {
  const Context* ctx = nullptr;
  std::vector<std::string> server;  // server errors (severity above 10)
  std::vector<std::string> client;  // db-lib and system errors
  std::vector<int> codes;           // their db-lib numbers
  bool timedOut = false;

  std::string Text() const {
    std::vector<std::string> all = server;
    all.insert(all.end(), client.begin(), client.end());
    if (all.empty()) return "mssql: the call failed";
    return strings::Join(all, "; ");
  }
};

thread_local Call* current = nullptr;

class Scope {
 public:
  explicit Scope(const Context& ctx) : previous_(current) {
    call_.ctx = &ctx;
    current = &call_;
  }
  ~Scope() { current = previous_; }
  Call& call() { return call_; }
  // The error of the call: the context's when it ended the call, else the gathered messages.
  Error Failure() const {
    if (call_.timedOut && call_.ctx && !call_.ctx->Err()) return call_.ctx->Err().error();
    return Error(call_.Text());
  }

 private:
  Call call_;
  Call* previous_;
};

int OnError(DBPROCESS*, int, int dberr, int, char* dberrstr, char* oserrstr) {
  Call* call = current;
  if (dberr == SYBETIME) {
    // Every second of waiting: go on while the call's context is live.
    if (call && call->ctx && call->ctx->Err()) return INT_CONTINUE;
    if (call) call->timedOut = true;
    return INT_CANCEL;
  }
  if (call) {
    std::string text = dberrstr ? dberrstr : "";
    if (oserrstr && *oserrstr && std::strcmp(oserrstr, "Success") != 0) {
      text += text.empty() ? "" : " ";
      text += std::string("(") + oserrstr + ")";
    }
    if (!text.empty()) call->client.push_back(text);
    call->codes.push_back(dberr);
  }
  return INT_CANCEL;
}

int OnMessage(DBPROCESS*, DBINT, int, int severity, char* msgtext, char*, char*, int) {
  if (severity > 10 && current && msgtext) current->server.push_back(std::string("mssql: ") + msgtext);
  return 0;
}

// The private configuration file and its sections.
class Targets {
 public:
  static Targets& Get() {
    static Targets targets;
    return targets;
  }

  Status Ready() const { return ready_; }

  // The section name of a target, adding it to the file when it is new.
  Result<std::string> Section(const std::string& host, const std::string& instance,
                              const std::string& port, bool encrypt, bool trust) {
    std::lock_guard lock(mu_);
    std::string key = host + '\n' + instance + '\n' + port + '\n' + (encrypt ? "1" : "0") +
                      (trust ? "1" : "0");
    if (auto it = names_.find(key); it != names_.end()) return it->second;
    std::string name = "orvane-target-" + std::to_string(names_.size() + 1);
    std::string section = "[" + name + "]\n\thost = " + host + "\n";
    if (!instance.empty()) {
      section += "\tinstance = " + instance + "\n";
    } else {
      section += "\tport = " + port + "\n";
    }
    // "off" still encrypts the login when the server insists, as the JDBC driver does.
    section += std::string("\tencryption = ") + (encrypt ? "require" : "off") + "\n";
    if (encrypt && !trust) section += "\tca file = system\n\tcheck certificate hostname = yes\n";
    ORVANE_TRY(Write(body_ + section));
    body_ += section;
    names_[key] = name;
    return name;
  }

 private:
  Targets() {
    std::string base = (fs::temp_directory_path() / "orvane-freetds-XXXXXX").string();
    if (!::mkdtemp(base.data())) {
      ready_ = Fail("sqlserver: cannot make the client configuration folder");
      return;
    }
    dir_ = base;
    file_ = (fs::path(dir_) / "freetds.conf").string();
    body_ =
        "[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n"
        "\ttext size = 2147483647\n";
    ready_ = Write(body_);
    if (!ready_) return;
    if (dbinit() == FAIL) {
      ready_ = Fail("sqlserver: db-lib did not start");
      return;
    }
    dberrhandle(OnError);
    dbmsghandle(OnMessage);
    dbsetifile(file_.data());
    dbsettime(1);
  }
  ~Targets() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  Status Write(const std::string& text) const {
    std::string tmp = file_ + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.good()) return Fail("sqlserver: cannot write the client configuration");
    }
    std::error_code ec;
    fs::rename(tmp, file_, ec);
    if (ec) return Fail("sqlserver: cannot write the client configuration");
    return Ok();
  }

  std::mutex mu_;
  std::string dir_;
  std::string file_;
  std::string body_;
  std::map<std::string, std::string> names_;
  Status ready_ = Ok();
};

// Names that go into the configuration file as they are: no blanks, brackets, comment or
// assignment marks, so a host cannot add settings.
bool PlainName(std::string_view s, bool allowColon) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || (allowColon && c == ':');
    if (!ok) return false;
  }
  return true;
}

const char* TypeName(int type) {
  switch (type) {
    case SYBINT1: return "TINYINT";
    case SYBINT2: return "SMALLINT";
    case SYBINT4: return "INT";
    case SYBINT8: return "BIGINT";
    case SYBBIT: case SYBBITN: return "BIT";
    case SYBFLT8: return "FLOAT";
    case SYBREAL: return "REAL";
    case SYBDECIMAL: return "DECIMAL";
    case SYBNUMERIC: return "NUMERIC";
    case SYBMONEY: return "MONEY";
    case SYBMONEY4: return "SMALLMONEY";
    case SYBDATETIME: return "DATETIME";
    case SYBDATETIME4: return "SMALLDATETIME";
    case SYBMSDATE: return "DATE";
    case SYBMSTIME: return "TIME";
    case SYBMSDATETIME2: return "DATETIME2";
    case SYBMSDATETIMEOFFSET: return "DATETIMEOFFSET";
    case SYBCHAR: return "CHAR";
    case SYBVARCHAR: return "VARCHAR";
    case SYBTEXT: return "TEXT";
    case SYBNTEXT: return "NTEXT";
    case kNVarChar: return "NVARCHAR";
    case kNChar: return "NCHAR";
    case SYBBINARY: return "BINARY";
    case SYBVARBINARY: return "VARBINARY";
    case SYBIMAGE: return "IMAGE";
    case kXML: return "XML";
    case kUDT: return "UDT";
    default: return "";
  }
}

bool IsDateType(int type) {
  return type == SYBDATETIME || type == SYBDATETIME4 || type == SYBMSDATE || type == SYBMSTIME ||
         type == SYBMSDATETIME2 || type == SYBMSDATETIMEOFFSET;
}

// The month of a day of the year (both counted from 1).
int MonthOf(int year, int dayOfYear, int dayOfMonth) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int before = 0;
  for (int m = 0; m < 12; ++m) {
    if (before + dayOfMonth == dayOfYear) return m + 1;
    before += kDays[m] + (m == 1 && leap ? 1 : 0);
  }
  return 1;
}

Value Cell(DBPROCESS* p, int column) {
  BYTE* data = dbdata(p, column);
  DBINT len = dbdatlen(p, column);
  if (!data) return Value{};
  int type = dbcoltype(p, column);
  auto as = [&]<class T>(T) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
  };
  switch (type) {
    case SYBINT1: return Value(static_cast<int64_t>(as(DBTINYINT{})));
    case SYBINT2: return Value(static_cast<int64_t>(as(DBSMALLINT{})));
    case SYBINT4: return Value(static_cast<int64_t>(as(DBINT{})));
    case SYBINT8: return Value(static_cast<int64_t>(as(DBBIGINT{})));
    case SYBBIT: case SYBBITN: return Value(as(DBBIT{}) != 0);
    case SYBFLT8: return Value(static_cast<double>(as(DBFLT8{})));
    case SYBREAL: return Value(static_cast<double>(as(DBREAL{})));
    case SYBCHAR: case SYBVARCHAR: case SYBTEXT: case SYBNTEXT: case kNVarChar: case kNChar:
    case kXML:
      return Value(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len)));
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE: case kUDT:
      return Value(Bytes{std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len))});
    default: break;
  }
  if (IsDateType(type)) {
    // The record's field names and month base differ between db-lib builds; the layout and
    // the day of the year do not.
    DBDATEREC2 rec{};
    if (dbanydatecrack(p, &rec, type, data) == SUCCEED) {
      DBINT f[12];
      static_assert(sizeof rec == sizeof f);
      std::memcpy(f, &rec, sizeof f);
      DateTime t;
      t.year = f[0];
      t.day = f[3];
      t.month = MonthOf(f[0], f[4], f[3]);
      t.hour = f[7];
      t.minute = f[8];
      t.second = f[9];
      t.nanosecond = f[10];
      return Value(t);
    }
  }
  // Decimals, money, unique identifiers: the client's text form.
  char buf[256];
  DBINT n = dbconvert(p, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(buf), sizeof buf - 1);
  if (n < 0) {
    return Value(Bytes{std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len))});
  }
  return Value(strings::TrimSpace(std::string_view(buf, static_cast<size_t>(n))));
}

size_t UTF16Units(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

class SQLServerConn;

class SQLServerRows final : public DriverRows {
 public:
  SQLServerRows(SQLServerConn* conn, const Context& ctx, std::vector<ColumnType> columns, bool done)
      : conn_(conn), ctx_(ctx), columns_(std::move(columns)), done_(done) {}
  ~SQLServerRows() override { (void)Close(); }
  const std::vector<ColumnType>& Columns() const override { return columns_; }
  Result<bool> Next(std::vector<Value>& row) override;
  Status Close() override;

 private:
  SQLServerConn* conn_;
  Context ctx_;
  std::vector<ColumnType> columns_;
  bool done_;
};

class SQLServerConn final : public DriverConn {
 public:
  explicit SQLServerConn(DBPROCESS* p) : p_(p) {}
  ~SQLServerConn() override { dbclose(p_); }

  Result<std::unique_ptr<DriverRows>> Query(const Context& ctx, std::string_view sql,
                                            const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    Scope scope(ctx);
    if (!Send(sql, args)) return Failed(scope);
    // The first result that has columns; statements before it (SET, ...) have none.
    while (true) {
      RETCODE r = dbresults(p_);
      if (r == FAIL) return Failed(scope);
      if (r == NO_MORE_RESULTS) {
        return std::unique_ptr<DriverRows>(new SQLServerRows(this, ctx, {}, true));
      }
      int n = dbnumcols(p_);
      if (n <= 0) continue;
      std::vector<ColumnType> columns;
      for (int i = 1; i <= n; ++i) {
        const char* name = dbcolname(p_, i);
        const int type = dbcoltype(p_, i);
        ColumnType c{name ? name : "", TypeName(type)};
        if (type == SYBDECIMAL || type == SYBNUMERIC) {
          if (const DBTYPEINFO* info = dbcoltypeinfo(p_, i)) c.scale = info->scale;
        } else if (type == SYBMONEY || type == SYBMONEY4) {
          c.scale = 4;
        }
        columns.push_back(std::move(c));
      }
      return std::unique_ptr<DriverRows>(new SQLServerRows(this, ctx, std::move(columns), false));
    }
  }

  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    Scope scope(ctx);
    if (!Send(sql, args)) return Failed(scope);
    int64_t count = 0;
    while (true) {
      RETCODE r = dbresults(p_);
      if (r == FAIL) return Failed(scope);
      if (r == NO_MORE_RESULTS) break;
      while (true) {
        STATUS s = dbnextrow(p_);
        if (s == NO_MORE_ROWS) break;
        if (s == FAIL) return Failed(scope);
      }
      if (DBINT c = dbcount(p_); c > 0) count += c;
    }
    return count;
  }

  Status Ping(const Context& ctx) override {
    ORVANE_TRY(Exec(ctx, "SELECT 1", {}));
    return Ok();
  }
  Status Begin(const Context& ctx, const TxOptions&) override {
    ORVANE_TRY(Exec(ctx, "BEGIN TRANSACTION", {}));
    return Ok();
  }
  Status Commit(const Context& ctx) override {
    ORVANE_TRY(Exec(ctx, "COMMIT TRANSACTION", {}));
    return Ok();
  }
  Status Rollback(const Context& ctx) override {
    ORVANE_TRY(Exec(ctx, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", {}));
    return Ok();
  }
  bool Bad() const override { return bad_ || dbdead(p_); }

  DBPROCESS* handle() const { return p_; }
  std::unexpected<Error> Failed(Scope& scope) {
    if (scope.call().timedOut || dbdead(p_)) bad_ = true;
    return std::unexpected(scope.Failure());
  }
  void MarkBad() { bad_ = true; }

 private:
  // A language batch, or sp_executesql with the arguments as typed parameters.
  bool Send(std::string_view sql, const std::vector<Value>& args) {
    if (sql.find('\0') != std::string_view::npos) {
      if (current) current->client.push_back("sqlserver: the statement holds a NUL character");
      return false;
    }
    std::string text(sql);
    if (args.empty()) {
      if (dbcmd(p_, text.c_str()) == FAIL) return false;
      return dbsqlexec(p_) == SUCCEED;
    }
    // Values live until dbrpcsend has copied them.
    std::vector<std::string> store;
    store.reserve(args.size() + 2);
    std::vector<std::string> decl;
    if (dbrpcinit(p_, "sp_executesql", 0) == FAIL) return false;
    store.push_back(text);
    if (!AddParam("@stmt", SYBNTEXT, store.back(), false)) return false;
    for (size_t i = 0; i < args.size(); ++i) {
      decl.push_back("@p" + std::to_string(i + 1) + " " + DeclaredType(args[i]));
    }
    store.push_back(strings::Join(decl, ", "));
    if (!AddParam("@params", SYBNTEXT, store.back(), false)) return false;
    for (size_t i = 0; i < args.size(); ++i) {
      std::string name = "@p" + std::to_string(i + 1);
      const Value& v = args[i];
      bool ok = true;
      if (IsNull(v)) {
        ok = dbrpcparam(p_, name.c_str(), 0, kNVarChar, -1, 0, nullptr) == SUCCEED;
      } else if (auto* b = std::get_if<bool>(&v)) {
        store.push_back(std::string(1, *b ? '\1' : '\0'));
        ok = AddParam(name, SYBBIT, store.back(), true);
      } else if (auto* n = std::get_if<int64_t>(&v)) {
        DBBIGINT x = *n;
        store.push_back(std::string(reinterpret_cast<const char*>(&x), sizeof x));
        ok = AddParam(name, SYBINT8, store.back(), true);
      } else if (auto* d = std::get_if<double>(&v)) {
        DBFLT8 x = *d;
        store.push_back(std::string(reinterpret_cast<const char*>(&x), sizeof x));
        ok = AddParam(name, SYBFLT8, store.back(), true);
      } else if (auto* s = std::get_if<std::string>(&v)) {
        store.push_back(*s);
        ok = AddParam(name, UTF16Units(*s) <= 4000 ? kNVarChar : SYBNTEXT, store.back(), false);
      } else if (auto* by = std::get_if<Bytes>(&v)) {
        store.push_back(by->data);
        ok = AddParam(name, by->data.size() <= 8000 ? SYBVARBINARY : SYBIMAGE, store.back(), false);
      } else if (auto* t = std::get_if<DateTime>(&v)) {
        store.push_back(DateTimeText(*t));
        ok = AddParam(name, kNVarChar, store.back(), false);
      }
      if (!ok) return false;
    }
    if (dbrpcsend(p_) == FAIL) return false;
    return dbsqlok(p_) == SUCCEED;
  }

  bool AddParam(const std::string& name, int type, const std::string& data, bool fixed) {
    auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
    DBINT len = fixed ? -1 : static_cast<DBINT>(data.size());
    return dbrpcparam(p_, name.c_str(), 0, type, -1, len, bytes) == SUCCEED;
  }

  static std::string DeclaredType(const Value& v) {
    if (std::holds_alternative<bool>(v)) return "bit";
    if (std::holds_alternative<int64_t>(v)) return "bigint";
    if (std::holds_alternative<double>(v)) return "float";
    if (std::holds_alternative<Bytes>(v)) return "varbinary(max)";
    if (std::holds_alternative<DateTime>(v)) return "datetime2(7)";
    return "nvarchar(max)";
  }

  DBPROCESS* p_;
  bool bad_ = false;
};

Result<bool> SQLServerRows::Next(std::vector<Value>& row) {
  if (done_) return false;
  Scope scope(ctx_);
  DBPROCESS* p = conn_->handle();
  STATUS s = dbnextrow(p);
  if (s == NO_MORE_ROWS) {
    // The rest of the batch (row counts, further results) is read and dropped.
    while (true) {
      RETCODE r = dbresults(p);
      if (r == NO_MORE_RESULTS) break;
      if (r == FAIL) {
        done_ = true;
        return conn_->Failed(scope);
      }
      while (dbnextrow(p) == REG_ROW) {
      }
    }
    done_ = true;
    return false;
  }
  if (s != REG_ROW) {
    done_ = true;
    if (s == FAIL) return conn_->Failed(scope);
    (void)dbcanquery(p);
    return Fail("sqlserver: unexpected row kind");
  }
  row.clear();
  for (size_t i = 1; i <= columns_.size(); ++i) row.push_back(Cell(p, static_cast<int>(i)));
  return true;
}

Status SQLServerRows::Close() {
  if (done_) return Ok();
  done_ = true;
  Context bounded = Context::Background().WithTimeout(std::chrono::seconds(5));
  Scope scope(bounded);
  // The server stops the statement and the rest of the batch is thrown away.
  if (dbcancel(conn_->handle()) == FAIL) conn_->MarkBad();
  return Ok();
}

class SQLServerDriver final : public Driver {
 public:
  Result<std::unique_ptr<DriverConn>> Connect(const Context& ctx, const Params& params,
                                              const ConnectOptions& options) override {
    ORVANE_TRY(ctx.Err());
    Targets& targets = Targets::Get();
    ORVANE_TRY(targets.Ready());
    std::string host = strings::TrimSpace(Param(params, "host"));
    std::string instance;
    if (size_t slash = host.find('\\'); slash != std::string::npos) {
      instance = host.substr(slash + 1);
      host = host.substr(0, slash);
    }
    std::string port = strings::TrimSpace(Param(params, "port", "1433"));
    if (!PlainName(host, true) || (!instance.empty() && !PlainName(instance, false)) ||
        !strings::ParseInt(port) || port.find_first_not_of("0123456789") != std::string::npos) {
      return Fail("sqlserver: invalid server address");
    }
    bool encrypt = Param(params, "encrypt", "true") == "true";
    bool trust = Param(params, "TrustServerCertificate", "false") == "true";
    ORVANE_ASSIGN(std::string section, targets.Section(host, instance, port, encrypt, trust));

    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(options.connectTimeout);
    for (const char* key : {"dial timeout", "connection timeout"}) {
      if (auto s = strings::ParseInt(Param(params, key)); s && *s > 0) {
        limit = std::min(limit, std::chrono::milliseconds(*s * 1000));
      }
    }
    LOGINREC* login = dblogin();
    if (!login) return Fail("sqlserver: out of memory");
    std::string user = Param(params, "user"), password = Param(params, "password"),
                database = strings::TrimSpace(Param(params, "database"));
    DBSETLUSER(login, user.c_str());
    DBSETLPWD(login, password.c_str());
    DBSETLAPP(login, "Orvane Report Designer");
    DBSETLCHARSET(login, "UTF-8");
    DBSETLVERSION(login, DBVERSION_74);
    if (!database.empty()) DBSETLDBNAME(login, database.c_str());
    Scope scope(ctx);
    dbsetlogintime(CeilSeconds(ctx.Remaining(limit), 1));
    DBPROCESS* p = dbopen(login, section.c_str());
    dbloginfree(login);
    if (!p) {
      const Call& call = scope.call();
      // db-lib reports a refused certificate or a failed TLS handshake only as a failed
      // connection, with nothing from the server and no socket or read error before it.
      if (encrypt && call.server.empty() && !call.timedOut && !call.codes.empty() &&
          std::all_of(call.codes.begin(), call.codes.end(),
                      [](int c) { return c == SYBEFCON; })) {
        return Failf("sqlserver: TLS handshake failed: the server certificate was not accepted "
                     "or encryption could not be set up ({}:{})",
                     host, instance.empty() ? port : instance);
      }
      return Fail(strings::ReplaceAll(scope.Failure().message(), section,
                                      host + ":" + (instance.empty() ? port : instance)));
    }
    return std::unique_ptr<DriverConn>(new SQLServerConn(p));
  }
};

}  // namespace

std::shared_ptr<Driver> NewSQLServerDriver() { return std::make_shared<SQLServerDriver>(); }

}  // namespace orvane::platform::sqldb
