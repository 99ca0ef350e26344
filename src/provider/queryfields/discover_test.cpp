/*
 * Checks field discovery in two ways: against a fake driver that records statement text, and
 * against live PostgreSQL, MySQL-protocol and SQLite databases. The fake tests pin the wrapped
 * SQL, the order of the fallback forms and the errors raised before a statement is sent; one
 * FakeState is shared by the test, the driver, its connections and their rows, so a test sets the
 * rules there and reads back what arrived. The live tests cover what a fake cannot show: real type
 * names, joins with repeated column names, statements described without running, and refused
 * writes that leave the table as it was.
 */
#include "provider/queryfields/discover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "base/uuid.h"
#include "model/bands.h"
#include "platform/sqldb/testenv.h"

namespace orvane::provider::queryfields {
namespace {

using namespace std::chrono_literals;
namespace sqldb = platform::sqldb;
using sqldb::testenv::All;

// A driver that records every statement and accepts those its rule allows, answering with
// fixed columns and no rows.
struct FakeState {
  // Held while Query records and judges a statement. The tests read and clear the list without it,
  // between calls to Discover.
  std::mutex mu;
  // In order of arrival, rejected statements included, because Query records before it asks
  // accept.
  std::vector<std::string> statements;
  // Must be set before the first query, as calling an empty std::function throws; SetUp installs a
  // rule that accepts everything.
  std::function<bool(const std::string&)> accept;
  // The same columns answer every accepted statement, whatever its SQL selects.
  std::vector<sqldb::ColumnType> columns;
  // Counts calls to Next rather than rows delivered, so 0 means that nobody even asked for a row.
  int rowsRead = 0;
};

// An accepted statement's result. It shares ownership of the state, so the column list that
// Columns returns by reference lives at least as long as the rows do.
class FakeRows : public sqldb::DriverRows {
 public:
  explicit FakeRows(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  const std::vector<sqldb::ColumnType>& Columns() const override { return s_->columns; }
  // Counts the request, then reports the end of the rows and leaves the output vector untouched.
  Result<bool> Next(std::vector<sqldb::Value>&) override {
    ++s_->rowsRead;
    return false;
  }
  Status Close() override { return Ok(); }

 private:
  std::shared_ptr<FakeState> s_;
};

// Overrides nothing that describes a statement, which is why the fixture's tests expect the
// wrapped forms. Query is the one method that records.
class FakeConn : public sqldb::DriverConn {
 public:
  explicit FakeConn(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  // Records the statement first and judges it afterwards, so the list shows failed attempts too.
  // The mutex stays locked while accept runs, so a rule must not lock mu itself.
  Result<std::unique_ptr<sqldb::DriverRows>> Query(const sqldb::Context&, std::string_view sql,
                                                   const std::vector<sqldb::Value>&) override {
    std::string text(sql);
    std::lock_guard lock(s_->mu);
    s_->statements.push_back(text);
    // The number is the length of the list so far: after a clear, the first refusal reads
    // "rejected 1" and the third "rejected 3". That lets a test tell which attempt's error was
    // passed on.
    if (!s_->accept(text)) return Fail("rejected " + std::to_string(s_->statements.size()));
    return std::unique_ptr<sqldb::DriverRows>(new FakeRows(s_));
  }
  Result<int64_t> Exec(const sqldb::Context&, std::string_view,
                       const std::vector<sqldb::Value>&) override {
    // Fails rather than succeeding quietly, so discovery that went through Exec would not pass
    // unnoticed.
    return Fail("no writes");
  }
  Status Ping(const sqldb::Context&) override { return Ok(); }
  // Transaction calls succeed without being recorded, which keeps the expected statement lists to
  // the queries alone.
  Status Begin(const sqldb::Context&, const sqldb::TxOptions&) override { return Ok(); }
  Status Commit(const sqldb::Context&) override { return Ok(); }
  Status Rollback(const sqldb::Context&) override { return Ok(); }
  bool Bad() const override { return false; }

 private:
  std::shared_ptr<FakeState> s_;
};

// Ignores the connection parameters and gives every connection the same state, so the statements
// land in one list however many connections are opened.
class FakeDriver : public sqldb::Driver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  Result<std::unique_ptr<sqldb::DriverConn>> Connect(const sqldb::Context&, const sqldb::Params&,
                                                     const sqldb::ConnectOptions&) override {
    return std::unique_ptr<sqldb::DriverConn>(new FakeConn(s_));
  }

