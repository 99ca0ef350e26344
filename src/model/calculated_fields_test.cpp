/*
 * These tests fix how calculated fields are added, updated, renamed, copied, deleted, looked up
 * and turned into report variables. They start from BaseReport and put records in either through
 * UpsertCalculatedField or straight into the report's list. The direct way skips the upsert
 * checks, so a test can set up states upsert would refuse, such as a broken formula or a name
 * shared with a dataset field. Failures are compared by their full message, so a change of wording
 * breaks the tests too.
 */
#include "model/calculated_fields.h"

#include <string>

#include <gtest/gtest.h>

#include "base/uuid.h"

namespace orvane::model {
namespace {

// Each row gives ID, name, class, data type and description. "amount" has neither class nor data
// type on purpose: the tests use it for name clashes and for the class a field gets by default.
Report BaseReport() {
  Report r;
  r.fields = {{"f1", "price", "java.lang.Double", "double", ""},
              {"f2", "qty", "java.lang.Integer", "integer", ""},
              {"f3", "name", "java.lang.String", "text", ""},
              {"f4", "amount", "", "", ""}};
  return r;
}

// The values must follow the member order of CalculatedField, because the record is built as an
// aggregate. A blank language leaves the choice to the upsert.
CalculatedField Calc(std::string id, std::string name, std::string expression,
                     std::string type = "Decimal", std::string language = "") {
  return {std::move(id), std::move(name), std::move(expression), std::move(type),
          std::move(language)};
}

// Success becomes the text "ok", so one EXPECT_EQ covers both outcomes and error() is not called
// on a result that holds a value.
std::string ErrorOf(const Result<CalculatedField>& res) {
  return res ? std::string("ok") : res.error().message();
}

// A blank ID asks for a new one. The name and formula lose their outer spaces, the type "number"
// is stored as "Decimal", and the language is filled in as "calc" for a formula with bare field
// names.
TEST(CalculatedFields, UpsertAddsNormalisedRecord) {
  Report r = BaseReport();
  auto added = UpsertCalculatedField(r, Calc("", "  Total ", "  price * qty ", "number"));
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_TRUE(uuid::Valid(added->id));
  EXPECT_EQ(added->name, "Total");
  EXPECT_EQ(added->expression, "price * qty");
  EXPECT_EQ(added->type, "Decimal");
  EXPECT_EQ(added->language, "calc");
  ASSERT_EQ(r.calculatedFields.size(), 1u);
  EXPECT_EQ(r.calculatedFields[0].id, added->id);

  // An ID that no stored record has is kept as given and the field is added under it. The $F{qty}
  // form makes the blank language come out as "java".
  auto java = UpsertCalculatedField(r, Calc("given-id", "Code", "TO_STRING($F{qty})", "Text"));
  ASSERT_TRUE(java) << java.error().message();
  EXPECT_EQ(java->id, "given-id");
  EXPECT_EQ(java->language, "java");
}

// Every row runs against a fresh report that already holds "Existing", so no row depends on
// another.
TEST(CalculatedFields, UpsertRefusals) {
  struct Row {
    CalculatedField field;
    std::string want;
  };
  // The rows cover blank names, a leading digit, a non-ASCII letter, an inner space, blank and
  // broken formulas, and clashes. "Total * 2" under the name "Total" refers to itself and is
  // refused as an invalid expression. "other-id" is unknown, so that row is an add like the blank
  // IDs and meets the same duplicate check.
  const Row rows[] = {
      {Calc("", "  ", "1"), "name required"},
      {Calc("", "2ndTotal", "1"), "invalid name \"2ndTotal\""},
      {Calc("", "Tot\u00e4l", "1"), "invalid name \"Tot\u00e4l\""},
      {Calc("", "my total", "1"), "invalid name \"my total\""},
      {Calc("", "Total", "  "), "expression required"},
      {Calc("", "amount", "price"), "name \"amount\" conflicts with a dataset field"},
      {Calc("", "Total", "price +"), "Invalid expression"},
      {Calc("", "Total", "nope * 2"), "Unknown field \u201cnope\u201d"},
      {Calc("", "Total", "Total * 2"), "Invalid expression"},
      // A formula error is reported before a name clash.
      {Calc("", "Existing", "price +"), "Invalid expression"},
      {Calc("", "Existing", "price"), "calculated field \"Existing\" already exists"},
      {Calc("other-id", "Existing", "price"), "calculated field \"Existing\" already exists"},
  };
  for (const auto& row : rows) {
    Report r = BaseReport();
    r.calculatedFields.push_back(Calc("e1", "Existing", "qty"));
    // Comparing the whole serialised report shows a partial change anywhere in it, not just in the
    // calculated field list.
    const std::string before = MarshalReport(r);
    EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, row.field)), row.want) << row.field.name;
    EXPECT_EQ(MarshalReport(r), before) << row.field.name;
  }
  // The accepted side of the name rule: a leading underscore, a digit after the first character,
  // and a single letter.
  for (const char* name : {"_total", "Total2", "T"}) {
    Report r = BaseReport();
    EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, Calc("", name, "price"))), "ok") << name;
  }
}

