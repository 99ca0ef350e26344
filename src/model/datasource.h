// Where a report's rows come from: the data source, the visual or SQL query, extra datasets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace orvane::model {

// A field of the main dataset or of a dataset, as providers discover it.
struct Field {
  std::string id;
  std::string name;
  std::string class_;
  std::string dataType;
  std::string description;
  // The decimals an exact decimal column holds (NUMERIC(10,2): 2; a document column: the most
  // its cells hold); absent for binary fractions and other kinds. Totals are summed exactly and
  // printed at this scale.
  std::optional<int64_t> scale;
  // For a date or time column: "date" (a day), "datetime" (a day and a time), "time" or "year".
  std::string temporal;
  // The class the field had before the program read its column in another one (a query edit
  // found the column's class changed); empty for a field never re-typed. Validate names what
  // still reads the field as that class.
  std::string formerClass;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("class", class_);
    v("dataType", dataType, json::Omit);
    v("description", description, json::Omit);
    v("scale", scale, json::Omit);
    v("temporal", temporal, json::Omit);
    v("formerClass", formerClass, json::Omit);
  }
};

struct DataSource {
  std::string provider;
  std::string connectionId;
  std::string connectionName;
  std::string connectionMethod;
  std::string keyspace;
  std::string host;
  std::string project;
  std::string dataset;
  std::string files;
  std::string resourceFile;
  std::string delimiter;
  std::string jsonSource;
  std::string jsonUrl;
  std::string jsonCollection;
  std::string excelSheet;
  std::string xmlCollection;

  template <class V>
  void Describe(V& v) {
    v("provider", provider);
    v("connectionId", connectionId);
    v("connectionName", connectionName, json::Omit);
    v("connectionMethod", connectionMethod, json::Omit);
    v("keyspace", keyspace, json::Omit);
    v("host", host, json::Omit);
    v("project", project, json::Omit);
    v("dataset", dataset, json::Omit);
    v("files", files, json::Omit);
    v("resourceFile", resourceFile, json::Omit);
    v("delimiter", delimiter, json::Omit);
    v("jsonSource", jsonSource, json::Omit);
    v("jsonUrl", jsonUrl, json::Omit);
    v("jsonCollection", jsonCollection, json::Omit);
    v("excelSheet", excelSheet, json::Omit);
    v("xmlCollection", xmlCollection, json::Omit);
  }
};

struct QueryTable {
  std::string id;
  std::string schema;
  std::string name;
  std::string alias;
  std::string objectType;
  std::string source;
  std::string format;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("schema", schema);
    v("name", name);
    v("alias", alias);
    v("objectType", objectType, json::Omit);
    v("source", source, json::Omit);
    v("format", format, json::Omit);
  }
};

struct QueryJoin {
  std::string id;
  std::string type;
  std::string leftTableId;
  std::string leftColumn;
  std::string rightTableId;
  std::string rightColumn;
  bool autoDetected = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("type", type);
    v("leftTableId", leftTableId);
    v("leftColumn", leftColumn);
    v("rightTableId", rightTableId);
    v("rightColumn", rightColumn);
    v("autoDetected", autoDetected, json::Omit);
  }
};

struct SelectField {
  std::string id;
  std::string tableId;
  std::string column;
  std::string alias;
  std::string aggregate;
  bool selected = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("tableId", tableId);
    v("column", column);
    v("alias", alias, json::Omit);
    v("aggregate", aggregate, json::Omit);
    v("selected", selected);
  }
};

struct FilterClause {
  std::string id;
  std::string logic;
  std::string tableId;
  std::string column;
  std::string operator_;
  std::string value;
  std::string value2;
  bool isParam = false;
  std::string paramName;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("logic", logic);
    v("tableId", tableId);
    v("column", column);
    v("operator", operator_);
    v("value", value, json::Omit);
    v("value2", value2, json::Omit);
    v("isParam", isParam);
    v("paramName", paramName, json::Omit);
  }
};

struct GroupByField {
  std::string id;
  std::string tableId;
  std::string column;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("tableId", tableId);
    v("column", column);
  }
};

struct OrderByField {
  std::string id;
  std::string tableId;
  std::string column;
  bool descending = false;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("tableId", tableId);
    v("column", column);
    v("descending", descending);
  }
};

struct QueryDefinition {
  std::string mode;
  std::string connectionId;
  std::vector<QueryTable> tables;
  std::vector<QueryJoin> joins;
  std::vector<SelectField> select;
  std::vector<FilterClause> filters;
  std::vector<GroupByField> groupBy;
  std::vector<OrderByField> orderBy;
  std::string manualSql;
  std::string generatedSql;
  std::string geometryColumn;

  template <class V>
  void Describe(V& v) {
    v("mode", mode);
    v("connectionId", connectionId);
    v("tables", tables);
    v("joins", joins);
    v("select", select);
    v("filters", filters);
    v("groupBy", groupBy);
    v("orderBy", orderBy);
    v("manualSql", manualSql, json::Omit);
    v("generatedSql", generatedSql, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
  }
};

struct AnalysisSpec {
  std::string type;
  std::string scope;
  std::string groupField;
  std::string field;
  std::string groupBy;
  std::vector<std::string> stats;
  std::vector<int64_t> percentiles;
  std::string frequencySort;
  int64_t bins = 0;
  std::string xField;
  std::string yField;
  std::string geometryColumn;
  std::string geometryType;
  int64_t srid = 0;

  template <class V>
  void Describe(V& v) {
    v("type", type);
    v("scope", scope, json::Omit);
    v("groupField", groupField, json::Omit);
    v("field", field, json::Omit);
    v("groupBy", groupBy, json::Omit);
    v("stats", stats, json::Omit);
    v("percentiles", percentiles, json::Omit);
    v("frequencySort", frequencySort, json::Omit);
    v("bins", bins, json::Omit);
    v("xField", xField, json::Omit);
    v("yField", yField, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("geometryType", geometryType, json::Omit);
    v("srid", srid, json::Omit);
  }
};

struct Dataset {
  std::string id;
  std::string name;
  std::string provider;
  std::string connectionId;
  // The saved connection's name when it was last seen: what messages call it once it is gone.
  std::string connectionName;
  std::string schema;
  std::string table;
  std::string query;
  std::string geometryColumn;
  std::vector<Field> fields;
  std::optional<AnalysisSpec> analysis;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("provider", provider);
    v("connectionId", connectionId);
    v("connectionName", connectionName, json::Omit);
    v("schema", schema, json::Omit);
    v("table", table, json::Omit);
    v("query", query, json::Omit);
    v("geometryColumn", geometryColumn, json::Omit);
    v("fields", fields, json::Omit);
    v("analysis", analysis, json::Omit);
  }
};


}  // namespace orvane::model
