/*
 * Drives the report-editing service through its public calls and judges it mostly by comparing the
 * JSON of the whole report before and after a step, so a field that undo misses shows up without
 * being named. ReportJSON, the service's own answer, is held against a fresh marshal of the live
 * report. Tests that need nested elements start from a fixture which loads a frame, its child and
 * a table through SetReport. That call leaves no undo step and no dirty flag, and the step counts
 * in these tests rely on it.
 */
#include "design/service.h"

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"

namespace orvane::design {
namespace {

using model::Element;

// The band is dereferenced unchecked, so the report must have a detail band. The id is returned by
// value and stays usable after the report is replaced.
std::string DetailID(const Service& s) { return model::BandByType(s.Report(), "detail")->id; }

// Marshals the live report anew instead of asking ReportJSON, which lets it serve as the reference
// for that call.
std::string JSONOf(const Service& s) { return json::Marshal(s.Report()); }

TEST(Service, HistoryOfSteps) {
  Service s;
  EXPECT_FALSE(s.Dirty());
  std::string detail = DetailID(s);

  // Undo with nothing to undo: nothing changes, dirty stays off.
  std::string start = JSONOf(s);
  EXPECT_FALSE(s.Undo());
  EXPECT_EQ(JSONOf(s), start);
  EXPECT_FALSE(s.Dirty());

  // The history keeps 100 steps. The 101st creation pushes out the oldest one, so the count stays
  // at 100, and a single undo leaves 100 of the 101 elements.
  for (int i = 0; i < 101; ++i) s.CreateElement("rectangle", detail, i, 0, 10, 10);
  EXPECT_EQ(s.History().UndoCount(), 100u);
  EXPECT_TRUE(s.Dirty());

  std::string beforeUndo = JSONOf(s);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Report().elements.size(), 100u);
  // Cleared between undo and redo, so the dirty flag seen afterwards can only come from the redo.
  s.MarkClean();
  ASSERT_TRUE(s.Redo());
  EXPECT_TRUE(s.Dirty()) << "redo sets dirty";
  EXPECT_EQ(JSONOf(s), beforeUndo);
  EXPECT_EQ(s.ReportJSON(), beforeUndo);

  // A step after an undo empties redo.
  ASSERT_TRUE(s.Undo());
  // Redo has to be available here, or the false two lines down would not show that the new step
  // emptied it.
  EXPECT_TRUE(s.CanRedo());
  s.SetSummaryPagination(true, false);
  EXPECT_FALSE(s.CanRedo());
}

// Values without an exact JSON form come back as the JSON round trip gives them.
TEST(Service, UndoRestoresTheRoundTrip) {
  Service s;
  Element e = model::NewElement("staticText", DetailID(s), 0, 0);
  // The byte 0xFF is not valid UTF-8, and the NaN below has no JSON number, so neither value can
  // survive encoding as it stands.
  e.text = "bad \xff byte";
  e.bounds.x = std::nan("");
  s.UpdateElementSilent(e);
  // The expected text comes from a clone taken before the recorded step, not from the live report,
  // whose element may still hold values that JSON cannot carry.
  std::string want = json::Marshal(model::CloneReport(s.Report()));
  e.bounds.x = 5;
  s.UpdateElement(e);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(JSONOf(s), want);
  EXPECT_EQ(s.ReportJSON(), want);
  // The bad byte comes back as U+FFFD, the Unicode replacement character.
  EXPECT_EQ(s.Report().elements.at(e.id).text, "bad \uFFFD byte");
}

// The copy answered after every kind of change is the JSON of the live report.
TEST(Service, EncodedFollowsEveryChange) {
  Service s;
  std::string detail = DetailID(s);
  // Besides comparing, this asks for ReportJSON after each step, so the next change starts from a
  // copy that was already answered and has to be brought up to date.
  auto check = [&](const char* what) { EXPECT_EQ(s.ReportJSON(), JSONOf(s)) << what; };
  check("new");
  s.CreateElement("rectangle", detail, 0, 0, 10, 10);
  check("created");
  Element e = s.Report().elements.begin()->second;
  for (int i = 0; i < 3; ++i) {
    e.bounds.x = i;
    s.UpdateElementSilent(e);
    check("moved");
  }
  Element other = model::NewElement("ellipse", detail, 1, 1);
  // Setting the id by hand makes the batch below mix an element the report lacks with one it
  // already holds.
  other.id = "00-first";
  s.UpdateElementsSilent({other, e});
  check("stored a new element");
  // There is no check between the deletion and the move, so the next answer has to take in both
  // changes at once.
  s.DeleteElements({other.id});
  e.bounds.y = 4;
  s.UpdateElementSilent(e);
  check("deleted, then moved");
  // This writes to the report directly, past the service's update calls, and the encoded copy must
  // still pick up the new name by the next check.
  s.MutableReport().name = "Renamed";
  e.bounds.y = 5;
  s.UpdateElement(e);
  check("renamed outside, then updated");
  // The rename came before UpdateElement recorded its step. Undo therefore takes back only the
  // move to y 5 and returns to a report already named Renamed.
  ASSERT_TRUE(s.Undo());
  check("undone");
  EXPECT_EQ(s.Report().name, "Renamed");
}

TEST(Service, GestureIsOneStep) {
  Service s;
  s.CreateElement("rectangle", DetailID(s), 0, 0, 10, 10);
  s.MarkClean();
  // Creating the rectangle is a step too, so the gesture is measured against this count and not
  // against zero.
  size_t steps = s.History().UndoCount();
  std::string before = JSONOf(s);
  Element e = s.Report().elements.begin()->second;

  s.BeginGesture();
  EXPECT_FALSE(s.Dirty()) << "a gesture alone changes nothing";
  // Silent updates add no steps of their own. Fifty moves after BeginGesture raise the count by
  // one, and one undo goes back to the position before the first move.
  for (int i = 0; i < 50; ++i) {
    e.bounds.x = i;
    s.UpdateElementSilent(e);
  }
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.History().UndoCount(), steps + 1);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(JSONOf(s), before);
  EXPECT_EQ(s.ReportJSON(), before);
}

