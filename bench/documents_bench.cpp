// The document readers on generated files, each read in a fresh child process: a worksheet of
// 100,000 rows (header included) x 8 columns, Open + Sheets + Table (goal under 3 s); 100,000
// XML records x 15 fields, Parse + Table (goal under 3 s); a JSON array just under 32 MiB,
// ParseJSON + Table (goal under 2 s). Peak resident size of each under 10 times the
// uncompressed bytes read; under 100 MB for a sheet that expands past the package cap.
// Beside the readers a user could pick instead, each side in a fresh process, three times in
// turn (median times, highest peaks): a 60,000 x 8 workbook written by openpyxl against
// python-calamine (goal at most 1 times, peak at most 3 times the sheet XML), a query of the last
// sheet of a four-sheet workbook of 40,000 x 8 against python-calamine reading that sheet (goal
// at most 1 times), the JSON array against Python's json.loads and the XML records against lxml's
// iterparse (at most 2 times, peak at most 3 times the input).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "document_peers.h"
#include "docsource/collectionfile/json.h"
#include "docsource/excelfile/excel.h"
#include "docsource/excelfile/test_workbook.h"
#include "docsource/xmlfile/xml.h"

namespace {

namespace cf = orvane::docsource::collectionfile;
namespace xf = orvane::docsource::excelfile;
namespace xm = orvane::docsource::xmlfile;
using namespace orvane::docsource::excelfile::testbook;

// The input in a temporary file, so a child reads it as a provider would and holds nothing of
// the parent's copy; removed when done.
struct InputFile {
  std::string path;
  size_t size = 0;
  explicit InputFile(std::string&& bytes) {
    path = (std::filesystem::temp_directory_path() / ("orvane-doc-bench-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter++)))
               .string();
    size = bytes.size();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    bytes.clear();
    bytes.shrink_to_fit();
  }
  ~InputFile() { std::remove(path.c_str()); }
  static inline int counter = 0;
};

struct Outcome {
  double ms = -1;
  long peakKB = -1;
};

// Runs work in a fresh child: its time and its peak resident size.
Outcome InChild(const std::function<bool()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = work();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (::write(fds[1], &ms, sizeof ms) != sizeof ms) ::_exit(2);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  Outcome o;
  double ms = -1;
  const bool got = ::read(fds[0], &ms, sizeof ms) == sizeof ms;
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got) return {};
  o.ms = ms;
  o.peakKB = usage.ru_maxrss;
  return o;
}

// What a child holds before it reads anything (the benchmark process's own pages).
long BaselineKB() {
  static const long kb = InChild([] { return true; }).peakKB;
  return kb;
}

void Report(benchmark::State& state, const Outcome& given, double bytes, double goalMs, double memoryGoalKB) {
  Outcome o = given;
  o.peakKB -= BaselineKB();
  if (o.ms < 0) {
    state.SkipWithError("the read failed");
    return;
  }
  state.counters["ms"] = o.ms;
  state.counters["peak_kb"] = static_cast<double>(o.peakKB);
  state.counters["input_mb"] = bytes / 1e6;
  state.counters["peak_per_input"] = static_cast<double>(o.peakKB) * 1024 / bytes;
  state.counters["baseline_kb"] = static_cast<double>(BaselineKB());
  // A skipped run shows no counters: the figures go to the log as well.
  std::fprintf(stderr, "  %.0f ms, peak %ld KiB over a %ld KiB baseline, %.1f x the input\n", o.ms,
               o.peakKB, BaselineKB(), static_cast<double>(o.peakKB) * 1024 / bytes);
  if (o.ms > goalMs) state.SkipWithError("slower than the goal");
  else if (static_cast<double>(o.peakKB) > memoryGoalKB) state.SkipWithError("peak memory over the goal");
}

std::string SheetXML(int rows, int cols) {
  std::string s;
  s.reserve(static_cast<size_t>(rows) * cols * 28);
  std::string cells;
  for (int c = 0; c < cols; ++c) cells += inl(std::string(1, static_cast<char>('A' + c)) + "1", "col" + std::to_string(c));
  s += row(1, cells);
  for (int r = 2; r <= rows; ++r) {
    cells.clear();
    for (int c = 0; c < cols; ++c) {
      cells += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\"><v>" +
               std::to_string(r * 7 + c) + "</v></c>";
    }
    s += row(r, cells);
  }
  return s;
}

// 100,000 records of 15 fields under /records/rec.
std::string XMLRecords() {
  std::string xml = "<records>";
  xml.reserve(100000 * 15 * 20);
  for (int r = 0; r < 100000; ++r) {
    xml += "<rec>";
    for (int f = 0; f < 15; ++f) {
      xml += "<f" + std::to_string(f) + ">" + std::to_string(r + f) + "</f" + std::to_string(f) + ">";
    }
    xml += "</rec>";
  }
  xml += "</records>";
  return xml;
}

// An array of records just under the 32 MiB cap.
std::string JSONArray() {
  std::string json = "[";
  json.reserve(cf::kMaxJSONBytes);
  for (int i = 0; json.size() < cf::kMaxJSONBytes - 200; ++i) {
    if (i) json += ",";
    json += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
            "\",\"price\":" + std::to_string(i % 1000) + ".25,\"day\":\"2024-01-05\"}";
  }
  json += "]";
  return json;
}

void ExcelSheet100k(benchmark::State& state) {
  std::string sheet = SheetXML(100000, 8);
  const double sheetBytes = static_cast<double>(sheet.size());
  InputFile book(workbook({{"Data", std::move(sheet), "", ""}}));
  Outcome o;
  for (auto _ : state) {
    o = InChild([&] {
      const int fd = ::open(book.path.c_str(), O_RDONLY);
      cf::FdSource src(fd, book.size);
      auto wb = xf::Open(&src, static_cast<int64_t>(book.size));
      ::close(fd);
      if (!wb) return false;
      auto sheets = wb->Sheets();
      if (!sheets) return false;
      auto t = wb->Table(sheets->front());
      return t && t->RowCount() == 99999;
    });
  }
  Report(state, o, sheetBytes, 3000, 10 * sheetBytes / 1024);
}

void ExcelExpandingSheet(benchmark::State& state) {
  InputFile book(workbook({{"Data", row(1, inl("A1", "a")) + "<!--" + std::string(100 << 20, ' ') + "-->", "", ""}}));
  Outcome o;
  for (auto _ : state) {
    o = InChild([&] {
      const int fd = ::open(book.path.c_str(), O_RDONLY);
      cf::FdSource src(fd, book.size);
      auto wb = xf::Open(&src, static_cast<int64_t>(book.size));
      ::close(fd);
      if (!wb) return false;
      auto t = wb->Table("Data");
      return !t && t.error().message() == "Excel file exceeds the 67108864 byte limit";
    });
  }
  Report(state, o, 100e6, 3000, 100 * 1000);
}

void XMLRecords100k(benchmark::State& state) {
  InputFile file(XMLRecords());
  Outcome o;
  for (auto _ : state) {
    o = InChild([&] {
      const int fd = ::open(file.path.c_str(), O_RDONLY);
      cf::FdSource src(fd, file.size);
      auto d = xm::Parse(&src);
      ::close(fd);
      if (!d) return false;
      auto t = d->Table("/records/rec");
      return t && t->RowCount() == 100000;
    });
  }
  Report(state, o, static_cast<double>(file.size), 3000, 10 * static_cast<double>(file.size) / 1024);
}

void JSONArray32MiB(benchmark::State& state) {
  InputFile file(JSONArray());
  Outcome o;
  for (auto _ : state) {
    o = InChild([&] {
      const int fd = ::open(file.path.c_str(), O_RDONLY);
      cf::FdSource src(fd, file.size);
      auto d = cf::ParseJSON(&src);
      ::close(fd);
      if (!d) return false;
      auto t = d->Table("root");
      return t.has_value() && t->RowCount() > 0;
    });
  }
  Report(state, o, static_cast<double>(file.size), 2000, 10 * static_cast<double>(file.size) / 1024);
}

// ---- beside the readers a user could pick instead, each side in a fresh process

// The program and the peer, each in a fresh process, three times in turn: each side's median
// time and its highest peak, so one slow moment of a loaded machine does not decide the ratio.
std::pair<orvane::bench::PeerFigures, orvane::bench::PeerFigures> Alternate(
    const std::vector<std::string>& programArgs, const char* peerScript, const std::vector<std::string>& peerArgs) {
  std::vector<orvane::bench::PeerFigures> programs, peers;
  for (int i = 0; i < 3; ++i) {
    programs.push_back(orvane::bench::RunProgram(programArgs));
    peers.push_back(orvane::bench::RunPeer(peerScript, peerArgs));
    if (!programs.back().error.empty()) return {programs.back(), peers.back()};
    if (!peers.back().error.empty()) return {programs.back(), peers.back()};
  }
  auto combine = [](std::vector<orvane::bench::PeerFigures>& runs) {
    std::vector<double> ms;
    double peak = 0;
    for (const auto& r : runs) {
      ms.push_back(r.ms);
      peak = std::max(peak, r.peakKB);
    }
    std::sort(ms.begin(), ms.end());
    orvane::bench::PeerFigures f = runs.front();
    f.ms = ms[ms.size() / 2];
    f.peakKB = peak;
    return f;
  };
  return {combine(programs), combine(peers)};
}

// The named sheet, which holds the given number of rows under its header.
constexpr const char* kCalamine = R"py(
from python_calamine import CalamineWorkbook
t0 = time.perf_counter()
rows = CalamineWorkbook.from_path(sys.argv[1]).get_sheet_by_name(sys.argv[2]).to_python()
ms = (time.perf_counter() - t0) * 1000
assert len(rows) == int(sys.argv[3]) + 1
report(ms)
)py";

// A workbook of the given number of sheets (Data alone, else S1, S2, ...), each a header and the
// given number of rows x 8.
constexpr const char* kOpenpyxlBook = R"py(
import openpyxl
count, rows = int(sys.argv[2]), int(sys.argv[3])
wb = openpyxl.Workbook(write_only=True)
for s in range(count):
    ws = wb.create_sheet("Data" if count == 1 else f"S{s + 1}")
    ws.append([f"c{c}" for c in range(8)])
    for r in range(rows):
        ws.append([r, f"name {r}", r * 0.25, r % 7 == 0, r * 3, f"code {r % 97}", r / 7, r * 11])
wb.save(sys.argv[1])
import zipfile
sheets = [i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.filename.startswith("xl/worksheets/")]
print(json.dumps({"ms": 0, "peak_kb": 0, "sheet_bytes": sum(sheets) / count}))
)py";