 private:
  std::shared_ptr<FakeState> s_;
};

class DiscoverFake : public ::testing::Test {
 protected:
  // Builds new state for each test and registers it under a name with a fresh UUID, so no test
  // reaches a driver tied to another test's state.
  void SetUp() override {
    state_ = std::make_shared<FakeState>();
    state_->accept = [](const std::string&) { return true; };
    // Two columns share a name but not a type, so a lookup by name would show up as a wrong class.
    // The third has no type name and exercises the dialect's default.
    state_->columns = {{"id", "INT4"}, {"id", "TEXT"}, {"g", ""}};
    std::string name = "queryfields-fake-" + uuid::NewString();
    sqldb::RegisterDriver(name, std::make_shared<FakeDriver>(state_));
    db_ = *sqldb::DB::Open(name, {});
  }

  std::shared_ptr<FakeState> state_;
  std::shared_ptr<sqldb::DB> db_;
  sqldb::Context ctx_ = sqldb::Context::Background();
};

// With no dialect the PostgreSQL form is expected. The semicolon and line break at the end must go
// before wrapping, since a semicolon inside the parentheses would break the statement.
TEST_F(DiscoverFake, FieldsFromTheZeroRowForm) {
  auto fields = Discover(ctx_, db_.get(), nullptr, "SELECT * FROM t;\n");
  ASSERT_TRUE(fields) << fields.error().message();
  // Comparing the whole list also proves that no fallback runs once the first form is accepted.
  EXPECT_EQ(state_->statements,
            std::vector<std::string>{"SELECT * FROM (SELECT * FROM t) AS _orvane_preview LIMIT 0"});
  EXPECT_EQ(state_->rowsRead, 0);
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].name, "id");
  EXPECT_EQ((*fields)[0].class_, "java.lang.Integer");
  EXPECT_EQ((*fields)[0].dataType, "integer");
  EXPECT_EQ((*fields)[1].class_, "java.lang.String");
  EXPECT_EQ((*fields)[1].dataType, "text");
  // Fields of one name are told apart by their ids, so these must differ.
  EXPECT_NE((*fields)[0].id, (*fields)[1].id);
  EXPECT_TRUE(uuid::Valid((*fields)[2].id));
  // Compared with the dialect's own answer instead of a fixed class, so the check follows the type
  // map. It also ties the null dialect to the one for "postgis".
  EXPECT_EQ((*fields)[2].class_, sqldialect::ForProvider("postgis").MapJavaClass("", ""));
  EXPECT_TRUE((*fields)[2].description.empty());
}

// Each case holds a dialect, a rule for what the database accepts, and the exact statements
// expected up to the accepted one. The second Oracle rule, for example, wants "FETCH NEXT 1": the
// zero-row form and the ROWNUM form are refused, and the third attempt succeeds. The first Oracle
// rule takes the zero-row form, so its list ends after one entry.
TEST_F(DiscoverFake, Fallbacks) {
  struct Case {
    std::string dialect;
    std::function<bool(const std::string&)> accept;
    std::vector<std::string> statements;
  } cases[] = {
      {"mysql",
       [](const std::string& s) { return s.ends_with("LIMIT 1"); },
       {"SELECT * FROM (SELECT q) AS _orvane_preview LIMIT 0",
        "SELECT * FROM (SELECT q) AS _orvane_preview LIMIT 1"}},
      {"oracle",
       [](const std::string& s) { return s.ends_with("ONLY"); },
       {"SELECT * FROM (SELECT q) orvane_preview FETCH NEXT 0 ROWS ONLY"}},
      {"oracle",
       [](const std::string& s) { return s.find("FETCH NEXT 1") != std::string::npos; },
       {"SELECT * FROM (SELECT q) orvane_preview FETCH NEXT 0 ROWS ONLY",
        "SELECT * FROM (SELECT q) orvane_preview WHERE ROWNUM <= 1",
        "SELECT * FROM (SELECT q) orvane_preview FETCH NEXT 1 ROWS ONLY"}},
      {"sqlserver",
       [](const std::string&) { return true; },
       {"SELECT TOP 0 * FROM (SELECT q) AS orvane_preview"}},
      {"db2",
       [](const std::string& s) { return s.find("FIRST 1") != std::string::npos; },
       {"SELECT * FROM (SELECT q) AS orvane_preview FETCH FIRST 0 ROWS ONLY",
        "SELECT * FROM (SELECT q) AS orvane_preview FETCH FIRST 1 ROWS ONLY"}},
  };
  for (const auto& c : cases) {
    // The fixture's state is shared by all cases, so the previous case's statements must go first.
    state_->statements.clear();
    state_->accept = c.accept;
    // The blanks and the semicolon around the query must vanish: every expected text wraps plain
    // "SELECT q".
    auto fields = Discover(ctx_, db_.get(), &sqldialect::ForProvider(c.dialect), " SELECT q ; ");
    EXPECT_TRUE(fields) << c.dialect;
    EXPECT_EQ(state_->statements, c.statements) << c.dialect;
  }
}

// Covers a database that refuses every form, and inputs that must fail without any statement being
// sent.
TEST_F(DiscoverFake, Failures) {
  state_->accept = [](const std::string&) { return false; };
  auto all = Discover(ctx_, db_.get(), &sqldialect::ForProvider("oracle"), "SELECT q");
  ASSERT_FALSE(all);
  // Three forms are tried, yet the error of the first is the one reported, hence "rejected 1" and
  // not "rejected 3".
  EXPECT_EQ(all.error().message(), "dataset query failed: rejected 1");
  EXPECT_EQ(state_->statements.size(), 3u);

  // Emptied here so that the two later checks for an empty list show that nothing was sent.
  state_->statements.clear();
  // Semicolons and blanks alone count as no query at all.
  auto blank = Discover(ctx_, db_.get(), nullptr, " ;  ; ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "dataset query is required");
  EXPECT_TRUE(state_->statements.empty());

  // What is not one query is refused before the database sees it.
  auto del = Discover(ctx_, db_.get(), nullptr, "DELETE FROM t");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message(), kNotARowQuery);
  EXPECT_TRUE(state_->statements.empty());

  // A null handle gives an error even though the query itself is valid.
  auto none = Discover(ctx_, nullptr, nullptr, "SELECT 1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "dataset connection is required");
}

// What a test states about one field; its dataType is derived from the class.
struct Expected {
  std::string name;
  std::string class_;
};

// Compares fields by position, so order and repeated names count. A failed ASSERT returns from
// this helper only, and the calling test goes on; the size check comes first so that the loop can
// index both lists.
void ExpectFields(const Result<std::vector<model::Field>>& fields,
                  const std::vector<Expected>& expected) {
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*fields)[i].name, expected[i].name);
    EXPECT_EQ((*fields)[i].class_, expected[i].class_) << expected[i].name;
    // Ties the two type properties together: the data type must be the one the model derives from
    // the expected class.
    EXPECT_EQ((*fields)[i].dataType, model::DataTypeFromJavaClass(expected[i].class_));
  }
}

