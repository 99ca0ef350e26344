/*
 * Runs the file helpers against the real file system, each fixture test in a fresh folder of its
 * own that is removed afterwards. Several tests compare the folder's whole listing, so a leftover
 * temporary shows up as an extra entry. Error texts are mostly compared in full, which fixes both
 * the operation and the path they name.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::fs {
namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "orvane-fs-XXXXXX";
    // mkdtemp writes the chosen name into tmpl, so dir_ is set only after it.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error_code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static mode_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // Includes names that start with a dot, as the temporaries do. Sorted because directory
  // iteration has no fixed order.
  std::vector<std::string> Entries(const std::string& d) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

TEST_F(FsTest, WriteFileAtomicSetsModeAndLeavesNoTemp) {
  // Under umask 022 a file created with 0666 would end up 0644, so the 0666 expected below shows
  // the mode was set separately. The umask belongs to the whole process and is put back before the
  // checks.
  const mode_t old = ::umask(022);
  const std::string p = Path("report.jrxml");
  ASSERT_TRUE(WriteFileAtomic(p, "first", 0644));
  ASSERT_TRUE(WriteFileAtomic(p, "second", 0666));  // the umask does not cut the mode
  ::umask(old);
  EXPECT_EQ(*ReadFile(p), "second");
  EXPECT_EQ(ModeOf(p), 0666u);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"report.jrxml"});
}

TEST_F(FsTest, WriteFileAtomicFailureCleansUp) {
  // The missing folder makes staging fail at once, and the message must name the target, not the
  // temporary.
  const auto missing = WriteFileAtomic(Path("nope/x.json"), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open " + Path("nope/x.json") + ": no such file or directory");

  ASSERT_EQ(::mkdir(Path("taken").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileAtomic(Path("taken/inner"), "keep"));
  // Staging works here, but a file cannot be renamed over a folder. This reaches the cleanup in
  // Commit, and the listing below shows that the temporary is gone.
  const auto over_dir = WriteFileAtomic(Path("taken"), "x");
  ASSERT_FALSE(over_dir);
  EXPECT_NE(over_dir.error().message().find("rename "), std::string::npos)
      << over_dir.error().message();
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"taken"});
}

// A set of files is written whole or not at all: one that cannot be written leaves every
// target as it was and no temporary behind.
TEST_F(FsTest, WriteFilesAtomicWritesAllOrNone) {
  ASSERT_TRUE(WriteFilesAtomic({{Path("a.jrxml"), "a1"}, {Path("project.json"), "p1"}}));
  EXPECT_EQ(*ReadFile(Path("a.jrxml")), "a1");
  EXPECT_EQ(*ReadFile(Path("project.json")), "p1");

  // The second file fails in staging when the first already has its temporary, so this covers the
  // removal of earlier ones and shows that no rename has happened yet.
  const auto refused = WriteFilesAtomic(
      {{Path("a.jrxml"), "a2"}, {Path("nope/b.jasper"), "b2"}, {Path("project.json"), "p2"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(*ReadFile(Path("a.jrxml")), "a1");
  EXPECT_EQ(*ReadFile(Path("project.json")), "p1");
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"a.jrxml", "project.json"}));
}

TEST_F(FsTest, WritePrivateFileCreatesPrivateFolders) {
  const std::string p = Path("config/orvane/connections.json");
  ASSERT_TRUE(WritePrivateFile(p, "{}"));
  EXPECT_EQ(*ReadFile(p), "{}");
  EXPECT_EQ(ModeOf(p), 0600u);
  // Both levels were missing, so both must come out private, not just the innermost.
  EXPECT_EQ(ModeOf(Path("config")), 0700u);
  EXPECT_EQ(ModeOf(Path("config/orvane")), 0700u);
}

TEST_F(FsTest, ReadErrors) {
  const auto missing = ReadFile(Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + Path("missing") + ": no such file or directory");
  // A folder can be opened for reading; the read is what fails, hence "read" and not "open" in the
  // message.
  const auto folder = ReadFile(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "read " + dir_ + ": is a directory");
}

TEST_F(FsTest, ReadFileNoFollowRefusesLinksAndSpecialFiles) {
  ASSERT_TRUE(WriteFileAtomic(Path("real.csv"), "a,b\n"));
  ASSERT_EQ(::symlink(Path("real.csv").c_str(), Path("link.csv").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

  EXPECT_EQ(*ReadFileNoFollow(Path("real.csv")), "a,b\n");
  // ReadFile follows the link that ReadFileNoFollow refuses below.
  EXPECT_EQ(*ReadFile(Path("link.csv")), "a,b\n");
  const auto link = ReadFileNoFollow(Path("link.csv"));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message(),
            "open " + Path("link.csv") + ": too many levels of symbolic links");
  // No process has the pipe open for writing, so a plain blocking open would wait here forever.
  const auto fifo = ReadFileNoFollow(Path("fifo"));  // must not block
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "open " + Path("fifo") + ": not a regular file");
  EXPECT_FALSE(ReadFileNoFollow(dir_));
}

TEST_F(FsTest, MkdirAll) {
  // The trailing slash must not be taken for an empty last element.
  ASSERT_TRUE(MkdirAll(Path("a/b/c/"), 0755));
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  EXPECT_TRUE(MkdirAll(Path("a/b"), 0755));
  ASSERT_TRUE(WriteFileAtomic(Path("file"), "x"));
  // The path exists but is no folder, so the first check answers before any mkdir is tried.
  const auto on_file = MkdirAll(Path("file"), 0755);
  ASSERT_FALSE(on_file);
  EXPECT_EQ(on_file.error().message(), "mkdir " + Path("file") + ": not a directory");
  // The call for the parent "file" fails first, and its error is passed up unchanged.
  const auto below_file = MkdirAll(Path("file/sub"), 0755);
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error().message(),
            "mkdir " + Path("file") + ": not a directory");  // as Go names the parent
}

TEST(ErrnoTextTest, GoWording) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
  EXPECT_EQ(ErrnoText(EEXIST), "file exists");
}

}  // namespace
}  // namespace orvane::fs
