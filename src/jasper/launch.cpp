/*
 * Builds the command line that starts a runner JVM and finds the class archive that fits the
 * installed jars and Java. ArchiveKey hashes what an archive depends on, ArchiveBase puts that
 * hash in the file name, and FindArchive looks for that exact name, so a stale archive is simply
 * not found. RunnerCommand joins the fixed flags, the archive flags, the deadline and the caller's
 * options ahead of the class path and class name. MeasureArchiveCoverage runs such a command with
 * class loading logged and counts the classes the archive served. Nothing is cached between calls
 * except the companion's young generation flag, so replaced jars are noticed at the next start.
 */
#include "jasper/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/strings.h"
#include "jasper/companion.h"
#include "jasper/runner.h"

namespace orvane::jasper {
namespace fs = std::filesystem;

namespace {

// Identifies a file without reading its contents. The change time and inode catch a replacement
// that kept size and modification time; equally, a byte-identical copy put in its place gives
// another line. A missing file still yields a line, so its later appearance changes the key.
std::string StatLine(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fmt::format("{} missing\n", path);
  return fmt::format("{} {} {}.{:09d} {}.{:09d} {}:{}\n", path, static_cast<int64_t>(st.st_size),
                     st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                     static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// An unreadable file reads as empty, the same as an empty one; callers treat both as nothing
// known.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder that is missing or can't be opened counts as empty; a subfolder counts as content.
bool HasFiles(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec && it != fs::directory_iterator();
}

std::string SimpleName(std::string_view className) {
  size_t dot = className.rfind('.');
  return std::string(dot == std::string_view::npos ? className : className.substr(dot + 1));
}

}  // namespace

// A LibDir of /opt/app/lib gives /opt/app/archives. With a trailing slash parent_path would only
// drop the slash, and the archives would land inside the library folder.
std::string ArchiveDir(const Runtime& runtime) {
  return (fs::path(runtime.LibDir).parent_path() / "archives").lexically_normal().string();
}

// The text is hashed as built, class path order included, so any change to its wording or layout
// gives new keys and leaves existing archives unmatched.
std::string ArchiveKey(const Runtime& runtime) {
  std::string text = "class path\n";
  for (const auto& entry : strings::Split(Classpath(runtime), ":")) {
    if (strings::HasSuffix(entry, ".jar")) text += StatLine(entry);
  }
  std::error_code ec;
  // Follows links to the real binary, so that a link such as /usr/bin/java leads to the Java home
  // two levels above the binary, where the release file and libjvm.so are looked up. If that
  // fails, the path is used as given.
  fs::path java = fs::canonical(runtime.JavaBin, ec);
  if (ec) java = runtime.JavaBin;
  fs::path home = java.parent_path().parent_path();
  text += "java " + java.string() + "\n";
  text += ReadSmallFile((home / "release").string());
  text += StatLine((home / "lib/server/libjvm.so").string());
  text += StatLine((home / "lib/modules").string());
  // The JVM maps an archive only under the module options it was made with.
  text += "options " + strings::Join(kRunnerJvmFlags, " ") + "\npreview options " + strings::Join(kPreviewJvmArgs, " ") +
          "\ncompile training options " + strings::Join(kCompileTrainingFlags, " ") + "\n";
  // 32 hexadecimal digits keep 128 bits of the hash, enough to tell keys apart in a shorter file
  // name.
  return Sha256Hex(text).substr(0, 32);
}

std::string ArchiveBase(const Runtime& runtime, std::string_view className, const std::string& key) {
  return ArchiveDir(runtime) + "/" + SimpleName(className) + "-" + key;
}

std::optional<std::string> FindArchive(const Runtime& runtime, std::string_view className) {
  if (HasFiles(runtime.ClassDir)) return std::nullopt;
  std::string base = ArchiveBase(runtime, className, ArchiveKey(runtime));
  // The AOT cache wins when both kinds exist. An empty or non-regular file is passed over, so it
  // is never handed to the JVM.
  for (const char* ext : {".aot", ".jsa"}) {
    std::string path = base + ext;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return path;
  }
  return std::nullopt;
}

std::vector<std::string> ArchiveFlags(const std::string& archive) {
  if (strings::HasSuffix(archive, ".aot")) {
    // The unlock option comes first because the JVM reads its options in order and refuses a
    // locked one.
    return {"-XX:+UnlockExperimentalVMOptions", "-XX:+AOTCompileEagerly", "-XX:AOTCache=" + archive};
  }
  return {"-XX:SharedArchiveFile=" + archive};
}

std::vector<std::string> CompanionArchiveFlags(const std::string& archive) {
  if (strings::HasSuffix(archive, ".aot")) {
    return {"-XX:+UnlockDiagnosticVMOptions", "-XX:-AOTReplayTraining", "-XX:AOTCache=" + archive};
  }
  return ArchiveFlags(archive);
}

std::string CompanionYoungGenFlag(uint64_t memoryBytes) {
  if (memoryBytes == 0) return {};
  constexpr uint64_t kMiB = 1024 * 1024;
  // Divides by 4 for the default heap, then by 3 for the young share: 2 GiB gives 170 MiB, and
  // from 4.5 GiB up the cap of 384 holds. Below 192 MiB the result is under 16 and no flag is
  // given.
  const uint64_t mib = std::min<uint64_t>(384, memoryBytes / 4 / 3 / kMiB);
  return mib < 16 ? std::string() : fmt::format("-Xmn{}m", mib);
}

uint64_t MachineMemoryBytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  uint64_t bytes = pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
  // The limit of the control group seen at the root (a container's own): cgroup v2, then v1;
  // "max" or v1's "no limit" (a number past the machine's memory) keeps the machine's.
  for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::string text = strings::TrimSpace(ReadSmallFile(path));
    if (text.empty() || text == "max") continue;
    char* end = nullptr;
    unsigned long long limit = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be a number. When sysconf gave nothing, bytes is 0 and the limit is
    // taken as it stands.
    if (end && *end == '\0' && limit > 0 && (bytes == 0 || limit < bytes)) bytes = limit;
    break;
  }
  return bytes;
}

const std::vector<std::string>& RunnerJvmFlags(std::string_view className) {
  return className == kCompanionClass ? kCompanionJvmFlags : kRunnerJvmFlags;
}

namespace {

// Whether the options size the heap or its young generation themselves.
bool SizesTheHeap(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    // Matching by prefix lets "-XX:MaxRAM" also cover MaxRAMPercentage and MaxRAMFraction.
    for (std::string_view p : {"-Xmx", "-Xmn", "-XX:MaxHeapSize=", "-XX:NewSize=", "-XX:MaxNewSize=", "-XX:MaxRAM"}) {
      if (strings::HasPrefix(a, p)) return true;
    }
    return false;
  });
}

}  // namespace

