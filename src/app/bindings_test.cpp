/*
 * Calls operations as the page does, by numeric id with a JSON array of arguments, and checks the
 * ids, the refusals, the results and the generated TypeScript. A static Registrar adds
 * TestOnlyEcho before the table is built on first use, so tests that walk the whole table meet it
 * as well and pass over it. The tests of refusals take the report's JSON first, make their calls
 * and compare the JSON afterwards. All tests share the one table, while each test that makes calls
 * has an App of its own.
 */
#include "app/bindings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"
#include "model/bands.h"

namespace orvane::app {
namespace {

// Operations registered from another file join the table.
void BindTestOperations(BindingTable& t) {
  // Added by hand rather than with Bind, so no ArgReader checks the body and the handler gets the
  // raw text. Without a types function its TypeScript form is unknown.
  t.Add("TestOnlyEcho", {"value"},
        [](App&, std::string_view args) -> Result<std::string> { return std::string(args); });
}
// Must be constructed before the first call of Bindings(), which runs the registered functions
// once; a later registration would not reach the table.
const Registrar testOperations(BindTestOperations);

// An operation of this file and one bound elsewhere must be found in the same table.
TEST(Bindings, OtherFilesAddOperations) {
  App app;
  auto echoed = Bindings().Call(app, BindingID("TestOnlyEcho"), "[1]");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, "[1]");
  EXPECT_NE(Bindings().Find("GetReport"), nullptr);
}

// Every id the page and the host know, against the hash and, where bound, the table.
TEST(Bindings, IDsMatchTheHashAndTheTable) {
  struct Case {
    const char* name;
    uint32_t id;
    // False checks the hash alone and does not ask the table.
    bool boundHere;
  };
  // The ids are written out as numbers, so a change to the prefix, the hash or an operation's name
  // fails here instead of silently giving a new id.
  const Case cases[] = {
      // Document commands.
      {"GetReport", 1151741137, true},
      {"NewReport", 1972737591, true},
      {"NewReportFromTemplate", 4145818553, false},
      {"GetProjectPath", 2370350539, true},
      {"IsDirty", 1564939219, true},
      {"OpenReport", 802670751, true},
      {"SaveReport", 358675690, true},
      {"SaveReportAs", 1437856486, true},
      {"ExportJRXML", 1520965368, true},
      {"SetReport", 1852049413, true},
      // Editing commands.
      {"CreateElement", 1746580951, true},
      {"AddElement", 191308340, true},
      {"UpdateElement", 2804178116, true},
      {"UpdateElementSilent", 2150135997, true},
      {"UpdateElementsSilent", 2843918772, true},
      {"BeginGesture", 1318560057, true},
      {"DeleteElements", 416693547, true},
      {"BringElementsForward", 1586928975, true},
      {"SendElementsBackward", 3475438235, true},
      {"CopyElements", 3108635205, true},
      {"PasteElements", 2705769281, true},
      {"CutElements", 432078554, true},
      {"HasClipboard", 669614227, true},
      {"AddGroup", 3799890143, true},
      {"UpdateGroup", 3141499567, true},
      {"EnsureGroupColumnHeader", 2604326201, true},
      {"MoveElementsToGroupColumnHeader", 738789136, true},
      {"RemoveGroup", 2511586668, true},
      {"ReorderGroups", 2707744768, true},
      {"AddGroupAggregate", 2070915278, true},
      {"AddTotal", 3291906110, true},
      {"AddSummaryExpression", 3852835910, true},
      {"UpsertSummaryExpression", 663956084, true},
      {"DeleteSummaryExpression", 2129251276, true},
      {"ValidateSummaryExpression", 1082368243, true},
      {"UpsertCalculatedField", 3937620678, true},
      {"DeleteCalculatedField", 3068608270, true},
      {"DuplicateCalculatedField", 2518152018, true},
      {"ValidateCalculatedExpression", 1927988665, true},
      {"ValidateCalculatedExpressionLang", 385624977, true},
      {"InferCalculatedReturnType", 4247993681, true},
      {"UpdateVariable", 3533800116, true},
      {"SetElementTotalScope", 2857564955, true},
      {"SetVariableTotalScope", 3005519197, true},
      {"SyncTotalElementsToBandDefaults", 2156766741, true},
      {"TotalElementsNeedingScopeSync", 1367249551, true},
      {"DeleteVariable", 627845382, true},
      {"UpdateBand", 4165654075, true},
      {"UpdateBandSilent", 3933200402, true},
      {"UpdatePage", 1285656215, true},
      {"ApplyPageSize", 3674240089, true},
      {"Undo", 2201783959, true},
      {"Redo", 1931447713, true},
      {"CanUndo", 1911194903, true},
      {"CanRedo", 1640858657, true},
      // Compile, checks and the project's reports.
      {"CompileReport", 27706068, true},
      {"GetCompiledJasperPath", 2106301906, true},
      {"ValidateReport", 1037469325, true},
      {"ReportSummary", 3926138813, true},
      {"ListProjectReports", 1639111441, true},
      {"CreateProjectReport", 131962988, true},
      {"GetProjectReportParameters", 3443607934, true},
      // The report wizard.
      {"BuildReportFromWizard", 1134798906, true},
      {"PreviewWizardDataset", 592599960, true},
  };
  const BindingTable& table = Bindings();
  for (const auto& c : cases) {
    EXPECT_EQ(BindingID(c.name), c.id) << c.name;
    if (!c.boundHere) continue;
    const Binding* b = table.Find(c.id);
    // Ends the test before a null binding is dereferenced below.
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->name, c.name);
  }
  // Bound without a page key.
  for (const char* name : {"MoveElementsToBand", "CompileCalculatedExpression"}) {
    const Binding* b = table.Find(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->id, BindingID(name));
    // Looking up by id goes through the name to the same entry, so both ways must give the same
    // pointer and not just equal contents.
    EXPECT_EQ(table.Find(b->id), b);
  }
  std::string listed = table.ListJSON();
  // Holds the list to its exact form: the name before the id, with no spaces.
  EXPECT_NE(listed.find("{\"name\":\"Undo\",\"id\":2201783959}"), std::string::npos);
}