TEST(Service, CreateElementFitsItsBand) {
  struct Case {
    const char* why;
    const char* type;
    double y, width, height;
    double wantY, wantHeight;
    const char* wantDirection;
  };
  // With the band 60 high, y 50 leaves 10, so a height of 30 becomes 10. At y 59.5 only 0.5 is
  // left, and the element gets y 0 and the full 60. Starts at 80 and -5 lie outside the band, so y
  // becomes 0 and the height of 30 fits unchanged.
  const Case cases[] = {
      {"a wide line is horizontal", "line", 10, 200, 1, 10, 1, "horizontal"},
      {"a tall line is vertical (cut to the band)", "line", 0, 1, 200, 0, 60, "vertical"},
      {"the height is cut to what is left", "rectangle", 50, 40, 30, 50, 10, ""},
      {"less than 1 left: the whole band", "rectangle", 59.5, 40, 30, 0, 60, ""},
      {"below the band: moved to the top", "rectangle", 80, 40, 30, 0, 30, ""},
      {"above the band: moved to the top", "rectangle", -5, 40, 30, 0, 30, ""},
  };
  for (const auto& c : cases) {
    Service s;
    model::Report r = s.Report();
    // The pointer leads into the local copy r, so r must stay alive and its bands unmoved until
    // the last use of detail below.
    model::Band* detail = model::BandByType(r, "detail");
    detail->height = 60;
    s.SetReport(r, "");
    s.CreateElement(c.type, detail->id, 5, c.y, c.width, c.height);
    ASSERT_EQ(s.Report().elements.size(), 1u) << c.why;
    const Element& e = s.Report().elements.begin()->second;
    EXPECT_EQ(e.bounds.y, c.wantY) << c.why;
    EXPECT_EQ(e.bounds.height, c.wantHeight) << c.why;
    EXPECT_EQ(e.bounds.width, c.width) << c.why;
    EXPECT_EQ(e.direction, c.wantDirection) << c.why;
    // A new element's id goes to the end of the band's item list.
    EXPECT_EQ(model::BandByID(s.Report(), detail->id)->items.back(), e.id) << c.why;
    // Loading the resized band through SetReport left no step, so the one counted here is the
    // creation.
    EXPECT_EQ(s.History().UndoCount(), 1u) << c.why;
  }
}

