// The "postgres" driver over libpq. Statements go through the extended protocol
// (PQsendQueryParams), so parameters are bound by the server and only one statement runs.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "base/strings.h"
#include "platform/sqldb/internal.h"

namespace orvane::platform::sqldb {
namespace {

// These types have their own case in Cell; a column of another type is returned as the server's
// text. kBytea also marks bound bytes in BindParams.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184;

// The names the client knows for built-in type identifiers; other types have no name here.
const std::map<Oid, std::string>& TypeNames() {
  // Built on the first call and never changed afterwards, so connections can share it; C++ makes
  // the construction of a function's static thread-safe.
  static const std::map<Oid, std::string> names = {
      {16, "BOOL"},
      {17, "BYTEA"},
      {18, "CHAR"},
      {19, "NAME"},
      {20, "INT8"},
      {21, "INT2"},
      {23, "INT4"},
      {24, "REGPROC"},
      {25, "TEXT"},
      {26, "OID"},
      {27, "TID"},
      {28, "XID"},
      {29, "CID"},
      {114, "JSON"},
      {142, "XML"},
      {194, "PG_NODE_TREE"},
      {600, "POINT"},
      {601, "LSEG"},
      {602, "PATH"},
      {603, "BOX"},
      {604, "POLYGON"},
      {628, "LINE"},
      {650, "CIDR"},
      {700, "FLOAT4"},
      {701, "FLOAT8"},
      {705, "UNKNOWN"},
      {718, "CIRCLE"},
      {774, "MACADDR8"},
      {790, "MONEY"},
      {829, "MACADDR"},
      {869, "INET"},
      {1000, "_BOOL"},
      {1001, "_BYTEA"},
      {1005, "_INT2"},
      {1007, "_INT4"},
      {1009, "_TEXT"},
      {1014, "_BPCHAR"},
      {1015, "_VARCHAR"},
      {1016, "_INT8"},
      {1021, "_FLOAT4"},
      {1022, "_FLOAT8"},
      {1033, "ACLITEM"},
      {1042, "BPCHAR"},
      {1043, "VARCHAR"},
      {1082, "DATE"},
      {1083, "TIME"},
      {1114, "TIMESTAMP"},
      {1115, "_TIMESTAMP"},
      {1182, "_DATE"},
      {1184, "TIMESTAMPTZ"},
      {1185, "_TIMESTAMPTZ"},
      {1186, "INTERVAL"},
      {1231, "_NUMERIC"},
      {1266, "TIMETZ"},
      {1560, "BIT"},
      {1562, "VARBIT"},
      {1700, "NUMERIC"},
      {1790, "REFCURSOR"},
      {2249, "RECORD"},
      {2278, "VOID"},
      {2950, "UUID"},
      {2951, "_UUID"},
      {3614, "TSVECTOR"},
      {3615, "TSQUERY"},
      {3802, "JSONB"},
      {3807, "_JSONB"},
      {3904, "INT4RANGE"},
      {3906, "NUMRANGE"},
      {3908, "TSRANGE"},
      {3910, "TSTZRANGE"},
      {3912, "DATERANGE"},
      {3926, "INT8RANGE"},
      {4451, "INT4MULTIRANGE"},
      {4532, "NUMMULTIRANGE"},
      {4533, "TSMULTIRANGE"},
      {4534, "TSTZMULTIRANGE"},
      {4535, "DATEMULTIRANGE"},
      {4536, "INT8MULTIRANGE"},
  };
  return names;
}

// A result column: its type's name, and for NUMERIC(p,s) and MONEY the decimals they hold.
ColumnType ColumnOf(const PGresult* res, int i) {
  const Oid oid = PQftype(res, i);
  auto it = TypeNames().find(oid);
  ColumnType c{PQfname(res, i), it == TypeNames().end() ? std::string() : it->second};
  // NUMERIC(10,2) has the modifier (10 * 65536 + 2) + 4 = 655366; taking off 4 and keeping the low
  // 16 bits leaves the scale 2.
  constexpr Oid kNumeric = 1700, kMoney = 790;
  // A numeric's type modifier is ((precision << 16) | scale) + 4; -1 when it has none.
  if (const int mod = PQfmod(res, i); oid == kNumeric && mod >= 4) c.scale = (mod - 4) & 0xffff;
  // MONEY gets its scale from the type alone, whatever the modifier says.
  if (oid == kMoney) c.scale = 2;
  return c;
}

// A null pointer becomes an empty string. libpq ends its messages with a newline, which is cut
// here.
std::string Trimmed(const char* s) { return strings::TrimSpace(s ? s : ""); }

// "ERROR: message (SQLSTATE code)", as the Go client writes server errors.
std::string ResultError(const PGresult* res, PGconn* conn) {
  // Errors made by libpq itself, such as a lost connection, have no separate fields. Then the
  // result's whole message is used, and if that is empty, the connection's.
  const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (!primary) {
    std::string m = Trimmed(res ? PQresultErrorMessage(res) : nullptr);
    return m.empty() ? Trimmed(PQerrorMessage(conn)) : m;
  }
  // The severity that is not localized keeps the prefix "ERROR" under any server language; a
  // server that does not send it leaves the localized one.
  const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (!severity) severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
  const char* code = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  // A query on a missing table x gives: ERROR: relation "x" does not exist (SQLSTATE 42P01).
  return fmt::format("{}: {} (SQLSTATE {})", severity ? severity : "ERROR", primary,
                     code ? code : "");
}

// Turns the server's text form of a bytea into raw bytes. The hex form starts with \x; anything
// else is read as the older escape form. The result is nullopt for a bad hex digit or when libpq
// cannot allocate, and Cell then keeps the text.
std::optional<std::string> DecodeBytea(std::string_view text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') {
    size_t len = 0;
    unsigned char* raw =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(std::string(text).c_str()), &len);
    if (!raw) return std::nullopt;
    // The length is passed on because the bytes may contain zeros. The buffer belongs to libpq and
    // has to go back through PQfreemem.
    std::string out(reinterpret_cast<char*>(raw), len);
    PQfreemem(raw);
    return out;
  }
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  // Starts after the \x and takes two digits for each byte: \x41ff gives 4 * 16 + 1 = 65 and then
  // 15 * 16 + 15 = 255.
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    int hi = hex(text[i]);
    int lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// Converts one cell by its column's type. It relies on results in text format, which the send
// calls request with their last argument 0. A value that does not parse is returned as text
// instead of failing the row.
Value Cell(const PGresult* res, int row, int col) {
  // This test has to come first: for a NULL, PQgetvalue returns an empty string, which would look
  // like empty text.
  if (PQgetisnull(res, row, col)) return Value{};
  std::string text(PQgetvalue(res, row, col), static_cast<size_t>(PQgetlength(res, row, col)));
  switch (PQftype(res, col)) {
    case kBool:
      // The server writes booleans as t and f.
      return Value(text == "t");
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      if (auto n = strings::ParseInt(text)) return Value(*n);
      return Value(std::move(text));
    }
    case kFloat4:
    case kFloat8: {
      char* end = nullptr;
      // A float4 of 1.1 arrives as the text 1.1 and becomes the double nearest to it, without the
      // rounding tail of single precision. The end check accepts the number only when all of the
      // text was read.
      double d = std::strtod(text.c_str(), &end);
      if (end && *end == '\0' && !text.empty()) return Value(d);
      return Value(std::move(text));
    }
    case kBytea:
      if (auto raw = DecodeBytea(text)) return Value(Bytes{std::move(*raw)});
      return Value(std::move(text));
    case kTimestamptz:
      // An instant as the server writes it, in the session's zone with its offset
      // ("2024-03-30 20:30:00-04"): a wall-clock time alone would name another hour.
      return Value(std::move(text));
    case kDate:
    case kTimestamp:
      // ISO output only; infinity, BC dates and other DateStyles stay text.
      if (auto t = ParseDateTimeText(text, false)) return Value(*t);
      return Value(std::move(text));
    default:
      return Value(std::move(text));
  }
}