TEST(DiscoverLive, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  auto admin = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(admin);
  // Dropping the table first lets the test run again on the same server. The column n is 0 in the
  // only row, which is what makes 1 / n fail if that row is evaluated.
  ASSERT_TRUE((*admin)->Exec(ctx,
                             "DROP TABLE IF EXISTS qf_items; "
                             "CREATE TABLE qf_items (id int4, name text, amount float8, "
                             "created timestamp, ok bool, big int8, n int4); "
                             "INSERT INTO qf_items VALUES (1, 'a', 1.5, now(), true, 2, 0);"));
  sqldb::Options ro;
  // Setup writes go through admin, while discovery gets a separate read-only handle, as a caller
  // is advised to use.
  ro.readOnly = true;
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg), ro);
  ASSERT_TRUE(db);
  // A row would divide by zero: the zero-row form reads none.
  auto fields = Discover(ctx, db->get(), &sqldialect::ForProvider("postgis"),
                         "SELECT id, name, amount, created, ok, big, 1 / n AS boom, "
                         "name AS id FROM qf_items;");
  // "id" is expected twice, first as the int4 column and last as the alias of a text column, so
  // neither may replace the other.
  ExpectFields(fields, {{"id", "java.lang.Integer"},
                        {"name", "java.lang.String"},
                        {"amount", "java.lang.Double"},
                        {"created", "java.util.Date"},
                        {"ok", "java.lang.Boolean"},
                        {"big", "java.lang.Long"},
                        {"boom", "java.lang.Integer"},
                        {"id", "java.lang.String"}});
  auto bad = Discover(ctx, db->get(), nullptr, "SELECT nope FROM qf_items");
  ASSERT_FALSE(bad);
  // Only the prefix is fixed; the rest is the server's own wording.
  EXPECT_TRUE(bad.error().message().starts_with("dataset query failed: ")) << bad.error().message();
  // Two columns of one name, as a join gives them; a wrapper would have had to rename one.
  ExpectFields(Discover(ctx, db->get(), nullptr,
                        "SELECT a.id, b.id, b.created FROM qf_items a "
                        "JOIN qf_items b ON a.id = b.id"),
               {{"id", "java.lang.Integer"}, {"id", "java.lang.Integer"},
                {"created", "java.util.Date"}});
}

