// Bound calls from several threads at once on one App. Built a second time under
// ThreadSanitizer (app_tsan).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bindings.h"
#include "base/json.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::app {
namespace {

// Eight threads update elements, undo and read the report through the binding table of one App.
// Each answer must succeed and parse as a report, and after the join all 40 elements must still be
// in the report and in its band. Elements may end up with any position, since undo interleaves
// freely with the updates.
TEST(Concurrency, OverlappingCallsKeepTheReportWhole) {
  App app;
  model::Report r = model::NewReport("Busy");
  std::string detail = model::BandByType(r, "detail")->id;
  model::BandByID(r, detail)->height = 400;
  std::vector<model::Element> elements;
  for (int i = 0; i < 40; ++i) {
    model::Element e = model::NewElement("staticText", detail, i, i);
    e.text = "cell " + std::to_string(i);
    model::AddElement(r, e);
    elements.push_back(e);
  }
  // Set without a step, so that undo never goes back past these elements.
  app.Design().SetReport(r, "");

  const BindingTable& table = Bindings();
  const uint32_t update = BindingID("UpdateElement");
  const uint32_t silent = BindingID("UpdateElementsSilent");
  const uint32_t undo = BindingID("Undo");
  const uint32_t get = BindingID("GetReport");
  std::atomic<int> failures{0};
  std::atomic<int> unreadable{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Thread t works on elements 5t to 5t+4, so no two threads update the same one. With t = 3
        // and i = 7 it takes element 17, sets x to 37, and (3 + 7) % 4 = 2 makes the call an undo.
        model::Element e = elements[size_t(t * 5 + i % 5)];
        e.bounds.x = t * 10 + i;
        Result<std::string> answer;
        switch ((t + i) % 4) {
          case 0: answer = table.Call(app, update, "[" + json::Marshal(e) + "]"); break;
          case 1: answer = table.Call(app, silent, "[[" + json::Marshal(e) + "]]"); break;
          case 2: answer = table.Call(app, undo, "[]"); break;
          default: answer = table.Call(app, get, "[]"); break;
        }
        // Threads only count problems; the expectations run on the main thread after the join.
        if (!answer) {
          ++failures;
        } else if (!json::UnmarshalAs<model::Report>(*answer)) {
          ++unreadable;
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(unreadable.load(), 0);
  auto final = table.Call(app, get, "[]");
  ASSERT_TRUE(final);
  auto report = json::UnmarshalAs<model::Report>(*final);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->elements.size(), 40u);
  // Parsing and writing again must give the same text, so nothing in the answer is lost or
  // reordered by the model.
  EXPECT_EQ(json::Marshal(*report), *final);
  EXPECT_EQ(model::BandByID(*report, detail)->items.size(), 40u);
}

}  // namespace
}  // namespace orvane::app
