// The words of the document's string-valued settings. They stay strings in the records so that
// words this version does not know survive a round trip.
#pragma once

#include <string_view>

namespace orvane::model {

// ElementType
inline constexpr std::string_view ElementStaticText = "staticText";
// Each constant is a view of a literal with static storage, so it can be kept for the whole run.
// Comparison with a record's string is by content and case-sensitive: "Field" is not ElementField.
inline constexpr std::string_view ElementField = "field";
inline constexpr std::string_view ElementImage = "image";
inline constexpr std::string_view ElementTable = "table";
inline constexpr std::string_view ElementChart = "chart";
inline constexpr std::string_view ElementMap = "map";
inline constexpr std::string_view ElementLegend = "legend";
inline constexpr std::string_view ElementNorthArrow = "northArrow";
inline constexpr std::string_view ElementScaleBar = "scaleBar";
// ChartLine is the same word, "line". Equal words in different settings are not linked, so a value
// means something only together with the setting it was read from.
inline constexpr std::string_view ElementLine = "line";
inline constexpr std::string_view ElementRectangle = "rectangle";
inline constexpr std::string_view ElementRoundedRectangle = "roundedRectangle";
inline constexpr std::string_view ElementEllipse = "ellipse";
inline constexpr std::string_view ElementFrame = "frame";
inline constexpr std::string_view ElementSubreport = "subreport";
// EnsureCrosstabDefaults and EstimatedCrosstabWidth compare an element's type with this word. An
// element with any other type gets no crosstab defaults, and its estimated width is just its
// bounds.
inline constexpr std::string_view ElementCrosstab = "crosstab";
inline constexpr std::string_view ElementFrequencyTable = "frequencyTable";
inline constexpr std::string_view ElementBarcode = "barcode";
// All lower case, unlike two-part words such as "northArrow" and "scaleBar". A lookup for "qrCode"
// would not match.
inline constexpr std::string_view ElementQRCode = "qrcode";
inline constexpr std::string_view ElementList = "list";

// Page totals: the master page variables, on an element with evaluation time "Master", so the
// library fills them after the last page ($V{PAGE_COUNT} counts the records of one page).
inline constexpr std::string_view kPageOfPagesExpression =
    "\"Page \" + $V{MASTER_CURRENT_PAGE} + \" of \" + $V{MASTER_TOTAL_PAGES}";
// The bare name, without the $V{...} that the expression above puts around it. Both must name the
// same variable. On the second of five pages that expression gives "Page 2 of 5".
inline constexpr std::string_view kTotalPagesVariable = "MASTER_TOTAL_PAGES";
// Has to go with the expression on the same element. At an earlier evaluation time the number of
// the last page is not known yet.
inline constexpr std::string_view kPageTotalsEvaluationTime = "Master";

// BandType
inline constexpr std::string_view BandTitle = "title";
inline constexpr std::string_view BandPageHeader = "pageHeader";
inline constexpr std::string_view BandColumnHeader = "columnHeader";
inline constexpr std::string_view BandGroupHeader = "groupHeader";
// A band type of its own beside "columnHeader" and "groupHeader". Code that tests for either of
// those does not catch it, since the comparison is on the whole word.
inline constexpr std::string_view BandGroupColumnHeader = "groupColumnHeader";
inline constexpr std::string_view BandDetail = "detail";
inline constexpr std::string_view BandColumnFooter = "columnFooter";
inline constexpr std::string_view BandGroupFooter = "groupFooter";
inline constexpr std::string_view BandPageFooter = "pageFooter";
inline constexpr std::string_view BandSummary = "summary";

// GroupSortOrder
inline constexpr std::string_view GroupSortAscending = "Ascending";
// The crosstab code writes the same two words as its own literals in NormalizeCrosstabSortOrder.
// Changing the spelling here does not change it there, so the two have to be kept in step by hand.
inline constexpr std::string_view GroupSortDescending = "Descending";

// GroupColumnHeaderRepeat
inline constexpr std::string_view GroupColumnHeaderNever = "never";
// The repeat setting has three words, so it cannot be reduced to a yes or no without losing the
// difference between this one and "everyPage".
inline constexpr std::string_view GroupColumnHeaderTabularContinuation = "tabularContinuation";
inline constexpr std::string_view GroupColumnHeaderEveryPage = "everyPage";

// FieldDataType
inline constexpr std::string_view FieldTypeText = "text";
// Field types are written in lower case and parameter types with a capital. "integer" and
// "Integer" do not compare equal, so a field's type cannot be copied into a parameter without
// mapping it.
inline constexpr std::string_view FieldTypeInteger = "integer";
inline constexpr std::string_view FieldTypeDouble = "double";
inline constexpr std::string_view FieldTypeBoolean = "boolean";
inline constexpr std::string_view FieldTypeDate = "date";
inline constexpr std::string_view FieldTypeGeometry = "geometry";
inline constexpr std::string_view FieldTypeBinary = "binary";
// A word of its own, not the absence of one: a field whose type is "unknown" still has a non-empty
// type string, so a test for empty does not find it.
inline constexpr std::string_view FieldTypeUnknown = "unknown";

// ParamType
inline constexpr std::string_view ParamText = "Text";
inline constexpr std::string_view ParamInteger = "Integer";
inline constexpr std::string_view ParamLong = "Long";
inline constexpr std::string_view ParamDecimal = "Decimal";
inline constexpr std::string_view ParamBoolean = "Boolean";
inline constexpr std::string_view ParamDate = "Date";
inline constexpr std::string_view ParamDateTime = "DateTime";
// The two legacy words compare equal to none of the current ones. A reader that tests only the
// current words would treat an old "String" or "Double" parameter as an unfamiliar type.
inline constexpr std::string_view ParamString = "String";  // legacy, read only
inline constexpr std::string_view ParamDouble = "Double";  // legacy, read only

// ParamSelection
inline constexpr std::string_view ParamSelectionSingle = "single";
inline constexpr std::string_view ParamSelectionMultiple = "multiple";

// CalculatedFieldResultType
inline constexpr std::string_view CalcResultText = "Text";
// These seven words are spelled like the current parameter types, so a value moves between the two
// settings unchanged. The legacy "String" and "Double" have no counterpart here.
inline constexpr std::string_view CalcResultInteger = "Integer";
inline constexpr std::string_view CalcResultLong = "Long";
inline constexpr std::string_view CalcResultDecimal = "Decimal";
inline constexpr std::string_view CalcResultBoolean = "Boolean";
inline constexpr std::string_view CalcResultDate = "Date";
inline constexpr std::string_view CalcResultDateTime = "DateTime";

// TotalScope
inline constexpr std::string_view TotalScopeGroup = "Group";
// Capitalised and short, whereas the dataset scopes below say "currentGroup" and "entireReport".
// The two scope settings need a mapping between them.
inline constexpr std::string_view TotalScopeReport = "Report";

// Alignment
inline constexpr std::string_view AlignLeft = "Left";
inline constexpr std::string_view AlignCenter = "Center";
inline constexpr std::string_view AlignRight = "Right";
// The word is "Justified", the JasperReports spelling, although the constant ends in Justify.
// Writing "Justify" to a record would not match it.
inline constexpr std::string_view AlignJustify = "Justified";

// VerticalAlignment
inline constexpr std::string_view VAlignTop = "Top";
// The vertical centre is "Middle" and the horizontal one is "Center", as in JasperReports. The
// default crosstab styles use both words, so swapping them would give a value the other axis does
// not list.
inline constexpr std::string_view VAlignMiddle = "Middle";
inline constexpr std::string_view VAlignBottom = "Bottom";

// MapSource
inline constexpr std::string_view MapSourceReportDataset = "reportDataset";
// The one spatial database word without the "_spatial" suffix. A test on that suffix finds the six
// words that follow but misses this one.
inline constexpr std::string_view MapSourcePostGIS = "postgis";
inline constexpr std::string_view MapSourceOracleSpatial = "oracle_spatial";
inline constexpr std::string_view MapSourceMySQLSpatial = "mysql_spatial";
inline constexpr std::string_view MapSourceDb2Spatial = "db2_spatial";
inline constexpr std::string_view MapSourceSQLServerSpatial = "sqlserver_spatial";
inline constexpr std::string_view MapSourceSnowflakeSpatial = "snowflake_spatial";
inline constexpr std::string_view MapSourceSQLiteSpatial = "sqlite_spatial";
inline constexpr std::string_view MapSourceGeoServer = "geoserver";
inline constexpr std::string_view MapSourceArcGIS = "arcgis";
inline constexpr std::string_view MapSourceQGISServer = "qgisServer";
// WMS and XYZ are protocols, not server products. A WMS request names a bounding box and gets a
// rendered picture, while an XYZ source is addressed by zoom, column and row of a tile. GeoServer
// and QGIS Server also speak WMS, so the protocol alone does not tell which source word applies.
inline constexpr std::string_view MapSourceWMS = "wms";
inline constexpr std::string_view MapSourceXYZ = "xyz";
inline constexpr std::string_view MapSourceVectorTiles = "vectorTiles";

// MapExtentMode
inline constexpr std::string_view MapExtentCurrentRecord = "currentRecord";
inline constexpr std::string_view MapExtentCurrentGroup = "currentGroup";
inline constexpr std::string_view MapExtentCurrentSelection = "currentSelection";
// The analysis scope uses the same word, but the dataset scope calls its widest range
// "entireReport". Only the narrower words, such as "currentGroup", are spelled alike in all three
// settings.
inline constexpr std::string_view MapExtentEntireDataset = "entireDataset";
inline constexpr std::string_view MapExtentFixed = "fixed";
inline constexpr std::string_view MapExtentSQL = "sql";
inline constexpr std::string_view MapExtentParameter = "parameter";

// SubreportDataSourceMode
inline constexpr std::string_view SubreportDSSame = "same";
inline constexpr std::string_view SubreportDSNewQuery = "newQuery";
inline constexpr std::string_view SubreportDSCollection = "collection";
// The literal word "empty", which is not the same as an unset, zero-length mode string. Test for
// it by comparison and not with empty().
inline constexpr std::string_view SubreportDSEmpty = "empty";

// SubreportConnectionMode
inline constexpr std::string_view SubreportConnMain = "main";
inline constexpr std::string_view SubreportConnCustom = "custom";

// SubreportCollectionKind
inline constexpr std::string_view SubreportCollectionNone = "";
inline constexpr std::string_view SubreportCollectionBean = "bean";
inline constexpr std::string_view SubreportCollectionJSON = "json";
inline constexpr std::string_view SubreportCollectionTableDataset = "tableDataset";

// ExpressionType
inline constexpr std::string_view ExprNone = "";
inline constexpr std::string_view ExprField = "field";
// In JasperReports expressions a field is written $F{name}, a parameter $P{name} and a variable
// $V{name}. The kind therefore decides the prefix, and the same name under another kind refers to
// a different value.
inline constexpr std::string_view ExprParameter = "parameter";
inline constexpr std::string_view ExprVariable = "variable";
inline constexpr std::string_view ExprLiteral = "literal";

// ChartType
inline constexpr std::string_view ChartBar = "bar";
inline constexpr std::string_view ChartHorizontalBar = "horizontalBar";
inline constexpr std::string_view ChartLine = "line";
inline constexpr std::string_view ChartArea = "area";
inline constexpr std::string_view ChartPie = "pie";
inline constexpr std::string_view ChartScatter = "scatter";
inline constexpr std::string_view ChartStackedBar = "stackedBar";

// MapLabelPlacement
inline constexpr std::string_view MapLabelCenter = "center";
// The nine placements form a three by three grid around the feature. "center", "left" and "right"
// are lower case here, unlike the text alignment words, so the two sets cannot be mixed.
inline constexpr std::string_view MapLabelAbove = "above";
inline constexpr std::string_view MapLabelBelow = "below";
inline constexpr std::string_view MapLabelLeft = "left";
inline constexpr std::string_view MapLabelRight = "right";
// The corner words use "upper" and "lower" where the edges use "above" and "below". A corner
// cannot be built by joining two edge words.
inline constexpr std::string_view MapLabelUpperLeft = "upperLeft";
inline constexpr std::string_view MapLabelUpperRight = "upperRight";
inline constexpr std::string_view MapLabelLowerLeft = "lowerLeft";
inline constexpr std::string_view MapLabelLowerRight = "lowerRight";

// MapRendererType
inline constexpr std::string_view MapRendererSingle = "single";
inline constexpr std::string_view MapRendererCategorized = "categorized";
inline constexpr std::string_view MapRendererGraduated = "graduated";
inline constexpr std::string_view MapRendererChoropleth = "choropleth";
inline constexpr std::string_view MapRendererHeatmap = "heatmap";
inline constexpr std::string_view MapRendererProportional = "proportional";

// MapClassification
inline constexpr std::string_view MapClassQuantile = "quantile";
// Equal interval splits the value range, quantile splits the number of values. For 1, 2, 3 and 100
// in two classes, quantile gives {1, 2} and {3, 100}, while equal interval breaks at 50.5 and
// gives {1, 2, 3} and {100}.
inline constexpr std::string_view MapClassEqualInterval = "equal_interval";
inline constexpr std::string_view MapClassNaturalBreaks = "natural_breaks";
inline constexpr std::string_view MapClassStandardDeviation = "standard_deviation";

// MapColorRamp
inline constexpr std::string_view MapRampBlues = "Blues";
inline constexpr std::string_view MapRampGreens = "Greens";
inline constexpr std::string_view MapRampReds = "Reds";
inline constexpr std::string_view MapRampViridis = "Viridis";
// Spectral is a diverging ramp, lightest in the middle, while Blues, Greens and Reds run from
// light to dark. It suits values with a meaningful midpoint more than plain amounts.
inline constexpr std::string_view MapRampSpectral = "Spectral";

// GeoServerFilterOperator
inline constexpr std::string_view GeoOpEqual = "=";
inline constexpr std::string_view GeoOpNotEqual = "<>";
inline constexpr std::string_view GeoOpGreater = ">";
inline constexpr std::string_view GeoOpGreaterEq = ">=";
inline constexpr std::string_view GeoOpLess = "<";
inline constexpr std::string_view GeoOpLessEq = "<=";
inline constexpr std::string_view GeoOpLike = "LIKE";
inline constexpr std::string_view GeoOpILike = "ILIKE";
// The nine operators here are all spelled as in FilterOperator, which adds BETWEEN, IS NULL and IS
// NOT NULL. Those three have no word in this set.
inline constexpr std::string_view GeoOpIn = "IN";

// ConditionalFormatOperator
inline constexpr std::string_view CFOpEqual = "=";
// Written "!=", where both filter operator sets use "<>". A condition's operator cannot be passed
// on as a filter operator without translating it.
inline constexpr std::string_view CFOpNotEqual = "!=";
inline constexpr std::string_view CFOpGreater = ">";
inline constexpr std::string_view CFOpLess = "<";
inline constexpr std::string_view CFOpGreaterEq = ">=";
inline constexpr std::string_view CFOpLessEq = "<=";
inline constexpr std::string_view CFOpContains = "contains";
inline constexpr std::string_view CFOpStartsWith = "startsWith";
inline constexpr std::string_view CFOpEndsWith = "endsWith";
// This word and "isNotNull" test a single value and need no comparison value. They are also
// spelled differently from the SQL forms "IS NULL" and "IS NOT NULL" in FilterOperator.
inline constexpr std::string_view CFOpIsNull = "isNull";
inline constexpr std::string_view CFOpIsNotNull = "isNotNull";

// ConditionalJoin
inline constexpr std::string_view CFJoinAnd = "and";
inline constexpr std::string_view CFJoinOr = "or";

// ConditionalFormatScope
inline constexpr std::string_view CFScopeElement = "";
inline constexpr std::string_view CFScopeRow = "row";
inline constexpr std::string_view CFScopeColumn = "column";

// ImageSource
inline constexpr std::string_view ImageSourceStatic = "Static";
inline constexpr std::string_view ImageSourceDatabase = "Database";
inline constexpr std::string_view ImageSourceURL = "URL";
// Capitalised, so it equals neither ExprParameter nor MapExtentParameter, which are both
// "parameter".
inline constexpr std::string_view ImageSourceParameter = "Parameter";
inline constexpr std::string_view ImageSourceExpression = "Expression";

// DatasetScope
inline constexpr std::string_view DatasetScopeEntireReport = "entireReport";
inline constexpr std::string_view DatasetScopeCurrentGroup = "currentGroup";
inline constexpr std::string_view DatasetScopeCurrentPage = "currentPage";
inline constexpr std::string_view DatasetScopeCurrentRecord = "currentRecord";
inline constexpr std::string_view DatasetScopeCustom = "custom";

// QueryMode
inline constexpr std::string_view QueryModeVisual = "visual";
inline constexpr std::string_view QueryModeSQL = "sql";

// JoinType
inline constexpr std::string_view JoinInner = "INNER";
// A left join keeps rows without a match and fills the joined columns with NULL. A later WHERE
// comparison on such a column drops those rows again, which makes the result that of an inner
// join.
inline constexpr std::string_view JoinLeft = "LEFT";

// FilterOperator
inline constexpr std::string_view OpEqual = "=";
inline constexpr std::string_view OpNotEqual = "<>";
inline constexpr std::string_view OpGreater = ">";
inline constexpr std::string_view OpGreaterEq = ">=";
inline constexpr std::string_view OpLess = "<";
inline constexpr std::string_view OpLessEq = "<=";
inline constexpr std::string_view OpLike = "LIKE";
// Case-insensitive LIKE, which is not standard SQL. PostgreSQL has it, but Oracle and MySQL do not
// and need another form, such as LOWER on both sides.
inline constexpr std::string_view OpILike = "ILIKE";
// Needs two values, and SQL includes both ends: BETWEEN 10 AND 20 matches 10 and 20.
inline constexpr std::string_view OpBetween = "BETWEEN";
inline constexpr std::string_view OpIn = "IN";
// Needed beside "=" and "<>" because SQL comparisons with NULL are neither true nor false, so
// neither of those operators selects a row whose column is NULL.
inline constexpr std::string_view OpIsNull = "IS NULL";
inline constexpr std::string_view OpIsNotNull = "IS NOT NULL";

// AnalysisType
inline constexpr std::string_view AnalysisSummaryStats = "summaryStats";
inline constexpr std::string_view AnalysisPercentiles = "percentiles";
inline constexpr std::string_view AnalysisFrequency = "frequency";
inline constexpr std::string_view AnalysisNumericDistribution = "numericDistribution";
inline constexpr std::string_view AnalysisCorrelation = "correlation";
inline constexpr std::string_view AnalysisRegression = "regression";
inline constexpr std::string_view AnalysisGeometrySummary = "geometrySummary";
inline constexpr std::string_view AnalysisPointDistribution = "pointDistribution";
inline constexpr std::string_view AnalysisNearestNeighbor = "nearestNeighbor";
inline constexpr std::string_view AnalysisAreaStats = "areaStats";
inline constexpr std::string_view AnalysisLengthStats = "lengthStats";

// AnalysisScope
inline constexpr std::string_view AnalysisScopeEntireDataset = "entireDataset";
inline constexpr std::string_view AnalysisScopeCurrentGroup = "currentGroup";

}  // namespace orvane::model
