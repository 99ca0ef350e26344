#include "history/stack.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "base/spare_text.h"
#include "history/snapshot.h"
#include "model/new_report.h"
#include "model/report.h"

namespace orvane::history {
namespace {

using model::Element;
using model::Report;

Report WithElements(int count) {
  Report r = model::NewReport("Snap");
  for (int i = 0; i < count; ++i) {
    Element e = model::NewElement("staticText", r.bands[0].id, i, 0);
    e.id = "e" + std::to_string(1000 + i);
    e.text = "Label <" + std::to_string(i) + ">";
    r.bands[0].items.push_back(e.id);
    r.elements.emplace(e.id, std::move(e));
  }
  return r;
}

// Snapshot text must be exactly what json::Marshal writes, whatever the ids hold.
TEST(Snapshot, TextIsTheCompactJSON) {
  Report empty = model::NewReport("Empty");
  EXPECT_EQ(Snapshot::Encode(empty).Text(), json::Marshal(empty));

  Report odd = WithElements(3);
  for (std::string id : {"a\"b", "x\\\":y", "<&>", "\xe2\x80\xa8", ""}) {
    Element e = model::NewElement("line", "b", 0, 0);
    e.id = id;
    odd.elements.emplace(id, e);
  }
  Snapshot s = Snapshot::Encode(odd);
  EXPECT_EQ(s.Text(), json::Marshal(odd));
  EXPECT_EQ(s.Size(), s.Text().size());

  auto golden = fs::ReadFile(std::string(ORVANE_SOURCE_DIR) + "/src/model/testdata/project.json");
  ASSERT_TRUE(golden);
  auto report = model::UnmarshalReport(*golden);
  ASSERT_TRUE(report);
  Snapshot g = Snapshot::Encode(*report);
  EXPECT_EQ(g.Text(), json::Marshal(*report));
  auto back = g.Decode();
  ASSERT_TRUE(back);
  EXPECT_EQ(json::Marshal(*back), g.Text());
}

// A large text is written into the buffer of an answer sent before, which still holds that
// answer's longer bytes: none of them may show through.
TEST(Snapshot, TextInAKeptBufferIsTheCompactJSON) {
  Report r = WithElements(6000);
  Snapshot s = Snapshot::Encode(r);
  ASSERT_GE(s.Size(), size_t{1} << 20);
  std::string sent(s.Size() + 4096, '}');
  const char* kept = sent.data();
  spare_text::Give(std::move(sent));
  const std::string text = s.Text();
  EXPECT_EQ(text.data(), kept);
  EXPECT_EQ(text, json::Marshal(r));
  // The buffer is handed out once: the next text has memory of its own.
  EXPECT_EQ(s.Text(), text);
}

// Encoding against the previous snapshot stores only what changed, even with ids that need
// escaping and elements added or removed in between.
TEST(Snapshot, SharesUnchangedPieces) {
  Report r = WithElements(200);
  r.elements.emplace("q\"1", model::NewElement("line", "b", 0, 0));
  Snapshot before = Snapshot::Encode(r);
  size_t alone = Snapshot::HeldBytes({&before});

  r.elements["e1100"].bounds.x = 77;
  r.elements.erase("e1050");
  r.elements.emplace("e0999", model::NewElement("line", "b", 0, 0));
  Snapshot after = Snapshot::Encode(r, &before);
  EXPECT_EQ(after.Text(), json::Marshal(r));
  size_t both = Snapshot::HeldBytes({&before, &after});
  EXPECT_LT(both - alone, alone / 20) << "the second snapshot should add two elements' worth";

  // A change outside the elements shares every element.
  r.page.width = 1;
  Snapshot page = Snapshot::Encode(r, &after);
  EXPECT_EQ(page.Text(), json::Marshal(r));
  EXPECT_LT(Snapshot::HeldBytes({&after, &page}) - Snapshot::HeldBytes({&after}), alone / 5);
}

// Patching in the stored elements gives the bytes of a whole encoding, for replaced and new
// entries anywhere in the order, and falls back to one when something else changed.
TEST(Snapshot, PatchEncodesOnlyTheStoredElements) {
  Report r = WithElements(50);
  Snapshot base = Snapshot::Encode(r);
  r.elements["e1010"].bounds.x = 3;
  r.elements.emplace("a\"first", model::NewElement("line", "b", 0, 0));
  r.elements.emplace("e1025x", model::NewElement("line", "b", 0, 0));
  r.elements.emplace("zlast", model::NewElement("line", "b", 0, 0));
  std::set<std::string> ids{"e1010", "a\"first", "e1025x", "zlast", "e1020"};
  Snapshot patched = Snapshot::Patch(base, r, ids);
  EXPECT_EQ(patched.Text(), json::Marshal(r));
  EXPECT_LT(Snapshot::HeldBytes({&base, &patched}) - Snapshot::HeldBytes({&base}),
            Snapshot::HeldBytes({&base}) / 5);

  r.elements.erase("e1030");
  EXPECT_EQ(Snapshot::Patch(patched, r, {"e1010"}).Text(), json::Marshal(r));
  r.elements.erase("zlast");
  EXPECT_EQ(Snapshot::Patch(patched, r, {}).Text(), json::Marshal(r));
}

Report Numbered(int n) {
  Report r = model::NewReport("Step " + std::to_string(n));
  return r;
}

TEST(Stack, KeepsTheLastHundredAndEmptiesRedoOnPush) {
  Stack s;
  EXPECT_FALSE(s.Undo(Numbered(0)).has_value());
  EXPECT_FALSE(s.CanUndo());
  EXPECT_FALSE(s.CanRedo());

  for (int i = 0; i <= 100; ++i) s.Push(Numbered(i));  // 101 steps
  EXPECT_EQ(s.UndoCount(), kUndoLimit);

  Report current = Numbered(101);
  std::string name;
  for (size_t i = 0; i < kUndoLimit; ++i) {
    auto restored = s.Undo(current);
    ASSERT_TRUE(restored);
    current = std::move(*restored);
  }
  EXPECT_EQ(current.name, "Step 1") << "the first step can no longer be undone";
  EXPECT_FALSE(s.Undo(current).has_value());
  EXPECT_EQ(s.RedoCount(), kUndoLimit);

  // Redo goes forward without the limit; a new step empties redo.
  auto forward = s.Redo(current);
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->name, "Step 2");
  s.Push(*forward);
  EXPECT_FALSE(s.CanRedo());
}

TEST(Stack, UndoThenRedoGivesTheSameBytes) {
  Stack s;
  Report before = WithElements(5);
  s.Push(before);
  Report after = before;
  after.elements["e1002"].bounds.y = 9;
  auto undone = s.Undo(after);
  ASSERT_TRUE(undone);
  EXPECT_EQ(json::Marshal(*undone), json::Marshal(before));
  auto redone = s.Redo(*undone);
  ASSERT_TRUE(redone);
  EXPECT_EQ(json::Marshal(*redone), json::Marshal(after));
  s.Clear();
  EXPECT_FALSE(s.CanUndo());
  EXPECT_FALSE(s.CanRedo());
}

}  // namespace
}  // namespace orvane::history
