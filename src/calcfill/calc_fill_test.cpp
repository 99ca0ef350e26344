// Calculated fields through the whole chain: the model compiles the formulas, the JRXML writer
// writes them as variables, JasperReports compiles the design and fills it from rows with values
// and from rows where every field is null.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"
#include "jasper/runner.h"
#include "jasper/runtime.h"
#include "jrxml/records.h"
#include "jrxml/writer.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/new_report.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Owns a folder for the length of a scope, so the design, request and PDF are removed even when an
// assertion leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orvane-calcfill-XXXXXX").string();
    // mkdtemp writes the final name into the buffer, which is why it gets the string's mutable
    // data.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Only the exact value "true" counts; an unset variable or another value means a local run.
bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// ORVANE_JASPER_HOME when set, else the runtime built into this checkout.
std::string RuntimeHome() {
  const char* home = std::getenv("ORVANE_JASPER_HOME");
  if (home != nullptr && *home != '\0') return home;
  return std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
}

// Looks up the runtime with one environment variable overridden and the rest read from the current
// host. A failed lookup is recorded as a test failure here, so the caller only has to return.
std::optional<jasper::Runtime> RealRuntime() {
  jasper::Host h = jasper::Host::Current();
  // Taken before the member is replaced, so the new lambda falls back to the original function and
  // not to itself.
  auto base = h.getenv;
  const std::string home = RuntimeHome();
  h.getenv = [base, home](const std::string& name) {
    return name == "ORVANE_JASPER_HOME" ? home : base(name);
  };
  auto rt = jasper::FindRuntime(h);
  if (!rt) {
    ADD_FAILURE() << "report runtime: " << rt.error().message();
    return std::nullopt;
  }
  return *rt;
}