// Parallel arrays in the layout libpq takes, one entry for each argument. The pointers in values
// lead into texts, so texts must stay alive and unchanged until the send call returns.
struct BoundParams {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  std::vector<Oid> types;
};

// Fills p from the arguments. For {true, NULL, 7} the texts are "true", "" and "7", and values
// holds a pointer, nullptr and a pointer.
Status BindParams(const std::vector<Value>& args, BoundParams& p) {
  size_t n = args.size();
  // Sized once before the loop: growing it later could move the strings and leave the pointers in
  // values dangling.
  p.texts.resize(n);
  p.values.assign(n, nullptr);
  p.lengths.assign(n, 0);
  p.formats.assign(n, 0);
  p.types.assign(n, 0);  // the server infers the type, as for an untyped literal
  for (size_t i = 0; i < n; ++i) {
    const Value& v = args[i];
    // The entry in values stays nullptr, which libpq sends as NULL; an empty string would have a
    // pointer and length 0.
    if (IsNull(v)) continue;
    if (auto* b = std::get_if<bool>(&v)) {
      p.texts[i] = *b ? "true" : "false";
    } else if (auto* x = std::get_if<int64_t>(&v)) {
      p.texts[i] = fmt::format("{}", *x);
    } else if (auto* d = std::get_if<double>(&v)) {
      p.texts[i] = DoubleText(*d);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      // The server would cut the text at the NUL.
      if (s->find('\0') != std::string::npos) {
        return Failf("sql: text value {} holds a NUL character, which PostgreSQL cannot store",
                     strings::Quote(*s));
      }
      p.texts[i] = *s;
    } else if (auto* by = std::get_if<Bytes>(&v)) {
      // Bytes go in binary format, so they need no escaping and may contain zeros. The type is
      // then stated, as the server must not read them as the binary form of some other type.
      p.texts[i] = by->data;
      p.formats[i] = 1;
      p.types[i] = kBytea;
    } else if (auto* t = std::get_if<DateTime>(&v)) {
      p.texts[i] = DateTimeText(*t);
    }
    p.values[i] = p.texts[i].data();
    // libpq uses the length for binary values only; a text value is read up to its terminating
    // NUL.
    p.lengths[i] = static_cast<int>(p.texts[i].size());
  }
  return Ok();
}

