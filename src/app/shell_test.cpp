// Start-up, the splash rule, the image preview and the binding identifiers.
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "app/app.h"
#include "app/bindings.h"
#include "app/media.h"
#include "app/splash.h"
#include "app/test_home.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "model/bands.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using platform::desktop::Application;
using platform::desktop::WindowOptions;

// Discovery as on a machine without Java: no JAVA_HOME, no JDK folders, an empty PATH.
Result<jasper::Runtime> NoJava() {
  jasper::Host host = jasper::Host::Current();
  // The ternary gives PATH a folder that does not exist and makes every other variable read as
  // empty, so JAVA_HOME looks unset whatever the machine running the test has.
  host.getenv = [](const std::string& name) { return name == "PATH" ? "/nonexistent" : ""; };
  host.jvmRoots.clear();
  return jasper::FindRuntime(host);
}

// The blank pieces are dropped because a log whose last line ends in a newline would otherwise
// yield one empty entry too many, which would upset the exact line count in the start-up test.
std::vector<std::string> LogLines(const std::string& config) {
  std::vector<std::string> lines;
  for (const std::string& line :
       strings::Split(testfiles::ReadFile(config + "/logs/startup.log"), "\n")) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Both rounds share one home but build a new service each. Finding eight lines after the second
// round as well shows that a start-up begins the log afresh instead of appending, which would give
// sixteen.
TEST(Startup, WritesTheProgressLinesAndGoesOnWithoutJava) {
  TempHome home;
  std::vector<std::string> progress;
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    auto app = NewApp();
    app->SetRuntimeLocator(NoJava);
    progress.clear();
    ASSERT_TRUE(app->InitWithProgress([&](const std::string& m) { progress.push_back(m); }));
    EXPECT_TRUE(app->IsBackendReady());
    // A second start-up of the same service changes nothing.
    ASSERT_TRUE(app->InitWithProgress(nullptr));

    const std::vector<std::string> lines = LogLines(home.Config());
    ASSERT_EQ(lines.size(), 8u);
    // Each log line is a time to the second with either Z or a numeric offset, then exactly two
    // spaces, then the message. FullMatch requires the whole line to fit and fills the two
    // captures in that order.
    const RE2 stamp(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:Z|[+-]\d\d:\d\d))  (.*))");
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
      std::string time, message;
      ASSERT_TRUE(RE2::FullMatch(line, stamp, &time, &message)) << line;
      messages.push_back(message);
    }
    EXPECT_EQ(messages[0], "Loading preferences...");
    EXPECT_EQ(messages[1], "Loading themes...");
    EXPECT_EQ(messages[2], "Loading templates...");
    EXPECT_EQ(messages[3], "Loading recent files...");
    EXPECT_EQ(messages[4], "Initializing report engine...");
    // Only the prefix is compared, since the rest is the reason given by the runtime lookup. The
    // same goes for the compile engine on the next line.
    EXPECT_TRUE(strings::HasPrefix(messages[5], "preview engine unavailable: ")) << messages[5];
    EXPECT_TRUE(strings::HasPrefix(messages[6], "compile engine unavailable: ")) << messages[6];
    EXPECT_EQ(messages[7], "Starting UI...");
    // The progress callback gets six of the eight messages: 0 to 4 and 7. The two "unavailable"
    // lines, 5 and 6, go to the log alone. The list also shows that the repeated start-up added
    // nothing.
    EXPECT_EQ(progress, (std::vector<std::string>{messages[0], messages[1], messages[2],
                                                  messages[3], messages[4], messages[7]}));
  }
  // Folders must be open to their owner alone (0700) and the log readable and writable by the
  // owner alone (0600). ModeOf is compared with the exact bits, so a looser mode fails as well as
  // a tighter one.
  EXPECT_EQ(testfiles::ModeOf(home.Config()), 0700u);
  EXPECT_EQ(testfiles::ModeOf(home.Config() + "/logs"), 0700u);
  EXPECT_EQ(testfiles::ModeOf(home.Config() + "/logs/startup.log"), 0600u);
  for (const char* sub : {"themes", "templates", "brands"}) {
    EXPECT_EQ(testfiles::ModeOf(home.Config() + "/" + sub), 0700u) << sub;
  }
}

TEST(Startup, AConfigFolderThatCannotBeMadeStillStartsAndSaysSo) {
  TempHome home;
  // A plain file takes the place of the parent folder, so the configuration folder cannot be
  // created beneath it, whatever rights the user has.
  testfiles::WriteFile(home.dir / ".config", "a file where the folder should be");
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  EXPECT_TRUE(app->IsBackendReady());
  // Just the first five characters are compared, enough to tell that the error begins with the
  // file status call.
  EXPECT_EQ(app->OpenStartupLog().error().message().substr(0, 5), "stat ");
  auto notices = app->SettingsNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, "unwritable");
  EXPECT_EQ(notices[0].path, home.Config());
  EXPECT_NE(notices[0].message.find(home.Config()), std::string::npos) << notices[0].message;
  // With no usable configuration folder the connection list is still a success with no entries,
  // not an error.
  auto listed = app->ListConnections();
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_TRUE(listed->empty());
}