TEST(CalculatedFields, LegacyFieldNamedLikeDatasetField) {
  Report r = BaseReport();
  // Stored directly, because an upsert refuses to add a name that a dataset field has.
  r.calculatedFields.push_back(Calc("legacy", "amount", "price * 2"));
  // An update that keeps its own name passes despite the clash, so such records stay editable.
  // Adding a second "amount" fails, and the message depends on the ID: a blank one reports the
  // duplicate, an unknown one the dataset field.
  EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, Calc("legacy", "amount", "price * 3"))), "ok");
  EXPECT_EQ(r.calculatedFields[0].expression, "price * 3");
  EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, Calc("", "amount", "price"))),
            "calculated field \"amount\" already exists");
  EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, Calc("x", "amount", "price"))),
            "name \"amount\" conflicts with a dataset field");
}

TEST(CalculatedFields, RenameRebindsElements) {
  Report r = BaseReport();
  r.calculatedFields = {Calc("t", "Total", "price * qty"), Calc("d", "Double", "Total * 2")};
  Element bound;
  bound.type = "field";
  bound.name = "Total";
  bound.text = "<Total>";
  bound.binding.type = "variable";
  bound.binding.variable = "Total";
  // "Totals" begins with the old name, so this element would change too if rebinding matched a
  // prefix instead of the whole name.
  Element other = bound;
  other.binding.variable = "Totals";
  other.name = "Totals";
  r.elements = {{"e1", bound}, {"e2", other}};

  // The known ID "t" makes this an update, and the formula stays the same, so the effects below
  // come from the new name alone.
  auto res = UpsertCalculatedField(r, Calc("t", "Sum2", "price * qty"));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(r.calculatedFields[0].name, "Sum2");
  EXPECT_EQ(r.elements["e1"].binding.variable, "Sum2");
  EXPECT_EQ(r.elements["e1"].name, "Sum2");
  EXPECT_EQ(r.elements["e1"].text, "<Sum2>");
  EXPECT_EQ(r.elements["e2"].binding.variable, "Totals");
  // Other formulas keep the old name; that field no longer compiles.
  EXPECT_EQ(r.calculatedFields[1].expression, "Total * 2");
  const auto vars = CompiledCalculatedVariables(r);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].name, "Sum2");
  auto failure = FirstFailingCalculatedField(r);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->name, "Double");
  EXPECT_EQ(failure->error.kind, CalcErrorUnknownField);
  auto check = CheckCalculatedFields(r);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().message(), "calculated field \"Double\": Unknown field \u201cTotal\u201d");
}

TEST(CalculatedFields, UpdateCannotKeepItsOldName) {
  Report r = BaseReport();
  r.calculatedFields = {Calc("t", "Total", "price * qty")};
  // The new formula is checked with the old name already gone. Accepting "Total + 1" here would
  // leave Sum2 depending on a name that no longer exists.
  EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, Calc("t", "Sum2", "Total + 1"))),
            "Unknown field \u201cTotal\u201d");
  EXPECT_EQ(r.calculatedFields[0].name, "Total");
  // An update whose formula breaks leaves the record as it was.
  EXPECT_EQ(ErrorOf(UpsertCalculatedField(r, Calc("t", "Total", "price *"))), "Invalid expression");
  EXPECT_EQ(r.calculatedFields[0].expression, "price * qty");
}