// Declared ahead because the two classes need each other: the rows read from the connection, and
// the connection creates the rows.
class PostgresConn;

// Streams the rows of one statement as libpq delivers them. Start comes first, then Next until it
// returns false, then Close. Until the rows are read out or closed, the connection cannot take
// another statement.
class PostgresRows final : public DriverRows {
 public:
  PostgresRows(PostgresConn* conn, const Context& ctx, std::unique_ptr<Watchdog> watchdog)
      : conn_(conn), ctx_(ctx), watchdog_(std::move(watchdog)) {}
  // An error from Close is dropped here; a caller that wants to see it has to call Close itself.
  ~PostgresRows() override { (void)Close(); }

  // Reads the first result, which carries the column descriptions.
  Status Start();
  // Closing ends the read-only run's transaction.
  void RollbackOnClose() { rollback_ = true; }

  const std::vector<ColumnType>& Columns() const override { return columns_; }
  Result<bool> Next(std::vector<Value>& row) override;
  Status Close() override;

 private:
  // Not owned: the connection must outlive the rows, as even the destructor may read from it.
  PostgresConn* conn_;
  Context ctx_;
  // Kept from the send until Close, so the context's deadline covers reading the rows too.
  std::unique_ptr<Watchdog> watchdog_;
  std::vector<ColumnType> columns_;
  PGresult* pending_ = nullptr;  // a row result read ahead
  // True once libpq has no more results for this statement.
  bool done_ = false;
  bool closed_ = false;
  bool rollback_ = false;
};