TEST(Startup, ThemeCommandsNeedTheCatalogueAndApplyAsOneStep) {
  // This service never ran its start-up, so it has no theme catalogue: lookups fail, yet the
  // current theme identifier still answers with "classic".
  auto fresh = NewApp();
  EXPECT_EQ(fresh->GetTheme("classic").error().message(), "themes not initialized");
  EXPECT_FALSE(fresh->ListThemes().has_value());
  EXPECT_EQ(fresh->CurrentThemeID(), "classic");

  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // The message quotes the identifier as it was given, spaces included, although the lookup itself
  // ignores surrounding spaces and letter case, as the successful call further down shows.
  EXPECT_EQ(app->ApplyTheme(" nope ").error().message(), "theme \" nope \" not found");
  auto themes = app->ListThemes();
  ASSERT_TRUE(themes.has_value());
  ASSERT_FALSE(themes->empty());
  EXPECT_TRUE(strings::HasPrefix((*themes)[0].previewDataUrl, "data:image/png;base64,"));
  // Picks a theme that differs from "classic", so that applying it is a real change that sets the
  // dirty flag and leaves an undo step.
  const std::string other = (*themes)[0].id == "classic" ? (*themes)[1].id : (*themes)[0].id;
  ASSERT_FALSE(app->CanUndo());
  auto applied = app->ApplyTheme(" " + strings::ToUpper(other) + " ");
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(applied->Decode().themeName, other);
  EXPECT_TRUE(app->IsDirty());
  // A single Undo empties the history again, which proves that the theme's name and its styles
  // were recorded as one step and not as several.
  app->Undo();
  EXPECT_FALSE(app->CanUndo());
  EXPECT_EQ(app->GetReportStyles().size(), 9u);
}

TEST(Startup, TemplateAndBrandCommandsNeedTheirCataloguesAndApplyAsOneStep) {
  auto fresh = NewApp();
  EXPECT_FALSE(fresh->ListTemplates().has_value());
  EXPECT_FALSE(fresh->ListTemplatesWithPreviews().has_value());
  EXPECT_FALSE(fresh->ListBrands().has_value());
  EXPECT_EQ(fresh->ApplyBrand("acme").error().message(), "brands not initialized");
  EXPECT_EQ(fresh->SaveBrand({.name = "Acme"}).error().message(), "brands not initialized");
  auto plain = fresh->NewReportFromTemplate("gis-report", "");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Decode().name, "Untitled Report") << "without a catalogue it is a new report";
  // The encoder turns a failed list into the JSON value null and succeeds itself, so the caller of
  // the binding gets a value and not an encoding error.
  EXPECT_EQ(bind::Encode(fresh->ListBrands()).value(), "null");

  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));

  auto listed = app->ListTemplates();
  auto withPreviews = app->ListTemplatesWithPreviews();
  ASSERT_TRUE(listed && withPreviews);
  ASSERT_EQ(listed->size(), withPreviews->size());
  for (size_t i = 0; i < listed->size(); i++) {
    const TemplateInfo& info = (*withPreviews)[i];
    EXPECT_EQ(info.id, (*listed)[i].id) << "same order";
    // hasPreview and the data URL must agree in both directions: an entry with the flag has a
    // picture, and one without the flag has none that starts like a PNG data URL.
    EXPECT_EQ(strings::HasPrefix(info.previewDataUrl, "data:image/png;base64,"), info.hasPreview)
        << info.id;
    // An empty previewDataUrl is left out of the JSON altogether instead of being written as an
    // empty string.
    const std::string encoded = json::Marshal(info);
    EXPECT_EQ(strings::Contains(encoded, "previewDataUrl"), !info.previewDataUrl.empty()) << encoded;
  }

  // A new report from a template replaces the live one with its theme, clean and without undo.
  app->ApplyPageSize("A3");
  auto made = app->NewReportFromTemplate("gis-report", "Parcels");
  ASSERT_TRUE(made) << made.error().message();
  model::Report r = made->Decode();
  EXPECT_EQ(r.name, "Parcels");
  EXPECT_EQ(r.templateId, "gis-report");
  EXPECT_EQ(r.themeName, "gis");
  ASSERT_GE(r.styles.size(), 9u);
  EXPECT_EQ(r.styles[0].name, "Heading1");
  EXPECT_FALSE(app->IsDirty());
  EXPECT_FALSE(app->CanUndo());
  EXPECT_EQ(app->GetProjectPath(), "");
  EXPECT_EQ(app->NewReportFromTemplate("no-such", "X").error().message(),
            "unknown template \"no-such\"");
  EXPECT_EQ(app->GetReport().Decode().name, "Parcels") << "a failed instantiation changes nothing";

  // Brands: saved into the user's folder, listed, applied as one undoable step.
  EXPECT_EQ(app->ApplyBrand(" acme ").error().message(), "brand \" acme \" not found");
  // A brand that was not found must leave no undo step behind. The check works because the new
  // report made above started with an empty history.
  EXPECT_FALSE(app->CanUndo());
  ASSERT_TRUE(app->SaveBrand({.name = "Acme Corp", .primaryColor = "#112233"}));
  // A name made of blanks is refused, and the refused call stores nothing: the list below holds
  // just the one brand saved before it.
  EXPECT_FALSE(app->SaveBrand({.name = " "}));
  auto brands = app->ListBrands();
  ASSERT_TRUE(brands);
  ASSERT_EQ(brands->size(), 1u);
  // The identifier is derived from the name: "Acme Corp" is lower-cased and its space becomes a
  // hyphen, giving "acme-corp".
  EXPECT_EQ((*brands)[0].id, "acme-corp");
  auto branded = app->ApplyBrand("acme-corp");
  ASSERT_TRUE(branded) << branded.error().message();
  EXPECT_EQ(branded->Decode().brandName, "acme-corp");
  EXPECT_TRUE(app->IsDirty());
  EXPECT_EQ(app->Undo().Decode().brandName, "");
  EXPECT_FALSE(app->CanUndo());
}

