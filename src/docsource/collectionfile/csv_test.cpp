/*
 * Feeds CSV texts through the in-memory source into the reader and compares the outcome with an
 * expected table or an exact error message. The fixed cases pin down quoting, encoding, blank
 * lines, the size limit, column kinds, decimal scales and the choice of delimiter. The last test
 * edits a few seed texts at random and checks that reading a whole file and reading only its head
 * agree. The tests share only the two small helpers that follow, so they can run in any order.
 */
#include "docsource/collectionfile/csv.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::docsource::collectionfile {
namespace {

// The source only views the text, so the text must live until the call returns. The sample count
// of 0 is below 1 and so selects the reader's default of 200 rows.
Result<Table> parse(std::string_view text, int32_t delim = 0, bool detect = false) {
  StringSource src(text);
  return ParseCSV(&src, delim, detect, 0);
}

// Gives an empty string when the text reads well, so comparing the result with a message also
// fails if no error came.
std::string errorOf(std::string_view text) {
  auto t = parse(text);
  return t ? "" : t.error().message();
}

// Files a user or an attacker may hand over: each gives a table or one fixed message.
TEST(CSVFiles, HostileFiles) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: the file reads
  };
  const std::string big(10 * 1024 * 1024, 'x');
  // Row numbers in the messages count the header as row 1, so "4,5" after one data row is row 3.
  // Texts holding NUL bytes pass an explicit length, because a plain literal would end at the
  // first NUL.
  const Case cases[] = {
      {"short second data record", "a,b,c\n1,2,3\n4,5\n", "CSV row 3 has 2 fields, header has 3"},
      {"long row", "a,b,c\n1,2,3,4\n", "CSV row 2 has 4 fields, header has 3"},
      {"only a BOM", "\xEF\xBB\xBF", "CSV file has no header row"},
      {"only line ends", "\n\r\n\n", "CSV file has no header row"},
      {"empty", "", "CSV file has no header row"},
      {"blank header", "  \n", "CSV file has no header row"},
      {"UTF-16 with its BOM", std::string("\xFF\xFE" "a\0,\0b\0", 8), "CSV file is not valid UTF-8"},
      {"overlong", "a\n\xC0\xAF\n", "CSV file is not valid UTF-8"},
      {"lone continuation", "a\n\x80\n", "CSV file is not valid UTF-8"},
      {"surrogate", "a\n\xED\xA0\x80\n", "CSV file is not valid UTF-8"},
      {"cut sequence", "a\n\xE2\x82", "CSV file is not valid UTF-8"},
      {"bare quote", "a,b\n1,x\"y\n",
       "CSV row 2: parse error on line 2, column 4: bare \" in non-quoted field"},
      {"byte after a closing quote", "a,b\n\"1\"x,2\n",
       "CSV row 2: parse error on line 2, column 3: extraneous or missing \" in quoted field"},
      {"unterminated quote", "a,b\n1,\"x\ny\n",
       "CSV row 2: record on line 2; parse error on line 3, column 3: extraneous or missing \" in "
       "quoted field"},
      {"empty header name", "a,,c\n1,2,3\n", "CSV header column 2 is empty"},
      {"duplicate after trimming", "id, id\n1,2\n", "CSV header \"id\" is duplicated"},
      {"header alone", "a,b\n", ""},
      {"BOM dropped", "\xEF\xBB\xBFid,n\n1,2\n", ""},
      {"NUL in a cell", std::string("a,b\n12\0,1\n", 10), ""},
      {"ten MiB quoted field", "a\n\"" + big + "\"\n", ""},
      {"CRLF in quotes", "a,b\r\n\"x\r\ny\",1\r\n", ""},
      {"carriage return last", "a,b\n1,2\r", ""},
  };
  for (const auto& c : cases) {
    auto t = parse(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(t.has_value()) << c.name << ": " << (t ? "" : t.error().message());
    } else {
      EXPECT_FALSE(t.has_value()) << c.name;
      // The message is looked at only on failure, so a file that wrongly reads is reported above
      // without asking a table for its error.
      if (!t) {
        EXPECT_EQ(t.error().message(), c.error) << c.name;
      }
    }
  }
  auto bom = parse("\xEF\xBB\xBFid,n\n1,2\n");
  // A byte order mark left in place would become part of the first column's name.
  EXPECT_EQ(bom->columns[0].name, "id");
  auto nul = parse(std::string("a,b\n12\0,1\n", 10));
  // The NUL byte keeps "12\0" from being an integer, and the cell must hold all three bytes.
  EXPECT_EQ(nul->columns[0].kind, "string");
  EXPECT_EQ(nul->Row(0)[0], Value(std::string("12\0", 3)));
  auto quoted = parse("a\n\"" + big + "\"\n");
  ASSERT_EQ(quoted->RowCount(), 1u);
  EXPECT_EQ(std::get<std::string>(quoted->Row(0)[0]).size(), 10485760u);
  auto crlf = parse("a,b\r\n\"x\r\ny\",1\r\n");
  // A CRLF inside quotes is stored as a single line feed, so the four source bytes become three.
  EXPECT_EQ(crlf->Row(0)[0], Value(std::string("x\ny")));
  auto headerOnly = parse("a,b\n");
  EXPECT_EQ(headerOnly->RowCount(), 0u);
  // A column without any cell has no kind to infer and falls back to string.
  EXPECT_EQ(headerOnly->columns[1].kind, "string");
}

