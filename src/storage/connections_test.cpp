#include "storage/connections.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/test_files.h"

namespace orvane::storage {
namespace {

ConnectionMeta Meta(std::string id, std::string host = "db.local") {
  ConnectionMeta m;
  m.id = std::move(id);
  m.name = "n";
  m.provider = "postgis";
  m.host = std::move(host);
  return m;
}

TEST(ConnectionStore, ListsUpsertsAndDeletes) {
  testfiles::TempDir dir;
  ConnectionStore store(dir / "cfg/connections.json");
  EXPECT_EQ(store.DatasourceRoot(), dir / "cfg");

  // Listing before any save: empty, and no file is made.
  auto empty = store.ListMeta();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "cfg/connections.json"));

  ASSERT_TRUE(store.Upsert(Meta("a", "one")));
  ASSERT_TRUE(store.Upsert(Meta("ABC")));
  ConnectionMeta replaced = Meta("a", "two");
  replaced.options = {{"z", "<&>"}, {"b", "1"}};
  ASSERT_TRUE(store.Upsert(replaced));
  EXPECT_EQ(testfiles::ModeOf(dir / "cfg"), 0700u);
  EXPECT_EQ(testfiles::ModeOf(dir / "cfg/connections.json"), 0600u);
  // Replaced in place, options sorted, Go's escapes, two-space indent, no trailing newline.
  EXPECT_EQ(testfiles::ReadFile(dir / "cfg/connections.json"),
            "[\n  {\n    \"id\": \"a\",\n    \"name\": \"n\",\n    \"provider\": \"postgis\",\n"
            "    \"host\": \"two\",\n    \"options\": {\n      \"b\": \"1\",\n"
            "      \"z\": \"\\u003c\\u0026\\u003e\"\n    }\n  },\n  {\n    \"id\": \"ABC\",\n"
            "    \"name\": \"n\",\n    \"provider\": \"postgis\",\n    \"host\": \"db.local\"\n"
            "  }\n]");

  // Identifiers are compared exactly.
  EXPECT_EQ(store.GetMeta("abc").error().message(), "connection not found: abc");
  EXPECT_EQ(store.GetMeta("ABC")->host, "db.local");

  ASSERT_TRUE(store.Delete("a"));
  ASSERT_TRUE(store.Delete("missing"));
  ASSERT_TRUE(store.Delete("ABC"));
  EXPECT_EQ(testfiles::ReadFile(dir / "cfg/connections.json"), "[]");
}

TEST(ConnectionStore, ReadsLenientlyAndReportsDamage) {
  testfiles::TempDir dir;
  ConnectionStore store(dir / "connections.json");
  testfiles::WriteFile(dir / "connections.json", "null");
  EXPECT_TRUE(store.ListMeta()->empty());

  testfiles::WriteFile(dir / "connections.json",
                       R"([{"ID":"x","Name":"n","provider":"mysql","PORT":3306,"extra":1}])");
  auto list = store.ListMeta();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "x");
  EXPECT_EQ((*list)[0].port, 3306);

  testfiles::WriteFile(dir / "connections.json", "[{\"id\":");
  EXPECT_FALSE(store.ListMeta());
  EXPECT_FALSE(store.Upsert(Meta("y")));
  EXPECT_EQ(testfiles::ReadFile(dir / "connections.json"), "[{\"id\":");
}

// A file cut short or overwritten with noise: every call names the file and says it is damaged
// and kept; setting it aside keeps its bytes under another name and starts an empty catalogue.
TEST(ConnectionStore, ADamagedFileIsNamedKeptAndSetAside) {
  const std::string good = R"([{"id":"a","name":"Sales","provider":"postgis","host":"db"},)"
                           R"({"id":"b","name":"People","provider":"csv","database":"/x.csv"}])";
  const char noise[] = "\x89PNG\r\n\x1a\n\0\x01\xff\xfe garbage";
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"truncated", good.substr(0, 70)},
      {"noise", std::string(noise, sizeof noise - 1)},
  };
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    testfiles::TempDir dir;
    const std::string path = dir / "connections.json";
    testfiles::WriteFile(path, bytes);
    ConnectionStore store(path);
    for (const std::string& message :
         {store.ListMeta().error().message(), store.Upsert(Meta("c")).error().message(),
          store.Delete("a").error().message(), store.GetMeta("a").error().message(),
          store.Damage()}) {
      EXPECT_NE(message.find("The connections file " + path + " is damaged"), std::string::npos)
          << message;
      EXPECT_NE(message.find("kept unchanged"), std::string::npos) << message;
    }
    EXPECT_EQ(testfiles::ReadFile(path), bytes);

    auto aside = store.SetAside();
    ASSERT_TRUE(aside) << aside.error().message();
    EXPECT_EQ(*aside, path + ".damaged-1");
    EXPECT_EQ(testfiles::ReadFile(*aside), bytes);
    EXPECT_TRUE(store.Damage().empty());
    EXPECT_TRUE(store.ListMeta()->empty());
    ASSERT_TRUE(store.Upsert(Meta("c")));
    // A catalogue that reads is never set aside; a second damaged one takes the next name.
    EXPECT_FALSE(store.SetAside());
    testfiles::WriteFile(path, bytes);
    EXPECT_EQ(*store.SetAside(), path + ".damaged-2");
    EXPECT_EQ(testfiles::ReadFile(path + ".damaged-1"), bytes);
  }
}