TEST(DataCommands, UpsertParameterMatchesByIdentifierAndRefusesATakenName) {
  // The service is used without any start-up: editing parameters needs neither the catalogues nor
  // the data service.
  App app;
  model::Report r = app.GetReport().Decode();
  r.parameters = {{.id = "a", .name = "A", .type = "Text"}, {.id = "b", .name = "B", .type = "Text"}};
  app.SetReport(r);
  // Renders each parameter as "id:name" in report order, so one comparison covers identifiers,
  // names and positions together. It reads the live report anew on every call.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& p : app.GetReport().Decode().parameters) out.push_back(p.id + ":" + p.name);
    return out;
  };

  // No identifier: the parameter of that name is replaced, under a fresh identifier.
  auto replaced = app.UpsertParameter({.name = "B", .type = "Integer"});
  ASSERT_TRUE(replaced) << replaced.error().message();
  const auto& params = replaced->Decode().parameters;
  ASSERT_EQ(params.size(), 2u);
  // The replacement keeps its place at index 1 and takes the new type. Its identifier is no longer
  // "b" but a generated one of 36 characters, the length of a UUID in text form.
  EXPECT_EQ(params[1].type, "Integer");
  EXPECT_NE(params[1].id, "b");
  EXPECT_EQ(params[1].id.size(), 36u);
  const std::string freshB = params[1].id;

  // Renaming A to B's name would overwrite B: refused, nothing changed, no step.
  const std::vector<std::string> before = names();
  // Undo followed by Redo leads back to the state held in "before" with nothing left to redo. A
  // refusal that was carried out as a change plus a rollback would leave a redo entry, which the
  // CanRedo check below would catch.
  app.Undo();
  app.Redo();
  auto clash = app.UpsertParameter({.id = "a", .name = "B"});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "a parameter named \"B\" already exists");
  EXPECT_EQ(names(), before);
  EXPECT_FALSE(app.CanRedo());

  // A known identifier renames its parameter in place. An unknown one whose name is free is
  // appended, under the identifier that was given.
  ASSERT_TRUE(app.UpsertParameter({.id = "a", .name = "A2"}));
  ASSERT_TRUE(app.UpsertParameter({.id = "c", .name = "C"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a:A2", freshB + ":B", "c:C"}));
  app.Undo();
  EXPECT_EQ(names(), (std::vector<std::string>{"a:A2", freshB + ":B"})) << "one step each";

  ASSERT_TRUE(app.DeleteParameter("a"));
  EXPECT_EQ(names(), (std::vector<std::string>{freshB + ":B"}));
}

TEST(DataCommands, SaveParameterRefusesAFilterNameTheQueryCannotHold) {
  App app;
  model::QueryDefinition visual;
  visual.mode = "visual";
  visual.tables = {{.id = "t1", .name = "towns"}};
  // The name starts with a digit, so it is refused before anything is stored: neither the
  // parameter nor its filter on "country" of table "t1" reaches the report, and no undo step
  // appears.
  auto refused = app.SaveParameter({.name = "1p", .type = "Text"}, visual, "country", "t1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid parameter name \"1p\"");
  EXPECT_TRUE(app.GetReport().Decode().parameters.empty());
  EXPECT_FALSE(app.CanUndo());
}

TEST(DataCommands, PreviewQueryValuesAreCompletedSplitTypedAndPromoted) {
  // The three declarations differ in what matters to the preparation: "regions" takes many values,
  // "n" has a type other than text and no default, and "d" has a default. A missing "d" is filled
  // with "north", while a missing "n" stays absent.
  const std::vector<model::Parameter> params = {
      {.name = "regions", .type = "Text", .selection = "multiple"},
      {.name = "n", .type = "Integer"},
      {.name = "d", .type = "Text", .defaultValue = "north"},
  };
  struct Case {
    std::string why, provider, sql, values;
    std::string wantSql, wantValues;
  };
  // In the first case " a, b, ,c " is split at the commas, trimmed and rid of its blank piece,
  // giving a, b and c; the test r = $P{regions} then becomes $X{IN, r, regions}. In the second, "
  // tags " is trimmed to "tags", null is dropped, " y " becomes "y" and the number 7 becomes "7".
  // "tags" is not declared, yet its values are kept.
  const std::vector<Case> cases = {
      {"a multi-valued text splits at commas and its equality becomes a collection test",
       "postgis", "SELECT * FROM t WHERE r = $P{regions}", R"({"regions":" a, b, ,c "})",
       "SELECT * FROM t WHERE $X{IN, r, regions}", R"({"d":"north","regions":["a","b","c"]})"},
      {"absent members, blank names and absent values are dropped; names are trimmed",
       "mysql", "SELECT 1", R"({" tags ":["x",null," y ",7],"  ":"z","gone":null})",
       "SELECT 1", R"({"d":"north","tags":["x","y","7"]})"},
      {"a list for a single-valued parameter is promoted too", "mysql",
       "SELECT * FROM t WHERE k IN ($P{tags})", R"({"tags":["x"]})",
       "SELECT * FROM t WHERE $X{IN, k, tags}", R"({"d":"north","tags":["x"]})"},
      {"typed for sqlite", "sqlite", "SELECT $P{n}", R"({"n":"5"})", "SELECT $P{n}",
       R"({"d":"north","n":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto values = json::Value::parse(c.values).get<std::map<std::string, json::Value>>();
    PreparedQuery q = PreparePreviewQuery(params, c.provider, c.sql, values);
    EXPECT_EQ(q.sql, c.wantSql);
    // Both sides are compared as JSON values and not as text, so spacing plays no part but the
    // type does: for sqlite the text "5" must arrive as the number 5.
    EXPECT_EQ(json::Value(q.values), json::Value::parse(c.wantValues));
  }
}

TEST(DataCommands, QueriesApplyTheQueryStringRule) {
  auto fresh = NewApp();
  EXPECT_EQ(fresh->UpdateQuery({}).error().message(), "data service not initialized");

  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // Without a connection the fields cannot be read: Apply says so and changes nothing.
  auto unbound = app->UpdateQuery({.mode = "sql", .manualSql = "SELECT 1 AS a"});
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().message(),
            "Could not read the fields of this query: connection id is required");
  EXPECT_FALSE(app->CanUndo());
  EXPECT_FALSE(app->IsDirty());
  // The database lives in the temporary home, so it is a real file that the saved connection below
  // can open.
  const std::string file = home.dir / "one.db";
  {
    // Mode "rwc" creates the file when it is missing. The surrounding block ends the use of this
    // handle before the application connects to the same file.
    auto made = platform::sqldb::DB::Open("sqlite", {{"path", file}, {"mode", "rwc"}});
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)->Exec(platform::sqldb::Context::Background().WithTimeout(10s),
                              "CREATE TABLE t (x)"));
  }
  // The saved connection supplies the identifier that each query below carries; without one,
  // UpdateQuery fails as shown above.
  auto db = app->SaveConnection({.name = "One", .provider = "sqlite", .database = file});
  ASSERT_TRUE(db) << db.error().message();
  struct Case {
    std::string manual, want;
  };
  // The rule has two sides: with an empty manual text the generated statement becomes the query
  // string, and with "SELECT 2 AS b" the manual text wins over the generated "SELECT 1 AS a".
  for (const Case& c : std::vector<Case>{{"", "SELECT 1 AS a"}, {"SELECT 2 AS b", "SELECT 2 AS b"}}) {
    model::QueryDefinition q;
    q.mode = "sql";
    q.manualSql = c.manual;
    q.generatedSql = "SELECT 1 AS a";
    q.connectionId = db->id;
    // SyncQuery takes over the query without recording a step, whereas UpdateQuery below with the
    // same query also reads the fields from the database and can be undone. The order matters,
    // since after the update CanUndo would already be true.
    auto synced = app->SyncQuery(q);
    ASSERT_TRUE(synced) << synced.error().message();
    EXPECT_EQ(synced->Decode().queryString, c.want);
    EXPECT_FALSE(app->CanUndo()) << "a synchronisation is no step";
    auto updated = app->UpdateQuery(q);
    ASSERT_TRUE(updated) << updated.error().message();
    EXPECT_EQ(updated->Decode().queryString, c.want);
    ASSERT_EQ(updated->Decode().fields.size(), 1u);
    // The expected field is the last character of the statement, which is its alias: "SELECT 2 AS
    // b" gives "b". Any further case needs a one-letter alias at the very end.
    EXPECT_EQ(updated->Decode().fields[0].name, c.want.substr(c.want.size() - 1));
    EXPECT_TRUE(app->CanUndo());
    EXPECT_TRUE(app->IsDirty());
    // A new report clears the history, so the second round can again expect that synchronising
    // leaves nothing to undo.
    app->NewReport("");
  }
  // Sending back the query the report holds (as the page does before a preview) leaves a report
  // that was just opened unmodified; a changed one is a change.
  model::QueryDefinition held = app->GetReport().Decode().query;
  ASSERT_TRUE(app->SyncQuery(held));
  EXPECT_FALSE(app->IsDirty());
  held.mode = "sql";
  held.manualSql = "SELECT 3";
  ASSERT_TRUE(app->SyncQuery(held));
  EXPECT_TRUE(app->IsDirty());
  auto compiled = app->CompileQuery({.mode = "sql", .manualSql = "SELECT $P{x}"});
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->manualSql, "SELECT $P{x}");
  EXPECT_TRUE(app->GetReport().Decode().parameters.empty()) << "the report is not changed";
}