// The order of the arguments matters: where a JVM option is repeated the last one wins, so
// runtime.extraJvmArgs can override jvmArgs and the fixed flags. Everything after the class name
// goes to the runner, not the JVM.
process::Command RunnerCommand(const Runtime& runtime, const RunnerStart& start) {
  process::Command cmd;
  cmd.path = runtime.JavaBin;
  if (runtime.quickStart) cmd.args = RunnerJvmFlags(start.className);
  if (start.useArchive && runtime.quickStart) {
    if (auto archive = FindArchive(runtime, start.className)) {
      std::vector<std::string> flags = ArchiveFlags(*archive);
      cmd.args.insert(cmd.args.end(), flags.begin(), flags.end());
    }
  }
  if (start.timeout.count() > 0) {
    // An absolute wall-clock time, which the other process can compare with its own clock. It is
    // fixed here, so a command held back before it is run has less time left by this property.
    auto end = std::chrono::system_clock::now() + start.timeout;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count();
    cmd.args.push_back(fmt::format("-D{}={}", kDeadlineProperty, ms));
  }
  cmd.args.insert(cmd.args.end(), start.jvmArgs.begin(), start.jvmArgs.end());
  cmd.args.insert(cmd.args.end(), runtime.extraJvmArgs.begin(), runtime.extraJvmArgs.end());
  // The warm runner's young generation, unless its options size the heap (a smaller heap than
  // the young generation would leave no room for the old).
  if (runtime.quickStart && start.className == kCompanionClass && !SizesTheHeap(cmd.args)) {
    // Worked out once per program, so a later change of the control group's limit has no effect.
    static const std::string young = CompanionYoungGenFlag(MachineMemoryBytes());
    if (!young.empty()) cmd.args.push_back(young);
  }
  cmd.args.push_back("-cp");
  cmd.args.push_back(Classpath(runtime));
  cmd.args.push_back(start.className);
  cmd.args.insert(cmd.args.end(), start.args.begin(), start.args.end());
  cmd.dir = start.dir;
  cmd.input = start.input;
  cmd.timeout = start.timeout;
  cmd.stop = start.stop;
  return cmd;
}