// On an A4 page with margins of 20 the printable width is 555.
TEST(Service, NewAndPastedElementsKeepInsideThePrintableWidth) {
  struct Case {
    const char* why;
    const char* type;
    double x, width;
    double wantX, wantWidth;
  };
  // A width of 0 asks for the type's own width. The crosstab gets 420 and moves to 555 - 420 =
  // 135, the barcode gets 220 and moves to 335, and the sub-report gets 400 and moves to 155.
  const Case cases[] = {
      {"a crosstab at the right edge moves left", "crosstab", 424, 0, 135, 420},
      {"a barcode at the right edge moves left", "barcode", 500, 0, 335, 220},
      {"a sub-report past the page moves left", "subreport", 554, 0, 155, 400},
      {"wider than the page: at 0, narrowed", "rectangle", 300, 700, 0, 555},
      {"already inside: unchanged", "rectangle", 100, 200, 100, 200},
  };
  for (const auto& c : cases) {
    Service s;
    model::Report r = s.Report();
    r.page.width = 595;
    r.page.marginLeft = 20;
    r.page.marginRight = 20;
    s.SetReport(r, "");
    const std::string detail = DetailID(s);
    s.CreateElement(c.type, detail, c.x, 0, c.width, 0);
    const Element& e = s.Report().elements.begin()->second;
    EXPECT_EQ(e.bounds.x, c.wantX) << c.why;
    EXPECT_EQ(e.bounds.width, c.wantWidth) << c.why;

    s.CopyElements({e.id});
    // An element ending at 555 would end at 565 after this offset, so pasting has to apply the
    // width limit as well as creating.
    auto pasted = s.PasteElements(detail, 10, 0);
    ASSERT_EQ(pasted.size(), 1u) << c.why;
    const Element& p = s.Report().elements.at(pasted[0].id);
    EXPECT_LE(p.bounds.x + p.bounds.width, 555) << c.why << ": the offset copy";
  }
}

// A frame at (10, 20) holding a child at (5, 5), and a table.
struct Fixture {
  Service s;
  std::string detail, frame, child, table;
  // The elements are put together in a local report and handed over in one SetReport, so tests
  // begin clean and with an empty history.
  Fixture() {
    detail = DetailID(s);
    Element f = model::NewElement("frame", detail, 10, 20);
    f.name = "Box";
    // Given a value so that the paste test can see copies lose it.
    f.embedId = "box";
    f.bounds.width = 100;
    f.bounds.height = 40;
    frame = f.id;
    Element c = model::NewElement("staticText", detail, 5, 5);
    c.name = "Inner";
    // A child's bounds count from its frame: (5, 5) inside a frame at (10, 20) is (15, 25) in the
    // band.
    c.parentElementId = frame;
    child = c.id;
    Element t = model::NewElement("table", detail, 200, 0);
    t.name = "Grid";
    t.columns = {model::TableColumn{.id = "c1", .header = "A", .expression = "$F{a}", .width = 50}};
    table = t.id;
    model::Report r = s.Report();
    model::BandByID(r, detail)->height = 200;
    model::AddElement(r, f);
    model::AddElement(r, c);
    model::AddElement(r, t);
    s.SetReport(r, "");
  }
  // The pointers lead into the live report's elements, so use them before the report changes
  // again.
  std::vector<const Element*> NewOnes(const std::set<std::string>& old) const {
    std::vector<const Element*> out;
    for (const auto& [id, e] : s.Report().elements) {
      if (!old.contains(id)) out.push_back(&e);
    }
    return out;
  }
};

// Undo and redo read back only what a step changed; the result must be what reading the whole
// snapshot gives, whatever the step touched.
TEST(Service, UndoAndRedoOfEveryKindOfStep) {
  Fixture fx;
  Service& s = fx.s;
  // These copies are edited outside the service; the report sees the new values only when a step
  // below passes them in.
  Element child = s.Report().elements.at(fx.child);
  model::Band band = *model::BandByID(s.Report(), fx.detail);
  band.height = 150;
  model::Page page = s.Report().page;
  page.marginTop = 3;
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"element", [&] { child.bounds.x = 9; s.UpdateElement(child); }},
      {"new element", [&] { s.CreateElement("ellipse", fx.detail, 1, 1, 5, 5); }},
      {"delete", [&] { s.DeleteElements({fx.frame}); }},
      {"band", [&] { s.UpdateBand(band); }},
      {"page", [&] { s.UpdatePage(page); }},
      {"group", [&] { s.AddGroup("g", "$F{a}", ""); }},
      {"paste", [&] { s.CopyElements({fx.table}); s.PasteElements(fx.detail, 1, 1); }},
      {"gesture", [&] { s.BeginGesture(); child.bounds.y = 7; s.UpdateElementsSilent({child}); }},
  };
  // The steps share one service and run in order. Each ends redone, so the next one starts from
  // its result.
  for (const auto& [what, step] : steps) {
    std::string before = JSONOf(s);
    step();
    std::string after = JSONOf(s);
    ASSERT_TRUE(s.Undo()) << what;
    EXPECT_EQ(JSONOf(s), before) << what;
    EXPECT_EQ(s.ReportJSON(), before) << what;
    ASSERT_TRUE(s.Redo()) << what;
    EXPECT_EQ(JSONOf(s), after) << what;
    EXPECT_EQ(s.ReportJSON(), after) << what;
    // Decoding the encoded copy and marshalling it again shows that it stands for the same report.
    EXPECT_EQ(json::Marshal(*s.Encoded().Decode()), after) << what;
  }
}