// Goes through the hash and the id, as a call from the page does. A name that is not bound comes
// back as an error.
Result<std::string> Call(App& app, std::string_view name, std::string_view args) {
  return Bindings().Call(app, BindingID(name), args);
}

// Calls with bad arguments are refused before anything changes, naming the argument.
TEST(Bindings, BadArgumentsChangeNothing) {
  App app;
  std::string detail = model::BandByType(app.Design().Report(), "detail")->id;
  std::string before = app.Design().ReportJSON();
  struct Case {
    const char* op;
    std::string args;
    // Only a part of the message; that it starts with the operation's name is checked for every
    // case below.
    const char* wantInError;
  };
  // Positions in messages count from 1. CreateElement takes six arguments: five values leave
  // "argument 6 (height)" missing, a text in third place is "argument 3 (x)", and a seventh value
  // is one too many. A null is refused where a record is expected. The unclosed array asks only
  // for "UpdateElement: argument", which fits an error in the argument as well as one in the list.
  const Case cases[] = {
      {"CreateElement", "[\"rectangle\",\"" + detail + "\",1,2,3]", "missing argument 6 (height)"},
      {"CreateElement", "[\"rectangle\",\"" + detail + "\",\"1\",2,3,4]",
       "argument 3 (x): json: cannot unmarshal string into field \"x\" of type number"},
      {"CreateElement", "[\"rectangle\",\"" + detail + "\",1,2,3,4,5]", "too many arguments"},
      {"UpdateElement", "[]", "missing argument 1 (element)"},
      {"UpdateElement", "[null]", "argument 1 (element) is null"},
      {"UpdateElement", "[{\"id\":\"e\",\"bounds\":{\"x\":\"left\"}}]",
       "argument 1 (element): json: cannot unmarshal string into field \"x\""},
      {"UpdateElement", "{\"id\":\"e\"}", "arguments must be a JSON array"},
      {"UpdateElement", "[{\"id\":\"e\"}", "UpdateElement: argument"},
      {"DeleteElements", "[\"a\"]", "argument 1 (ids): json: cannot unmarshal string"},
      {"PasteElements", "[\"" + detail + "\",true,0]", "argument 2 (dx)"},
      {"SetReport", "[1]", "argument 1 (report)"},
      {"SetReport", "[null]", "argument 1 (report) is null"},
      {"Undo", "[1]", "too many arguments"},
  };
  for (const auto& c : cases) {
    auto got = Call(app, c.op, c.args);
    ASSERT_FALSE(got) << c.op << " " << c.args;
    EXPECT_NE(got.error().message().find(c.wantInError), std::string::npos)
        << c.op << " " << c.args << ": " << got.error().message();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with the operation's name.
    EXPECT_EQ(got.error().message().rfind(c.op, 0), 0u) << got.error().message();
  }
  EXPECT_EQ(app.Design().ReportJSON(), before);
  // A refused call must not leave an undo step either, even one that changes nothing.
  EXPECT_FALSE(app.CanUndo());
  // With no binding there is no argument list to check; the call fails on the id alone.
  EXPECT_FALSE(Bindings().Call(app, 12345, "[]")) << "unknown id";
}

