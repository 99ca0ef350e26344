// The data commands resolve a database file inside the open project, join suggestions too.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_home.h"
#include "base/test_files.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"

namespace orvane::app {
namespace {

namespace sq = platform::sqldb;
using namespace std::chrono_literals;

Result<jasper::Runtime> NoJava() { return Fail("no Java here"); }

// Two projects, each with its own copy of shop.db; the connection names a path that exists in
// neither, so only the open project's copy can answer.
TEST(DataCommands, JoinSuggestionsAndForeignKeysUseTheOpenProject) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  TempHome home;
  testfiles::TempDir first, second;
  for (const auto* dir : {&first, &second}) {
    std::filesystem::create_directories(dir->path() + "/data");
    auto db = sq::DB::Open("sqlite", {{"path", dir->path() + "/data/shop.db"}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    const auto ctx = sq::Context::Background().WithTimeout(10s);
    for (const std::string sql :
         {"CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)",
          dir == &second ? "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER "
                           "REFERENCES customers(id))"
                         : "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER)"}) {
      auto made = (*db)->Exec(ctx, sql);
      ASSERT_TRUE(made) << made.error().message();
    }
  }
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig c;
  c.provider = "sqlite";
  c.name = "Shop";
  c.database = home.dir / "moved/shop.db";
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  // The first project is opened (and its folder handed over) by a data request; then the
  // second becomes the open project.
  app->Design().SetReport(app->GetReport().Decode(), first.path());
  ASSERT_TRUE(app->ListTables(saved->id, "main"));
  app->Design().SetReport(app->GetReport().Decode(), second.path());

  model::QueryTable customers{.id = "c", .schema = "main", .name = "customers", .alias = "c"};
  model::QueryTable orders{.id = "o", .schema = "main", .name = "orders", .alias = "o1"};
  auto joins = app->SuggestJoins(saved->id, {customers}, orders);
  ASSERT_TRUE(joins) << joins.error().message();
  ASSERT_EQ(joins->size(), 1u);
  EXPECT_EQ((*joins)[0].leftColumn, "id");
  EXPECT_EQ((*joins)[0].rightColumn, "customer_id");

  app->Design().SetReport(app->GetReport().Decode(), first.path());
  ASSERT_TRUE(app->ListColumns(saved->id, "main", "orders"));
  app->Design().SetReport(app->GetReport().Decode(), second.path());
  auto keys = app->ListForeignKeys(saved->id, "main", "orders");
  ASSERT_TRUE(keys) << keys.error().message();
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].targetTable, "customers");
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