TEST(DiscoverLive, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  auto admin = sqldb::DB::Open("mysql", sqldb::testenv::MySQLParams(my));
  ASSERT_TRUE(admin);
  // Unlike the PostgreSQL setup, each statement here goes in an Exec call of its own.
  auto dropped = (*admin)->Exec(ctx, "DROP TABLE IF EXISTS qf_items");
  ASSERT_TRUE(dropped) << dropped.error().message();
  ASSERT_TRUE((*admin)->Exec(ctx,
                             "CREATE TABLE qf_items (id INT, name VARCHAR(20), amount DOUBLE, "
                             "created DATETIME, price DECIMAL(10,2), big BIGINT)"));
  ASSERT_TRUE((*admin)->Exec(ctx, "INSERT INTO qf_items VALUES (1, 'a', 1.5, NOW(), 2.5, 3)"));
  sqldb::Options ro;
  ro.readOnly = true;
  auto db = sqldb::DB::Open("mysql", sqldb::testenv::MySQLParams(my), ro);
  ASSERT_TRUE(db);
  const auto& mysql = sqldialect::ForProvider("mysql");
  // The query ends in a # comment with the semicolon on the next line. Such comments are MySQL
  // syntax, so the dialect has to be passed for the end of the text to be read correctly.
  auto fields = Discover(ctx, db->get(), &mysql,
                         "SELECT id, name, amount, created, price, big FROM qf_items # all\n;");
  std::vector<Expected> expected;
  for (std::string_view col : {"id", "name", "amount", "created", "price", "big"}) {
    // The class stays blank until the driver's type name is known below.
    expected.push_back({std::string(col), ""});
  }
  ASSERT_TRUE(fields) << fields.error().message();
  // The classes are the dialect's answers for the driver's type names.
  auto rows = (*db)->Query(ctx, "SELECT id, name, amount, created, price, big FROM qf_items");
  ASSERT_TRUE(rows);
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string t = rows->ColumnTypes()[i].databaseTypeName;
    // The type name serves as both arguments.
    expected[i].class_ = mysql.MapJavaClass(t, t);
  }
  ExpectFields(fields, expected);
  // The expected classes above come from the same type map as the result, so a wrong map would
  // agree with itself. These fixed names pin three of the columns independently.
  EXPECT_EQ((*fields)[0].class_, "java.lang.Integer");
  EXPECT_EQ((*fields)[1].class_, "java.lang.String");
  EXPECT_EQ((*fields)[5].class_, "java.lang.Long");

  // A derived table may not hold two columns of one name, so only a described statement gives
  // a join's fields.
  ExpectFields(Discover(ctx, db->get(), &mysql,
                        "SELECT a.id, b.id FROM qf_items a JOIN qf_items b ON a.id = b.id"),
               {{"id", "java.lang.Integer"}, {"id", "java.lang.Integer"}});
  // Nothing runs: a lock the statement would take is not taken.
  auto lock = Discover(ctx, db->get(), &mysql, "SELECT GET_LOCK('qf_discover', 0) AS got");
  ASSERT_TRUE(lock) << lock.error().message();
  // Asked over the admin handle, which did not prepare the statement. IS_USED_LOCK gives NULL for
  // a free lock, so IS NULL answers 1; had GET_LOCK run and its session still been open, the
  // answer would be 0.
  auto held = All((*admin)->Query(ctx, "SELECT IS_USED_LOCK('qf_discover') IS NULL"));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0][0], sqldb::Value(int64_t{1}));
}