// Every bound operation reads its body as one JSON array and counts the arguments its table
// names, before it runs: InitWithProgress as much as the rest.
TEST(Bindings, EveryOperationChecksItsBody) {
  // One App serves all the calls, so an operation that ran in spite of a bad body would show in
  // the report, the undo state or the backend state checked at the end.
  App app;
  const std::string before = app.Design().ReportJSON();
  int checked = 0;
  for (const Binding* b : Bindings().List()) {
    // Takes its body unread, so it would accept even "not json".
    if (b->name == "TestOnlyEcho") continue;
    // For example, 3 gives [null,null,null] and 0 gives [].
    auto nulls = [](size_t n) {
      std::string out = "[";
      for (size_t i = 0; i < n; ++i) out += i ? ",null" : "null";
      return out + "]";
    };
    // In turn: nothing at all, no JSON, an object, an array left open, text after the array, one
    // argument too many, and arrays nested 100000 deep, which must come back as an error rather
    // than use up the stack.
    std::vector<std::string> bodies = {"", "not json", "{\"a\":1}", "[", "[] []",
                                       nulls(b->args.size() + 1),
                                       std::string(100000, '[') + std::string(100000, ']')};
    // One argument too few. An operation without arguments has no shorter list, and its size less
    // one would wrap around.
    if (!b->args.empty()) bodies.push_back(nulls(b->args.size() - 1));
    for (const std::string& body : bodies) {
      auto got = Bindings().Call(app, b->id, body);
      // Cut to 40 characters, since the nested body is 200000 long.
      ASSERT_FALSE(got) << b->name << " took " << body.substr(0, 40);
      EXPECT_EQ(got.error().message().rfind(b->name + ":", 0), 0u)
          << b->name << ": " << got.error().message();
    }
    ++checked;
  }
  // Keeps the loop from passing on a table that is nearly empty, for example when registrars were
  // not linked in.
  EXPECT_GT(checked, 90);
  EXPECT_EQ(app.Design().ReportJSON(), before);
  EXPECT_FALSE(app.CanUndo());
  // InitWithProgress is among the operations called, and none of its bad bodies may have started
  // the backend.
  EXPECT_FALSE(app.IsBackendReady());
}