TEST(SavePreparation, SavingCompletesMapsAndTheDataSourceFromSavedConnections) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto geo = app->SaveConnection(
      {.name = " Geo ", .provider = "geoserver", .host = "https://geo.example/gs/"});
  ASSERT_TRUE(geo) << geo.error().message();
  // The padded database name must come back as the keyspace "ks", and the connectionMethod option
  // as the data source's own field.
  auto cass = app->SaveConnection({.name = "Cluster", .provider = "cassandra", .host = "cass.example",
                                   .database = " ks ", .options = {{"connectionMethod", "astra"}}});
  ASSERT_TRUE(cass) << cass.error().message();

  model::Report r = app->GetReport().Decode();
  const std::string band = model::BandByType(r, "detail")->id;
  // Two maps use the same connection. The one without an address gets the connection's; the one
  // with its own address must keep it.
  for (const auto& [id, url] : std::vector<std::pair<std::string, std::string>>{
           {"blank", ""}, {"own", "https://own.example/wms"}}) {
    model::Element e;
    e.id = id;
    e.type = std::string(model::ElementMap);
    e.bandId = band;
    e.source = std::string(model::MapSourceGeoServer);
    e.connectionId = geo->id;
    e.serviceUrl = url;
    r.elements.emplace(id, e);
  }
  // Just the identifier is set here. The provider, host, keyspace and connection method are to be
  // filled in on saving, and the query is to receive the same connection identifier.
  r.dataSource.connectionId = cass->id;
  r.dataSource.provider = "";
  app->SetReport(r);

  // The folder "x" is not made by this test, so saving has to create it. The values checked below
  // come from the report that the call returns.
  auto saved = app->SaveReportAsPath(home.dir / "x/Enriched.jrxml");
  ASSERT_TRUE(saved) << saved.error().message();
  const model::Report got = saved->report.Decode();
  EXPECT_EQ(got.elements.at("blank").serviceUrl, "https://geo.example/gs");
  EXPECT_EQ(got.elements.at("blank").connectionName, "Geo");
  EXPECT_EQ(got.elements.at("own").serviceUrl, "https://own.example/wms");
  EXPECT_EQ(got.dataSource.provider, "cassandra");
  EXPECT_EQ(got.dataSource.connectionMethod, "astra");
  EXPECT_EQ(got.dataSource.keyspace, "ks");
  EXPECT_EQ(got.dataSource.host, "cass.example");
  EXPECT_EQ(got.query.connectionId, cass->id);
  // Saving succeeds although no Java was found: the compile outcome travels beside the saved
  // report and carries its own error of category "runtime".
  ASSERT_TRUE(saved->compile);
  EXPECT_EQ(saved->compile->error->category, "runtime");
}

