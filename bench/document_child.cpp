// A fresh process for the document benchmarks: reads one document as the program does and
// prints its time and its own peak resident size as JSON, so the figures hold nothing of the
// benchmark process's pages.
//   orvane_doc_child csv-preview <file> <n>   n previews of the first 100 rows
//   orvane_doc_child excel <file>             Open and Table of the first sheet
//   orvane_doc_child excel-query <file> <sql> a preview of the query through the Excel source
//   orvane_doc_child xml <file> <collection>  Parse and Table
//   orvane_doc_child json <file>              ParseJSON and Table of root
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "docsource/collectionfile/json.h"
#include "docsource/excelfile/excel.h"
#include "docsource/xmlfile/xml.h"
#include "provider/csv/csv.h"
#include "provider/excel/excel.h"

namespace {

namespace cf = orvane::docsource::collectionfile;

long rows(const orvane::Result<cf::Table>& t) { return t ? static_cast<long>(t->RowCount()) : -1; }

// The high-water mark of this program's own pages: getrusage would also count the pages of the
// benchmark process this one was forked from before it started.
long peakKB() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    }
    std::fclose(f);
    if (kb >= 0) return kb;
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string_view mode = argv[1];
  const std::string path = argv[2];
  const auto t0 = std::chrono::steady_clock::now();
  long got = -1;
  if (mode == "csv-preview" && argc >= 4) {
    orvane::provider::ConnectionConfig config;
    config.provider = "csv";
    config.database = path;
    const orvane::provider::csv::Provider p;
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      auto r = p.PreviewQuery(config, "SELECT * FROM sales", {}, 100);
      got = r && *r ? static_cast<long>((*r)->rows.size()) : -1;
    }
  } else if (mode == "excel-query" && argc >= 4) {
    orvane::provider::ConnectionConfig config;
    config.provider = "excel";
    config.database = path;
    auto r = orvane::provider::excel::Provider().PreviewQuery(config, argv[3], {}, 100);
    got = r && *r ? static_cast<long>((*r)->rows.size()) : -1;
  } else {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 3;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    cf::FdSource src(fd, static_cast<size_t>(size));
    if (mode == "excel") {
      auto wb = orvane::docsource::excelfile::Open(&src, size);
      if (wb) got = rows(wb->Table("Data"));
    } else if (mode == "xml" && argc >= 4) {
      auto d = orvane::docsource::xmlfile::Parse(&src);
      if (d) got = rows(d->Table(argv[3]));
    } else if (mode == "json") {
      auto d = cf::ParseJSON(&src);
      if (d) got = rows(d->Table("root"));
    }
    ::close(fd);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("{\"ms\": %.3f, \"peak_kb\": %ld, \"rows\": %ld}\n", ms, peakKB(), got);
  return got < 0 ? 1 : 0;
}
