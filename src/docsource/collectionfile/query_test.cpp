/*
 * Checks the CSV query engine from two sides: parseQuery is tested on its parsed tree and exact
 * error messages, and Query is run over small tables built from CSV text. Most result checks go
 * through one helper that turns a result into a comma-joined list of ids, or an error into text,
 * so one string comparison covers both which rows came back and their order. Two tests compare the
 * engine with a slower, simpler computation of the same answer, and others use huge or randomly
 * edited input. The tests share no mutable state, since each builds its own table, so they can run
 * in any order.
 */
#include "docsource/collectionfile/query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "base/depth.h"
#include "docsource/collectionfile/csv.h"

namespace orvane::docsource::collectionfile {
namespace {

// The gaps and repeats are deliberate: region, amount and day are each null in one row, amount
// ties at 250.5 in rows 2 and 4, and note mixes letters with the text 10. The expected id lists in
// the tests depend on these positions, so changing a row changes many of them.
const char kSales[] =
    "id,region,amount,day,flag,note\n"
    "1,north,10,2024-03-01,true,a\n"
    "2,south,250.5,2024-03-02,false,b\n"
    "3,,99,2024-02-29,true,c\n"
    "4,north,250.5,,false,d\n"
    "5,east,,2024-03-01,true,10\n";

// The parse result is dereferenced unchecked, so kSales must remain a text that ParseCSV accepts.
Table sales() {
  StringSource src(kSales);
  return *ParseCSV(&src, 0, false, 0);
}

// The ids of the result rows, in order, or the error.
std::string run(const Table& t, std::string_view sql, const Params& params = {}, int64_t limit = 0) {
  auto r = Query(&t, sql, &params, limit);
  // The prefix lets a table of cases hold ids and errors in the same field. It is seven characters
  // long, and the stack test cuts it off again with substr(7).
  if (!r) return "error: " + r.error().message();
  std::string ids;
  // A query that renames id, such as SELECT id AS region, leaves no id column in its result. The
  // first column is read instead, so such a query has to select the id first.
  const int id = std::max(r->IndexOf("id"), 0);
  for (size_t i = 0; i < r->RowCount(); ++i) {
    if (!ids.empty()) ids += ",";
    ids += PlainText(r->Row(i)[id]);
  }
  return ids;
}

// The messages are compared in full, which also fixes which check wins. The subquery with JOIN
// reports JOIN, while the same shape without it reports a missing table name, so refused words are
// reported ahead of grammar errors.
TEST(CollectionQuery, ParseErrors) {
  struct Case {
    const char* sql;
    const char* error;
  };
  // Many messages show how far the parser got. In "a AS FROM t" the word FROM is taken as the
  // alias, so FROM is then missing; in "a == 1" the first = is the operator and "= 1" is left as
  // the value. 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
  const Case cases[] = {
      {" ; ", "CSV query is empty"},
      {"select * from t;;", "CSV query has unsupported syntax near \";\""},
      {"SELECT * FROM a JOIN b ON a.x = b.x", "CSV queries do not support JOIN"},
      {"SELECT * FROM (SELECT x FROM t JOIN u)", "CSV queries do not support JOIN"},
      {"SELECT limit FROM t", "CSV queries do not support LIMIT"},
      {"SELECT * FROM t WHERE x = $P{limit}", "CSV queries do not support LIMIT"},
      {"SELECT * FROM t WHERE note LIKE 'a%'", "CSV queries do not support LIKE"},
      {"SELECT DISTINCT a FROM t", "CSV queries do not support DISTINCT"},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "CSV query must be a single SELECT"},
      {"SELECT *, a FROM t", "CSV query is missing FROM"},
      {"SELECT a b FROM t", "CSV query is missing FROM"},
      {"SELECT t.* FROM t", "CSV query has a broken field name"},
      {"SELECT count(*) FROM t", "CSV queries do not support SQL functions"},
      {"SELECT * FROM t WHERE upper(name) = 'X'", "CSV queries do not support SQL functions"},
      {"SELECT a AS FROM t", "CSV query is missing FROM"},
      {"SELECT a AS , b FROM t", "CSV query is missing an alias"},
      {"SELECT * FROM (SELECT a FROM t)", "CSV query is missing a table name"},
      {"SELECT * FROM a, b", "CSV query has unsupported syntax near \", b\""},
      {"SELECT * FROM t AS", "CSV query is missing a table alias"},
      {"SELECT * FROM t ORDER a", "CSV query has ORDER without BY"},
      {"SELECT * FROM t ORDER BY a WHERE a = 1", "CSV query has unsupported syntax near \"WHERE a = 1\""},
      {"SELECT * FROM t WHERE (a = 1", "CSV query is missing a closing parenthesis"},
      {"SELECT * FROM t WHERE a IS 1", "CSV query has IS without NULL"},
      {"SELECT * FROM t WHERE a NOT = 1", "CSV queries do not support NOT except NOT IN and IS NOT NULL"},
      {"SELECT * FROM t WHERE NOT a = 1", "CSV query has an unsupported comparison near \"a = 1\""},
      {"SELECT * FROM t WHERE a = b", "CSV query has an unsupported value near \"b\""},
      {"SELECT * FROM t WHERE a == 1", "CSV query has an unsupported value near \"= 1\""},
      {"SELECT * FROM t WHERE a = :p", "CSV query has an unsupported value near \":p\""},
      {"SELECT * FROM t WHERE a = $p{x}", "CSV query has an unsupported value near \"$p{x}\""},
      {"SELECT * FROM t WHERE a IN 1", "CSV query IN clause is missing '('"},
      {"SELECT * FROM t WHERE a IN (1, 2", "CSV query IN clause has unsupported syntax near \"\""},
      {"SELECT * FROM t WHERE $X{NOT IN, a, p}", "CSV queries only support $X{IN} and $X{NOTIN}"},
      {"SELECT * FROM t WHERE $X{IN a, p}", "CSV query has a broken $X clause"},
      {"SELECT * FROM t WHERE $X{IN, a, }", "CSV query $X clause is missing a parameter name"},
      {"SELECT * FROM t WHERE a = $P{}", "CSV query is missing a parameter name"},
      {"SELECT * FROM t WHERE a = $P{x", "CSV query has a broken $P clause"},
      {"SELECT * FROM t WHERE a = 'x", "CSV query has an unterminated string"},
      {"SELECT * FROM t WHERE zip = 007", "CSV query has an invalid number \"007\""},
      {"SELECT * FROM t WHERE n = 9223372036854775808", "CSV query has an invalid number \"9223372036854775808\""},
      {"SELECT * FROM t WHERE d = 2024-13-45", "CSV query has an invalid number \"2024-13-45\""},
      {"SELECT * FROM t WHERE d = 2024-03-01 08:30:00", "CSV query has unsupported syntax near \"08:30:00\""},
      {"SELECT * FROM t WHERE a = .5", "CSV query has an unsupported value near \".5\""},
  };
  for (const auto& c : cases) {
    auto st = parseQuery(c.sql);
    // This has to be an ASSERT: a query that parses has no error to read on the next line.
    ASSERT_FALSE(st.has_value()) << c.sql;
    EXPECT_EQ(st.error().message(), c.error) << c.sql;
  }
}

// AND binds tighter than OR, so the first filter must parse as a = 1 OR (b = 2 AND c != 3), with
// the OR node on top and the AND node as its right child. std::get throws when a node has another
// kind, which also fails the test.
TEST(CollectionQuery, ParsedForms) {
  auto st = parseQuery("SELECT a, \"B b\" AS \"Total \"\"net\"\"\" FROM \"data\".\"orders\" o "
                       "WHERE a = 1 OR b = 2 AND c != 3 ORDER BY a DESC, b");
  ASSERT_TRUE(st.has_value()) << st.error().message();
  ASSERT_EQ(st->fields.size(), 2u);
  EXPECT_EQ(st->fields[1].source, "B b");
  // Inside a quoted name a doubled quote stands for one quote character.
  EXPECT_EQ(st->fields[1].name, "Total \"net\"");
  const auto& top = std::get<predOr>(st->where->node);
  EXPECT_EQ(std::get<predCmp>(top.left->node).col, "a");
  const auto& conj = std::get<predAnd>(top.right->node);
  // The parser stores != as <>, so code that reads op has one spelling of inequality to handle.
  EXPECT_EQ(std::get<predCmp>(conj.right->node).op, "<>");
  ASSERT_EQ(st->order.size(), 2u);
  EXPECT_TRUE(st->order[0].desc);
  EXPECT_FALSE(st->order[1].desc);

  // The clause is accepted in lower case and with spaces around its parts, and the table qualifier
  // is dropped: t.region is stored as region.
  auto x = parseQuery("select * from t where $x{ notin , t.region , regions }");
  ASSERT_TRUE(x.has_value()) << x.error().message();
  const auto& in = std::get<predIn>(x->where->node);
  EXPECT_TRUE(in.not_);
  EXPECT_EQ(in.col, "region");
  EXPECT_EQ(in.vals[0].param, "regions");

  // These forms must all be accepted: an unquoted date and timestamp, a number with a plus sign, a
  // qualified table with an alias, and a trailing comma in an IN list.
  auto lits = parseQuery("SELECT * FROM data.orders AS o WHERE d = 2024-03-01 AND e >= "
                         "2024-03-01T08:30:00Z AND f = '2024-03-01' AND n = +5 AND g IN (1, 2,)");
  ASSERT_TRUE(lits.has_value()) << lits.error().message();
  // A refused word is harmless inside a quoted name or a string literal. In group_id the
  // underscore counts as part of the word, so GROUP is not found there.
  EXPECT_TRUE(parseQuery("SELECT \"limit\" FROM t WHERE note = 'a join b'").has_value());
  EXPECT_TRUE(parseQuery("SELECT group_id FROM t").has_value());
  EXPECT_TRUE(containsKeyword("a ILIKE b", "ILIKE"));
  EXPECT_FALSE(containsKeyword("a ILIKE b", "LIKE"));
  // The doubled quote in 'it''s group' does not end the literal, so the word group after it is
  // still inside the text and must not be found.
  EXPECT_FALSE(containsKeyword("select \"Group\" from t where x = 'it''s group'", "GROUP"));
}

// The refusal of unsupported words reads the text once; it must name what a word-by-word search
// in the order of the refused list names, on texts built to trip a one-pass scan.
TEST(CollectionQuery, RefusedWordsMatchAWordByWordSearch) {
  // The order of the pairs is part of the rule: the first listed word that occurs is named, not
  // the first one in the text. The text with LIKE before JOIN therefore reports JOIN, and the one
  // with distinct, limit and offset reports LIMIT. The second string is what the message shows,
  // which differs for GROUP.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"JOIN", "JOIN"},     {"UNION", "UNION"},   {"EXCEPT", "EXCEPT"},     {"INTERSECT", "INTERSECT"},
      {"GROUP", "GROUP BY"}, {"HAVING", "HAVING"}, {"LIMIT", "LIMIT"},       {"OFFSET", "OFFSET"},
      {"FETCH", "FETCH"},   {"DISTINCT", "DISTINCT"}, {"LIKE", "LIKE"},     {"ILIKE", "ILIKE"},
      {"BETWEEN", "BETWEEN"},
  };
  // The slow reference answer: one full search per word, with an empty string standing for a text
  // that is accepted.
  auto wordByWord = [&](std::string_view text) -> std::string {
    for (const auto& [word, what] : refused) {
      if (containsKeyword(text, word)) return "CSV queries do not support " + std::string(what);
    }
    return "";
  };
  // The texts put words directly against quotes, digits and underscores, and leave literals and
  // quoted names open at the end, where a single pass could lose track of whether it is inside
  // quotes.
  std::vector<std::string> texts = {
      "SELECT * FROM t WHERE a LIKE 'x' AND b IN (SELECT c FROM u JOIN v)",
      "select * from t where note = 'join' and \"limit\" = 1",
      "SELECT * FROM t WHERE x = 'it''s' LIKE",
      "SELECT * FROM t WHERE x='a'LIKE'b'",
      "SELECT * FROM t WHERE \"a\"\"b\"between 1",
      "SELECT likes, xlike, like_, _like, like1, 1like FROM t",
      "SELECT * FROM t WHERE a = 'unterminated LIKE",
      "SELECT * FROM t WHERE a = \"unterminated LIKE",
      "SeLeCt * FrOm t WhErE a iLiKe 1 oR b lIkE 2",
      "LIKE",
      "select distinct a from t order by a limit 5 offset 2",
      "",
  };
  // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // These letters can spell JOIN, LIKE, ILIKE and LIMIT, and the quotes, underscore and digit can
  // hide or break up those words. A wider alphabet would rarely form a refused word in at most 24
  // characters.
  const std::string alphabet = "LIKEJOINlimt '\"_1 ,()";
  for (int n = 0; n < 2000; ++n) {
    std::string t;
    const int size = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < size; ++i) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    const Status st = rejectUnsupported(text);
    EXPECT_EQ(st ? std::string() : st.error().message(), wordByWord(text)) << text;
  }
}