// Every size an operation sets, given a value the report runtime cannot hold or no number at
// all: the call is refused and nothing changes, or what it stores passes the model's rules, so
// that the document goes back through SetReport as it stands.
TEST(Bindings, NoOperationStoresASizeSetReportRefuses) {
  App app;
  const std::string detail = model::BandByType(app.Design().Report(), "detail")->id;
  const json::Value font = {{"family", "DejaVu Sans"}, {"size", 10}};
  const json::Value style = {{"name", "Body"}, {"font", font}, {"foreground", "#000000"},
                             {"background", ""}, {"border", {{"width", 1}, {"color", "#000000"}, {"style", "solid"}}},
                             {"padding", 2}, {"radius", 2}};
  // Stored first, because the element below names this style.
  ASSERT_TRUE(Call(app, "UpdateReportStyle", "[" + style.dump() + "]"));
  // Carries every size listed in elementSizes, since a bad value is only put where a value already
  // stands.
  const json::Value box = {
      {"id", "box"}, {"type", "table"}, {"name", "Box"}, {"bandId", detail}, {"styleName", "Body"},
      {"bounds", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 20}}},
      {"border", {{"width", 1}, {"color", "#000000"}, {"style", "solid"}}},
      {"font", font}, {"headerFont", font}, {"detailFont", font}, {"headerHeight", 20},
      {"rowHeight", 18}, {"padding", 2}, {"radius", 2}, {"barcodeModuleWidth", 1},
      {"barcodeQuietZone", 4},
      {"columns", {{{"id", "c1"}, {"header", "A"}, {"expression", ""}, {"width", 50}}}},
      {"crosstabMeasureStyle", {{"font", font}, {"border", {{"width", 1}}}}}};
  ASSERT_TRUE(Call(app, "AddElement", "[" + box.dump() + "]"));
  // Fills the clipboard, so that the PasteElements cases have something to paste.
  ASSERT_TRUE(Call(app, "CopyElements", R"([["box"]])"));
  // JSON pointers from the element's own root. The function within puts the element's place in the
  // arguments in front: "/0" and "/bounds/x" make "/0/bounds/x", and an element inside a list
  // argument needs "/0/0".
  const std::vector<std::string> elementSizes = {
      "/bounds/x", "/bounds/y", "/bounds/width", "/bounds/height", "/border/width", "/font/size",
      "/headerFont/size", "/detailFont/size", "/headerHeight", "/rowHeight", "/padding", "/radius",
      "/barcodeModuleWidth", "/barcodeQuietZone", "/columns/0/width",
      "/crosstabMeasureStyle/border/width", "/crosstabMeasureStyle/font/size"};
  auto within = [](const std::string& at, const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(at + p);
    return out;
  };
  struct Case {
    const char* op;
    // A function rather than a value: accepted calls change the report, so the band and page
    // arguments are read afresh for each bad value.
    std::function<json::Value()> args;
    std::vector<std::string> sizes;
  };
  auto current = [&](auto pick) { return json::Value::parse(app.GetReport().JSON())[pick]; };
  // Adding the border width with emplace leaves one that is already stored as it is.
  auto detailBand = [&] {
    for (json::Value b : current("bands")) {
      // Left out of the band's JSON while it is 0.
      if (b["id"] == detail) return b.emplace("borderWidth", 0), b;
    }
    // Without the band there is no size to replace, and the check of the pointer below ends the
    // test.
    return json::Value();
  };
  // AddElement sends the box without its id, as an element "box" is already in the report; the
  // update operations keep the id to reach that element.
  const Case cases[] = {
      {"AddElement", [&] { json::Value e = box; e.erase("id"); return json::Value::array({e}); },
       within("/0", elementSizes)},
      {"UpdateElement", [&] { return json::Value::array({box}); }, within("/0", elementSizes)},
      {"UpdateElementSilent", [&] { return json::Value::array({box}); }, within("/0", elementSizes)},
      {"UpdateElementsSilent", [&] { return json::Value::array({json::Value::array({box})}); },
       within("/0/0", elementSizes)},
      {"CreateElement", [&] { return json::Value::array({"rectangle", detail, 0, 0, 10, 10}); },
       {"/2", "/3", "/4", "/5"}},
      {"PasteElements", [&] { return json::Value::array({detail, 0, 0}); }, {"/1", "/2"}},
      {"UpdateBand", [&] { return json::Value::array({detailBand()}); }, {"/0/height", "/0/borderWidth"}},
      {"UpdateBandSilent", [&] { return json::Value::array({detailBand()}); },
       {"/0/height", "/0/borderWidth"}},
      {"UpdatePage", [&] { return json::Value::array({current("page")}); },
       within("/0", {"/width", "/height", "/marginTop", "/marginBottom", "/marginLeft", "/marginRight",
                     "/columnWidth", "/columnSpacing"})},
      {"UpdateReportStyle", [&] { return json::Value::array({style}); },
       within("/0", {"/font/size", "/border/width", "/padding", "/radius"})},
  };
  // A finite number far beyond any page, a negative one, a text in place of a number, and 2^63,
  // one more than a signed 64-bit integer holds.
  const json::Value bad[] = {1e308, -1, "NaN", json::Value(9223372036854775808ull)};
  int accepted = 0, refused = 0;
  for (const Case& c : cases) {
    for (const std::string& at : c.sizes) {
      for (const json::Value& v : bad) {
        SCOPED_TRACE(std::string(c.op) + " " + at + " = " + v.dump());
        json::Value args = c.args();
        // A mistyped path would otherwise add a new member and test nothing.
        ASSERT_TRUE(args.contains(json::Value::json_pointer(at)));
        // All other values stay valid, so the outcome hangs on this one size.
        args[json::Value::json_pointer(at)] = v;
        const std::string before = app.GetReport().JSON();
        auto got = Call(app, c.op, args.dump());
        if (!got) {
          ++refused;
          // A refusal must leave the whole report as it was, not just the size in question.
          EXPECT_EQ(app.GetReport().JSON(), before) << got.error().message();
          continue;
        }
        ++accepted;
        const std::string stored = app.GetReport().JSON();
        // What was accepted goes back as a whole report. SetReport must take it and store the same
        // text, so a size that it would refuse or adjust fails here.
        auto again = Call(app, "SetReport", "[" + stored + "]");
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(app.GetReport().JSON(), stored);
      }
    }
  }
  // Places may be negative; every other value here is out of range.
  EXPECT_GT(accepted, 0);
  // Both counts must have moved, or one of the two branches above was never tried.
  EXPECT_GT(refused, 0);
}

