// For tests: a temporary folder removed with everything below it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/fs.h"

namespace orvane::storage::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    // mkdtemp replaces the six X's in tmpl's own buffer, which is why tmpl is a mutable string.
    // When it fails, path_ stays empty.
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the folder while the first object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file (parents created).
  void Write(const std::string& rel, const std::string& data) const {
    std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
    (void)fs::WriteFileAtomic(*this / rel, data, 0644);
  }

 private:
  std::string path_;
};

// lstat reports on a symbolic link itself, not its target; a missing path answers 0.
inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline std::string Read(const std::string& path) {
  auto data = fs::ReadFile(path);
  return data ? *data : std::string("<unreadable>");
}

}  // namespace orvane::storage::testing
