// Many pages at once through the loopback browser host: 32 clients, each on its own keep-alive
// connection, calling UpdateElement, GetReport, Undo and Redo for 20 seconds. The figure is the
// slowest answer any of them waited for: a connection that keeps a worker while others queue
// shows here as a wait of seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "bench_figures.h"
#include "browser_page.h"

namespace {

using namespace orvane;

constexpr int kClients = 32;
constexpr auto kRun = std::chrono::seconds(20);

void BM_HostManyClients(benchmark::State& state) {
  bench::Hosted hosted(200);
  const std::string token = hosted.host->Token();
  auto path = [](const char* op) { return "/__orvane/call/" + std::to_string(app::BindingID(op)); };
  const std::string update = path("UpdateElement"), get = path("GetReport"), undo = path("Undo"),
                    redo = path("Redo");
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, failed{0};
    std::vector<double> slowest(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        bench::PageConnection page(hosted.host->Port());
        for (size_t i = 0; !stop; ++i) {
          std::string body = "[]";
          const std::string* op = &get;
          switch (i % 4) {
            case 0: {
              model::Element e = hosted.elements[(c * 7 + i) % hosted.elements.size()];
              e.bounds.x = static_cast<double>((i * 13) % 300);
              body = "[" + json::Marshal(e) + "]";
              op = &update;
              break;
            }
            case 2: op = &undo; break;
            case 3: op = &redo; break;
          }
          const auto start = std::chrono::steady_clock::now();
          const int status = page.Post(*op, token, body);
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
          slowest[c] = std::max(slowest[c], ms);
          ++calls;
          if (status != 200) ++failed;
        }
      });
    }
    std::this_thread::sleep_for(kRun);
    stop = true;
    for (auto& t : clients) t.join();
    const double worst = *std::max_element(slowest.begin(), slowest.end());
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["slowest_ms"] = worst;
    if (failed > 0) {
      state.SkipWithError("a call failed");
      return;
    }
    bench::AtMost("slowest answer, 32 clients for 20 s through the browser host", worst / 1000, 1,
                  2, "s");
  }
}
BENCHMARK(BM_HostManyClients)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