// An argument of another JSON kind than its operation reads (text, number, flag, list, record
// or map) is refused with the argument's position and name, before the operation runs; so is
// each member of a record argument that is given another kind than its own.
TEST(Bindings, ArgumentsOfTheWrongKindAreRefused) {
  App app;
  const std::string before = app.Design().ReportJSON();
  // A value of the TypeScript type, and values of every other kind.
  struct Kinds {
    // Stands in for the other arguments, so that reading gets as far as the wrong one.
    json::Value valid;
    std::vector<json::Value> wrong;
  };
  const json::Value text = "x", number = 1, flag = true, record = json::Value::object(),
                    list = json::Value::array();
  // Works out the kinds from the TypeScript form of an argument. It is a std::function because it
  // calls itself for what an optional holds.
  std::function<std::optional<Kinds>(std::string_view)> kinds = [&](std::string_view type) -> std::optional<Kinds> {
    if (type == "string") return Kinds{"", {number, flag, record, list}};
    if (type == "number") return Kinds{0, {text, flag, record, list}};
    if (type == "boolean") return Kinds{false, {text, number, record, list}};
    if (type.starts_with("Array<")) return Kinds{list, {text, number, flag, record}};
    // A record is still a placeholder here, as its name is filled in only by Settle; the leading
    // \x01 gives it away.
    if (type.starts_with("Record<") || type.starts_with("\x01")) return Kinds{record, {text, number, flag, list}};
    if (type.starts_with("(") && type.ends_with(" | null)")) {
      // Drops the opening bracket and the 8 characters of " | null)". "(string | null)" has 15
      // characters, so 6 are taken from position 1: "string".
      auto inner = kinds(type.substr(1, type.size() - 9));
      // An optional takes null, but the kinds its inner type refuses stay wrong for it.
      if (inner) inner->valid = nullptr;
      return inner;
    }
    return std::nullopt;  // any JSON value
  };
  int checked = 0;
  for (const Binding* b : Bindings().List()) {
    // Operations added by hand have no known types to derive wrong values from.
    if (!b->types) continue;
    bind::TypeScript ts;
    const std::vector<std::string> types = b->types(ts).args;
    std::vector<std::optional<Kinds>> argKinds;
    for (const std::string& t : types) argKinds.push_back(kinds(t));
    for (size_t i = 0; i < types.size(); ++i) {
      // An argument that may be any JSON value has no wrong kind.
      if (!argKinds[i]) continue;
      for (const json::Value& wrong : argKinds[i]->wrong) {
        json::Value args = json::Value::array();
        for (size_t j = 0; j < types.size(); ++j) {
          // The wrong value goes in place i and a valid one in each other place, or null where any
          // value will do. Arguments are read in order, so those before i have to pass for the
          // error to name i.
          args.push_back(j == i ? wrong : argKinds[j] ? argKinds[j]->valid : json::Value());
        }
        auto got = Bindings().Call(app, b->id, args.dump());
        ASSERT_FALSE(got) << b->name << " took " << args.dump();
        // For a text given as CreateElement's x this is "CreateElement: argument 3 (x)".
        const std::string want = b->name + ": argument " + std::to_string(i + 1) + " (" + b->args[i] + ")";
        EXPECT_EQ(got.error().message().rfind(want, 0), 0u) << got.error().message();
        ++checked;
      }
    }
  }
  // Guards against passing with few cases, as when the forms of the types change and kinds no
  // longer knows them.
  EXPECT_GT(checked, 300);
  // Members of a record are held to their kinds as well.
  const std::pair<const char*, const char*> members[] = {
      {"CheckConditionalFormatRule", R"([{"id":"r","conditions":[{"field":{},"operator":"equals","value":1}]}])"},
      {"CheckConditionalFormatRule", R"([{"id":"r","conditions":"equals"}])"},
      {"CheckConditionalFormatRule", R"([{"id":"r","visible":"yes"}])"},
      {"DiscoverMapCatalog", R"([{"source":{"kind":"postgis"}}])"},
      {"DiscoverMapCatalog", R"([{"source":"postgis","tables":[{"name":{}}]}])"},
  };
  for (const auto& [op, args] : members) {
    auto got = Call(app, op, args);
    ASSERT_FALSE(got) << op << " took " << args;
    // The fault lies inside the record, at times several levels down, but the message must still
    // begin with the position of the whole argument.
    EXPECT_EQ(got.error().message().rfind(std::string(op) + ": argument 1", 0), 0u) << got.error().message();
  }
  EXPECT_EQ(app.Design().ReportJSON(), before);
  EXPECT_FALSE(app.CanUndo());
}