// A macro rather than a function because the skip and the return must leave the test body itself.
// Locally a runtime that isn't built skips the test; in CI the lookup goes ahead and fails the
// test if nothing is found. The name rt is a reference into the optional declared just above it,
// so both live until the test ends.
#define REQUIRE_RUNTIME(rt)                                                           \
  if (!InCI() && !fs::exists(RuntimeHome() + "/lib/orvane-report-runtime.jar")) {    \
    GTEST_SKIP() << "report runtime not built (scripts/build-runtime)";               \
  }                                                                                   \
  auto rt##_found = RealRuntime();                                                    \
  if (!rt##_found) return;                                                            \
  const jasper::Runtime& rt = *rt##_found

// One row of the table below. The "calc" formulas name fields directly, as in price * qty, while
// the "java" ones use the $F{price} form.
struct Formula {
  const char* name;
  const char* type;
  const char* expression;
  const char* language;
};

// One calculated field per result type, plus the cases that used to fail at compile or fill.
const Formula kFormulas[] = {
    {"Big", "Boolean", "qty > 5", "calc"},
    {"Rounded", "Integer", "round(price)", "calc"},
    {"Shout", "Text", "upper(name)", "calc"},
    {"When", "Date", "TO_DATE($F{sold})", "java"},
    {"Cents", "Decimal", "ROUND($F{price}, 1)", "java"},
    {"Amount", "Decimal", "price * qty", "calc"},
    {"Whole", "Long", "round(price * qty)", "calc"},
    {"Stamp", "DateTime", "to_timestamp(sold)", "calc"},
    {"IsBob", "Boolean", "name = \"Bob\"", "calc"},
    {"Same", "Boolean", "qty = qty2", "calc"},
    {"Len", "Integer", "length(trim(name))", "calc"},
    {"Safe", "Integer", "ifnull(qty, 0) + 1", "calc"},
    {"Dist", "Decimal", "abs(qty - 10)", "calc"},
    {"Five", "Integer", "5", "calc"},
    {"Twice", "Decimal", "Amount * 2", "calc"},
    // A function of a missing value gives null, which ifnull can replace.
    {"Label", "Text", "ifnull(upper(name), \"-\")", "calc"},
    {"Size", "Integer", "ifnull(length(name), 0)", "calc"},
};

// Builds a report whose detail band prints every calculated field, so one fill exercises them all.
// It uses EXPECT checks because the ASSERT forms return without a value and can't be used in a
// function that returns a report.
model::Report CalcReport() {
  model::Report r = model::NewReport("CalcFill");
  r.dataSource.provider = "json";
  r.queryString = "rows";
  r.fields = {{"f1", "name", "java.lang.String", "text", ""},
              {"f2", "price", "java.lang.Double", "double", ""},
              {"f3", "qty", "java.lang.Integer", "integer", ""},
              {"f4", "qty2", "java.lang.Integer", "integer", ""},
              {"f5", "sold", "java.lang.String", "text", ""}};
  // Added in table order, so Amount already exists when Twice, which refers to it, is added.
  for (const auto& f : kFormulas) {
    auto res = model::UpsertCalculatedField(r, {"", f.name, f.expression, f.type, f.language});
    EXPECT_TRUE(res) << f.name << ": " << res.error().message();
  }
  // Twice refers to Amount but is listed first; it still reads this row's Amount.
  auto& list = r.calculatedFields;
  auto twice = std::find_if(list.begin(), list.end(), [](auto& c) { return c.name == "Twice"; });
  // Moves Twice to the front and shifts the fields before it back by one, leaving their order
  // unchanged.
  std::rotate(list.begin(), twice, twice + 1);

  model::Band* detail = model::BandByType(r, model::BandDetail);
  EXPECT_NE(detail, nullptr);
  // Each line starts with a letter and the row number, so "C2" marks the third line of the second
  // row. Java string concatenation prints a null as "null", but formatting a null date would
  // throw, so When gets its own null test.
  const std::vector<std::string> lines = {
      R"("A" + $V{REPORT_COUNT} + " Big=" + $V{Big} + " Rounded=" + $V{Rounded} + " Shout=" + $V{Shout} + " Cents=" + $V{Cents})",
      R"("B" + $V{REPORT_COUNT} + " When=" + ($V{When} == null ? "-" : new java.text.SimpleDateFormat("yyyy-MM-dd").format($V{When})) + " Stamp=" + $V{Stamp})",
      R"("C" + $V{REPORT_COUNT} + " Amount=" + $V{Amount} + " Whole=" + $V{Whole} + " Twice=" + $V{Twice} + " Dist=" + $V{Dist})",
      R"("D" + $V{REPORT_COUNT} + " IsBob=" + $V{IsBob} + " Same=" + $V{Same} + " Len=" + $V{Len} + " Safe=" + $V{Safe} + " Five=" + $V{Five})",
      R"("E" + $V{REPORT_COUNT} + " Label=" + $V{Label} + " Size=" + $V{Size})",
  };
  double y = 0;
  for (const auto& text : lines) {
    model::Element e = model::NewElement(model::ElementField, detail->id, 0, y);
    e.expression = text;
    e.bounds.width = 555;
    e.bounds.height = 16;
    model::AddElement(r, std::move(e));
    // Lines are stacked 16 apart, so the five of them end at y = 80, which becomes the band height
    // below.
    y += 16;
  }
  detail->height = y;
  return r;
}

// The design as the writer gives it, with the calculated variables appended when the writer
// does not write them itself.
std::string Design(const model::Report& r) {
  auto design = jrxml::BuildDesign(r);
  EXPECT_TRUE(design) << design.error().message();
  if (!design) return "";
  for (const auto& v : model::CompiledCalculatedVariables(r)) {
    bool written = false;
    // Matched by name; a variable the writer already produced must not be declared a second time.
    for (const auto& have : design->variables) written = written || have.name == v.name;
    if (written) continue;
    jrxml::Variable rec;
    rec.name = v.name;
    rec.class_ = v.class_;
    rec.calculation = v.calculation;
    rec.resetType = v.resetType;
    rec.expression = jrxml::exprCDATA(v.expression);
    design->variables.push_back(std::move(rec));
  }
  return jrxml::Preamble() + jrxml::MarshalDesign(*design);
}

TEST(CalcFill, EveryResultTypeCompilesAndFills) {
  REQUIRE_RUNTIME(rt);
  const model::Report report = CalcReport();
  ASSERT_TRUE(model::CheckCalculatedFields(report));
  TempDir dir;
  {
    // The inner scope ends with the file closed, so the text is flushed before the compiler reads
    // it.
    std::FILE* f = std::fopen((dir / "calc.jrxml").c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string text = Design(report);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  jasper::CompileReply c = jasper::CompileJRXML(rt, dir / "calc.jrxml", dir / "calc.jasper");
  ASSERT_TRUE(c.ok) << c.category << ": " << c.message << "\n" << Design(report);

  // Named so that the rows below read like JSON; a default-constructed value is JSON null.
  const json::Value null;
  // The three rows cover plain values, nulls in every field, and edge cases: a leading space in
  // the name, larger numbers and a date with no time part.
  json::Value request = {
      {"jasper", dir / "calc.jasper"},
      {"pdf", dir / "work/preview-1.pdf"},
      {"parameters", json::Value::object()},
      {"collectionData",
       json::Value::array({
           {{"name", "Bob"}, {"price", 2.46}, {"qty", 4}, {"qty2", 4}, {"sold", "2024-03-01 10:30:00"}},
           {{"name", null}, {"price", null}, {"qty", null}, {"qty2", null}, {"sold", null}},
           {{"name", " ann"}, {"price", 1000.5}, {"qty", 200}, {"qty2", 200}, {"sold", "2024-12-31"}},
       })},
  };
  // Must exist before the request file is written into it; the PDF goes to the same folder.
  fs::create_directories(dir / "work");
  auto path = jasper::WriteRequestFile(dir / "work", "preview-*.json", request.dump());
  ASSERT_TRUE(path) << path.error().message();
  jasper::PreviewRun run = jasper::RunPreview(rt, *path, dir / "work");
  ASSERT_TRUE(run.reply.ok) << run.reply.category << ": " << run.reply.message << "\n"
                            << run.reply.stackTrace;

  // The -layout option keeps each printed line together, and the final "-" sends the text to
  // standard output.
  auto text = process::Run(
      process::Command{.path = "pdftotext", .args = {"-layout", dir / "work/preview-1.pdf", "-"}});
  ASSERT_TRUE(text) << text.error().message();
  // Row 1: 2.46 * 4 = 9.84, which rounds to 10 and doubles to 19.68, and the distance from 4 to 10
  // is 6. Row 2: ifnull turns the missing qty into 0, so Safe is 1, and comparing the missing name
  // with a text gives false while comparing two missing numbers gives null. Row 3: 1000.5 rounds
  // to 1001, and " ann" has length 3 trimmed but 4 as stored.
  const char* want[] = {
      "A1 Big=false Rounded=2 Shout=BOB Cents=2.5",
      "B1 When=2024-03-01 Stamp=2024-03-01 10:30:00.0",
      "C1 Amount=9.84 Whole=10 Twice=19.68 Dist=6.0",
      "D1 IsBob=true Same=true Len=3 Safe=5 Five=5",
      "E1 Label=BOB Size=3",
      "A2 Big=null Rounded=null Shout=null Cents=null",
      "B2 When=- Stamp=null",
      "C2 Amount=null Whole=null Twice=null Dist=null",
      "D2 IsBob=false Same=null Len=null Safe=1 Five=5",
      "E2 Label=- Size=0",
      "A3 Big=true Rounded=1001 Shout= ANN Cents=1000.5",
      "B3 When=2024-12-31 Stamp=2024-12-31 00:00:00.0",
      "C3 Amount=200100.0 Whole=200100 Twice=400200.0 Dist=190.0",
      "D3 IsBob=false Same=true Len=3 Safe=201 Five=5",
      "E3 Label= ANN Size=4",
  };
  // EXPECT lets the loop go on, so one run reports every missing line.
  for (const char* w : want) {
    EXPECT_TRUE(strings::Contains(text->out, w)) << w << " not in:\n" << text->out;
  }
}

}  // namespace
}  // namespace orvane