// A runtime that is never started: the preview engine can be made over it, and the checks
// before rendering answer without a JVM.
Result<jasper::Runtime> UnstartedRuntime() {
  return jasper::Runtime{.JavaBin = "/nonexistent/java", .LibDir = "/nonexistent/lib"};
}

TEST(Preview, EngineFailuresAndLostConnectionsAnswerInTheResult) {
  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // Two calls in a row must give the same answer, so a first failure to make the engine must
  // neither break nor silence the next one.
  for (int call = 0; call < 2; call++) {
    preview::Result r = app->PreviewReport({});
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->category, "runtime") << "every call tries again";
    EXPECT_EQ(r.durationMs, 0);
  }

  // Replacing the locator after start-up takes effect because the engine is looked for again on
  // the next preview.
  app->SetRuntimeLocator(UnstartedRuntime);
  struct Case {
    std::string sourceId, queryId, name, want;
  };
  // The data source's connection is named when it is set, otherwise the query's. The message
  // prefers the connection's name over its identifier and trims what it shows: " gone-too "
  // becomes "gone-too" and " Sales DB " becomes "Sales DB".
  for (const Case& c : std::vector<Case>{
           {"gone", "", "", "Connection unavailable: gone"},
           {"", " gone-too ", "", "Connection unavailable: gone-too"},
           {"gone", "", " Sales DB ", "Connection unavailable: Sales DB"},
       }) {
    model::Report report = app->GetReport().Decode();
    report.dataSource.connectionId = c.sourceId;
    report.query.connectionId = c.queryId;
    report.dataSource.connectionName = c.name;
    app->SetReport(report);
    preview::Result r = app->PreviewReport({{"p", {"Text", "x"}}});
    ASSERT_TRUE(r.error) << c.want;
    EXPECT_EQ(r.error->category, "sql");
    EXPECT_EQ(r.error->message, c.want);
    // A failed result leaves the "pdf" member out of its JSON altogether, instead of sending it
    // empty.
    EXPECT_EQ(r.JSON().find("\"pdf\""), std::string::npos);
  }
  app->Shutdown();
}

// A start that made no data service still previews to an answer.
TEST(Preview, WithoutADataServiceAnswers) {
  TempHome home;
  auto app = NewApp();
  // InitWithProgress is not called here, which is what leaves the service without a data service.
  // The test asks for an error in the result, whatever its text, and not for a crash.
  app->SetRuntimeLocator(UnstartedRuntime);
  model::Report report = app->GetReport().Decode();
  report.dataSource.connectionId = "saved";
  app->SetReport(report);
  preview::Result r = app->PreviewReport({});
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.error);
  app->Shutdown();
}

// ---------------------------------------------------------------------------------------------
// The splash rule, with a scripted clock and a host that records what it is asked.

class ScriptedClock final : public Clock {
 public:
  // One requested timer. The clock's list and the handle share it, so either may go first.
  // "stopped" covers both a cancelled timer and one that has already run.
  struct Pending {
    TimePoint at;
    std::function<void()> fn;
    bool stopped = false;
  };
  // Stop marks the shared entry and removes nothing from the list. Dropping the handle without
  // calling Stop leaves the timer in force.
  class Handle final : public Timer {
   public:
    explicit Handle(std::shared_ptr<Pending> p) : p_(std::move(p)) {}
    void Stop() override { p_->stopped = true; }

