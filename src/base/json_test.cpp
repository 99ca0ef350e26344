/*
 * Checks how records are written to JSON text, read back and copied, along with the number texts
 * in numfmt. A record's Describe hands each listed member's key, reference and optional Omit mark
 * to whatever visitor calls it, so one table serves writing and reading, and its order is the
 * order of the written keys. Where the writer, reader or copier takes a shorter path, the tests
 * compare it with a plainer reference: std::from_chars for numbers, CloneThroughText for copies,
 * and a Writer set to KeyByKey for zero-valued records. Tests share no state; each builds its own
 * values.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/depth.h"
#include "base/numfmt.h"

namespace orvane::json {
namespace {

struct Inner {
  std::string a;
  template <class V>
  void Describe(V& v) {
    v("a", a, Omit);
  }
};

// One member of each kind the tables handle. Only name and list lack Omit, so they appear even
// when empty; omitted is the same type as list but marked, which lets one default Sample show both
// outcomes.
struct Sample {
  std::string name;
  double num = 0;
  int64_t count = 0;
  bool flag = false;
  std::optional<bool> maybe;
  std::vector<std::string> list;
  std::vector<std::string> omitted;
  Inner inner;
  std::optional<Inner> optInner;
  std::map<std::string, int64_t> byKey;
  std::optional<Value> any;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("num", num, Omit);
    v("count", count, Omit);
    v("flag", flag, Omit);
    v("maybe", maybe, Omit);
    v("list", list);
    v("omitted", omitted, Omit);
    // Omit does not drop a plain record: a default inner still comes out as {}. The optional below
    // is left out until it holds a value.
    v("inner", inner, Omit);
    v("optInner", optInner, Omit);
    v("byKey", byKey, Omit);
    v("any", any, Omit);
  }
};

TEST(JSONWriter, OmitRulesAndOrder) {
  Sample s;
  EXPECT_EQ(Marshal(s), R"({"name":"","list":[],"inner":{}})");
  // An optional is judged by whether it holds something, not by what it holds. An engaged false,
  // an engaged empty Inner and an engaged 0 must therefore all appear in the text.
  s.maybe = false;
  s.optInner = Inner{};
  // Filled out of order on purpose; std::map iterates by key, so the text has a before b.
  s.byKey = {{"b", 2}, {"a", 1}};
  s.any = Value(0.0);
  EXPECT_EQ(Marshal(s),
            R"({"name":"","maybe":false,"list":[],"inner":{},"optInner":{},"byKey":{"a":1,"b":2},"any":0})");
}

TEST(JSONWriter, Indent) {
  Sample s;
  s.list = {"x"};
  // An empty record stays as {} on its key's line, while a list with an element opens over several
  // lines.
  EXPECT_EQ(MarshalIndent(s), "{\n  \"name\": \"\",\n  \"list\": [\n    \"x\"\n  ],\n  \"inner\": {}\n}");
}

TEST(JSONWriter, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(NumberTexts, Formats) {
  struct Case {
    double v;
    const char* json;
    const char* shortest;
    const char* java;
    const char* plain;
  };
  // The same value in four styles, with cases on both sides of each switch to an exponent. The
  // json column changes between 1e20 and 1e21 and between 0.000001 and 1e-7; the shortest column
  // already does between 123456 and 1e6, and pads the exponent to two digits. The java and plain
  // columns stay positional here and differ only in the ".0" added to whole numbers.
  const Case cases[] = {
      {1, "1", "1", "1.0", "1"},
      {0.5, "0.5", "0.5", "0.5", "0.5"},
      {1e21, "1e+21", "1e+21", "1000000000000000000000.0", "1000000000000000000000"},
      {1e20, "100000000000000000000", "1e+20", "100000000000000000000.0", "100000000000000000000"},
      {1e-7, "1e-7", "1e-07", "0.0000001", "0.0000001"},
      {0.000001, "0.000001", "1e-06", "0.000001", "0.000001"},
      {5e-05, "0.00005", "5e-05", "0.00005", "0.00005"},
      {0.0001, "0.0001", "0.0001", "0.0001", "0.0001"},
      {1e6, "1000000", "1e+06", "1000000.0", "1000000"},
      {123456, "123456", "123456", "123456.0", "123456"},
      {123456789.125, "123456789.125", "1.23456789125e+08", "123456789.125", "123456789.125"},
      {-0.0, "-0", "-0", "-0.0", "-0"},
      {0.1, "0.1", "0.1", "0.1", "0.1"},
      {-2.5e-9, "-2.5e-9", "-2.5e-09", "-0.0000000025", "-0.0000000025"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numfmt::JSONFloat(c.v), c.json);
    EXPECT_EQ(numfmt::Shortest(c.v), c.shortest);
    EXPECT_EQ(numfmt::JavaDouble(c.v), c.java);
    EXPECT_EQ(numfmt::Plain(c.v), c.plain);
  }
  EXPECT_EQ(numfmt::OneDecimal(10), "10.0");
  // 8.75 is exact in binary, so this is a true tie and goes to the even digit: 8.8.
  EXPECT_EQ(numfmt::OneDecimal(8.75), "8.8");
  // As printf's %.1f: ties to even on the exact binary value, the sign of zero, huge values.
  for (double v : {0.25, 0.35, -0.05, -0.0, 0.04999, 1e22, 123456.95, 2.5e-9}) {
    // Room for any finite double: the largest has 309 digits before the point, plus sign, point,
    // one decimal and the terminator.
    char want[400];
    std::snprintf(want, sizeof want, "%.1f", v);
    EXPECT_EQ(numfmt::OneDecimal(v), want) << v;
  }
  // JSON has no text for NaN, so 0 is written in its place.
  EXPECT_EQ(numfmt::JSONFloat(std::numeric_limits<double>::quiet_NaN()), "0");
  for (auto [v, want] : {std::pair<int64_t, const char*>{0, "0"}, {999, "999"}, {5000, "5,000"},
                         {16049, "16,049"}, {-1234567, "-1,234,567"}, {100000, "100,000"}}) {
    EXPECT_EQ(numfmt::Grouped(v), want) << v;
  }
}

TEST(JSONReader, ReadsLikeGo) {
  Sample s;
  // Keys match whatever their case, and an unknown key is skipped with its whole nested value. The
  // count is 2^53 + 1, which a double cannot hold; it would come back as 9007199254740992 if the
  // integer were read through one.
  ASSERT_TRUE(Unmarshal(R"({"NAME":"n","Num":2.5,"count":9007199254740993,"flag":true,
      "maybe":false,"list":null,"unknown":{"deep":[1,2,{"x":null}]},"inner":{"A":"x"},
      "optInner":{},"byKey":{"z":1},"any":{"k":[1,"t",true,null]}})",
                        s));
  EXPECT_EQ(s.name, "n");
  EXPECT_EQ(s.num, 2.5);
  EXPECT_EQ(s.count, 9007199254740993);
  EXPECT_TRUE(s.flag);
  ASSERT_TRUE(s.maybe.has_value());
  EXPECT_FALSE(*s.maybe);
  EXPECT_TRUE(s.list.empty());
  EXPECT_EQ(s.inner.a, "x");
  EXPECT_TRUE(s.optInner.has_value());
  EXPECT_EQ(s.byKey.at("z"), 1);
  EXPECT_EQ(Marshal(*s.any), R"({"k":[1,"t",true,null]})");
}

TEST(JSONReader, ExactKeyAndLastWins) {
  Sample s;
  // An exact key gets no preference over one differing in case. Both orders are tried, and the
  // later key wins each time.
  ASSERT_TRUE(Unmarshal(R"({"Name":"a","name":"b"})", s));
  EXPECT_EQ(s.name, "b");
  ASSERT_TRUE(Unmarshal(R"({"name":"b","NaMe":"a"})", s));
  EXPECT_EQ(s.name, "a");
}

// Whole numbers take a shorter path in the writer; the text must stay the float formatter's.
TEST(JSONWriter, WholeNumbersAsTheFloatFormatter) {
  // Negative zero must keep its sign, although it compares equal to 0, and 1e21 must still get its
  // exponent despite being whole. The last two values are fractions, which a whole-number path has
  // to leave alone.
  for (double v : {0.0, -0.0, 1.0, -5.0, 120.0, 999999999999999.0, 1e15, -1e15, 9007199254740993.0, 1e21,
                   0.5, -2.5e-9}) {
    Writer w;
    w.Double(v);
    EXPECT_EQ(w.out(), numfmt::JSONFloat(v)) << v;
  }
}

// Record keys with escapes, map keys out of order or repeated: read as before.
TEST(JSONReader, EscapedKeysAndMapOrder) {
  Sample s;
  ASSERT_TRUE(Unmarshal(R"({"n\u0061me":"x","byKey":{"b":2,"a":1,"c":3,"a":4},"\u0063ount":7})", s));
  EXPECT_EQ(s.name, "x");
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(s.byKey, (std::map<std::string, int64_t>{{"a", 4}, {"b", 2}, {"c", 3}}));
}

TEST(JSONReader, Errors) {
  const char* syntax[] = {"", "{", R"({"name":"x",})", R"({"list":[1,]})", R"({"num":01})",
                          R"({"name":"x"} x)", "{\"name\":\"a\nb\"}", R"({"num":-})",
                          R"({"name":"\q"})", R"([1 2])"};
  for (const char* text : syntax) {
    Sample s;
    EXPECT_FALSE(Unmarshal(text, s)) << text;
  }
  // A value of the wrong type fails the read, after the rest has been read.
  Sample s;
  // 1.5 does not fit an integer member. The reader notes the error under the key's name and
  // carries on, so a failed read can still leave the record partly filled.
  auto st = Unmarshal(R"({"count":1.5,"name":"kept"})", s);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("count"), std::string::npos);
  EXPECT_EQ(s.name, "kept");
  EXPECT_FALSE(Unmarshal(R"({"name":5})", s));
  EXPECT_FALSE(Unmarshal(R"({"num":"5"})", s));
}

TEST(JSONReader, StringsAndUTF8) {
  Sample s;
  // The pair d83d de00 combines into U+1F600, four bytes in UTF-8. The lone d800 has no partner,
  // so it becomes U+FFFD (EF BF BD) and the x after it is kept.
  ASSERT_TRUE(Unmarshal(R"({"name":"\u00e9\ud83d\ude00\ud800x\/"})", s));
  EXPECT_EQ(s.name, "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx/");
  // A raw invalid byte inside a string is replaced and does not fail the read, unlike a raw
  // control character.
  ASSERT_TRUE(Unmarshal("{\"name\":\"a\xff\"}", s));
  EXPECT_EQ(s.name, "a\xEF\xBF\xBD");
}

TEST(JSONParse, AnyValue) {
  auto v = Parse(R"({"b":[1.5,2],"a":null})");
  ASSERT_TRUE(v);
  EXPECT_EQ(Marshal(*v), R"({"a":null,"b":[1.5,2]})");
  EXPECT_FALSE(Parse("[1,]"));
}

// Short copies and indentation are written in whole words: every length and depth reads the same.
TEST(JSONWriter, EveryLengthAndDepth) {
  for (size_t n = 0; n <= 70; ++n) {
    std::string plain(n, 'a');
    // Varied letters make a block copied to the wrong place show up; a run of one letter would
    // hide it.
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>('a' + i % 26);
    std::string out;
    AppendQuoted(out, plain);
    EXPECT_EQ(out, "\"" + plain + "\"");
    // An empty string has no middle character to turn into an escape.
    if (n == 0) continue;
    std::string escaped = plain;
    escaped[n / 2] = '<';
    out.clear();
    AppendQuoted(out, escaped);
    EXPECT_EQ(out, "\"" + plain.substr(0, n / 2) + "\\u003c" + plain.substr(n / 2 + 1) + "\"");
  }
  for (std::string indent : {"  ", "\t", "        "}) {
    Value v = 1.0;
    for (int depth = 0; depth < 40; ++depth) v = Value::array({v, true});
    std::string want = "1";
    // Builds the expected text from the innermost value outwards, one array per pass: "1" becomes
    // an array of 1 and true, which then becomes the first element of the next array.
    for (int depth = 39; depth >= 0; --depth) {
      auto pad = [&](int level) {
        std::string p = "\n";
        for (int k = 0; k < level; ++k) p += indent;
        return p;
      };
      // The inner value's lines sit one level deeper than this array's.
      std::string inner;
      // Adding one indent after every newline shifts the whole inner text a level deeper. This
      // works because no string in the value contains a newline.
      for (char c : want) inner += c == '\n' ? pad(1) : std::string(1, c);
      want = "[" + pad(1) + inner + "," + pad(1) + "true" + pad(0) + "]";
    }
    EXPECT_EQ(MarshalIndent(v, indent), want);
  }
}

// Space, keys and strings are scanned a word at a time: every offset and length reads the same,
// and a bad byte is reported where it stands.
TEST(JSONReader, EveryOffsetAndLength) {
  const std::string spaces[] = {"", " ", "\n", "   \t ", "\r\n        ", "\n" + std::string(17, ' '),
                                std::string(9, ' ') + "\t" + std::string(8, ' ')};
  for (const auto& ws : spaces) {
    // The same blank run goes into every gap between tokens, including after the closing brace,
    // where only space may follow.
    std::string doc = "{" + ws + "\"name\"" + ws + ":" + ws + "\"v\"" + ws + "," + ws + "\"count\"" + ws +
                      ":" + ws + "12" + ws + "," + ws + "\"list\"" + ws + ":" + ws + "[" + ws + "\"x\"" + ws +
                      "]" + ws + "}" + ws;
    Sample s;
    ASSERT_TRUE(Unmarshal(doc, s)) << doc;
    EXPECT_EQ(s.name, "v");
    EXPECT_EQ(s.count, 12);
    EXPECT_EQ(s.list, std::vector<std::string>{"x"});
  }
  for (size_t n = 1; n <= 24; ++n) {
    std::string text(n, 'k');
    for (size_t i = 0; i < n; ++i) {
      // A quote escaped at i in a value, and the key "name" padded to n bytes with an escape.
      std::string value = text;
      // One character becomes two in the text but decodes to one, so the value read back still has
      // n characters, with a quote at i.
      value.replace(i, 1, "\\\"");
      Sample s;
      ASSERT_TRUE(Unmarshal("{\"name\":\"" + value + "\"}", s)) << value;
      std::string want = text;
      want[i] = '"';
      EXPECT_EQ(s.name, want);
      Sample keyed;
      std::string key = text;
      key.replace(i, 1, "\\u006b");
      ASSERT_TRUE(Unmarshal("{\"" + key + "\":1,\"name\":\"after\"}", keyed)) << key;
      EXPECT_EQ(keyed.name, "after");
      // A raw control byte at i, in a key and in a value.
      std::string bad = text;
      bad[i] = '\x01';
      for (std::string doc : {"{\"" + bad + "\":1}", "{\"name\":\"" + bad + "\"}"}) {
        // The reported offset counts from the start of the document, not of the string: 2 + i for
        // the key and 9 + i for the value.
        size_t at = doc.find('\x01');
        auto st = Unmarshal(doc, s);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "invalid character in string literal at offset " + std::to_string(at));
      }
    }
  }
}

// Short decimal texts take a shorter path; the value must be the full parser's.
TEST(NumberTexts, ReadAsTheFullParser) {
  const char* texts[] = {"0", "-0", "-0.0", "007", "1", "120.5", "-120.25", "0.1", "0.3", "2.675",
                         "123456789012345", "1234567890123456", "12345678901234567", "0.000000000000001",
                         "99999999999999.9", "9007199254740993", "1.5e3", "1e22", "1.", ".5", "-", "1.2.3",
                         "4503599627370497.5", "0.1000000000000000055511151231257827"};
  for (const char* text : texts) {
    double want = 0, got = 0;
    std::string_view t(text);
    auto res = std::from_chars(t.data(), t.data() + t.size(), want);
    // from_chars stops quietly at the first character it cannot use, so "1.2.3" succeeds as 1.2.
    // Requiring the whole text to be consumed turns that into a refusal. Note that "007" passes
    // here, though the JSON reader refuses 01.
    bool ok = res.ec == std::errc() && res.ptr == t.data() + t.size();
    EXPECT_EQ(ParseNumber(t, got), ok) << text;
    if (ok) {
      EXPECT_EQ(got, want) << text;
      // -0 == 0 holds, so the comparison above cannot see a lost sign.
      EXPECT_EQ(std::signbit(got), std::signbit(want)) << text;
    }
  }
}

// A copy must be what a reader of the written form gets, field by field.
struct Kept {
  bool shown = true;          // an Omit member whose zero is not its default
  std::string note = "keep";  // likewise
  std::string unlisted = "x"; // outside the table: never written
  std::vector<Sample> items;
  std::map<std::string, Inner> byName;
  template <class V>
  void Describe(V& v) {
    v("shown", shown, Omit);
    v("note", note, Omit);
    v("items", items);
    v("byName", byName, Omit);
  }
};

TEST(JSONClone, SameAsThroughTheText) {
  Kept k;
  // False and the empty string are left out as zero values, so a reader keeps the defaults true
  // and "keep". Clone has to give those defaults too, not the values held here.
  k.shown = false;
  k.note = "";
  k.unlisted = "changed";
  Sample a;
  // Mixes bytes that the text form changes (a stray ff and an encoded surrogate, ed a0 80) with
  // ones it only escapes and restores. A copy that took the bytes unchanged would differ from the
  // text route.
  a.name = "a\xff\xed\xa0\x80 <&> \xe2\x80\xa8 \x01";
  a.num = -0.0;
  a.count = -7;
  a.maybe = false;
  a.list = {"", "b\xc3"};
  a.optInner = Inner{"in"};
  a.byKey = {{"k\xfe", 1}, {"k", 2}};
  a.any = Value::parse(R"({"n":[1,2.5,-3,"s",true,null],"o":{}})");
  Sample b;
  // NaN has no JSON form, so the copy must hold 0. The null stored in the optional below must
  // likewise end as it does through the text, whether empty or holding null.
  b.num = std::nan("");
  b.any = Value(nullptr);
  k.items = {a, b, Sample{}};
  k.byName = {{"one", Inner{"1"}}, {"", Inner{}}};

  Kept copy = Clone(k), text = CloneThroughText(k);
  EXPECT_EQ(Marshal(copy), Marshal(text));
  EXPECT_TRUE(copy.shown);
  EXPECT_EQ(copy.note, "keep");
  EXPECT_EQ(copy.unlisted, "x");
  ASSERT_EQ(copy.items.size(), 3u);
  EXPECT_EQ(copy.items[0].name, text.items[0].name);
  EXPECT_EQ(std::signbit(copy.items[0].num), std::signbit(text.items[0].num));
  EXPECT_EQ(copy.items[0].byKey, text.items[0].byKey);
  // Checks the kind of number stored, not just its value: the whole number 1 is held as a float
  // after copying.
  EXPECT_TRUE((*copy.items[0].any)["n"][0].is_number_float());
  EXPECT_EQ(*copy.items[0].any, *text.items[0].any);
  EXPECT_EQ(copy.items[1].num, 0);
  EXPECT_EQ(copy.items[1].any, text.items[1].any);
}


// Records always written, mostly at their zero value, are written and read as one piece of
// text: the result must be exactly what member by member gives.
struct Cell {
  // Color and flag vanish at zero while the other three members are always written, so a default
  // Cell has the fixed text {"width":0,"inner":{},"any":null}.
  std::string color;
  double width = 0;
  Inner inner;
  std::optional<bool> flag;
  Value any;
  template <class V>
  void Describe(V& v) {
    v("color", color, Omit);
    v("width", width);
    v("inner", inner);
    v("flag", flag, Omit);
    v("any", any);
  }
};

// Places a Cell directly, in a list and in a map, so its zero text is met at different depths and
// after different neighbours.
struct Holder {
  std::string id;
  Cell cell;
  std::vector<Cell> cells;
  std::map<std::string, Cell> byKey;
  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("cell", cell);
    v("cells", cells);
    v("byKey", byKey, Omit);
  }
};

// Deep enough to pass the depths whose indented forms are kept ready.
struct Chain {
  // Each link adds two levels of nesting, one for this array and one for the record inside it.
  std::vector<Chain> next;
  Cell cell;
  template <class V>
  void Describe(V& v) {
    v("next", next);
    v("cell", cell);
  }
};

template <class T>
std::string KeyByKey(const T& h, std::string indent) {
  Writer w(std::move(indent));
  // Must come before Write: it makes the writer go member by member, giving the reference text
  // that the usual route has to match.
  w.KeyByKey();
  Write(w, h);
  return w.Take();
}

TEST(JSONZeroForms, WrittenAndReadAsMemberByMember) {
  Holder h;
  h.id = "h";
  // Each of these cells differs from the zero Cell in one member. Negative zero and an engaged
  // false are the subtle ones: a plain comparison with 0, or a test for false, would take them for
  // zero.
  Cell negative;
  negative.width = -0.0;
  Cell colored;
  colored.color = "red";
  Cell nested;
  nested.inner.a = "x";
  Cell flagged;
  flagged.flag = false;
  h.cells = {Cell{}, negative, colored, nested, flagged, Cell{}};
  h.byKey = {{"a", Cell{}}, {"b", colored}};
  for (const std::string indent : {"", "  ", "\t", "    "}) {
    const std::string want = KeyByKey(h, indent);
    const std::string text = indent.empty() ? Marshal(h) : MarshalIndent(h, indent);
    EXPECT_EQ(text, want) << "indent '" << indent << "'";
    Holder back;
    ASSERT_TRUE(Unmarshal(text, back).has_value()) << text;
    // Both sides are compared as text, since the records define no equality of their own.
    EXPECT_EQ(KeyByKey(back, "  "), KeyByKey(h, "  ")) << "indent '" << indent << "'";
    EXPECT_TRUE(std::signbit(back.cells[1].width));
    EXPECT_EQ(KeyByKey(Clone(h), ""), KeyByKey(h, ""));
  }
  Chain chain;
  // Each pass gives the current link two children: a leaf that carries the width, and the one to
  // extend next. The pointer stays valid because a list is not resized again once the walk has
  // moved into it. Ten passes put the last record some twenty levels down.
  Chain* link = &chain;
  for (int depth = 0; depth < 10; ++depth) {
    link->next.resize(2);
    link->next[0].cell.width = depth;
    link = &link->next[1];
  }
  for (const std::string indent : {"", "  "}) {
    const std::string text = indent.empty() ? Marshal(chain) : MarshalIndent(chain, indent);
    EXPECT_EQ(text, KeyByKey(chain, indent));
    Chain back;
    ASSERT_TRUE(Unmarshal(text, back).has_value());
    EXPECT_EQ(KeyByKey(back, indent), text);
  }
}

TEST(JSONZeroForms, NearMissesAndRepeatsReadAsText) {
  const std::string zero = MarshalIndent(Holder{});
  struct Case {
    std::string from, to;  // the change to the written zero holder
    std::string color;     // what the holder's cell then reads as
    // Sign expected on the width, kept apart because -0 and 0 compare equal.
    bool negativeWidth = false;
    std::string inner;
  };
  // Small edits to the zero text: another spelling of zero, an extra key, one space fewer, a
  // different line ending. Each must be read for what it says. In the last case the first cell
  // sets -0 and the repeated one sets 0, so the sign must be gone.
  const Case cases[] = {
      {"\"width\": 0", "\"width\": -0", "", true},
      {"\"width\": 0", "\"width\": 0.0"},
      {"\"width\": 0,", "\"width\": 0, \"color\": \"blue\",", "blue"},
      {"    \"inner\"", "   \"inner\""},
      {"\n    \"inner\"", "\r\n    \"inner\""},
      {"\"any\": null", "\"any\": null,\n    \"color\": \"x\"", "x"},
      // A repeated key reads into what the first one left: the zero text sets what it holds
      // (the width) and leaves the rest.
      {"\"cell\": {", "\"cell\": {\"color\": \"red\", \"inner\": {\"a\": \"y\"}},\n  \"cell\": {", "red", false, "y"},
      {"\"cell\": {", "\"cell\": {\"width\": -0},\n  \"cell\": {"},
  };
  for (const auto& c : cases) {
    std::string text = zero;
    // Finds the first match, which for the width is the one in "cell"; the list is empty and the
    // map is left out.
    size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    Holder h;
    ASSERT_TRUE(Unmarshal(text, h).has_value()) << text;
    EXPECT_EQ(h.cell.color, c.color) << text;
    EXPECT_EQ(std::signbit(h.cell.width), c.negativeWidth) << text;
    EXPECT_EQ(h.cell.inner.a, c.inner) << text;
  }
  // At the depth limit the zero text is refused as when read key by key; read, as the program
  // reads, on a worker's stack.
  const std::string bottom = Marshal(Chain{});
  depth::RunOnWorkerStack([&] {
    // Each link opens an object and an array. With 4998 links that is 9996 levels, and the bottom
    // record, its cell and the inner record bring it to 9999; one more link makes 10001, which
    // must be refused.
    for (int links : {4998, 4999}) {
      std::string text;
      for (int i = 0; i < links; ++i) text += "{\"next\":[";
      text += bottom;
      for (int i = 0; i < links; ++i) text += "]}";
      // Declared inside the lambda so that its destructor, which recurses once per link, also runs
      // on the worker's stack.
      Chain deep;
      auto read = Unmarshal(text, deep);
      EXPECT_EQ(read.has_value(), links == 4998) << links;
      if (!read) {
        EXPECT_NE(read.error().message().find("exceeded max depth"), std::string::npos);
      }
    }
  });
  // Cut anywhere, the text is refused as before.
  for (size_t n = 0; n < zero.size(); ++n) {
    Holder h;
    EXPECT_FALSE(Unmarshal(zero.substr(0, n), h).has_value()) << n;
  }
}

}  // namespace
}  // namespace orvane::json
