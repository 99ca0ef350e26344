/*
 * Checks how file references are classified, named, resolved and moved. The first two tests work
 * on text alone, with values on both sides of each limit. The others build real folders in
 * temporary directories and plant links in them, because refusing links can only be shown on disk.
 * Refusals are mostly compared by their full message, which tells an invalid path from a file that
 * is merely absent.
 */
#include "storage/file_locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/test_files.h"

namespace orvane::storage {
namespace {

TEST(FileLocations, Classification) {
  struct Case {
    const char* ref;
    FileLocationKind want;
  } cases[] = {
      // Managed files and staged uploads; backslashes read as slashes.
      {"datasources/abc/sales.csv", FileLocationManaged},
      {"datasources\\abc\\sales.csv", FileLocationManaged},
      {"datasources/incoming/0123456789abcdef/sales.csv", FileLocationManaged},
      {"datasources/incoming/sales.csv", FileLocationNone},
      {"datasources/abc/def/sales.csv", FileLocationNone},
      // Report data is exactly data/<file>.
      {"data/sales.csv", FileLocationReportData},
      {"./data//sales.csv", FileLocationReportData},
      {"data/sub/sales.csv", FileLocationNone},
      {"data/noext", FileLocationNone},
      // Absolute in any of the senses; remote and empty are none.
      {"C:\\data\\sales.csv", FileLocationAbsolute},
      {"\\\\server\\share\\sales.csv", FileLocationAbsolute},
      {"/home/u/sales.csv", FileLocationAbsolute},
      {"https://example.com/sales.csv", FileLocationNone},
      {"FILE:/x.csv", FileLocationNone},
      {"  ", FileLocationNone},
      {"../data/sales.csv", FileLocationNone},
  };
  // EXPECT lets the remaining rows run after a failure, and the reference is printed to show which
  // row it was.
  for (const auto& c : cases) EXPECT_EQ(ClassifyFileLocation(c.ref), c.want) << c.ref;
}

TEST(FileLocations, NamesAndRelativePaths) {
  EXPECT_TRUE(SafeSegment(std::string(80, 'a')));
  EXPECT_FALSE(SafeSegment(std::string(81, 'a')));
  // The first letter takes two bytes in UTF-8, so this passes only if whole characters are decoded
  // before their category is looked up.
  EXPECT_TRUE(SafeSegment("Übersicht_2-x"));
  EXPECT_FALSE(SafeSegment("a.b"));
  EXPECT_FALSE(SafeSegment(".."));
  // 116 and the four bytes of ".csv" make exactly 120.
  EXPECT_TRUE(SafeFileName(std::string(116, 'a') + ".csv"));
  EXPECT_FALSE(SafeFileName(std::string(117, 'a') + ".csv"));  // 121 bytes
  EXPECT_TRUE(SafeFileName(".csv"));
  EXPECT_TRUE(SafeFileName("a." + std::string(15, 'x')));   // 16 bytes with the point
  EXPECT_FALSE(SafeFileName("a." + std::string(16, 'x')));  // 17
  EXPECT_FALSE(SafeFileName("a"));
  // The point alone is an extension of one byte, below the minimum of two.
  EXPECT_FALSE(SafeFileName("a."));

  // Cleans to "b.csv", which stays below the root; two lines on, the second ".." cleans to
  // "../b.csv" and leaves it.
  EXPECT_TRUE(SafeRelative("a/../b.csv"));
  EXPECT_FALSE(SafeRelative("../b.csv"));
  EXPECT_FALSE(SafeRelative("a/../../b.csv"));
  EXPECT_FALSE(SafeRelative("/etc/passwd"));
  EXPECT_FALSE(SafeRelative("c:x.csv"));
  EXPECT_FALSE(SafeRelative("http://h/x.csv"));

  // Only the last element of the name is kept, so the folders of the machine it came from never
  // enter the logical path.
  EXPECT_EQ(ManagedLogical("c1", "C:\\in\\a.csv"), "datasources/c1/a.csv");
  EXPECT_EQ(ManagedLogical("incoming", "a.csv"), std::nullopt);
  EXPECT_EQ(ReportDataLogical("/x/y/q1.tsv"), "data/q1.tsv");
  EXPECT_TRUE(AllowedExt("C:\\x\\SALES.CSV", {".csv"}));
  // The point belongs to the folder, so the file has no extension; the next line shows that an
  // empty entry allows just that.
  EXPECT_FALSE(AllowedExt("dir.csv/sales", {".csv"}));
  EXPECT_TRUE(AllowedExt("sales", {""}));
}

TEST(FileLocations, ResolvesInsideRootWithoutLinks) {
  testfiles::TempDir project, outside;
  // No data folder yet: the joined path.
  auto fresh = ResolveProjectFile(project.path(), "data/x.csv");
  ASSERT_TRUE(fresh);
  // The expected path starts from the canonical folder because ResolveProjectFile resolves links
  // in the root itself, and the temporary directory may be reached through one.
  EXPECT_EQ(*fresh, std::filesystem::canonical(project.path()).string() + "/data/x.csv");
  EXPECT_EQ(ResolveProjectFile(" ", "data/x.csv").error().message(), "report is not saved");
  EXPECT_EQ(ResolveProjectFile(project.path(), "../x.csv").error().message(),
            "invalid resource path");

  // A data folder that is a link, and a linked file.
  testfiles::WriteFile(outside / "x.csv", "a\n");
  // The link leads to a folder that really holds x.csv, so the refusal comes from the link and not
  // from a missing file.
  ASSERT_EQ(::symlink(outside.path().c_str(), (project / "data").c_str()), 0);
  EXPECT_EQ(ResolveProjectFile(project.path(), "data/x.csv").error().message(),
            "invalid resource path");
  ASSERT_EQ(::symlink((outside / "x.csv").c_str(), (outside / "link.csv").c_str()), 0);
  EXPECT_EQ(RegularLocalFile(outside / "link.csv").error().message(), "invalid resource path");
  EXPECT_EQ(RegularLocalFile(outside / "none.csv").error().message(),
            "Resource unavailable: none.csv");
  // Cleaned, this would name the existing x.csv; the ".." alone gets it refused.
  EXPECT_EQ(RegularLocalFile(outside / "sub/../x.csv").error().message(), "invalid resource path");
  EXPECT_TRUE(RegularLocalFile(outside / "x.csv"));
}

TEST(FileLocations, StagesAdoptsAndRemoves) {
  testfiles::TempDir root;
  auto a = StageDatasourceUpload(root.path(), "C:\\Users\\me\\a.csv", "x,y\n1,2\n");
  auto b = StageDatasourceUpload(root.path(), "a.csv", "x,y\n1,2\n");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Both uploads end in "a.csv" although the first was given with a Windows folder, so only the
  // random token keeps them apart.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(StageDatasourceUpload(root.path(), "a.csv", "").error().message(),
            "invalid resource path");

