#include "jasper/workdirs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/fs.h"
#include "base/test_files.h"

namespace orvane::jasper {
namespace {

namespace sfs = std::filesystem;

// The id of a process that has ended.
long DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(WorkFolders, DeadOwnersFoldersGoLiveOnesStay) {
  testfiles::TempDir tmp;
  auto folder = [&](const std::string& name, const std::string& record) {
    std::string dir = tmp.path() + "/" + name;
    sfs::create_directory(dir);
    if (!record.empty()) {
      EXPECT_TRUE(fs::WriteFileAtomic(dir + "/" + std::string(kOwnerRecordName), record));
    }
    EXPECT_TRUE(fs::WriteFileAtomic(dir + "/preview-1.pdf", "%PDF"));
    return dir;
  };
  const std::string dead = std::to_string(DeadPid()) + " 1\n";
  std::string gone = folder("orvane-report-preview-a", dead);
  std::string goneCompile = folder("orvane-report-compile-b", dead);
  std::string live = folder("orvane-report-preview-c", "");
  ASSERT_TRUE(WriteOwnerRecord(live));
  std::string reused = folder("orvane-report-compile-d", std::to_string(::getpid()) + " 0\n");
  std::string noRecord = folder("orvane-report-preview-e", "");
  std::string other = folder("something-else", dead);
  // A dead folder holding a link to a kept folder: the link goes, its target stays.
  sfs::create_directory_symlink(noRecord, gone + "/link");
  // A link named like a work folder, to a dead one elsewhere: not followed.
  testfiles::TempDir elsewhere;
  std::string target = elsewhere.path() + "/x";
  sfs::create_directory(target);
  ASSERT_TRUE(fs::WriteFileAtomic(target + "/" + std::string(kOwnerRecordName), dead));
  sfs::create_directory_symlink(target, tmp.path() + "/orvane-report-preview-link");

  RemoveDeadWorkFolders(tmp.path(), {kPreviewFolderPrefix, "orvane-report-compile-"});

  EXPECT_FALSE(sfs::exists(gone));
  EXPECT_FALSE(sfs::exists(goneCompile));
  EXPECT_FALSE(sfs::exists(reused));  // our pid, but another start time: a reused id
  EXPECT_TRUE(sfs::exists(live + "/preview-1.pdf"));
  EXPECT_TRUE(sfs::exists(noRecord + "/preview-1.pdf"));
  EXPECT_TRUE(sfs::exists(other));
  EXPECT_TRUE(sfs::exists(target + "/" + std::string(kOwnerRecordName)));
  EXPECT_TRUE(sfs::is_symlink(tmp.path() + "/orvane-report-preview-link"));
}

TEST(WorkFolders, OwnerRecordIsPrivate) {
  testfiles::TempDir tmp;
  ASSERT_TRUE(WriteOwnerRecord(tmp.path()));
  auto text = fs::ReadFileNoFollow(tmp.path() + "/" + std::string(kOwnerRecordName));
  ASSERT_TRUE(text);
  EXPECT_TRUE(OwnerAlive(*text));
  EXPECT_EQ(sfs::status(tmp.path() + "/" + std::string(kOwnerRecordName)).permissions() & sfs::perms::all,
            sfs::perms::owner_read | sfs::perms::owner_write);
  EXPECT_TRUE(OwnerAlive("garbled"));  // unreadable records keep the folder
}

}  // namespace
}  // namespace orvane::jasper
