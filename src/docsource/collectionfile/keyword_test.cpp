/*
 * Runs a table of queries through ContainsKeyword and prints the text of a failing row; the rows
 * cover letter case, joined words, quoted names, a literal with a doubled quote, and an unclosed
 * quote that hides the rest of the text.
 */
#include "docsource/collectionfile/keyword.h"

#include <gtest/gtest.h>

namespace orvane::docsource::collectionfile {
namespace {

TEST(ContainsKeyword, WholeWordsOutsideLiteralsAndQuotedNames) {
  struct Case {
    const char* text;
    const char* word;
    bool want;
  } cases[] = {
      {"SELECT a FROM t GROUP BY a", "group by", true},
      {"SELECT group_id FROM t", "GROUP", false},
      {"SELECT \"Group\" FROM t", "GROUP", false},
      {"SELECT a FROM t WHERE n = 'a LIMIT b'", "LIMIT", false},
      {"SELECT a FROM t WHERE n = 'it''s' LIMIT 5", "LIMIT", true},
      {"WHERE x = $P{limit}", "LIMIT", true},
      {"WHERE x ILIKE 'a'", "LIKE", false},
      {"\"unterminated LIMIT", "LIMIT", false},
      {"JOIN", "join", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsKeyword(c.text, c.word), c.want) << c.text;
}

}  // namespace
}  // namespace orvane::docsource::collectionfile
