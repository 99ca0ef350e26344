/*
 * Runs short statements through BindPreviewParams and compares both the rewritten text and the
 * driver values that travel beside it. One parameter map serves a table of cases, and a flag in
 * each case picks the lexical rules together with the placeholder style. A last call passes no map
 * at all.
 */
#include "jaspersql/bind.h"

#include <gtest/gtest.h>

namespace orvane::jaspersql {
namespace {

using platform::sqldb::Value;

// Leaves the setting for dollar quotes at its default, which the case with :s and $P{s} inside a
// $$ body relies on to keep both as text.
sqldialect::Lexis PG() {
  sqldialect::Lexis l;
  l.escapeStrings = true;
  l.dollarInWords = true;
  return l;
}
// With backslashEscapes the quote after the backslash in '\' :s' does not end the literal, so :s
// stays inside it; hashComments likewise shields the :s after #.
sqldialect::Lexis My() {
  sqldialect::Lexis l;
  l.hashComments = true;
  l.dashNeedsBlank = true;
  l.backslashEscapes = true;
  l.execComments = true;
  l.dollarQuotes = false;
  l.dollarTags = false;
  l.brackets = false;
  return l;
}

TEST(BindPreviewParams, Cases) {
  // "code" is a text of three pieces whose blank middle one is dropped, so it fills two
  // placeholders. "none" holds a JSON null and must come out as NULL, like a name that is not in
  // the map.
  std::map<std::string, json::Value> p = {
      {"cities", json::Value::array({"Oslo", "O'Hara"})},
      {"code", "a, ,b"},
      {"empty", json::Value::array()},
      {"n", 7},
      {"d", 2.5},
      {"flag", true},
      {"s", "x"},
      {"none", nullptr},
  };
  // args follows the order of the placeholders, and a marker used twice lists its value twice.
  struct Case {
    const char* sql;
    bool pg;
    const char* want;
    std::vector<Value> args;
  } cases[] = {
      {"WHERE $X{IN, c.name, cities}", true, "WHERE c.name IN ($1, $2)",
       {std::string("Oslo"), std::string("O'Hara")}},
      {"WHERE $X{NOTIN, code, code}", false, "WHERE code NOT IN (?, ?)",
       {std::string("a"), std::string("b")}},
      {"WHERE $X{IN, c, missing} OR $X{NOTIN, c, empty}", true,
       "WHERE c IN (NULL) OR c NOT IN (NULL)", {}},
      {"WHERE s = 'Status:open' AND t = :s", true, "WHERE s = 'Status:open' AND t = $1",
       {std::string("x")}},
      {"SELECT x::text, :n -- :s\n", true, "SELECT x::text, $1::bigint -- :s\n", {int64_t{7}}},
      // PostgreSQL: each value typed by its class; a text only where nothing else types it.
      {"WHERE ($P{s} IS NULL OR r = $P{s}) AND ($P{n} is not null OR i = $P{n})", true,
       "WHERE ($1::text IS NULL OR r = $2) AND ($3::bigint is not null OR i = $4::bigint)",
       {std::string("x"), std::string("x"), int64_t{7}, int64_t{7}}},
      {"WHERE ($P{none} IS NULL OR r = $P{none}) AND :flag AND v < :d AND $P{s} ISNULLX", true,
       "WHERE (NULL IS NULL OR r = NULL) AND $1::boolean AND v < $2::numeric AND $3 ISNULLX",
       {true, 2.5, std::string("x")}},
      {"WHERE ($P{s} IS NULL OR r = $P{s})", false, "WHERE (? IS NULL OR r = ?)",
       {std::string("x"), std::string("x")}},
      {"SELECT $P{n}, $P{flag}, $P{none}, $P{other}, $P!{n}, $X{in, c, cities}", false,
       "SELECT ?, ?, NULL, NULL, $P!{n}, $X{in, c, cities}", {int64_t{7}, true}},
      {"SELECT $$ :s $P{s} $$, \"a:s\", /* :s */ :s", true,
       "SELECT $$ :s $P{s} $$, \"a:s\", /* :s */ $1", {std::string("x")}},
      {"SELECT '\\' :s' # :s\n, `:s`", false, "SELECT '\\' :s' # :s\n, `:s`", {}},
      {"WHERE c = $P{cities}", true, "WHERE c IN ($1, $2)",
       {std::string("Oslo"), std::string("O'Hara")}},
  };
  for (const auto& c : cases) {
    auto got = BindPreviewParams(c.sql, &p, c.pg ? PG() : My(),
                                 c.pg ? PlaceholderStyle::kDollar : PlaceholderStyle::kQuestion);
    EXPECT_EQ(got.sql, c.want) << c.sql;
    EXPECT_EQ(got.args, c.args) << c.sql;
  }
  // A null map is allowed: both markers become a literal NULL.
  auto none = BindPreviewParams("SELECT :a, $P{b}", nullptr, PG(), PlaceholderStyle::kDollar);
  EXPECT_EQ(none.sql, "SELECT NULL, NULL");
}

}  // namespace
}  // namespace orvane::jaspersql