// An openpyxl workbook read by the program's child (mode, the file, then args) and by
// python-calamine reading the named sheet. False, with the benchmark marked, when a side failed;
// sheetBytes is the size of one sheet's XML.
bool WorkbookBeside(benchmark::State& state, int sheets, int rows, const std::string& sheet, const std::string& mode,
                    const std::vector<std::string>& args, orvane::bench::PeerFigures& program,
                    orvane::bench::PeerFigures& peer, double& sheetBytes) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("orvane-doc-bench-" + std::to_string(::getpid()) + "-book.xlsx")).string();
  const auto made = orvane::bench::RunPeer(kOpenpyxlBook, {path, std::to_string(sheets), std::to_string(rows)});
  if (!made.error.empty()) {
    state.SkipWithError(made.error.c_str());
    return false;
  }
  std::vector<std::string> programArgs = {mode, path};
  programArgs.insert(programArgs.end(), args.begin(), args.end());
  for (auto _ : state) {
    std::tie(program, peer) = Alternate(programArgs, kCalamine, {path, sheet, std::to_string(rows)});
  }
  std::remove(path.c_str());
  for (const auto* side : {&program, &peer}) {
    if (!side->error.empty()) {
      state.SkipWithError(side->error.c_str());
      return false;
    }
  }
  sheetBytes = made.all["sheet_bytes"].get<double>();
  return true;
}