// Owns one libpq connection and runs one command at a time. Each command is sent and its results
// are read until PQgetResult returns null, as libpq refuses a new command before that.
class PostgresConn final : public DriverConn {
 public:
  // The cancel handle is taken once here and used by every watchdog. If libpq returns null, the
  // watchdog can only shut the socket.
  explicit PostgresConn(PGconn* conn) : conn_(conn), cancel_(PQgetCancel(conn)) {
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);  // no server notices on stderr
  }
  ~PostgresConn() override {
    if (cancel_) PQfreeCancel(cancel_);
    PQfinish(conn_);
  }

  Result<std::unique_ptr<DriverRows>> Query(const Context& ctx, std::string_view sql,
                                            const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    auto watchdog = NewWatchdog(ctx);
    ORVANE_TRY(Send(ctx, sql, args, *watchdog));
    // Has to come after the send and before the first PQgetResult. Without it the rows would
    // arrive together as one PGRES_TUPLES_OK result, which Start takes for a result with no rows.
    PQsetSingleRowMode(conn_);
    auto rows = std::make_unique<PostgresRows>(this, ctx, std::move(watchdog));
    // On failure the rows are destroyed on the way out, and their Close leaves nothing unread.
    ORVANE_TRY(rows->Start());
    return std::unique_ptr<DriverRows>(std::move(rows));
  }

  Result<int64_t> Exec(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    auto watchdog = NewWatchdog(ctx);
    if (args.empty()) {
      // A script: the simple protocol runs every statement in it.
      std::string text(sql);
      if (!PQsendQuery(conn_, text.c_str())) return Failure(ctx, *watchdog, nullptr);
    } else {
      ORVANE_TRY(Send(ctx, sql, args, *watchdog));
    }
    int64_t affected = 0;
    std::optional<std::string> error;
    // The loop goes on to the null result even after an error; stopping early would make the next
    // command fail.
    while (PGresult* res = PQgetResult(conn_)) {
      ExecStatusType st = PQresultStatus(res);
      if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) {
        // The first error is kept. Its text has to be copied before PQclear frees the result.
        if (!error) error = ResultError(res, conn_);
      } else if (auto n = strings::ParseInt(PQcmdTuples(res))) {
        // The counts of a script are added up: an INSERT of three rows followed by an UPDATE of
        // two returns 5. Commands without a count have an empty text here.
        affected += *n;
      }
      PQclear(res);
    }
    if (error) return Failure(ctx, *watchdog, &*error);
    // A connection can be lost without an error result, so its status is checked as well.
    if (PQstatus(conn_) != CONNECTION_OK) return Failure(ctx, *watchdog, nullptr);
    return affected;
  }

  Status Ping(const Context& ctx) override {
    // An empty statement makes a full round trip to the server without running anything.
    ORVANE_TRY(Exec(ctx, ";", {}));
    return Ok();
  }

  Status Begin(const Context& ctx, const TxOptions& options) override {
    ORVANE_TRY(Exec(ctx, options.readOnly ? "BEGIN READ ONLY" : "BEGIN", {}));
    return Ok();
  }

  Status Commit(const Context& ctx) override {
    ORVANE_TRY(Exec(ctx, "COMMIT", {}));
    return Ok();
  }

  Status Rollback(const Context& ctx) override {
    ORVANE_TRY(Exec(ctx, "ROLLBACK", {}));
    return Ok();
  }

  // Once bad_ is set nothing clears it; the libpq status adds connections that broke on their own.
  bool Bad() const override { return bad_ || PQstatus(conn_) != CONNECTION_OK; }

  // Finds a statement's columns without executing it: the server only parses and describes it.
  // Types missing from the built-in table then get their name from the spatial lookup, if they
  // have one there.
  Result<std::vector<ColumnType>> Describe(const Context& ctx, std::string_view sql) override {
    ORVANE_TRY(ctx.Err());
    std::vector<Oid> oids;
    std::vector<ColumnType> columns;
    {
      // This watchdog ends with the block, before the lookup below starts a query with a watchdog
      // of its own.
      auto watchdog = NewWatchdog(ctx);
      BoundParams none;
      ORVANE_TRY(Prepare(ctx, sql, none, *watchdog));
      ORVANE_ASSIGN(columns, DescribePrepared(ctx, *watchdog, &oids));
    }
    ORVANE_TRY(LookUpSpatialTypes(ctx, oids));
    // Finish adds to both vectors in the same step, so index i means the same column in each.
    for (size_t i = 0; i < columns.size() && i < oids.size(); ++i) {
      if (!columns[i].databaseTypeName.empty()) continue;
      if (auto it = spatialTypes_.find(oids[i]); it != spatialTypes_.end()) {
        columns[i].databaseTypeName = it->second;
      }
    }
    return columns;
  }

  // The extended protocol takes one statement; a rollback ends whatever it did, SET included.
  Result<std::unique_ptr<DriverRows>> QueryReadOnly(const Context& ctx, std::string_view sql,
                                                    const std::vector<Value>& args) override {
    ORVANE_TRY(ctx.Err());
    BoundParams p;
    // The arguments are checked before BEGIN, so a value that cannot be bound leaves no
    // transaction open.
    ORVANE_TRY(BindParams(args, p));
    ORVANE_TRY(Exec(ctx, "BEGIN READ ONLY", {}));
    auto watchdog = NewWatchdog(ctx);
    // Ends the transaction when a step fails before any rows object exists to do it. The rollback
    // has its own ten seconds, because the caller's context may already be over. If it fails, the
    // connection is marked bad, as the transaction may still be open.
    auto abandon = [&](Error err) -> std::unexpected<Error> {
      if (!watchdog->Fired() && !Bad()) {
        if (!Exec(Context::Background().WithTimeout(std::chrono::seconds(10)), "ROLLBACK", {})) {
          bad_ = true;
        }
      }
      return std::unexpected(std::move(err));
    };
    if (auto prepared = Prepare(ctx, sql, p, *watchdog); !prepared) {
      return abandon(prepared.error());
    }
    // Describing before executing shows whether the statement returns rows while nothing has run
    // yet.
    auto columns = DescribePrepared(ctx, *watchdog);
    if (!columns) return abandon(columns.error());
    // An UPDATE without RETURNING or a SET has no columns and stops here. An INSERT with RETURNING
    // has some and passes, but the read-only transaction makes the server refuse it.
    if (columns->empty()) {
      return abandon(Error("sql: only a statement that returns rows can run read-only"));
    }
    // The parameter types were fixed by Prepare, so only values, lengths and formats are passed.
    if (!PQsendQueryPrepared(conn_, "", static_cast<int>(args.size()), p.values.data(),
                             p.lengths.data(), p.formats.data(), 0)) {
      return abandon(Failure(ctx, *watchdog, nullptr).error());
    }
    PQsetSingleRowMode(conn_);
    auto rows = std::make_unique<PostgresRows>(this, ctx, std::move(watchdog));
    // Set before Start, so that if Start fails the destructor's Close still rolls back.
    rows->RollbackOnClose();
    ORVANE_TRY(rows->Start());
    return std::unique_ptr<DriverRows>(std::move(rows));
  }

  SessionInfo Session() const override {
    // libpq keeps the value the server last reported, so this costs no round trip. The flag is
    // true when the setting is not on, that is, when a backslash escapes inside an ordinary
    // literal.
    const char* scs = PQparameterStatus(conn_, "standard_conforming_strings");
    if (!scs) return {};
    return SessionInfo{std::string_view(scs) != "on"};
  }

  PGconn* conn() const { return conn_; }

  // A cancel request each time; after two seconds without an answer the socket is shut, so the
  // call returns even when the server cannot be reached.
  std::unique_ptr<Watchdog> NewWatchdog(const Context& ctx) {
    return std::make_unique<Watchdog>(ctx, [cancel = cancel_, fd = PQsocket(conn_)](int attempt) {
      // The lambda has its own copies of the cancel handle and the socket number, so a watchdog
      // must be gone before the connection's destructor releases them.
      if (attempt >= 20) {
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
      if (!cancel) return;
      // PQcancel writes its error text here. It is not read, since the next attempt simply asks
      // again.
      char buf[256];
      PQcancel(cancel, buf, sizeof buf);
    });
  }

  // The error of a failed call: the context's when the watchdog interrupted it.
  std::unexpected<Error> Failure(const Context& ctx, const Watchdog& watchdog,
                                 const std::string* message) {
    if (watchdog.Fired()) {
      // A late cancel request could hit the next statement on this connection, and a shut socket
      // can carry none, so an interrupted connection is not used further.
      bad_ = true;
      auto err = ctx.Err();
      if (!err) return std::unexpected(err.error());
    }
    if (message) return Fail(*message);
    return Fail(Trimmed(PQerrorMessage(conn_)));
  }

  // For PostgresRows::Close, which can find that the watchdog fired although no call reported a
  // failure.
  void MarkBad() { bad_ = true; }

 private:
  // The unnamed prepared statement, parsed by the server.
  Status Prepare(const Context& ctx, std::string_view sql, const BoundParams& p,
                 const Watchdog& watchdog) {
    // libpq needs a NUL-terminated string, which a string_view does not promise.
    std::string text(sql);
    // The empty name selects the unnamed statement, which each new Prepare replaces, so nothing
    // has to be deallocated. Without types the server infers all of them.
    if (!PQsendPrepare(conn_, "", text.c_str(), static_cast<int>(p.types.size()),
                       p.types.empty() ? nullptr : p.types.data())) {
      return Failure(ctx, watchdog, nullptr);
    }
    return Finish(ctx, watchdog, nullptr);
  }

  // Must directly follow Prepare, since a Send or Exec in between would replace or drop the
  // unnamed statement. The columns are empty for a statement that returns no rows.
  Result<std::vector<ColumnType>> DescribePrepared(const Context& ctx, const Watchdog& watchdog,
                                                   std::vector<Oid>* oids = nullptr) {
    if (!PQsendDescribePrepared(conn_, "")) return Failure(ctx, watchdog, nullptr);
    std::vector<ColumnType> columns;
    ORVANE_TRY(Finish(ctx, watchdog, &columns, oids));
    return columns;
  }

  // PostGIS's geometry and geography have no fixed type ids: each database gives them its own.
  // The ids this connection has not seen yet are looked up in pg_type, once; other types
  // outside the built-in table stay unnamed.
  Status LookUpSpatialTypes(const Context& ctx, const std::vector<Oid>& oids) {
    std::set<Oid> pending;
    std::string list;
    for (Oid oid : oids) {
      // Insert also reports duplicates: for the ids 25, 16400, 16400 and 16512 the list becomes
      // {16400,16512}, as 25 is TEXT in the built-in table.
      if (TypeNames().contains(oid) || lookedUp_.contains(oid) || !pending.insert(oid).second) {
        continue;
      }
      list += list.empty() ? "{" : ",";
      list += fmt::format("{}", oid);
    }
    if (list.empty()) return Ok();
    list += "}";
    // The casts make Cell return an int64_t and a std::string, the two alternatives read below.
    // The names are put in upper case to match the built-in table.
    ORVANE_ASSIGN(auto rows,
                  Query(ctx,
                        "SELECT oid::int8, upper(typname::text) FROM pg_catalog.pg_type "
                        "WHERE oid = ANY($1::oid[]) AND typname IN ('geometry', 'geography')",
                        {Value(list)}));
    std::vector<Value> row;
    while (true) {
      ORVANE_ASSIGN(bool more, rows->Next(row));
      if (!more) break;
      const auto* oid = row.size() == 2 ? std::get_if<int64_t>(&row[0]) : nullptr;
      const auto* name = row.size() == 2 ? std::get_if<std::string>(&row[1]) : nullptr;
      if (oid && name) spatialTypes_[static_cast<Oid>(*oid)] = *name;
    }
    ORVANE_TRY(rows->Close());
    // Marked only after the whole answer was read, so a failed lookup is tried again. Ids that
    // turned out not to be spatial are included and not asked for again.
    lookedUp_.insert(pending.begin(), pending.end());
    return Ok();
  }

  // Reads a command's results to the end; the first error fails it.
  Status Finish(const Context& ctx, const Watchdog& watchdog, std::vector<ColumnType>* columns,
                std::vector<Oid>* oids = nullptr) {
    std::optional<std::string> error;
    // No result at all counts as a failure too; a command that worked gives at least one.
    bool any = false;
    while (PGresult* res = PQgetResult(conn_)) {
      any = true;
      ExecStatusType st = PQresultStatus(res);
      if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) {
        if (!error) error = ResultError(res, conn_);
      } else if (columns) {
        // The result of a describe has no rows but carries the fields, which is all that is needed
        // here.
        for (int i = 0; i < PQnfields(res); ++i) {
          if (oids) oids->push_back(PQftype(res, i));
          columns->push_back(ColumnOf(res, i));
        }
      }
      PQclear(res);
    }
    if (error) return Failure(ctx, watchdog, &*error);
    if (!any || PQstatus(conn_) != CONNECTION_OK) return Failure(ctx, watchdog, nullptr);
    return Ok();
  }

  // Only sends; the caller must read the results to the end. libpq copies the statement and the
  // values into its own buffer, so the local text and p may go when this returns.
  Status Send(const Context& ctx, std::string_view sql, const std::vector<Value>& args,
              const Watchdog& watchdog) {
    BoundParams p;
    ORVANE_TRY(BindParams(args, p));
    std::string text(sql);
    int ok = PQsendQueryParams(conn_, text.c_str(), static_cast<int>(args.size()), p.types.data(),
                               p.values.data(), p.lengths.data(), p.formats.data(), 0);
    if (!ok) return Failure(ctx, watchdog, nullptr);
    return Ok();
  }

  PGconn* conn_;
  PGcancel* cancel_;
  bool bad_ = false;
  // Every id already asked for, whether it was spatial or not.
  std::set<Oid> lookedUp_;
  std::map<Oid, std::string> spatialTypes_;
};