TEST(CollectionQuery, FilterSortAndCap) {
  const Table t = sales();
  struct Case {
    const char* sql;
    const char* ids;
    // Zero means no cap, so cases that do not test the limit can leave it out.
    int64_t limit = 0;
  };
  // An alias hides a column of the same name: with id AS region, ORDER BY region DESC gives
  // 5,4,3,2,1, where the real regions would give 2,1,4,5,3. A quoted timestamp compared with a
  // date is reduced to its UTC day, so 01:00 at +02:00 on March 1 matches February 29; an unquoted
  // one keeps its time and 23:30 matches nothing. An unknown field after AND goes unnoticed when
  // the left side is false for each row, as with id = 99.
  const Case cases[] = {
      {"SELECT * FROM t WHERE region = 'north' AND amount > 5 ORDER BY amount DESC", "4,1"},
      {"SELECT * FROM t ORDER BY amount", "1,3,2,4,5"},  // ties keep file order, null last
      {"SELECT * FROM t ORDER BY amount DESC", "2,4,3,1,5"},
      {"SELECT * FROM t ORDER BY region DESC, id DESC", "2,4,1,5,3"},
      {"SELECT id AS region FROM t ORDER BY region DESC", "5,4,3,2,1"},
      {"SELECT * FROM t WHERE region IS NULL", "3"},
      {"SELECT * FROM t WHERE region = NULL OR region <> NULL", ""},
      {"SELECT * FROM t WHERE region IN ()", ""},
      {"SELECT * FROM t WHERE region NOT IN ()", "1,2,4,5"},
      {"SELECT * FROM t WHERE region NOT IN ('north')", "2,5"},
      {"SELECT * FROM t WHERE id = 2.0", "2"},
      {"SELECT * FROM t WHERE id = ''", ""},
      {"SELECT * FROM t WHERE amount = 10", "1"},
      {"SELECT * FROM t WHERE amount = '250.5'", "2,4"},
      {"SELECT * FROM t WHERE flag = 'TRUE'", "1,3,5"},
      {"SELECT * FROM t WHERE day = '2024-03-01T23:30:00Z'", "1,5"},
      {"SELECT * FROM t WHERE day = 2024-03-01T23:30:00Z", ""},
      {"SELECT * FROM t WHERE day = '2024-03-01T01:00:00+02:00'", "3"},  // its UTC day
      {"SELECT * FROM t WHERE note = 10", "5"},
      {"SELECT * FROM t WHERE note < '9'", "5"},
      {"SELECT * FROM t WHERE a = 1 OR id = 2 AND region = 'south'", "error: CSV query references unknown field \"a\""},
      {"SELECT * FROM t WHERE id = 2 OR nosuch = 1", "error: CSV query references unknown field \"nosuch\""},
      {"SELECT * FROM t WHERE id = 99 AND nosuch = 1", ""},
      {"SELECT Amount FROM t", "error: CSV query references unknown field \"Amount\""},
      {"SELECT * FROM t ORDER BY nope", "error: CSV query references unknown field \"nope\""},
      {"SELECT * FROM t WHERE id = 2.5", "error: CSV query cannot compare an integer field with decimal 2.5"},
      {"SELECT * FROM t WHERE id = '007'", "error: CSV query cannot compare an integer field with \"007\""},
      {"SELECT * FROM t WHERE flag = 'yes'", "error: CSV query cannot compare a boolean field with \"yes\""},
      {"SELECT * FROM t WHERE flag > true", "error: CSV queries cannot compare boolean field with >"},
      {"SELECT * FROM t WHERE day = 5", "error: CSV query cannot compare a date field with int64"},
      {"SELECT * FROM t WHERE amount = 'x'", "error: CSV query cannot compare a decimal field with \"x\""},
      {"SELECT * FROM t ORDER BY amount DESC", "2", 1},
      {"SELECT * FROM t", "1,2,3,4,5", -1},
      {"SELECT * FROM t", "1,2,3,4,5", 50},
  };
  for (const auto& c : cases) EXPECT_EQ(run(t, c.sql, {}, c.limit), c.ids) << c.sql;
  // The missing table is reported before the query is parsed; otherwise the text "nonsense" would
  // give a parse error here.
  EXPECT_EQ(Query(nullptr, "nonsense", nullptr, 0).error().message(), "CSV file has no header row");
  // Filter fields are looked up while rows are tested, so with no rows an unknown field in the
  // filter gives an empty result and not an error.
  Table empty;
  empty.columns = {{"a", "integer"}};
  EXPECT_EQ(run(empty, "SELECT * FROM t WHERE nosuch = 1"), "");
}