void WorkbookBesideCalamine(benchmark::State& state) {
  orvane::bench::PeerFigures program, peer;
  double sheetBytes = 0;
  if (!WorkbookBeside(state, 1, 60000, "Data", "excel", {}, program, peer, sheetBytes)) return;
  const double xmlKB = sheetBytes / 1024;
  std::fprintf(stderr, "  workbook 60,000 x 8 peak: program %.0f KiB, %.2f x the sheet XML (goal at most 3); calamine %.0f KiB\n",
               program.peakKB, program.peakKB / xmlKB, peer.peakKB);
  orvane::bench::SideBySide(state, "workbook 60,000 x 8, read whole", "ms", program.ms, "python-calamine", peer.ms, 1);
  if (!orvane::bench::PeakFigure("workbook 60,000 x 8", program.peakKB, xmlKB, "the sheet XML", 3)) {
    state.SkipWithError("peak over 3 times the sheet XML");
  }
}

// A query naming the last of four sheets, through the Excel source, against calamine reading
// that sheet.
void FourSheetWorkbookBesideCalamine(benchmark::State& state) {
  orvane::bench::PeerFigures program, peer;
  double sheetBytes = 0;
  if (!WorkbookBeside(state, 4, 40000, "S4", "excel-query", {"SELECT * FROM S4"}, program, peer, sheetBytes)) {
    return;
  }
  orvane::bench::SideBySide(state, "four-sheet workbook 40,000 x 8, last sheet queried", "ms", program.ms,
                            "python-calamine", peer.ms, 1);
}