TEST(CSVFiles, SizeLimit) {
  std::string text = "a\n";
  // Fills the text to exactly the limit: a header line and one cell of 33554430 bytes. One more
  // byte must then be refused.
  text.resize(kMaxCSVBytes, 'x');
  EXPECT_TRUE(parse(text).has_value());
  text.push_back('x');
  EXPECT_EQ(errorOf(text), "CSV file exceeds the 33554432 byte limit");
  // A null source has its own message, unlike an empty text, which is reported as having no header
  // row.
  EXPECT_EQ(ParseCSV(nullptr, 0, false, 0).error().message(), "CSV file is empty");
}

TEST(CSVFiles, RecordsAndBlankLines) {
  // Blank lines before and between records add no rows, and the last record needs no line end, so
  // three rows remain.
  auto t = parse("a,b\n\n1,\"\"\n\n2,\n3,x");
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->RowCount(), 3u);
  EXPECT_EQ(t->columns[1].kind, "string");
  EXPECT_EQ(t->Row(0)[1], Value(std::string()));         // quoted empty: text
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t->Row(1)[1]));  // unquoted empty: null
  auto lastEmpty = parse("a,b\n1,");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(lastEmpty->Row(0)[1]));
  auto doubled = parse("a\n\"say \"\"hi\"\"\"\n");
  EXPECT_EQ(doubled->Row(0)[0], Value(std::string("say \"hi\"")));
}

// A decimal column's scale is the most decimals a cell holds written out in full, whether its
// text has an exponent or not.
TEST(CSVFiles, DecimalScaleCountsEveryCellsDigits) {
  // For example 1.5e3 is 1500 with no decimals and 2.5e-2 is 0.025 with three, so the first
  // column's scale is 3. The trailing zero of 2.50 counts as well, giving 2.
  const struct {
    const char* cells;
    int64_t scale;
  } cases[] = {
      {"0.1\n1.5e3\n2.5e-2\n", 3},
      {"2.50\n7\n", 2},
      {"1.25E+1\n", 1},
      {"1e-12\n", 12},
      {"1.7976931348623157e308\n", 0},
      {"1.7976931348623157e308\n5e-324\n0.1\n", 324},
      {"-4.5e-1\n", 2},
  };
  for (const auto& c : cases) {
    auto t = parse(std::string("v\n") + c.cells);
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_EQ(t->columns[0].kind, kDecimal) << c.cells;
    EXPECT_EQ(t->columns[0].scale, c.scale) << c.cells;
  }
}

TEST(CSVFiles, Delimiters) {
  struct Case {
    const char* option;
    int32_t delim;
    bool detect;
  };
  // Names match in any letter case and with spaces around them. A lone tab is white space too, yet
  // it must mean the tab itself and not be trimmed to the empty option, which asks for detection.
  const Case cases[] = {{"Tab", '\t', false},  {" TSV ", '\t', false}, {"\\t", '\t', false},
                        {"\t", '\t', false},   {"auto", 0, true},      {"", 0, true},
                        {"detect", 0, true},   {"comma", ',', false},  {";", ';', false},
                        {"PIPE", '|', false}};
  for (const auto& c : cases) {
    auto d = ParseDelimiter(c.option);
    ASSERT_TRUE(d.has_value()) << c.option;
    EXPECT_EQ(d->delimiter, c.delim) << c.option;
    EXPECT_EQ(d->detect, c.detect) << c.option;
  }
  EXPECT_EQ(ParseDelimiter("colon").error().message(),
            "unsupported CSV delimiter \"colon\" (use comma, tab, semicolon, pipe, or auto)");
  // 0x263A does not fit in one byte, so the reader refuses it before splitting anything.
  EXPECT_EQ(parse("a,b\n1,2\n", 0x263A).error().message(), "CSV delimiter must be a single byte");
}