TEST(Service, CopyAndPasteFramesWithChildren) {
  Fixture fx;
  Service& s = fx.s;
  std::set<std::string> old{fx.frame, fx.child, fx.table};

  s.CopyElements({fx.frame});
  ASSERT_EQ(s.Clipboard().size(), 2u) << "the child comes along";
  EXPECT_FALSE(s.Dirty());
  EXPECT_FALSE(s.CanUndo());

  s.PasteElements(fx.detail, 10, 0);
  // The second paste uses the same offset and lands on the first one. Both frames are at x 10 + 10
  // = 20, so offsets count from the clipboard's element and do not add up.
  s.PasteElements(fx.detail, 10, 0);
  auto pasted = fx.NewOnes(old);
  ASSERT_EQ(pasted.size(), 4u);
  std::set<std::string> frames;
  for (const Element* e : pasted) {
    EXPECT_TRUE(e->name == "Box Copy" || e->name == "Inner Copy") << e->name;
    EXPECT_EQ(e->embedId, "");
    EXPECT_EQ(e->bandId, fx.detail);
    if (e->type == "frame") {
      frames.insert(e->id);
      EXPECT_EQ(e->bounds.x, 20);
      EXPECT_EQ(e->bounds.y, 20);
    }
  }
  ASSERT_EQ(frames.size(), 2u);
  // Two distinct parents are needed: if both children hung under one frame, the set would hold a
  // single id.
  std::set<std::string> parents;
  for (const Element* e : pasted) {
    if (e->type == "frame") continue;
    EXPECT_EQ(e->bounds.x, 5) << "children stay relative to their frame";
    EXPECT_EQ(e->bounds.y, 5);
    EXPECT_TRUE(frames.contains(e->parentElementId));
    parents.insert(e->parentElementId);
  }
  EXPECT_EQ(parents.size(), 2u) << "each child is under the frame pasted with it";
  EXPECT_EQ(s.History().UndoCount(), 2u);

  // Only the child: detached at its place in the band.
  s.CopyElements({fx.child});
  // Without its frame in the selection, the child loses its parent and gets band coordinates, 10 +
  // 5 = 15 and 20 + 5 = 25, so it keeps its visible place.
  ASSERT_EQ(s.Clipboard().size(), 1u);
  EXPECT_EQ(s.Clipboard()[0].parentElementId, "");
  EXPECT_EQ(s.Clipboard()[0].bounds.x, 15);
  EXPECT_EQ(s.Clipboard()[0].bounds.y, 25);

  // Unknown ids leave the clipboard empty; an empty paste records nothing.
  s.CopyElements({"nope"});
  EXPECT_FALSE(s.HasClipboard());
  std::string before = JSONOf(s);
  EXPECT_TRUE(s.PasteElements(fx.detail, 1, 1).empty());
  EXPECT_EQ(JSONOf(s), before);
  EXPECT_EQ(s.History().UndoCount(), 2u);
}

TEST(Service, PastedElementsShareNothingWithTheClipboard) {
  Fixture fx;
  Service& s = fx.s;
  s.CopyElements({fx.table});
  auto first = s.PasteElements(fx.detail, 0, 0);
  ASSERT_EQ(first.size(), 1u);
  Element edited = s.Report().elements.at(first[0].id);
  edited.columns[0].header = "Changed";
  edited.columns.push_back(model::TableColumn{.id = "c2", .header = "B", .width = 10});
  s.UpdateElement(edited);

  // Had the first paste shared its columns with the clipboard, this one would bring the header
  // Changed and two columns.
  auto second = s.PasteElements(fx.detail, 0, 0);
  ASSERT_EQ(second.size(), 1u);
  const Element& again = s.Report().elements.at(second[0].id);
  ASSERT_EQ(again.columns.size(), 1u);
  EXPECT_EQ(again.columns[0].header, "A");
  EXPECT_NE(again.id, first[0].id);
}