TEST(Bindings, ResultsTravelAsJSON) {
  App app;
  std::string detail = model::BandByType(app.Design().Report(), "detail")->id;
  auto created = Call(app, "CreateElement", "[\"line\",\"" + detail + "\",0,0,200,1]");
  ASSERT_TRUE(created) << created.error().message();
  // An editing operation answers the whole report, in the same text the design holds.
  EXPECT_EQ(*created, app.Design().ReportJSON());
  model::Report r = json::UnmarshalAs<model::Report>(*created).value();
  // With exactly one element, the first in the map is the line just created.
  ASSERT_EQ(r.elements.size(), 1u);
  model::Element e = r.elements.begin()->second;

  EXPECT_EQ(*Call(app, "CanUndo", "[]"), "true");
  // Has to come before CopyElements, which fills the clipboard.
  EXPECT_EQ(*Call(app, "HasClipboard", "[]"), "false");
  // An operation that returns nothing answers the text null, which is still valid JSON.
  EXPECT_EQ(*Call(app, "BeginGesture", "[]"), "null");
  EXPECT_EQ(*Call(app, "CopyElements", "[[\"" + e.id + "\"]]"), "null");
  // Texts come back as JSON strings, so an empty path is a pair of quotes and not an empty answer.
  EXPECT_EQ(*Call(app, "GetProjectPath", "[]"), "\"\"");
  EXPECT_EQ(*Call(app, "ValidateCalculatedExpression", "[\"x + 1\",\"\"]"),
            "\"Unknown field \u201cx\u201d\"");
  EXPECT_EQ(*Call(app, "TotalElementsNeedingScopeSync", "[[]]"), "[]");
  // A null list reads as an empty one, so this answers the same as the call above.
  EXPECT_EQ(*Call(app, "TotalElementsNeedingScopeSync", "[null]"), "[]");
  // The spaces around the name do not matter, but a name of spaces alone is refused.
  EXPECT_EQ(*Call(app, "EnsureChartCategoryCount", R"([" region "])"), R"("__record_count__")");
  EXPECT_FALSE(Call(app, "EnsureChartCategoryCount", R"([" "])"));
  // A null text is the empty text.
  EXPECT_EQ(*Call(app, "ValidateCalculatedExpressionLang", "[\"1\",null,null]"), "\"\"");
  // With an empty expression the type passed along comes back unchanged.
  EXPECT_EQ(*Call(app, "InferCalculatedReturnType", "[\"\",\"java.lang.Long\"]"),
            "\"java.lang.Long\"");

  // The element goes back whole with one value changed, and the new x is read from the answered
  // report.
  e.bounds.x = 33;
  auto updated = Call(app, "UpdateElement", "[" + json::Marshal(e) + "]");
  ASSERT_TRUE(updated);
  EXPECT_EQ(json::UnmarshalAs<model::Report>(*updated)->elements.at(e.id).bounds.x, 33);

  // An operation's error rejects the call with its text.
  auto failed = Call(app, "MoveElementsToBand", "[[\"" + e.id + "\"],\"nowhere\"]");
  ASSERT_FALSE(failed);
  // The operation's own error arrives word for word, without the operation's name that argument
  // errors have in front.
  EXPECT_EQ(failed.error().message(), "band \"nowhere\" not found");
  auto compile = Call(app, "CompileCalculatedExpression", "[\"y\",\"\"]");
  ASSERT_FALSE(compile);
  // ValidateCalculatedExpression answers a text of this kind as its result; here it comes as the
  // error of the call.
  EXPECT_EQ(compile.error().message(), "Unknown field \u201cy\u201d");
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// Only the keys of the outermost object; those of nested records are not compared.
std::vector<std::string> KeysOf(const std::string& text) {
  std::vector<std::string> keys;
  const json::Value parsed = json::Value::parse(text);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The page's types come from the table: each operation's arguments by name and its answer, and
// the records written by hand have the keys their JSON has.
TEST(Bindings, TypeScriptModuleNamesEveryArgumentAndAnswer) {
  const std::string ts = Bindings().TypeScriptModule();
  // Each text is matched exactly, with its indent and line end. SaveReport may answer nothing and
  // so gets "| null", while the members of SaveResult that may be left out get "?:" and no null.
  // TestOnlyEcho shows the form of an operation without types.
  for (const char* line : {
           "  ExportJRXML: { args: []; answer: boolean };\n",
           "  NewReport: { args: [name: string]; answer: Report };\n",
           "  SaveReport: { args: []; answer: (SaveResult | null) };\n",
           "  PreviewReport: { args: [params: Record<string, ParamValue>]; answer: PreviewResult };\n",
           "  CompileReport: { args: []; answer: CompileResult };\n",
           "  TestOnlyEcho: { args: unknown[]; answer: unknown };\n",
           "export interface SaveResult {\n  report: Report;\n  compile?: CompileResult;\n  queryNote?: string;\n"
           "  conflict?: SaveConflict;\n}\n",
           "export interface ParamValue {\n  type: string;\n  value: string;\n  values?: Array<string>;\n}\n",
       }) {
    EXPECT_NE(ts.find(line), std::string::npos) << line;
  }
  // A marker still in the text would be a placeholder that Settle did not replace.
  EXPECT_EQ(ts.find('\x01'), std::string::npos) << "every record is named";
  // Two records end in Result, so each takes its namespace in front to keep the names apart.
  EXPECT_NE(ts.find("export interface PreviewResult {"), std::string::npos);
  EXPECT_NE(ts.find("export interface CompileResult {"), std::string::npos);

  // Members that are left out when empty would be missing from the JSON and escape the comparison,
  // so they are filled here.
  compile::Result compiled{.ok = true, .jrxmlPath = "a", .jasperPath = "b", .bytes = 1,
                           .error = compile::Error{"c", "m", {}, "s"}, .durationMs = 2};
  SaveResult saved{ReportCopy(model::MarshalReport(model::Report{})), compiled, "note"};
  bind::SaveResultShape savedShape{.compile = compiled, .queryNote = "note"};
  // Keys alone are compared, so the values on the two sides may differ, as the PDF texts below do.
  EXPECT_EQ(KeysOf(saved.JSON()), KeysOf(json::Marshal(savedShape)));
  preview::Result shown{.ok = true, .pdf = "%PDF", .pageCount = 1, .jasperPath = "j",
                        .error = compiled.error, .durationMs = 3, .notice = "n"};
  bind::PreviewResultShape shownShape{.ok = true, .pdf = "x", .pageCount = 1, .jasperPath = "j",
                                .error = compiled.error, .durationMs = 3, .notice = "n"};
  EXPECT_EQ(KeysOf(shown.JSON()), KeysOf(json::Marshal(shownShape)));
  // A PDF the host serves from its file goes as its address and size, not its bytes.
  preview::Result served{.ok = true, .pdfFile = "/w/pdf-1.pdf", .pdfBytes = 9, .pdfUrl = "/preview-pdf/a.pdf",
                         .pageCount = 1, .durationMs = 3};
  bind::PreviewResultShape servedShape{.ok = true, .pdfUrl = "/preview-pdf/a.pdf", .pdfBytes = 9, .pageCount = 1,
                                       .durationMs = 3};
  EXPECT_EQ(KeysOf(served.JSON()), KeysOf(json::Marshal(servedShape)));
  // The file's path on disk is for the host and must not reach the page.
  EXPECT_FALSE(strings::Contains(served.JSON(), "/w/pdf-1.pdf"));
}

}  // namespace
}  // namespace orvane::app