// Needs no server: the database is a file in a temporary directory with a unique name.
TEST(DiscoverLive, SQLiteFile) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-qf-" + uuid::NewString());
  std::filesystem::create_directories(dir);
  std::string path = (dir / "data.db").string();
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  {
    // Mode "rwc" creates the file. This handle is closed before the read-only one opens, so the
    // two never overlap.
    auto db = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE t (id INTEGER, name TEXT, amount REAL)"));
    ASSERT_TRUE((*db)->Exec(ctx, "INSERT INTO t VALUES (1, 'a', 2.5)"));
    (*db)->Close();
  }
  auto db = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "ro"}});
  ASSERT_TRUE(db);
  const auto& sqlite = sqldialect::ForProvider("sqlite");
  auto fields = Discover(ctx, db->get(), &sqlite, "SELECT id, name, amount FROM t;");
  // SQLite reports the type a column was declared with, so the names from CREATE TABLE are what
  // the dialect is asked about.
  ExpectFields(fields, {{"id", sqlite.MapJavaClass("INTEGER", "INTEGER")},
                        {"name", sqlite.MapJavaClass("TEXT", "TEXT")},
                        {"amount", sqlite.MapJavaClass("REAL", "REAL")}});
  ExpectFields(Discover(ctx, db->get(), &sqlite,
                        "SELECT a.id, b.id FROM t a JOIN t b ON a.id = b.id"),
               {{"id", sqlite.MapJavaClass("INTEGER", "INTEGER")},
                {"id", sqlite.MapJavaClass("INTEGER", "INTEGER")}});
  (*db)->Close();
  // Runs after the handle is closed, since some platforms refuse to delete an open file.
  std::filesystem::remove_all(dir);
}