// Sorting many ties and nulls, with and without a cap, gives the rows in the order of a stable
// sort over the whole table (nulls last either way), cut at the cap.
TEST(CollectionQuery, CappedSortKeepsTheStableOrder) {
  std::string csv = "id,g,s,n\n";
  std::mt19937 rng(7);
  // The empty text is read back as null, and "a" against "ab" checks that a prefix sorts first.
  const char* texts[] = {"", "a", "b", "ab", "ba"};
  struct Row {
    int id;
    int g;  // -1 for null
    std::string s;
    int n;  // -1 for null
  };
  std::vector<Row> rows;
  // Each column has at most five distinct values over 300 rows, so ties are plentiful. The braced
  // initializer evaluates its random draws from left to right, which keeps the data the same on
  // every run.
  for (int i = 1; i <= 300; ++i) {
    Row r{i, static_cast<int>(rng() % 5) - 1, texts[rng() % 5], static_cast<int>(rng() % 4) - 1};
    // Adding .5 makes g a decimal column without changing its order: 0 to 3 become 0.5 to 3.5. The
    // column kinds are asserted below, so that the sort is known to cover decimals, texts and
    // integers.
    csv += std::to_string(i) + "," + (r.g < 0 ? "" : std::to_string(r.g) + ".5") + "," + r.s + "," +
           (r.n < 0 ? "" : std::to_string(r.n)) + "\n";
    rows.push_back(r);
  }
  StringSource src(csv);
  const Table t = *ParseCSV(&src, 0, false, 0);
  ASSERT_EQ(t.columns[1].kind, "decimal");
  ASSERT_EQ(t.columns[2].kind, "string");
  ASSERT_EQ(t.columns[3].kind, "integer");
  // Each key: its member, descending; an empty text and a -1 are nulls.
  using Key = std::pair<int, bool>;
  // The reference answer: filter the rows in file order, sort them stably, and cut only at the
  // end. Member 0 is g, 1 is s and 2 is n, the same order as names below; a cap of 0 keeps all
  // rows.
  auto expect = [&](const std::vector<Key>& keys, bool filtered, size_t cap) {
    std::vector<Row> want;
    for (const auto& r : rows) {
      if (!filtered || r.s == "a" || r.s == "ab") want.push_back(r);
    }
    std::stable_sort(want.begin(), want.end(), [&](const Row& a, const Row& b) {
      for (const auto& [member, desc] : keys) {
        const bool an = member == 0 ? a.g < 0 : member == 1 ? a.s.empty() : a.n < 0;
        const bool bn = member == 0 ? b.g < 0 : member == 1 ? b.s.empty() : b.n < 0;
        // Two nulls tie on this key, so the next key decides, or the file order if there is none.
        if (an && bn) continue;
        // With one null, a comes first exactly when b is the null one. This is decided before desc
        // is looked at, so a descending sort still puts nulls last.
        if (an != bn) return bn;
        const int c = member == 0 ? (a.g > b.g) - (a.g < b.g)
                      : member == 1 ? a.s.compare(b.s)
                                    : (a.n > b.n) - (a.n < b.n);
        if (c != 0) return desc ? c > 0 : c < 0;
      }
      return false;
    });
    std::string ids;
    for (size_t i = 0; i < want.size() && (cap == 0 || i < cap); ++i) {
      ids += (ids.empty() ? "" : ",") + std::to_string(want[i].id);
    }
    return ids;
  };
  const char* names[] = {"g", "s", "n"};
  // Single keys leave long runs of ties to the file order, while the two longer lists mix
  // directions and check that later keys break ties of earlier ones.
  const std::vector<std::vector<Key>> orders = {
      {{0, true}}, {{0, false}}, {{1, false}}, {{2, true}, {1, true}}, {{1, false}, {0, true}, {2, false}}};
  for (const auto& keys : orders) {
    for (const bool filtered : {false, true}) {
      // The filter has to select the same rows as the filtered branch of expect, which keeps the
      // texts a and ab.
      std::string sql = filtered ? "SELECT * FROM t WHERE s = 'a' OR s = 'ab' ORDER BY " : "SELECT * FROM t ORDER BY ";
      for (size_t k = 0; k < keys.size(); ++k) {
        sql += std::string(k ? ", " : "") + names[keys[k].first] + (keys[k].second ? " DESC" : "");
      }
      // The caps cover no cap, a single row, two partial results, one row short of the full table,
      // and more rows than there are.
      for (const size_t cap : {size_t{0}, size_t{1}, size_t{7}, size_t{40}, size_t{299}, size_t{400}}) {
        EXPECT_EQ(run(t, sql, {}, static_cast<int64_t>(cap)), expect(keys, filtered, cap)) << sql << " cap " << cap;
      }
    }
  }
}