// One store from two threads, and a second store on the same file as a second program holds it.
TEST(ConnectionStore, ConcurrentUpsertsKeepEveryEntry) {
  testfiles::TempDir dir;
  ConnectionStore store(dir / "connections.json"), other(dir / "connections.json");
  auto writer = [](ConnectionStore* s, char prefix) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(s->Upsert(Meta(prefix + std::to_string(i))));
  };
  std::thread a(writer, &store, 'a'), b(writer, &store, 'b'), c(writer, &other, 'c');
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(store.ListMeta()->size(), 300u);
}

// A write that fails part-way (file size limit; root ignores file modes) leaves the old
// catalogue whole and no temporary file behind.
TEST(ConnectionStore, FailedWriteKeepsOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testfiles::TempDir dir;
  ConnectionStore store(dir / "connections.json");
  ASSERT_TRUE(store.Upsert(Meta("old")));
  const std::string before = testfiles::ReadFile(dir / "connections.json");

  ConnectionMeta big = Meta("big");
  big.options["blob"] = std::string(64 * 1024, 'x');
  auto failingWrite = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(store.Upsert(big) ? 1 : 0);
  };
  EXPECT_EXIT(failingWrite(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testfiles::ReadFile(dir / "connections.json"), before);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename() != ".connections.json.lock") ++files;
  }
  EXPECT_EQ(files, 1);
}

// What another program may put in the catalogue's place: never read whole nor waited on, named
// with what it is, kept until set aside; the set-aside name is the thing itself, not its target.
TEST(ConnectionStore, ACatalogueThatIsNoBoundedRegularFileIsNamedAndSetAside) {
  struct Case {
    std::string what, reason;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"link to /dev/zero", "it links to /dev/zero, which is a device, not a regular file",
       [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"named pipe", "it is a named pipe, not a regular file",
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"2 GB sparse file", "it holds 2147483648 bytes, more than the 67108864 it may hold",
       [](const std::string& p) {
         testfiles::WriteFile(p, "[");
         ASSERT_EQ(::truncate(p.c_str(), int64_t{2} << 30), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::TempDir dir;
    const std::string path = dir / "connections.json";
    c.make(path);
    ConnectionStore store(path);
    for (const std::string& message :
         {store.ListMeta().error().message(), store.Upsert(Meta("c")).error().message(),
          store.Damage()}) {
      EXPECT_EQ(message, "The connections file " + path +
                             " cannot be read as a list of connections (" + c.reason +
                             "). It was kept unchanged and not read; set it aside to start "
                             "with an empty list of connections.");
    }
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    auto aside = store.SetAside();
    ASSERT_TRUE(aside) << aside.error().message();
    struct stat after {};
    ASSERT_EQ(::lstat(aside->c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(store.ListMeta()->empty());
    ASSERT_TRUE(store.Upsert(Meta("c")));
    EXPECT_EQ(store.ListMeta()->size(), 1u);
  }
}

// The settings folder deleted under a running store: every call names it, none makes it again;
// made anew on request, the store works again.
TEST(ConnectionStore, AFolderThatWentAwayIsNamedAndNotMadeAgain) {
  testfiles::TempDir dir;
  const std::string folder = dir / "cfg";
  ConnectionStore store(folder + "/connections.json");
  EXPECT_TRUE(store.FolderMissing().empty());  // never made yet: a first start
  ASSERT_TRUE(store.Upsert(Meta("a")));
  std::filesystem::remove_all(folder);

  const std::string want = "The settings folder " + folder + " no longer exists";
  for (const std::string& message :
       {store.ListMeta().error().message(), store.GetMeta("a").error().message(),
        store.Upsert(Meta("b")).error().message(), store.Delete("a").error().message(),
        store.SaveAll({}).error().message(), store.FolderMissing()}) {
    EXPECT_EQ(message.rfind(want, 0), 0u) << message;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(store.Damage().empty());

  ASSERT_TRUE(store.CreateFolder());
  EXPECT_EQ(testfiles::ModeOf(folder), 0700u);
  EXPECT_TRUE(store.ListMeta()->empty());
  ASSERT_TRUE(store.Upsert(Meta("b")));
  EXPECT_EQ(store.ListMeta()->size(), 1u);
}

TEST(ConnectionStore, UpdateReplacesOnlyAnEntryThatIsThere) {
  testfiles::TempDir dir;
  ConnectionStore store(dir / "connections.json");
  ASSERT_TRUE(store.Upsert(Meta("a", "one")));
  ASSERT_TRUE(store.Update(Meta("a", "two")));
  EXPECT_EQ(store.GetMeta("a")->host, "two");
  EXPECT_EQ(store.Update(Meta("gone")).error().message(), "connection not found: gone");
  EXPECT_EQ(store.ListMeta()->size(), 1u);
}

}  // namespace
}  // namespace orvane::storage