// Statements that answer no rows are refused before they run, on a handle that could write.
void ExpectWritesRefused(const sqldb::Context& ctx, sqldb::DB& db, const sqldialect::Dialect& d,
                         const std::string& table) {
  // Queries anew on each call; at() throws if the query answered no row, so a missing table cannot
  // pass for a count.
  auto count = [&] { return All(db.Query(ctx, "SELECT COUNT(*) FROM " + table)).at(0).at(0); };
  sqldb::Value before = count();
  // Goes beyond the leading keyword: a DELETE in parentheses, an UPDATE behind a comment, and a
  // WITH query that ends in a SELECT but deletes in its first part. The UPDATE would leave the row
  // count as it was, so for that one the error is the real check.
  for (const std::string& sql : std::vector<std::string>{
           "DELETE FROM " + table + " WHERE id = 1", "INSERT INTO " + table + " (id) VALUES (9)",
        "CREATE TABLE qf_made (i INT)", "  (DELETE FROM " + table + ")",
        "WITH g AS (DELETE FROM " + table + " RETURNING id) SELECT * FROM g",
        "/* c */ UPDATE " + table + " SET id = 2;"}) {
    auto fields = Discover(ctx, &db, &d, sql);
    ASSERT_FALSE(fields) << d.ID() << ": " << sql;
    EXPECT_EQ(fields.error().message(), kNotARowQuery) << sql;
  }
  EXPECT_EQ(count(), before) << d.ID();
  // Selecting from qf_made must fail, which shows that the CREATE TABLE did not run.
  EXPECT_FALSE(db.Query(ctx, "SELECT * FROM qf_made")) << d.ID();
}

// The handles are opened without the read-only option, so a refusal comes from Discover and not
// from the database. A server block runs only when its environment variable is found; the SQLite
// block runs regardless.
TEST(DiscoverLive, WriteStatementsOnEveryEngine) {
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  if (auto pg = sqldb::testenv::Find("ORVANE_TEST_PG")) {
    auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(*pg));
    ASSERT_TRUE(db);
    // Of the two rows, DELETE ... WHERE id = 1 would remove one, and the count would show it.
    ASSERT_TRUE((*db)->Exec(ctx, "DROP TABLE IF EXISTS qf_w; CREATE TABLE qf_w (id int4); "
                                 "INSERT INTO qf_w VALUES (1), (2)"));
    ExpectWritesRefused(ctx, **db, sqldialect::ForProvider("postgis"), "qf_w");
  }
  if (auto my = sqldb::testenv::Find("ORVANE_TEST_MYSQL")) {
    auto db = sqldb::DB::Open("mysql", sqldb::testenv::MySQLParams(*my));
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Exec(ctx, "DROP TABLE IF EXISTS qf_w"));
    ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE qf_w (id INT)"));
    ASSERT_TRUE((*db)->Exec(ctx, "INSERT INTO qf_w VALUES (1), (2)"));
    ExpectWritesRefused(ctx, **db, sqldialect::ForProvider("mysql"), "qf_w");
  }
  auto dir = std::filesystem::temp_directory_path() / ("orvane-qf-" + uuid::NewString());
  std::filesystem::create_directories(dir);
  {
    auto db = sqldb::DB::Open("sqlite", {{"path", (dir / "w.db").string()}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE qf_w (id INTEGER)"));
    ASSERT_TRUE((*db)->Exec(ctx, "INSERT INTO qf_w VALUES (1), (2)"));
    ExpectWritesRefused(ctx, **db, sqldialect::ForProvider("sqlite"), "qf_w");
    (*db)->Close();
  }
  std::filesystem::remove_all(dir);
}

// A column name is outside input: one that would end $F{…} early is left out with a note.
TEST(DiscoverLive, ColumnNamesThatCannotBeReferenced) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  // Placed in $F{…}, this name would give $F{a} + 1 + $F{b}: two field references and a sum
  // instead of one reference.
  ASSERT_TRUE((*db)->Exec(ctx, "DROP TABLE IF EXISTS qf_names; "
                               "CREATE TABLE qf_names (\"a} + 1 + $F{b\" int4, ok text)"));
  std::vector<std::string> notes;
  auto fields = Discover(ctx, db->get(), nullptr, "SELECT * FROM qf_names", {}, &notes);
  // The unusable column does not fail the call; the one beside it is still returned.
  ExpectFields(fields, {{"ok", "java.lang.String"}});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "column \"a} + 1 + $F{b\" left out: field name \"a} + 1 + $F{b\" cannot be used in "
            "a report expression: names hold no braces, line breaks or other control characters");
}

}  // namespace
}  // namespace orvane::provider::queryfields