  // A link planted where a fixed temporary name would be is not written through.
  ASSERT_EQ(::symlink((root / "victim").c_str(), (root / "datasources/c/a.csv.tmp").c_str()), -1);
  // The attempt above returns -1 because datasources/c does not exist yet; with the folder made,
  // the same link can be planted.
  std::filesystem::create_directories(root / "datasources/c");
  ASSERT_EQ(::symlink((root / "victim").c_str(), (root / "datasources/c/a.csv.tmp").c_str()), 0);

  auto adopted = AdoptDatasourceFile(root.path(), "c", *a);
  ASSERT_TRUE(adopted) << adopted.error().message();
  EXPECT_EQ(*adopted, "datasources/c/a.csv");
  EXPECT_EQ(testfiles::ReadFile(root / "datasources/c/a.csv"), "x,y\n1,2\n");
  EXPECT_EQ(testfiles::ModeOf(root / "datasources/c/a.csv"), 0600u);
  EXPECT_EQ(testfiles::ModeOf(root / "datasources/incoming"), 0700u);
  // Adopting a staged upload moves it: the copy is in place and the source is gone.
  EXPECT_FALSE(std::filesystem::exists(root / *a));
  // The planted link points at this name, so a write through the link would have created it.
  EXPECT_FALSE(std::filesystem::exists(root / "victim"));
  EXPECT_TRUE(std::filesystem::is_symlink(root / "datasources/c/a.csv.tmp"));