   private:
    std::shared_ptr<Pending> p_;
  };
  TimePoint Now() override { return now; }
  std::unique_ptr<Timer> After(std::chrono::nanoseconds delay, std::function<void()> fn) override {
    // The due time is fixed when the timer is requested: a delay of 1500 ms asked for at 200 ms
    // falls due at 1700 ms.
    auto p = std::make_shared<Pending>(Pending{now + delay, std::move(fn)});
    pending.push_back(p);
    return std::make_unique<Handle>(p);
  }
  // Moves the time on, running the timers that fall due.
  void AdvanceTo(std::chrono::milliseconds t) {
    // The argument is a point in time counted from zero, not a step: AdvanceTo(200ms) followed by
    // AdvanceTo(500ms) ends at 500 ms.
    now = TimePoint{} + t;
    // The loop goes by index and reads the size anew each time because a callback may request
    // another timer, and growing the vector would invalidate iterators. Timers run in the order
    // they were requested, not by due time.
    for (size_t i = 0; i < pending.size(); i++) {
      auto p = pending[i];
      if (!p->stopped && p->at <= now) {
        // Marked before the call, so that a callback that advances the clock itself cannot run the
        // same timer twice.
        p->stopped = true;
        p->fn();
      }
    }
  }
  TimePoint now{};
  // Entries stay here after they have run or been stopped, so an empty list means that no timer
  // was ever requested.
  std::vector<std::shared_ptr<Pending>> pending;
};

// Stands in for the desktop without opening any window. It keeps the registered handlers for Fire
// and Start to call, and records windows and events for the tests to inspect.
class RecordingHost final : public Application {
 public:
  explicit RecordingHost(ScriptedClock& clock) : clock_(clock) {}
  struct Emitted {
    std::string event, payload;
    std::chrono::milliseconds at;
  };
  std::string_view Host() const override { return "test"; }
  Status Run() override { return Ok(); }
  void Quit() override { quit = true; }
  // Handlers are kept in a multimap, so several can listen for one event, and Fire calls them in
  // the order they were registered.
  void On(std::string event, platform::desktop::EventHandler h) override {
    handlers.emplace(std::move(event), std::move(h));
  }
  void OnStarted(std::function<void()> h) override { started.push_back(std::move(h)); }
  void Emit(std::string_view event, std::string_view payload) override {
    // Each event is stamped with the scripted time in milliseconds, which lets a test check when
    // it was sent as well as that it was sent.
    emitted.push_back({std::string(event), std::string(payload),
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           clock_.now.time_since_epoch())});
  }
  Status CreateWindow(WindowOptions o) override {
    created.push_back(o.name);
    // The lookup copies the name as its key before the assignment moves the options out of "o".
    // "created" keeps every request for good, whereas this map holds the windows that are open
    // now.
    windows[o.name] = std::move(o);
    return Ok();
  }
  bool HasWindow(std::string_view name) override { return windows.count(std::string(name)) > 0; }
  void ShowWindow(std::string_view name) override { shown.push_back(std::string(name)); }
  void CloseWindow(std::string_view name) override { (void)TryClose(std::string(name)); }
  // Returns false for an unknown window and for one whose allowClose callback says no; a window
  // without that callback closes freely. CloseWindow takes the same path and drops the answer, so
  // the application's own calls can be refused too.
  bool TryClose(const std::string& name) {
    auto it = windows.find(name);
    if (it == windows.end() || (it->second.allowClose && !it->second.allowClose())) return false;
    windows.erase(it);
    return true;
  }
  Result<std::string> OpenFileDialog(const platform::desktop::OpenDialogOptions&) override {
    return std::string();
  }
  Result<std::string> SaveFileDialog(const platform::desktop::SaveDialogOptions&) override {
    return std::string();
  }
  // The work runs at once on the calling thread, so the splash tests need neither an event loop
  // nor waiting.
  void InvokeSync(std::function<void()> work) override { work(); }
  Status RevealFile(const std::string&) override { return Ok(); }

  // Each handler gets the JSON text "null" as its payload. An event without handlers passes
  // silently.
  void Fire(const std::string& event) {
    auto [lo, hi] = handlers.equal_range(event);
    for (auto it = lo; it != hi; ++it) it->second("null");
  }
  void Start() {
    for (auto& h : started) h();
  }
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const auto& e : emitted) out.push_back(e.event);
    return out;
  }
  // Returns the first event of that name, or null. The pointer leads into the vector, so it must
  // not be used after further events were emitted.
  const Emitted* Find(const std::string& event) const {
    for (const auto& e : emitted) {
      if (e.event == event) return &e;
    }
    return nullptr;
  }

  ScriptedClock& clock_;
  std::multimap<std::string, platform::desktop::EventHandler> handlers;
  std::vector<std::function<void()>> started;
  std::vector<Emitted> emitted;
  std::vector<std::string> created, shown;
  std::map<std::string, WindowOptions> windows;
  bool quit = false;
};

// Starts the splash controller in its constructor, so a test begins with the splash window already
// created. The outcome passed in decides whether the simulated start-up succeeds.
struct SplashRig {
  explicit SplashRig(Status outcome = Ok())
      : host(clock),
        splash(host,
               {[outcome](std::function<void(const std::string&)> progress) {
                  // A failing start-up reports no progress message; it just returns its error.
                  if (outcome) progress("Loading themes...");
                  return outcome;
                },
                [] { return Ok(); }},
               clock) {
    EXPECT_TRUE(splash.start());
  }
  // The order of these members matters: the host keeps a reference to the clock and the controller
  // is given both, so they are built in this order and destroyed in reverse.
  ScriptedClock clock;
  RecordingHost host;
  SplashController splash;
};