TEST(CalculatedFields, DeleteAndDuplicate) {
  Report r = BaseReport();
  r.calculatedFields = {Calc("a", "Total", "price * qty", "Integer", "calc"),
                        Calc("b", "Total_Copy", "1"), Calc("c", "Other", "2")};
  // With "Total_Copy" taken by a calculated field and "Total_Copy2" by this dataset field, the
  // first free name is "Total_Copy3". Both lists have to be searched to get there.
  r.fields.push_back({"f9", "Total_Copy2", "java.lang.Double", "", ""});

  auto dup = DuplicateCalculatedField(r, " a ");
  ASSERT_TRUE(dup) << dup.error().message();
  EXPECT_EQ(dup->name, "Total_Copy3");
  EXPECT_NE(dup->id, "a");
  EXPECT_EQ(dup->expression, "price * qty");
  EXPECT_EQ(dup->type, "Integer");
  EXPECT_EQ(r.calculatedFields.back().name, "Total_Copy3");
  EXPECT_EQ(ErrorOf(DuplicateCalculatedField(r, "zz")), "calculated field not found");

  ASSERT_TRUE(DeleteCalculatedField(r, " b "));
  // Three records plus the copy make four, and deleting "b" leaves three with their order kept.
  ASSERT_EQ(r.calculatedFields.size(), 3u);
  EXPECT_EQ(r.calculatedFields[0].name, "Total");
  EXPECT_EQ(r.calculatedFields[1].name, "Other");
  // Deleting the same ID again is an error, not a silent success.
  auto missing = DeleteCalculatedField(r, "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "calculated field not found");
}

TEST(CalculatedFields, Lookups) {
  Report r = BaseReport();
  r.calculatedFields = {Calc("t", "Total", "price * qty", "Integer")};
  r.summaryExpressions = {{"s", "Ratio", "SUM(price)", "Decimal", "Report", "", "", ""}};

  // Comparing addresses proves that the lookup points into the report's own list and does not
  // return a copy.
  EXPECT_EQ(CalculatedFieldByName(r, " Total "), &r.calculatedFields[0]);
  EXPECT_EQ(CalculatedFieldByName(r, "total"), nullptr);
  EXPECT_EQ(CalculatedFieldByName(r, " "), nullptr);
  EXPECT_TRUE(IsCalculatedField(r, "Total"));
  EXPECT_EQ(calculatedFieldByID(r, "t"), &r.calculatedFields[0]);
  EXPECT_EQ(calculatedFieldByID(r, "x"), nullptr);

  // The expected text is two quote characters, an empty string literal within the expression, not
  // an empty C++ string.
  EXPECT_EQ(JasperValueRef(r, "  "), "\"\"");
  EXPECT_EQ(JasperValueRef(r, " Total "), "$V{Total}");
  EXPECT_EQ(JasperValueRef(r, "Ratio"), "$V{Ratio}");
  EXPECT_EQ(JasperValueRef(r, "price"), "$F{price}");
  EXPECT_EQ(JasperValueRef(r, "unknown"), "$F{unknown}");

  EXPECT_EQ(FieldOrCalcClass(r, "Total"), "java.lang.Integer");
  EXPECT_EQ(FieldOrCalcClass(r, "name"), "java.lang.String");
  // A field without a class is declared as text.
  EXPECT_EQ(FieldOrCalcClass(r, "amount"), "java.lang.String");
  // An unknown name falls back to Double, while a known field without a class falls back to
  // String.
  EXPECT_EQ(FieldOrCalcClass(r, "unknown"), "java.lang.Double");

  // The formula "x" names nothing, which does no harm: AsFieldView gets no report to compile it
  // against.
  const Field view = AsFieldView(Calc("t", "Total", "x", "DateTime"));
  EXPECT_EQ(view.id, "t");
  EXPECT_EQ(view.name, "Total");
  EXPECT_EQ(view.class_, "java.sql.Timestamp");
  EXPECT_EQ(view.dataType, "date");
  EXPECT_EQ(view.description, "");
}

TEST(CalculatedFields, CompiledVariables) {
  Report r = BaseReport();
  r.calculatedFields = {
      Calc("a", "Dec", "TO_DECIMAL($F{price})", "Decimal", "java"),
      Calc("b", "Whole", "price * qty", "Integer", "calc"),
      Calc("c", "Plain", "$F{name}", "Text", "java"),
      Calc("d", "Broken", "nope + 1", "Decimal", "calc"),
  };
  // "Broken" is left out without stopping the others, which keep their list order.
  const auto vars = CompiledCalculatedVariables(r);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].id, "a");
  EXPECT_EQ(vars[0].name, "Dec");
  // The declared class is the result type's; the value is converted to it.
  EXPECT_EQ(vars[0].class_, "java.lang.Double");
  EXPECT_EQ(vars[0].expression,
            "com.orvane.map.OrvaneFunctions.toDouble(com.orvane.map.OrvaneFunctions.toDecimal($F{"
            "price}))");
  EXPECT_EQ(vars[0].calculation, "Nothing");
  EXPECT_EQ(vars[0].resetType, "None");
  EXPECT_EQ(vars[0].resetGroup, "");
  EXPECT_EQ(vars[0].incrementType, "");
  EXPECT_EQ(vars[1].class_, "java.lang.Integer");
  EXPECT_EQ(vars[2].class_, "java.lang.String");  // inference falls back to the type's class
  // A report without calculated fields gives no variables and passes the check.
  EXPECT_TRUE(CompiledCalculatedVariables(BaseReport()).empty());
  EXPECT_TRUE(CheckCalculatedFields(BaseReport()));
}

}  // namespace
}  // namespace orvane::model