  // Adopting another connection's file copies it; adopting one's own checks it exists.
  auto copied = AdoptDatasourceFile(root.path(), "d", "datasources/c/a.csv");
  ASSERT_TRUE(copied);
  EXPECT_TRUE(std::filesystem::exists(root / "datasources/c/a.csv"));
  // Here the source equals the target, so success only means that the file exists; "b.csv" in the
  // same folder was never written and is reported as unavailable.
  EXPECT_TRUE(AdoptDatasourceFile(root.path(), "d", "datasources/d/a.csv"));
  EXPECT_EQ(AdoptDatasourceFile(root.path(), "d", "datasources/d/b.csv").error().message(),
            "Resource unavailable: b.csv");
  EXPECT_EQ(LogicalInsideRoot(root.path(), root / "datasources/d/a.csv"), "datasources/d/a.csv");

  // The reserved name and the unsafe "c.x" both answer success without deleting anything, as the
  // incoming folder still standing shows.
  EXPECT_TRUE(RemoveDatasourceDir(root.path(), "incoming"));
  EXPECT_TRUE(RemoveDatasourceDir(root.path(), "c.x"));
  EXPECT_TRUE(std::filesystem::exists(root / "datasources/incoming"));
  EXPECT_TRUE(RemoveDatasourceDir(root.path(), "d"));
  EXPECT_FALSE(std::filesystem::exists(root / "datasources/d"));
  EXPECT_TRUE(RemoveDatasourceDir(root.path(), "never-made"));
}

// An absolute path inside the project's data folder is the project's: through another name of
// the project folder too, but never through a link below it, outside data/ or for a missing file.
TEST(FileLocations, AbsolutePathsInsideTheDataFolder) {
  testfiles::TempDir home, outside;
  const std::filesystem::path root = home / "project";
  testfiles::WriteFile(root / "data/w.duckdb", "x");
  testfiles::WriteFile(root / "data/2024/s.db", "x");
  testfiles::WriteFile(root / "reports/r.db", "x");
  testfiles::WriteFile(outside / "o.db", "x");
  std::filesystem::create_symlink(outside.path(), root / "data/linked");
  std::filesystem::create_symlink(root, home / "alias");
  // The alias row matches only after both paths are resolved. The row through data/linked fails
  // both ways: the walk refuses the link, and the resolved file lies outside the project.
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> want;
  } cases[] = {
      {root / "data/w.duckdb", "data/w.duckdb"},
      {root / "data/../data/2024/s.db", "data/2024/s.db"},
      {home / "alias/data/w.duckdb", "data/w.duckdb"},
      {root / "reports/r.db", std::nullopt},
      {root / "data/none.db", std::nullopt},
      {root / "data/linked/o.db", std::nullopt},
      {outside / "o.db", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProjectDataLogical(root.string(), c.path.string()), c.want) << c.path;
  }
  // A relative path is refused even though the file exists in the project, since only absolute
  // paths are translated; a blank root gives nothing either.
  EXPECT_EQ(ProjectDataLogical(root.string(), "data/w.duckdb"), std::nullopt);
  EXPECT_EQ(ProjectDataLogical("", (root / "data/w.duckdb").string()), std::nullopt);
}

}  // namespace
}  // namespace orvane::storage
