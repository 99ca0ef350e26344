/*
 * Checks that designs give back their query and data-source settings, both when the parser accepts
 * them and when it refuses them. Round trips fill a Report, write it through Written and load the
 * text into a second Report; the other tests use small handwritten designs that each probe a rule.
 * Where a value must be refused, the report first gets a value of its own, which has to survive.
 * The checks do not stop at a failure, so the remaining cases of a table still run. The tests
 * share no state.
 */
#include "jrxml/reader.h"

#include <gtest/gtest.h>

#include "jrxml/writer.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

using model::Report;

// Writes the report as a design for the round trips. A failed Generate is recorded, and the caller
// goes on with an empty string instead of reading a missing value.
std::string Written(const Report& r) {
  auto out = Generate(r);
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

// The declaration and the generator comment may each stand alone or together, and the line break
// after them goes too. Where the declaration has no line break behind it, nothing is cut.
TEST(StripJRXMLPreamble, Cases) {
  std::string decl = std::string(kXMLDeclaration);
  std::string comment = std::string(kGeneratorComment);
  EXPECT_EQ(stripJRXMLPreamble(decl + "\n" + comment + "\n<a/>"), "<a/>");
  EXPECT_EQ(stripJRXMLPreamble(decl + "\n" + comment + "\r\n<a/>"), "<a/>");
  EXPECT_EQ(stripJRXMLPreamble(decl + "\n<a/>"), "<a/>");
  EXPECT_EQ(stripJRXMLPreamble(decl + "<a/>"), decl + "<a/>");
  EXPECT_EQ(stripJRXMLPreamble(comment + "\n<a/>"), "<a/>");
}

// The provider decides the language that is written. Both csv and bigquery come out as collection,
// so the language alone cannot tell which provider a design had.
TEST(ExtractQuery, WrittenDesignsComeBack) {
  struct Case {
    std::string provider, language;
  } cases[] = {{"postgis", "SQL"}, {"csv", "collection"}, {"cassandra", "cassandra"},
               {"duckdb", "SQL"}, {"bigquery", "collection"}};
  for (const auto& c : cases) {
    Report r = model::NewReport("R");
    r.dataSource.provider = c.provider;
    r.query.mode = "sql";
    // The outer spaces must go and the rest must survive. The text holds the mark that ends a
    // CDATA section, angle brackets and an ampersand, so a slip in splitting, joining or escaping
    // would change it.
    r.query.manualSql = "  select ']]>' as x, '<&>' from t  ";
    auto q = ExtractQuery(Written(r));
    EXPECT_EQ(q.language, c.language) << c.provider;
    EXPECT_EQ(q.text, "select ']]>' as x, '<&>' from t") << c.provider;
  }
}

// The two routes differ on a missing language: a parsed design gives an empty one, while the
// pattern search, reached here by leaving out the closing root tag, gives SQL. The pattern search
// also leaves entities undecoded, and the single-quoted language x ends as SQL too.
TEST(ExtractQuery, Fallbacks) {
  struct Case {
    const char* name;
    std::string data;
    std::string language, text;
  } cases[] = {
      {"older queryString",
       "<jasperReport xmlns=\"http://jasperreports.sourceforge.net/jasperreports\">"
       "<queryString language=\"SQL\"><![CDATA[ select 1 ]]></queryString></jasperReport>",
       "SQL", "select 1"},
      {"no language, parsed", "<jasperReport><query>select 2</query></jasperReport>", "",
       "select 2"},
      {"no language, pattern", "<jasperReport><query>select 3</query>", "SQL", "select 3"},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><jasperReport>"
       "<query language=\"collection\"><![CDATA[rows]]></query></jasperReport>",
       "collection", "rows"},
      {"plain body entities kept", "<jasperReport><query language='x'>a &lt; b</query>", "SQL",
       "a &lt; b"},
      {"nothing", "<jasperReport></jasperReport>", "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    auto q = ExtractQuery(c.data);
    EXPECT_EQ(q.language, c.language) << c.name;
    EXPECT_EQ(q.text, c.text) << c.name;
  }
}

// The name a occurs twice at the root, with the values 1 and 2, and the first one wins. An empty
// value falls back to the trimmed body, as b shows.
TEST(ExtractPropertyValue, Cases) {
  std::string doc =
      "<jasperReport><property name=\"a\" value=\" 1 \"></property>"
      "<property name=\"b\" value=\"\"><![CDATA[ body ]]></property>"
      "<property name=\"a\" value=\"2\"></property>"
      "<parameter name=\"p\" class=\"java.lang.String\"><property name=\"inner\" value=\"x\">"
      "</property></parameter></jasperReport>";
  // The name asked for is trimmed as well as the value.
  EXPECT_EQ(ExtractPropertyValue(doc, " a "), "1");
  EXPECT_EQ(ExtractPropertyValue(doc, "b"), "body");
  EXPECT_EQ(ExtractPropertyValue(doc, "inner"), "");  // a parameter's own property
  EXPECT_EQ(ExtractPropertyValue(doc, "A"), "");      // names are case-sensitive
  EXPECT_EQ(ExtractPropertyValue(doc, "missing"), "");
  EXPECT_EQ(ExtractPropertyValue(doc, ""), "");
  // The unclosed tags make the parser refuse this design. The pattern search still accepts a tag
  // name in capitals and extra spaces between attributes.
  std::string broken = "<jasperReport><PROPERTY  name=\"a.b\"  value=\" v \"><title>";
  EXPECT_EQ(ExtractPropertyValue(broken, "a.b"), "v");
  EXPECT_EQ(ExtractPropertyValue(broken, "aXb"), "");
}

// Only the report's own query and root properties count: a sub-dataset's query or a property of
// a dataset, field or parameter never becomes the report's, whether the parser reads the file or
// the tag scanner has to.
TEST(ExtractQuery, OnlyTheReportsOwn) {
  // Decoys that belong to a sub-dataset, its field or a parameter. They stand ahead of the main
  // query in the designs below, so taking the first match in the text would return the animals
  // query or the provider csv.
  const std::string nested =
      "<subDataset name=\"MoviesDataset\"><property name=\"orvane.datasource.provider\" "
      "value=\"csv\"/><query language=\"SQL\"><![CDATA[select * from animals]]></query>"
      "<field name=\"f\" class=\"java.lang.String\"><property "
      "name=\"net.sf.jasperreports.csv.field.column.index\" value=\"2\"/></field></subDataset>"
      "<parameter name=\"p\" class=\"java.lang.String\"><property "
      "name=\"net.sf.jasperreports.data.adapter\" value=\"a.xml\"/></parameter>";
  // A blank main query counts as none, so its language SQL is dropped with it. In the refused
  // designs the bare x= breaks the root tag; there the commented-out select 9 and the select 8
  // inside a band must be passed over to reach rows.
  struct Case {
    const char* name;
    std::string data;
    std::string language, text, provider;
  } cases[] = {
      {"parsed, blank main query",
       "<jasperReport name=\"r\">" + nested + "<query language=\"SQL\">  </query></jasperReport>",
       "", "", ""},
      {"parsed, no main query",
       "<jasperReport name=\"r\">" + nested + "</jasperReport>", "", "", ""},
      {"parsed, main query after a dataset's",
       "<jasperReport name=\"r\">" + nested +
           "<property name=\"orvane.datasource.provider\" value=\"mysql\"/>"
           "<query language=\"SQL\"><![CDATA[select 1]]></query></jasperReport>",
       "SQL", "select 1", "mysql"},
      {"refused, dataset query only",
       "<jasperReport name=\"r\" x=>" + nested + "<title><band height=\"1\">", "", "", ""},
      {"refused, main query after a dataset's",
       "<jasperReport x=><!-- <query>select 9</query> -->" + nested +
           "<property name=\"orvane.datasource.provider\" value=\"mysql\"/>"
           "<band><query>select 8</query></band>"
           "<query language=\"collection\">rows</query>",
       "collection", "rows", "mysql"},
      {"parsed, older queryString",
       "<jasperReport name=\"r\">" + nested +
           "<queryString language=\"SQL\"><![CDATA[ select 2 ]]></queryString></jasperReport>",
       "SQL", "select 2", ""},
  };
  for (const auto& c : cases) {
    auto q = ExtractQuery(c.data);
    EXPECT_EQ(q.language, c.language) << c.name;
    EXPECT_EQ(q.text, c.text) << c.name;
    EXPECT_EQ(ExtractPropertyValue(c.data, "orvane.datasource.provider"), c.provider) << c.name;
    // This name and the next occur just as decoys, so they must come back empty in each case.
    EXPECT_EQ(ExtractPropertyValue(c.data, "net.sf.jasperreports.csv.field.column.index"), "")
        << c.name;
    EXPECT_EQ(ExtractPropertyValue(c.data, "net.sf.jasperreports.data.adapter"), "") << c.name;
    EXPECT_EQ(ExtractPropertyValue(c.data, "ORVANE.DATASOURCE.PROVIDER"), "") << c.name;
  }
}

// A design declaring ISO-8859-1 is converted and parsed like any other: a property of its
// sub-dataset stays out, and its texts come back as UTF-8.
TEST(ExtractQuery, OtherEncodingParsedStructurally) {
  // In ISO-8859-1 the accented letter is the single byte E9, which is not valid UTF-8 here.
  // Converted, it is U+00E9, the two bytes C3 A9 expected below.
  std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<jasperReport name=\"r\">"
      "<property name=\"orvane.datasource.connection\" value=\"Caf\xe9\"/>"
      "<subDataset name=\"d\"><property name=\"orvane.datasource.host\" value=\"h\"/>"
      "</subDataset><query language=\"SQL\"><![CDATA[select 'Caf\xe9']]></query></jasperReport>";
  auto q = ExtractQuery(latin1);
  EXPECT_EQ(q.language, "SQL");
  EXPECT_EQ(q.text, "select 'Caf\xc3\xa9'");
  EXPECT_EQ(ExtractPropertyValue(latin1, "orvane.datasource.connection"), "Caf\xc3\xa9");
  EXPECT_EQ(ExtractPropertyValue(latin1, "orvane.datasource.host"), "");

  // The conversion must also hold on the way into a report. The one host property belongs to the
  // sub-dataset, so host stays empty.
  Report r = model::NewReport("R");
  ApplyDataSourcePropertiesToReport(&r, latin1);
  EXPECT_EQ(r.dataSource.connectionName, "Caf\xc3\xa9");
  EXPECT_EQ(r.dataSource.host, "");
}

// A new report is in visual mode and a blank query leaves it there. A real query switches the mode
// to sql and is stored trimmed in three fields alike.
TEST(ApplyQueryToReport, SetsSQLAndProvider) {
  Report r = model::NewReport("R");
  ApplyQueryToReport(&r, "SQL", "   ");
  EXPECT_EQ(r.query.mode, "visual");
  ApplyQueryToReport(&r, " SQL ", " select 1 ");
  EXPECT_EQ(r.query.mode, "sql");
  EXPECT_EQ(r.query.manualSql, "select 1");
  EXPECT_EQ(r.query.generatedSql, "select 1");
  EXPECT_EQ(r.queryString, "select 1");
  EXPECT_EQ(r.dataSource.provider, "postgis");

  // The language collection becomes arcgis when no provider is set, but keeps csv. The languages
  // duckdb, bigquery and cassandra replace the provider that was there, and DuckDB shows that case
  // does not matter. Plain sql leaves an empty provider empty.
  struct Case {
    std::string before, language, after;
  } cases[] = {
      {"", "collection", "arcgis"},   {"csv", "collection", "csv"},
      {"postgis", "DuckDB", "duckdb"}, {"postgis", "bigquery", "bigquery"},
      {"x", "cassandra", "cassandra"}, {"", "sql", ""},
  };
  for (const auto& c : cases) {
    r.dataSource.provider = c.before;
    ApplyQueryToReport(&r, c.language, "q");
    EXPECT_EQ(r.dataSource.provider, c.after) << c.language;
  }
  // A null report is accepted; the check is that the call returns.
  ApplyQueryToReport(nullptr, "sql", "q");
}

// Fills in settings of several providers at once, whichever provider is named. The round trip can
// then show which of them a provider's design gives back.
Report ProviderReport(std::string_view provider) {
  Report r = model::NewReport("R");
  r.query.mode = "sql";
  r.query.manualSql = "select 1";
  auto& ds = r.dataSource;
  ds.provider = std::string(provider);
  ds.connectionName = "Conn";
  ds.connectionMethod = "standard";
  ds.keyspace = "ks";
  ds.project = "proj";
  ds.dataset = "set";
  ds.files = R"([{"alias":"a","source":"data/a.parquet","format":"auto"}])";
  ds.resourceFile = "data/doc.bin";
  ds.delimiter = ";";
  ds.jsonSource = "file";
  ds.jsonCollection = "$.rows";
  ds.excelSheet = "Sheet1";
  ds.xmlCollection = "/rows/row";
  return r;
}

TEST(ApplyDataSourceProperties, RoundTripOverEveryProvider) {
  for (const char* provider : {"postgis", "mysql", "sqlserver", "oracle", "db2", "sqlite",
                               "snowflake", "bigquery", "duckdb", "cassandra", "csv", "excel",
                               "json", "xml", "arcgis", "geoserver"}) {
    Report written = ProviderReport(provider);
    std::string jrxml = Written(written);
    Report loaded = model::NewReport("R");
    // Clears the defaults of a new report, so a value found afterwards came from the design.
    loaded.dataSource = {};
    ApplyDataSourcePropertiesToReport(&loaded, jrxml);
    const auto& want = written.dataSource;
    const auto& got = loaded.dataSource;
    // For a provider outside this group the design is expected to name no provider, and the other
    // comparisons are skipped.
    bool hasProps = isCollectionProvider(&written) || std::string(provider) == "duckdb";
    if (!hasProps) {
      EXPECT_EQ(got.provider, "") << provider;
      continue;
    }
    EXPECT_EQ(got.provider, want.provider) << provider;
    EXPECT_EQ(got.connectionName, want.connectionName) << provider;
    EXPECT_EQ(got.connectionMethod, want.connectionMethod) << provider;
    EXPECT_EQ(got.keyspace, want.keyspace) << provider;
    EXPECT_EQ(got.project, want.project) << provider;
    EXPECT_EQ(got.dataset, want.dataset) << provider;
    EXPECT_EQ(got.files, want.files) << provider;
    std::string p = provider;
    // The resource file is expected back for these three; for the others it must be empty although
    // ProviderReport set one.
    bool document = p == "json" || p == "excel" || p == "xml";
    EXPECT_EQ(got.resourceFile, document ? want.resourceFile : "") << provider;
    EXPECT_EQ(got.delimiter, "") << provider;  // csv settings stay the project's
    EXPECT_EQ(got.jsonCollection, p == "json" ? want.jsonCollection : "") << provider;
    EXPECT_EQ(got.jsonSource, p == "json" ? want.jsonSource : "") << provider;
    EXPECT_EQ(got.excelSheet, p == "excel" ? want.excelSheet : "") << provider;
    EXPECT_EQ(got.xmlCollection, p == "xml" ? want.xmlCollection : "") << provider;
  }
}

TEST(ApplyDataSourceProperties, HostOnlyWithoutSavedConnection) {
  Report written = ProviderReport("geoserver");
  // Without a connection name the design carries the host, as the first load shows. Both loads
  // read the same text and differ in the report's connectionId.
  written.dataSource.connectionName = "";
  written.dataSource.host = "maps.example.com";
  std::string jrxml = Written(written);

  Report loaded = model::NewReport("R");
  loaded.dataSource.connectionId = "";
  ApplyDataSourcePropertiesToReport(&loaded, jrxml);
  EXPECT_EQ(loaded.dataSource.host, "maps.example.com");

  Report saved = model::NewReport("R");
  saved.dataSource.connectionId = "c-1";
  saved.dataSource.host = "own.example.com";
  ApplyDataSourcePropertiesToReport(&saved, jrxml);
  EXPECT_EQ(saved.dataSource.host, "own.example.com");
}

TEST(ApplyDataSourceProperties, PathsOnlyUnderData) {
  // The file list goes into a CDATA body because its JSON quotes would end an attribute value. The
  // resource is placed in an attribute unescaped, so a case must keep quotes and markup out of it.
  auto design = [](std::string_view provider, std::string_view resource, std::string_view files) {
    return "<jasperReport><property name=\"orvane.datasource.provider\" value=\"" +
           std::string(provider) + "\"></property><property name=\"orvane.datasource.resource\" "
           "value=\"" + std::string(resource) + "\"></property>"
           "<property name=\"orvane.datasource.files\"><![CDATA[" + std::string(files) +
           "]]></property></jasperReport>";
  };
  // Resource and file list are judged apart: data/a%2fb.json is taken while the list beside it is
  // refused for its path key. One bad entry refuses the whole list, as the s3 source does after
  // data/a.csv. An empty list passes; a lone object, text that is not JSON and an entry without a
  // source do not.
  struct Case {
    std::string provider, resource, files;
    bool resourceTaken, filesTaken;
  } cases[] = {
      {"json", "data/rows.json", R"([{"source":"data/x.csv"}])", true, true},
      {"json", "/etc/passwd", R"([{"source":"/etc/passwd"}])", false, false},
      {"json", "data/../../x", R"([{"source":"data/a.csv"},{"source":"s3://b/x"}])", false,
       false},
      {"excel", "C:/book.xlsx", "not json", false, false},
      {"xml", "data\\doc.xml", "[]", true, true},
      {"JSON", "data/rows.json", R"({"source":"data/x.csv"})", true, false},
      // Encoded dots are dots to the file system; keys are read in any case, so each counts.
      {"json", "data/%2e%2e/%2E%2E/etc/passwd", R"([{"Source":"/etc/passwd"}])", false, false},
      {"json", "data/a%2fb.json", R"([{"source":"data/x.csv","path":"/etc/passwd"}])", true,
       false},
      {"json", "data/x.json", R"([{"source":"data/x.csv","alias":"x","format":"csv"}])", true,
       true},
      {"json", "data/x.json", R"([{"source":"data/x.csv","url":"file:///etc/passwd"}])", true,
       false},
      {"json", "data/x.json", R"([{"alias":"x"}])", true, false},
  };
  for (const auto& c : cases) {
    Report r = model::NewReport("R");
    // A refused resource or list must leave these values in place.
    r.dataSource.resourceFile = "data/own.json";
    r.dataSource.files = "own";
    ApplyDataSourcePropertiesToReport(&r, design(c.provider, c.resource, c.files));
    // A taken resource is stored in the form portableJSONResource gives it, while a taken file
    // list is kept exactly as written.
    EXPECT_EQ(r.dataSource.resourceFile,
              c.resourceTaken ? portableJSONResource(c.resource) : "data/own.json")
        << c.resource;
    EXPECT_EQ(r.dataSource.files, c.filesTaken ? c.files : "own") << c.files;
  }
}

// Both the user and password before the host and the access_token parameter are dropped, leaving
// scheme, host and path.
TEST(ApplyDataSourceProperties, JSONAddressLosesCredentials) {
  Report r = model::NewReport("R");
  ApplyDataSourcePropertiesToReport(
      &r,
      "<jasperReport><property name=\"orvane.datasource.provider\" value=\"json\"></property>"
      "<property name=\"orvane.datasource.json.url\" value=\"https://u:p@h/x?access_token=1\">"
      "</property></jasperReport>");
  EXPECT_EQ(r.dataSource.provider, "json");
  EXPECT_EQ(r.dataSource.jsonUrl, "https://h/x");
}

// Both http and https are taken, with the scheme matched in any case and kept as spelled. A
// connection name blocks the address from either side, whether the design brings it or the report
// already has it.
TEST(ApplyDataSourceProperties, JSONAddressOnlyOnTheWebAndWithoutSavedConnection) {
  auto design = [](std::string_view url, std::string_view connection) {
    return "<jasperReport><property name=\"orvane.datasource.provider\" value=\"json\"></property>"
           "<property name=\"orvane.datasource.connection\" value=\"" + std::string(connection) +
           "\"></property><property name=\"orvane.datasource.json.url\" value=\"" +
           std::string(url) + "\"></property></jasperReport>";
  };
  struct Case {
    std::string url, connection, ownConnection, want;
  } cases[] = {
      {"https://h/rows.json", "", "", "https://h/rows.json"},
      {"HTTP://h/rows.json", "", "", "HTTP://h/rows.json"},
      {"file:///etc/passwd", "", "", "own"},
      {"ftp://h/x", "", "", "own"},
      {"https://h/rows.json", "Saved API", "", "own"},
      {"https://h/rows.json", "", "Mine", "own"},
  };
  for (const auto& c : cases) {
    Report r = model::NewReport("R");
    r.dataSource.jsonUrl = "own";
    r.dataSource.connectionName = c.ownConnection;
    ApplyDataSourcePropertiesToReport(&r, design(c.url, c.connection));
    EXPECT_EQ(r.dataSource.jsonUrl, c.want) << c.url << " " << c.connection;
  }
}

TEST(ApplyDataSourceProperties, NothingForEmptyInput) {
  Report r = model::NewReport("R");
  // The copy is compared in marshalled form, so a change to any field that MarshalReport writes
  // would show.
  Report before = r;
  ApplyDataSourcePropertiesToReport(&r, "");
  ApplyDataSourcePropertiesToReport(&r, "<jasperReport></jasperReport>");
  ApplyDataSourcePropertiesToReport(nullptr, "<jasperReport></jasperReport>");
  EXPECT_EQ(model::MarshalReport(r), model::MarshalReport(before));
}

}  // namespace
}  // namespace orvane::jrxml