Status PostgresRows::Start() {
  PGresult* res = PQgetResult(conn_->conn());
  // Nothing arrived for a statement that was sent, so the cause is taken from the context or the
  // connection.
  if (!res) {
    done_ = true;
    return conn_->Failure(ctx_, *watchdog_, nullptr);
  }
  ExecStatusType st = PQresultStatus(res);
  if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) {
    std::string message = ResultError(res, conn_->conn());
    PQclear(res);
    while (PGresult* rest = PQgetResult(conn_->conn())) PQclear(rest);
    done_ = true;
    return conn_->Failure(ctx_, *watchdog_, &message);
  }
  // The fields are present even when the query found no rows, so an empty result still has its
  // columns.
  int n = PQnfields(res);
  for (int i = 0; i < n; ++i) {
    columns_.push_back(ColumnOf(res, i));
  }
  // In single-row mode the first row comes as a result of its own and is kept for the first Next.
  // Any other status means there are no rows, so the results are read out at once.
  if (st == PGRES_SINGLE_TUPLE) {
    pending_ = res;
  } else {
    PQclear(res);
    while (PGresult* rest = PQgetResult(conn_->conn())) PQclear(rest);
    done_ = true;
  }
  return Ok();
}

// Returns true with the next row, or false at the end and on every call after it. An error can
// follow good rows: SELECT 1/(3-i) over i = 1, 2, 3 gives 0, then 1, then a division by zero.
Result<bool> PostgresRows::Next(std::vector<Value>& row) {
  if (done_ && !pending_) return false;
  PGresult* res = pending_;
  pending_ = nullptr;
  if (!res) res = PQgetResult(conn_->conn());
  if (!res) {
    done_ = true;
    return false;
  }
  ExecStatusType st = PQresultStatus(res);
  if (st == PGRES_SINGLE_TUPLE) {
    int n = PQnfields(res);
    // Replaces whatever the caller's vector held, so one vector can serve the whole loop.
    row.assign(static_cast<size_t>(n), Value{});
    for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)] = Cell(res, 0, i);
    PQclear(res);
    return true;
  }
  // A result that is not a single row ends the stream: an empty one after the last row, or an
  // error.
  std::optional<std::string> error;
  if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) error = ResultError(res, conn_->conn());
  PQclear(res);
  while (PGresult* rest = PQgetResult(conn_->conn())) PQclear(rest);
  done_ = true;
  if (error) return conn_->Failure(ctx_, *watchdog_, &*error);
  return false;
}