TEST(CSVFiles, Detection) {
  EXPECT_EQ(detectDelimiter("a;b;c;d\n1;2;3;4\n5;6;7;8\n9;1;2;3\n"), ';');
  // Tabs split every line into three fields, while the commas vary from none to two a line, so the
  // steadier count has to win.
  EXPECT_EQ(detectDelimiter("a\tb\tc\nx,y\t2\t3\n1\tz,w,v\t3\n"), '\t');
  EXPECT_EQ(detectDelimiter("one\ntwo\n"), ',');
  // No line feed in the first 8 KiB: detected on those bytes.
  std::string wide;
  // 3000 repeats of three bytes make 9000, more than the 8192 that are looked at.
  for (int i = 0; i < 3000; ++i) wide += "ab|";
  EXPECT_EQ(detectDelimiter(wide), '|');
  auto t = parse("a|b\n1|2\n", 0, true);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->delimiter, '|');
  EXPECT_EQ(t->columns.size(), 2u);
}

// Random byte edits of the hostile files: every outcome is a table or one of the reader's
// messages, and nothing crashes (the sanitizer build runs this too).
TEST(CSVFiles, MutatedFilesGiveATableOrAMessage) {
  const std::string seeds[] = {
      "id,region,amount,day\n1,\"North, East\",10.5,2024-01-05\n2,south,,2024-01-06T10:00:00Z\n",
      "a,b,c\n1,2,3\n4,5\n", "\xEF\xBB\xBFid\n\"x\r\ny\"\n", "a,b\n1,x\"y\n", "a;b\n\"\";NULL\n",
  };
  const char* prefixes[] = {"CSV row ", "CSV file ", "CSV header "};
  const unsigned seed = std::random_device{}();
  // The seed differs on each run, so it is printed to let a failing run be repeated.
  std::printf("mutation seed %u\n", seed);
  std::mt19937 rng(seed);
  const char alphabet[] = {',', '"', '\n', '\r', ';', '\t', ' ', 'x', '1', '\0', '\xEF', '\xBB',
                           '\xBF', '\xC3', '\xA9', '\x80', '.', '-', 'e'};
  for (int i = 0; i < 4000; ++i) {
    std::string s = seeds[rng() % std::size(seeds)];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which lets an insertion append; erasing and overwriting
      // check for it, as there is no byte there.
      const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      const char c = alphabet[rng() % sizeof alphabet];
      switch (rng() % 3) {
        case 0: s.insert(s.begin() + static_cast<long>(at), c); break;
        case 1: if (at < s.size()) s.erase(at, 1); break;
        default: if (at < s.size()) s[at] = c; break;
      }
    }
    const bool detect = rng() % 2 == 0;
    auto t = parse(s, 0, detect);
    // The head of a preview: the same columns, kinds and message, and the first rows.
    StringSource src(s);
    auto head = ParseCSVHead(&src, 0, detect, 2);
    // The head converts only two rows but must still check all records, so both calls have to
    // succeed or fail together.
    ASSERT_EQ(head.has_value(), t.has_value()) << "seed " << seed;
    if (!t) {
      EXPECT_EQ(head.error().message(), t.error().message()) << "seed " << seed;
    } else {
      EXPECT_EQ(ToJSON(*head)["columns"], ToJSON(*t)["columns"]) << "seed " << seed;
      ASSERT_EQ(head->RowCount(), std::min<size_t>(2, t->RowCount())) << "seed " << seed;
      for (size_t r = 0; r < head->RowCount(); ++r) EXPECT_EQ(head->RowMap(r), t->RowMap(r)) << "seed " << seed;
    }
    if (t) {
      for (size_t r = 0; r < t->RowCount(); ++r) ASSERT_EQ(t->Row(r).size(), t->columns.size());
      continue;
    }
    const std::string& m = t.error().message();
    bool known = false;
    for (const char* p : prefixes) known = known || m.starts_with(p);
    EXPECT_TRUE(known) << "seed " << seed << ": " << m;
  }
}

}  // namespace
}  // namespace orvane::docsource::collectionfile