// An alias changes only the name of the result column: region here holds the ids and keeps the
// integer kind of its source.
TEST(CollectionQuery, Projection) {
  const Table t = sales();
  auto r = Query(&t, "SELECT id AS region, amount FROM t WHERE id = 2", nullptr, 0);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->columns.size(), 2u);
  EXPECT_EQ(r->columns[0].name, "region");
  EXPECT_EQ(r->columns[0].kind, "integer");
  EXPECT_EQ(r->Row(0)[1], Value(250.5));
  EXPECT_EQ(t.RowCount(), 5u);  // the input is untouched
}

TEST(CollectionQuery, MultiValuedParameters) {
  const Table t = sales();
  const char* in = "SELECT * FROM t WHERE $X{IN, region, regions}";
  const char* notin = "SELECT * FROM t WHERE $X{NOTIN, region, regions}";
  const char* list = "SELECT * FROM t WHERE region IN ($P{regions})";
  const char* notList = "SELECT * FROM t WHERE region NOT IN ($P{regions})";
  // Absent, empty or blank: every row for IN and NOT IN alike, as over a database.
  const Params empties[] = {{}, {{"regions", json::Value::array()}}, {{"regions", ""}},
                            {{"regions", "  "}}, {{"regions", "[]"}}, {{"regions", nullptr}}};
  // Row 3 has a null region, which neither IN nor NOT IN would keep. Its presence shows that the
  // condition is dropped altogether and not tested against an empty list; a literal NOT IN ()
  // gives 1,2,4,5 instead.
  for (const auto& p : empties) {
    for (const char* sql : {in, notin, list, notList}) {
      EXPECT_EQ(run(t, sql, p), "1,2,3,4,5") << sql << " " << json::Value(p).dump();
    }
  }
  // Items are trimmed but their case counts: " east " matches row 5, while "North" matches neither
  // row 1 nor row 4.
  const Params chosen = {{"regions", json::Value::array({"North", "south", " east "})}};
  EXPECT_EQ(run(t, in, chosen), "2,5");
  EXPECT_EQ(run(t, notin, chosen), "1,4");  // a null region matches neither
  // The literal keeps the list from being empty, so the condition still applies although the
  // parameter adds nothing.
  EXPECT_EQ(run(t, "SELECT * FROM t WHERE region IN ('north', $P{regions})",
                {{"regions", json::Value::array()}}),
            "1,4");
  EXPECT_EQ(run(t, in, {{"regions", "north, south ,,east"}}), "1,2,4,5");
  // The same parameter is used in two ways: the plain comparison takes the first item, 4, while $X
  // uses both. Together they leave row 4.
  EXPECT_EQ(run(t, "SELECT * FROM t WHERE id = $P{ids} AND $X{IN, id, ids}",
                {{"ids", json::Value::array({"4", "2"})}}),
            "4");
  // No row has this id, so the answer must be an empty result. An error would mean that the number
  // had lost its integer form on the way through the text.
  EXPECT_EQ(run(t, "SELECT * FROM t WHERE $X{IN, id, ids}", {{"ids", "[1000000]"}}), "");

  // A text that is a JSON array gives its items, each trimmed. "[a, b]" is not valid JSON, so it
  // is split at the comma and the brackets stay in the items.
  EXPECT_EQ(splitMultiString("north, south ,,east"),
            (std::vector<std::string>{"north", "south", "east"}));
  EXPECT_EQ(splitMultiString(R"(["a", " b "])"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitMultiString("[1, 2.5, true]"), (std::vector<std::string>{"1", "2.5", "true"}));
  EXPECT_EQ(splitMultiString("[a, b]"), (std::vector<std::string>{"[a", "b]"}));
  // Only the parameter used as a list in the query is rewritten, and in a new map: other values
  // pass through and the caller's map stays as it was.
  const Params caller = {{"regions", "a,b"}, {"other", 1}};
  Params norm = NormalizeParams(in, &caller);
  EXPECT_EQ(norm["regions"], json::Value::array({"a", "b"}));
  EXPECT_EQ(norm["other"], 1);
  EXPECT_EQ(caller.at("regions"), "a,b");
}

// Integers in parameter lists stay exact, whether they come as JSON integers, as the page's
// floats or inside a text.
TEST(CollectionQuery, IntegerParametersStayExact) {
  const Table t = sales();
  const char* notIn = "SELECT * FROM t WHERE id NOT IN ($P{ids})";
  EXPECT_EQ(run(t, notIn, {{"ids", json::Value::array({1000000})}}), "1,2,3,4,5");
  // A whole number that arrives as a float must still match an integer column: 2.0 removes row 2.
  EXPECT_EQ(run(t, notIn, {{"ids", json::Value::array({1000000.0, 2.0})}}), "1,3,4,5");
  EXPECT_EQ(run(t, notIn, {{"ids", "[1000000, 3]"}}), "1,2,4,5");
  // A bare number counts as a list of one item.
  EXPECT_EQ(run(t, notIn, {{"ids", 1000000}}), "1,2,3,4,5");
  // The message shows 2.5 in quotes because list items are turned into texts before they are
  // compared; a literal 2.5 in the query is reported without quotes.
  EXPECT_EQ(run(t, "SELECT * FROM t WHERE $X{IN, id, ids}", {{"ids", json::Value::array({2.5})}}),
            "error: CSV query cannot compare an integer field with \"2.5\"");

  // Both ids lie above 2^53, where doubles are two apart, and both would round to
  // 12345678901234568. If any step went through a double, these queries could no longer tell the
  // two rows apart.
  StringSource src("id,n\n12345678901234567,a\n12345678901234568,b\n");
  const Table big = *ParseCSV(&src, 0, false, 0);
  const char* in = "SELECT * FROM t WHERE $X{IN, id, ids}";
  for (const Params& p : {Params{{"ids", json::Value::array({12345678901234567})}},
                          Params{{"ids", "[12345678901234567]"}},
                          Params{{"ids", "12345678901234567, 1"}}}) {
    EXPECT_EQ(run(big, in, p), "12345678901234567") << json::Value(p).dump();
  }
  EXPECT_EQ(run(big, "SELECT * FROM t WHERE id = $P{id}", {{"id", 12345678901234568}}),
            "12345678901234568");
  EXPECT_EQ(run(big, "SELECT * FROM t WHERE id NOT IN ($P{ids})",
                {{"ids", json::Value::array({12345678901234568})}}),
            "12345678901234567");
}

TEST(CollectionQuery, UnicodeWhiteSpaceSeparatesTokens) {
  const Table t = sales();
  // In UTF-8 these take two and three bytes, so a scanner that tests single ASCII characters would
  // not see them as white space.
  const std::string nbsp = "\u00A0", em = "\u2003";
  struct Case {
    std::string sql;
    const char* ids;
  };
  // The spaces are placed right after timestamps, at the end of the query and inside the $X
  // braces, where a token that ran on too far would swallow them. In the first case the timestamp
  // matches rows 1 and 5, and OR id = 2 adds row 2.
  const Case cases[] = {
      {"SELECT" + nbsp + "*" + em + "FROM t WHERE day = 2024-03-01T00:00:00Z" + nbsp + "OR id = 2", "1,2,5"},
      {"SELECT * FROM t WHERE day = 2024-03-02T00:00:00Z" + em, "2"},
      {"SELECT * FROM t WHERE day IN (2024-03-02T00:00:00Z" + em + ", 2024-02-29)", "2,3"},
      {"SELECT * FROM t WHERE id = 4" + em + "AND" + nbsp + "region = 'north'" + nbsp, "4"},
      {"SELECT * FROM t WHERE id = $P{ids} AND $X{IN," + em + "id," + nbsp + "ids" + em + "}", "4"},
      {"SELECT * FROM t WHERE id = $P{ids} AND id IN (" + nbsp + "$P{ids}" + em + ")", "4"},
  };
  const Params p = {{"ids", "4, 2"}};
  for (const auto& c : cases) EXPECT_EQ(run(t, c.sql, p), c.ids) << c.sql;
}

// Queries and parameter values of hostile size, run on a thread with the workers' stack: each
// gives an answer or a named refusal.
TEST(CollectionQuery, DeepAndLongQueriesOnAWorkerStack) {
  const Table t = sales();
  // With closed false the parentheses are left open, to check that the depth limit is reported
  // before the missing closing parenthesis.
  auto nested = [](int levels, bool closed) {
    std::string s = "SELECT * FROM t WHERE " + std::string(static_cast<size_t>(levels), '(') + "id = 3";
    if (closed) s += std::string(static_cast<size_t>(levels), ')');
    return s;
  };
  // Builds terms - 1 copies of term followed by last, so the outcome depends on the final term
  // being reached.
  auto chain = [](int terms, const std::string& term, const std::string& last, const char* op) {
    std::string s = "SELECT * FROM t WHERE ";
    for (int i = 0; i < terms - 1; ++i) s += term + op;
    return s + last;
  };
  // Wraps the list from the inside out in a loop, moving the inner value each time, so building
  // 100000 levels needs neither recursion nor copies. One level is [1].
  auto deepList = [](int levels) {
    json::Value v = json::Value::array({1});
    for (int i = 1; i < levels; ++i) {
      json::Value outer = json::Value::array();
      outer.push_back(std::move(v));
      v = std::move(outer);
    }
    return v;
  };
  Params deep;
  deep.emplace("ids", deepList(100000));
  deep.emplace("regions", json::Value::array({"north"}));
  Params within;
  // Exactly at the limit, so this value must be accepted; together with the 256 and 257
  // parentheses below it fixes the bound as inclusive.
  within.emplace("ids", deepList(kMaxNesting));
  const std::string tooDeep = "error: CSV query nests parentheses deeper than 256 levels";
  const std::string deepParam = "error: CSV query parameter \"ids\" nests deeper than 256 levels";
  struct Case {
    std::string sql;
    const Params* params;
    std::string want;
  };
  const Params none;
  // In the third chain the parameter none is absent, so its condition is dropped and the region
  // filter alone gives 1,4. The $X clause inside a string literal still causes ids to be read as a
  // list, hence the refusal there, while a query that does not mention ids ignores its depth.
  const Case cases[] = {
      {nested(256, true), &none, "3"},
      {nested(257, true), &none, tooDeep},
      {nested(5000, true), &none, tooDeep},
      {nested(100000, true), &none, tooDeep},
      {nested(4500, false), &none, tooDeep},
      {chain(100000, "id = 9", "id = 3", " OR "), &none, "3"},
      {chain(100000, "(id = 9 OR region = 'north')", "(id = 9 OR id = 4)", " AND "), &none, "4"},
      {chain(100000, "$X{IN, region, regions}", "$X{NOTIN, id, none}", " AND "), &deep, "1,4"},
      {chain(100000, "$X{NOTIN, region, regions}", "id = 2", " OR "), &deep, "2,5"},
      {"SELECT * FROM t WHERE $X{IN, id, ids}", &deep, deepParam},
      {"SELECT * FROM t WHERE id = $P{ids}", &deep, deepParam},
      {"SELECT * FROM t WHERE note = 'x $X{IN, n, ids}'", &deep, deepParam},
      {"SELECT * FROM t WHERE region IN ($P{regions})", &deep, "1,4"},  // ids is never read
      {"SELECT * FROM t WHERE note IN ($P{ids})", &within, ""},
  };
  depth::RunOnWorkerStack([&] {
    for (const auto& c : cases) {
      // The longest query here is about 3.3 MB, so a failure prints only its start.
      EXPECT_EQ(run(t, c.sql, *c.params), c.want) << c.sql.substr(0, 80);
    }
    // A text holding the nested list is split as text.
    Params text;
    // The text has no comma, so it becomes a single item of 200000 characters, which no note
    // equals.
    text.emplace("ids", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_EQ(run(t, "SELECT * FROM t WHERE $X{IN, note, ids}", text), "");
    EXPECT_EQ(parseQuery(nested(100000, true)).error().message(), tooDeep.substr(7));
  });
}

// Random edits of queries: every outcome is a table or one of the engine's messages, and nothing
// crashes (the sanitizer build runs this too).
TEST(CollectionQuery, MutatedQueriesGiveATableOrAMessage) {
  const Table t = sales();
  // Together the seeds cover quoted and qualified names, aliases, both parameter forms, nested
  // conditions, trailing commas and signed, exponent and timestamp literals, so that small edits
  // land close to valid syntax.
  const std::string seeds[] = {
      "SELECT id, region AS r FROM \"data\".\"t\" o WHERE (region = 'north' OR amount > 5.5) AND "
      "day >= 2024-03-01 ORDER BY amount DESC, id",
      "select * from t where $X{NOTIN, t.region, regions} and id in (1, 2, $P{ids},) or flag = true",
      "SELECT * FROM t WHERE ((note IS NOT NULL AND id <> -7) OR day = '2024-03-01T08:30:00Z');",
      "SELECT \"a \"\"b\"\"\" FROM t WHERE n = 1e3 OR m != +5 AND d = 2024-03-01T01:02:03.5+02:00",
  };
  Params params;
  params.emplace("regions", json::Value::array({"north", "south"}));
  params.emplace("ids", "[1, 2.5, \"x\"]");
  // The seed differs on each run to reach new inputs. It is printed, and repeated in a failed
  // message check, so a failure can be replayed by putting that number here.
  const unsigned seed = std::random_device{}();
  std::printf("mutation seed %u\n", seed);
  std::mt19937 rng(seed);
  // Besides single characters there are whole clauses, which random characters would hardly ever
  // form. "\xC2" is the first byte of a two-byte character on its own and "\xFF" never occurs in
  // UTF-8, so broken encoding is tried too.
  const std::string alphabet[] = {"(", ")", "'", "\"", "$", "{", "}", ",", " ", "=", "<", ">",
                                  "-", ".", "e", "1", "0", "T", ":", "\u00A0", "\xC2", "\xFF",
                                  ";", "$X{IN, id, ids}", "$P{ids}", " OR ", " AND ", "NOT ", "IN ("};
  for (int i = 0; i < 4000; ++i) {
    std::string s = seeds[rng() % std::size(seeds)];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which is valid for an insert at the end; the other two
      // edits skip it. The check for an empty string covers a query that has been erased
      // completely.
      const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      const std::string& piece = alphabet[rng() % std::size(alphabet)];
      switch (rng() % 3) {
        case 0: s.insert(at, piece); break;
        case 1: if (at < s.size()) s.erase(at, 1 + rng() % 4); break;
        default: if (at < s.size()) s.replace(at, 1, piece); break;
      }
    }
    auto r = Query(&t, s, &params, static_cast<int64_t>(rng() % 3));
    if (r) {
      // Every result row must have one value per result column, whatever the query selected.
      for (size_t k = 0; k < r->RowCount(); ++k) ASSERT_EQ(r->Row(k).size(), r->columns.size());
      continue;
    }
    const std::string& m = r.error().message();
    // Each refusal must be worded as a query error. Since a table is always given, even the
    // message about a missing header row would fail here.
    EXPECT_TRUE(m.starts_with("CSV query ") || m.starts_with("CSV queries "))
        << "seed " << seed << ": " << s << ": " << m;
  }
}

// A query without filter and sort reads only as many rows as its limit; any other, or one that
// does not parse, reads them all.
TEST(CollectionQuery, RowsRead) {
  // Renamed columns, a quoted table name and a final semicolon do not force a full read; a limit
  // of 0 does, because it means no cap.
  EXPECT_EQ(RowsRead("SELECT * FROM t", 101), 101);
  EXPECT_EQ(RowsRead("SELECT id AS n, region FROM \"data\".\"t\";", 5), 5);
  EXPECT_EQ(RowsRead("SELECT * FROM t", 0), -1);
  EXPECT_EQ(RowsRead("SELECT * FROM t WHERE id = 1", 101), -1);
  EXPECT_EQ(RowsRead("SELECT * FROM t ORDER BY id", 101), -1);
  // LIMIT is a refused word, so this query does not parse, and the 5 in it has no effect on the
  // rows read.
  EXPECT_EQ(RowsRead("SELECT * FROM t LIMIT 5", 101), -1);
  EXPECT_EQ(RowsRead("", 101), -1);
}

}  // namespace
}  // namespace orvane::docsource::collectionfile