// The page loads at 0 ms, the back end is ready at 200 ms and the front end at 500 ms. Both are
// early, so the dismissal waits until 1500 ms.
TEST(Splash, StaysAtLeastOneAndAHalfSecondsAfterThePageLoaded) {
  SplashRig rig;
  rig.host.Fire("splash:ui-ready");
  EXPECT_EQ(rig.host.created, (std::vector<std::string>{"splash", "main"}));
  // The main window is made as soon as the splash page reports, before the back end has started,
  // but stays hidden until the splash has faded.
  EXPECT_TRUE(rig.host.windows["main"].hidden);
  rig.clock.AdvanceTo(200ms);
  rig.host.Start();  // the back end is ready
  rig.clock.AdvanceTo(500ms);
  rig.host.Fire("app:frontend-ready");
  EXPECT_EQ(rig.host.Find("splash:dismiss"), nullptr);
  // Closing the splash before it was dismissed is refused.
  EXPECT_FALSE(rig.host.TryClose("splash"));
  // One millisecond before the limit nothing may have been sent, which pins the boundary exactly.
  rig.clock.AdvanceTo(1499ms);
  EXPECT_EQ(rig.host.Find("splash:dismiss"), nullptr);
  rig.clock.AdvanceTo(1500ms);
  const auto* dismiss = rig.host.Find("splash:dismiss");
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(dismiss->at, 1500ms);
  // The end of the fade shows the main window and closes the splash. That closing passes through
  // the same allowClose check that refused it earlier, so the dismissal must have lifted the
  // refusal.
  rig.host.Fire("splash:fade-complete");
  EXPECT_EQ(rig.host.shown, (std::vector<std::string>{"main"}));
  EXPECT_FALSE(rig.host.HasWindow("splash"));
  // A reloaded main page is told again that the back end is ready.
  const size_t before = rig.host.emitted.size();
  rig.host.Fire("app:frontend-waiting");
  ASSERT_EQ(rig.host.emitted.size(), before + 1);
  EXPECT_EQ(rig.host.emitted.back().event, "app:backend-ready");
}

TEST(Splash, DismissesAtOnceWhenReadyLate) {
  SplashRig rig;
  rig.host.Fire("splash:ui-ready");
  rig.clock.AdvanceTo(3000ms);
  rig.host.Start();
  rig.host.Fire("app:frontend-ready");
  const auto* dismiss = rig.host.Find("splash:dismiss");
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(dismiss->at, 3000ms);
  // At 3000 ms the 1500 ms minimum has long passed, so the dismissal goes out directly, without a
  // timer being requested at all.
  EXPECT_TRUE(rig.clock.pending.empty());
  // A second report of the splash page creates no second main window.
  rig.host.Fire("splash:ui-ready");
  EXPECT_EQ(rig.host.created, (std::vector<std::string>{"splash", "main"}));
}

TEST(Splash, AFailureBeforeThePageLoadedIsReplayedAndNoMainWindowIsMade) {
  SplashRig rig(Fail("create config directory: mkdir /x: permission denied"));
  // The start-up fails before any page listens. Clearing the record afterwards leaves just what is
  // sent again once the page reports.
  rig.host.Start();
  rig.host.emitted.clear();
  rig.host.Fire("splash:ui-ready");
  ASSERT_EQ(rig.host.Events(), (std::vector<std::string>{"splash:info", "splash:error"}));
  // Payloads are JSON text: an object for the information and a quoted string for the error.
  EXPECT_EQ(rig.host.emitted[0].payload, "{\"name\":\"Orvane Report Designer\",\"version\":\"0.2.2\"}");
  EXPECT_EQ(rig.host.emitted[1].payload, "\"create config directory: mkdir /x: permission denied\"");
  EXPECT_EQ(rig.host.created, (std::vector<std::string>{"splash"}));
  rig.host.Fire("app:frontend-ready");
  // Neither a ready front end nor the passing of time dismisses a failed splash. It also cannot be
  // closed, and the page's exit event is what quits the application.
  rig.clock.AdvanceTo(5000ms);
  EXPECT_EQ(rig.host.Find("splash:dismiss"), nullptr);
  EXPECT_FALSE(rig.host.TryClose("splash"));
  rig.host.Fire("splash:exit");
  EXPECT_TRUE(rig.host.quit);
}

// ---------------------------------------------------------------------------------------------
// Image preview

bool LoopbackPort(const sockaddr* a, int port) {
  // The family is tested first because the cast is valid for IPv4 addresses alone. The port is
  // stored in network byte order, hence ntohs. The address itself is not compared.
  return a->sa_family == AF_INET &&
         ntohs(reinterpret_cast<const sockaddr_in*>(a)->sin_port) == port;
}