Status PostgresRows::Close() {
  if (closed_) return Ok();
  // Set before the work, so a Close that fails is not repeated by the destructor.
  closed_ = true;
  if (pending_) {
    PQclear(pending_);
    pending_ = nullptr;
  }
  if (!done_) {
    // The rest of the result must be read before the connection takes another statement.
    while (PGresult* rest = PQgetResult(conn_->conn())) PQclear(rest);
    done_ = true;
  }
  // The watchdog is still active while the remaining rows are read above, so the deadline can cut
  // that short. It has to go before the ROLLBACK below, which runs under its own context;
  // otherwise it could cancel that.
  bool fired = false;
  if (watchdog_) {
    fired = watchdog_->Fired();
    if (fired) conn_->MarkBad();
    watchdog_.reset();
  }
  // Skipped after an interruption, when the connection is given up anyway.
  if (rollback_ && !fired && !conn_->Bad()) {
    auto rolled =
        conn_->Exec(Context::Background().WithTimeout(std::chrono::seconds(10)), "ROLLBACK", {});
    if (!rolled) {
      // The transaction may still be open, so the connection must not serve another caller.
      conn_->MarkBad();
      return std::unexpected(rolled.error());
    }
  }
  return Ok();
}

// Waits until the connection's socket is ready, the deadline passes or the context is cancelled.
Status WaitSocket(PGconn* conn, bool forWrite, const Context& ctx,
                  std::chrono::steady_clock::time_point deadline) {
  while (true) {
    ORVANE_TRY(ctx.Err());
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Fail("timeout expired");
    // Waits at most 100 ms at a time, so a cancelled context is noticed soon even when the
    // deadline is far off.
    auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                               std::chrono::milliseconds(100));
    pollfd pfd{PQsocket(conn), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count());
    // Less than a millisecond rounds down to 0, which would make poll return at once and the loop
    // spin, so it waits at least 1 ms.
    int rc = poll(&pfd, 1, ms < 1 ? 1 : ms);
    if (rc > 0) return Ok();
    // A wait broken off by a signal is not an error; the loop checks the context and the deadline
    // again.
    if (rc < 0 && errno != EINTR) return Fail("poll failed");
  }
}

