// Bound calls through the loopback browser host on a 2,000-element report: the page's POST,
// decoding, the operation, encoding and the answer, as the page sees them.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/bindings.h"
#include "base/json.h"
#include "bench_figures.h"
#include "big_report.h"
#include "platform/desktop/browser.h"

namespace {

using namespace orvane;

struct Hosted {
  app::App app;
  std::vector<model::Element> elements;
  std::unique_ptr<platform::desktop::BrowserApplication> host;
  std::thread loop;
  Hosted() {
    model::Report r = bench::BigReport(2000);
    for (const auto& [id, e] : r.elements) elements.push_back(e);
    app.Design().SetReport(std::move(r), "");
    platform::desktop::AppOptions o;
    o.call = [this](uint32_t id, std::string_view args) {
      return app::Bindings().Call(app, id, args);
    };
    host = platform::desktop::NewBrowserApplication(o);
    (void)host->Start();
    loop = std::thread([this] { (void)host->Run(); });
  }
  ~Hosted() {
    host->Quit();
    loop.join();
  }
};

Hosted& Shared() {
  static Hosted* hosted = new Hosted();
  return *hosted;
}

// Each call's round trip as the page sees it; the median is returned.
double Call(benchmark::State& state, const char* op, const std::function<std::string(size_t)>& args) {
  Hosted& h = Shared();
  httplib::Client c("127.0.0.1", h.host->Port());
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  const httplib::Headers headers{{"X-Orvane-Token", h.host->Token()}};
  const std::string path = "/__orvane/call/" + std::to_string(app::BindingID(op));
  size_t i = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    std::string body = args(i++);
    auto start = std::chrono::steady_clock::now();
    auto r = c.Post(path.c_str(), headers, body, "application/json");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!r || r->status != 200 || r->body.compare(0, 10, "{\"result\":") != 0) {
      state.SkipWithError("call failed");
      return NAN;
    }
    benchmark::DoNotOptimize(r->body.data());
  }
  if (ms.empty()) return NAN;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  return ms[ms.size() / 2];
}

void BM_HostGetReport(benchmark::State& state) {
  (void)Call(state, "GetReport", [](size_t) { return std::string("[]"); });
}
BENCHMARK(BM_HostGetReport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->ComputeStatistics(
    "p50", [](const std::vector<double>& v) {
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      return s[s.size() / 2];
    })->Repetitions(5);

void BM_HostUpdateElement(benchmark::State& state) {
  Hosted& h = Shared();
  double median = Call(state, "UpdateElement", [&h](size_t i) {
    model::Element e = h.elements[i % h.elements.size()];
    e.bounds.x = static_cast<double>(i % 300);
    return "[" + json::Marshal(e) + "]";
  });
  if (std::isfinite(median)) bench::AtMost("UpdateElement through the browser host", median, 2, 2, "ms median");
}
BENCHMARK(BM_HostUpdateElement)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

}  // namespace