constexpr const char* kJSONLoads = R"py(
t0 = time.perf_counter()
with open(sys.argv[1], "rb") as f:
    records = json.loads(f.read())
report((time.perf_counter() - t0) * 1000)
)py";

constexpr const char* kIterparse = R"py(
from lxml import etree
t0 = time.perf_counter()
records = []
for _, el in etree.iterparse(sys.argv[1], tag="rec"):
    records.append({c.tag: c.text for c in el})
    el.clear()
report((time.perf_counter() - t0) * 1000)
)py";

// One document read by the program and by the peer, each in a fresh process.
void Beside(benchmark::State& state, const InputFile& file, const std::vector<std::string>& args,
            const char* what, const char* peerName, const char* peerScript) {
  orvane::bench::PeerFigures program, peer;
  for (auto _ : state) std::tie(program, peer) = Alternate(args, peerScript, {file.path});
  if (!program.error.empty()) return state.SkipWithError(program.error.c_str());
  if (!peer.error.empty()) return state.SkipWithError(peer.error.c_str());
  const double inputKB = static_cast<double>(file.size) / 1024;
  std::fprintf(stderr, "  %s peak: program %.0f KiB, %.2f x the input (goal at most 3); %s %.0f KiB\n", what,
               program.peakKB, program.peakKB / inputKB, peerName, peer.peakKB);
  orvane::bench::SideBySide(state, what, "ms", program.ms, peerName, peer.ms, 2);
  if (!orvane::bench::PeakFigure(what, program.peakKB, inputKB, "the input", 3)) {
    state.SkipWithError("peak over 3 times the input");
  }
}

void JSONBesideJSONLoads(benchmark::State& state) {
  InputFile file(JSONArray());
  Beside(state, file, {"json", file.path}, "JSON array of 32 MiB", "Python json.loads", kJSONLoads);
}

void XMLBesideIterparse(benchmark::State& state) {
  InputFile file(XMLRecords());
  Beside(state, file, {"xml", file.path, "/records/rec"}, "XML 100,000 records x 15", "lxml iterparse", kIterparse);
}

BENCHMARK(ExcelSheet100k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExcelExpandingSheet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(XMLRecords100k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(JSONArray32MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WorkbookBesideCalamine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FourSheetWorkbookBesideCalamine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(JSONBesideJSONLoads)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(XMLBesideIterparse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