// Opens connections with libpq's polling interface, so the context can end the attempt between
// steps; a plain PQconnectdbParams would block until libpq gave up.
class PostgresDriver final : public Driver {
 public:
  Result<std::unique_ptr<DriverConn>> Connect(const Context& ctx, const Params& params,
                                              const ConnectOptions& options) override {
    ORVANE_TRY(ctx.Err());
    auto limit = ctx.Remaining(options.connectTimeout);
    auto deadline = std::chrono::steady_clock::now() + limit;
    Params all = params;
    // A connect_timeout given by the caller is kept. The loop below has its own deadline, taken
    // from limit.
    if (!all.count("connect_timeout")) {
      all["connect_timeout"] = fmt::format("{}", CeilSeconds(limit, 2));
    }
    all["client_encoding"] = "UTF8";  // our texts are UTF-8
    // Literals we write double quotes only; a server or role default of off would let a
    // backslash end them.
    std::string& opts = all["options"];
    // Ours are added after the caller's options, and for a repeated setting the server takes the
    // last one: "-c geqo=off" becomes "-c geqo=off -c standard_conforming_strings=on".
    if (!opts.empty()) opts += ' ';
    opts += "-c standard_conforming_strings=on";
    // Transactions of this session then start read-only unless they say otherwise, including the
    // implicit one around a single statement.
    if (options.readOnly) opts += " -c default_transaction_read_only=on";
    // The arrays point into the strings of all, which must not change from here until
    // PQconnectStartParams returns.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [k, v] : all) {
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    // libpq finds the end of the arrays by a null key.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname = 0: a database name is never read as a connection string.
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) return Fail("out of memory");
    if (PQstatus(conn) == CONNECTION_BAD) {
      std::string message = Trimmed(PQerrorMessage(conn));
      // Even a failed attempt has an object that must be freed, after its message has been copied.
      PQfinish(conn);
      return Fail(message);
    }
    // libpq asks that the first wait after the start be for writing, before PQconnectPoll is
    // called at all.
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
      auto waited = WaitSocket(conn, st == PGRES_POLLING_WRITING, ctx, deadline);
      if (!waited) {
        PQfinish(conn);
        // A cancelled or expired context reports its own error; otherwise the time limit is named.
        auto err = ctx.Err();
        if (!err) return std::unexpected(err.error());
        return Fail("timeout expired");
      }
      st = PQconnectPoll(conn);
    }
    if (st == PGRES_POLLING_FAILED) {
      std::string message = Trimmed(PQerrorMessage(conn));
      PQfinish(conn);
      return Fail(message);
    }
    // From here the PostgresConn owns the connection and its destructor finishes it.
    return std::unique_ptr<DriverConn>(new PostgresConn(conn));
  }
};

}  // namespace

// The one way in from outside: the classes above are in an unnamed namespace, so callers see only
// the Driver interface.
std::shared_ptr<Driver> NewPostgresDriver() { return std::make_shared<PostgresDriver>(); }

}  // namespace orvane::platform::sqldb