Result<ArchiveCoverage> MeasureArchiveCoverage(const Runtime& runtime, const RunnerStart& start) {
  char tmpl[] = "/tmp/orvane-class-load-XXXXXX";
  // mkstemp creates the file under a unique name; only the name is needed, as the JVM opens the
  // log itself.
  int fd = ::mkstemp(tmpl);
  if (fd < 0) return Fail("create class loading log");
  ::close(fd);
  const std::string log = tmpl;
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } cleanup{log};
  process::Command cmd = RunnerCommand(runtime, start);
  // For a class started with kRunnerJvmFlags this is the place just after them. They contain
  // -Xlog:disable, which would switch off a log option standing before it.
  size_t at = runtime.quickStart ? kRunnerJvmFlags.size() : 0;
  cmd.args.insert(cmd.args.begin() + static_cast<std::ptrdiff_t>(at), "-Xlog:class+load=info:file=" + log);
  ORVANE_ASSIGN(process::Outcome out, process::Run(cmd));
  // A run that broke off has loaded only part of its classes, so its counts would mislead.
  if (!out.Success() || out.timedOut) {
    return Failf("{} failed ({}): {}", start.className, out.FailureText(),
                 strings::TrimSpace(process::TailText(out.err, out.errCut)));
  }
  std::ifstream in(log);
  if (!in) return Failf("no class loading log of {}", start.className);
  // One line per class: "... <name> source: <where>"; "shared objects file" is the archive.
  ArchiveCoverage c;
  std::string line;
  while (std::getline(in, line)) {
    size_t source = line.find(" source: ");
    if (source == std::string::npos) continue;
    ++c.total;
    // The offset 9 skips " source: " and 19 is the length of the phrase compared, so a trailing
    // "(top)" for a dynamic archive still counts as shared.
    if (line.compare(source + 9, 19, "shared objects file") == 0) ++c.shared;
  }
  return c;
}

// FIPS 180-4.
std::string Sha256Hex(std::string_view data) {
  static constexpr std::array<uint32_t, 64> k = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string msg(data);
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // Padding is one 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 big-endian bytes.
  // "abc" fills one block of 64 bytes; 56 bytes of data already need two.
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((bits >> (i * 8)) & 0xff));
  // n must be 1 to 31: a shift by 32 is undefined.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t off = 0; off < msg.size(); off += 64) {
    std::array<uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      // The cast through uint8_t stops a signed char of 0x80 or more from spreading its sign bit
      // over the higher bytes.
      w[i] = (static_cast<uint32_t>(static_cast<uint8_t>(msg[off + 4 * i])) << 24) |
             (static_cast<uint32_t>(static_cast<uint8_t>(msg[off + 4 * i + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<uint8_t>(msg[off + 4 * i + 2])) << 8) |
             static_cast<uint32_t>(static_cast<uint8_t>(msg[off + 4 * i + 3]));
    }
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto v = h;
    for (int i = 0; i < 64; ++i) {
      uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      uint32_t t2 = s0 + maj;
      // The right side is built in full from the old values before it is assigned, so no
      // temporaries are needed. Sums wrap modulo 2^32, as the algorithm requires.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string out;
  // Padding to eight digits keeps leading zeros, so the text is 64 characters long.
  for (uint32_t x : h) out += fmt::format("{:08x}", x);
  return out;
}

}  // namespace orvane::jasper