// Moved by the offset past the band's bottom, a pasted element is fitted back in.
TEST(Service, PasteFitsTopLevelElementsToTheBand) {
  Fixture fx;
  Service& s = fx.s;
  s.CopyElements({fx.frame});
  auto pasted = s.PasteElements(fx.detail, 0, 190);
  ASSERT_EQ(pasted.size(), 2u);
  for (const auto& e : pasted) {
    const Element& stored = s.Report().elements.at(e.id);
    if (stored.type == "frame") {
      EXPECT_EQ(stored.bounds.y, 0) << "y 210 is below the 200 high band";
      EXPECT_EQ(stored.bounds.height, 40);
    } else {
      EXPECT_EQ(stored.bounds.y, 5) << "children keep their place in the frame";
    }
  }
}

TEST(Service, CutIsOneStep) {
  Fixture fx;
  Service& s = fx.s;
  std::string before = JSONOf(s);
  s.CutElements({fx.frame});
  EXPECT_EQ(s.History().UndoCount(), 1u);
  EXPECT_FALSE(s.Report().elements.contains(fx.frame));
  EXPECT_FALSE(s.Report().elements.contains(fx.child)) << "the frame's child goes with it";
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(JSONOf(s), before);
  // Undo puts the elements back in the report but leaves the cut frame and child on the clipboard.
  EXPECT_EQ(s.Clipboard().size(), 2u);
}

TEST(Service, StepsThatChangeNothing) {
  Fixture fx;
  Service& s = fx.s;
  std::string before = JSONOf(s);

  model::Band unknown;
  unknown.id = "no-such-band";
  // An unknown band id leaves the report's JSON alone, yet the step is recorded and the report
  // turns dirty, unlike the refused calls further down.
  s.UpdateBand(unknown);
  EXPECT_EQ(JSONOf(s), before);
  EXPECT_EQ(s.History().UndoCount(), 1u) << "the step stays";
  EXPECT_TRUE(s.Dirty());

  // UpdateBand left the report dirty. Clearing the flag here lets the later checks speak for the
  // calls that follow.
  s.MarkClean();
  EXPECT_TRUE(s.SyncTotalElementsToBandDefaults({}));
  EXPECT_EQ(s.History().UndoCount(), 1u);
  EXPECT_FALSE(s.Dirty());

  model::TotalOptions bad;
  bad.fieldName = "amount";
  bad.scope = "Group";
  bad.groupId = "no-such-group";
  // A refused total, group aggregate, summary expression or calculated field records no step and
  // leaves the report clean.
  EXPECT_FALSE(s.AddTotal(bad));
  EXPECT_FALSE(s.AddGroupAggregate("no-such-group", "amount", "Sum"));
  model::SummaryExpression rowLevel;
  rowLevel.name = "Half";
  // The expression divides a bare field with no aggregate around it, which is refused for a
  // summary.
  rowLevel.expression = "amount / 2";
  EXPECT_FALSE(s.AddSummaryExpression(rowLevel));
  EXPECT_FALSE(s.UpsertCalculatedField(model::CalculatedField{"", "", "x + 1", "Decimal", "calc"}));
  EXPECT_EQ(s.History().UndoCount(), 1u);
  EXPECT_FALSE(s.Dirty());
  EXPECT_EQ(JSONOf(s), before);
}

TEST(Service, NewAndSetStartAFreshHistory) {
  Fixture fx;
  Service& s = fx.s;
  s.CopyElements({fx.table});
  // The paste and the path give NewReport a step, a dirty flag and a path to clear; otherwise the
  // checks below would pass without it doing anything.
  s.PasteElements(fx.detail, 0, 0);
  s.SetPath("/tmp/p");
  s.NewReport("Other");
  EXPECT_EQ(s.Report().name, "Other");
  EXPECT_EQ(s.Path(), "");
  EXPECT_FALSE(s.Dirty());
  EXPECT_FALSE(s.CanUndo());
  EXPECT_TRUE(s.HasClipboard()) << "the clipboard survives";
}

}  // namespace
}  // namespace orvane::design