TEST(ImagePreview, WebPicturesAreCappedScreenedAndTyped) {
  httplib::Server server;
  // Nine MiB, one above the limit of eight; the text below has exactly the limit's length and must
  // pass, so the limit itself is still allowed.
  const std::string big(9u << 20, 'x');
  const std::string exact(kImagePreviewLimit, 'y');
  server.Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "image/png");
  });
  server.Get("/exact.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(exact, "image/png; charset=binary");
  });
  server.Get("/chunked.png", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked answer announces no length, so its size can be judged only by counting the bytes
    // as they arrive. The nine writes of 1 MiB go past the limit.
    res.set_chunked_content_provider("image/png", [&](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 9; i++) sink.write(big.data(), 1u << 20);
      sink.done();
      return true;
    });
  });
  server.Get("/pic.svg", [](const httplib::Request&, httplib::Response& res) {
    // The declared type does not say that this is a picture, so the type has to come from the
    // ".svg" ending of the path, with the query "?v=2" left aside.
    res.set_content("<svg/>", "application/octet-stream");
  });
  server.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
  });
  // Binding comes before listening, so the port is known when the addresses and the redirect are
  // put together, and connections can queue before the threads run.
  const int port = server.bind_to_any_port("127.0.0.1");
  httplib::Server target;
  const int targetPort = target.bind_to_any_port("127.0.0.1");
  server.Get("/hop.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(targetPort) + "/x.png");
  });
  std::thread t([&] { server.listen_after_bind(); });
  std::thread t2([&] { target.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Admits the first server's port and no other, which is why the redirect to the second server is
  // refused even though both are on the same address.
  auto ours = [port](const sockaddr* a) { return LoopbackPort(a, port); };

  EXPECT_EQ(FetchImageDataURL(base + "/big.png", ours).error().message(),
            "image exceeds 8 MiB preview limit");
  EXPECT_EQ(FetchImageDataURL(base + "/chunked.png", ours).error().message(),
            "image exceeds 8 MiB preview limit");
  auto ok = FetchImageDataURL(base + "/exact.png", ours);
  ASSERT_TRUE(ok) << ok.error().message();
  // Three "y" bytes encode to "eXl5" in Base64. The "; charset=binary" part of the declared type
  // does not reach the data URL.
  EXPECT_TRUE(strings::HasPrefix(*ok, "data:image/png;base64,eXl5")) << ok->substr(0, 40);
  EXPECT_EQ(*FetchImageDataURL(base + "/pic.svg?v=2", ours), "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(FetchImageDataURL(base + "/missing.png", ours).error().message(), "HTTP 404");
  // The redirect's target is screened again.
  EXPECT_EQ(FetchImageDataURL(base + "/hop.png", ours).error().message(),
            "address 127.0.0.1 is not allowed");
  // The page's own call refuses loopback outright, scheme case notwithstanding.
  auto app = NewApp();
  EXPECT_EQ(app->LoadImagePreview("  HTTP://127.0.0.1:" + std::to_string(port) + "/exact.png ")
                .error()
                .message(),
            "address 127.0.0.1 is not allowed");
  // Both servers must stop before the joins, because listening blocks its thread until then. The
  // joins in turn must come before the function ends, since the handlers refer to its local
  // variables.
  server.stop();
  target.stop();
  t.join();
  t2.join();
}

TEST(ImagePreview, LocalPicturesStayInTheProjectAndUnderTheCap) {
  testfiles::TempDir dir;
  const std::string project = dir / "project";
  testfiles::WriteFile(project + "/images/logo.png", "PNG");
  auto app = NewApp();
  // Relative references are resolved against this path, so "images/logo.png" and the full path
  // below lead to the same file.
  app->Design().SetPath(project);
  EXPECT_EQ(app->LoadImagePreview(" "), Result<std::string>(Fail("empty image reference")));
  EXPECT_EQ(*app->LoadImagePreview("images/logo.png"), "data:image/png;base64,UE5H");
  EXPECT_EQ(*app->LoadImagePreview(project + "/images/logo.png"), "data:image/png;base64,UE5H");
  EXPECT_EQ(app->LoadImagePreview("../../etc/passwd").error().message(), "invalid resource path");
  // The reference begins inside the project and then climbs out of it, so checking just its
  // beginning would not be enough.
  EXPECT_EQ(app->LoadImagePreview("images/../../../etc/passwd").error().message(),
            "invalid resource path");
  // A 20 GiB sparse file is refused from its size, never read.
  const std::string sparse = dir / "huge.png";
  const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The cast widens 20 before the shift: 20 times 2 to the power of 30 does not fit in 32 bits.
  ASSERT_EQ(::ftruncate(fd, off_t(20) << 30), 0);
  ::close(fd);
  EXPECT_EQ(app->LoadImagePreview(sparse).error().message(), "image exceeds 8 MiB preview limit");
  // A device such as this one has no useful size and never ends, so the size check alone could not
  // stop it. It is refused as an invalid path, like the folder on the next line.
  EXPECT_EQ(app->LoadImagePreview("/dev/zero").error().message(), "invalid resource path");
  EXPECT_EQ(app->LoadImagePreview(dir.path()).error().message(), "invalid resource path");
}

// ---------------------------------------------------------------------------------------------

uint32_t Fnv1a(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

TEST(Bindings, EveryIdentifierIsTheHashOfItsName) {
  for (const Binding* b : Bindings().List()) {
    // The hashed text is the method's name with "main.App." in front, so renaming a binding
    // changes its identifier too.
    EXPECT_EQ(b->id, Fnv1a("main.App." + b->name)) << b->name;
  }
  // Fixed values, so that a change made alike to the hash and to the table does not go unnoticed,
  // as it would in the loop above.
  const std::pair<const char*, uint32_t> known[] = {
      {"GetReport", 1151741137u},       {"UpdateElement", 2804178116u},
      {"SetReport", 1852049413u},       {"AppInfo", 269460888u},
      {"LoadImagePreview", 3738845274u}, {"ListThemes", 3487303623u},
      {"SaveConnection", 865625064u},   {"PickDuckDBDataFile", 3610468025u},
  };
  for (const auto& [name, id] : known) {
    const Binding* b = Bindings().Find(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->id, id) << name;
  }
}

}  // namespace
}  // namespace orvane::app
