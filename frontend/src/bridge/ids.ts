// Bound operations are called by number: FNV-1a (32 bit) over "main.App." + name.
export function bindingId(name: string): number {
  const bytes = new TextEncoder().encode("main.App." + name);
  let h = 2166136261;
  for (const b of bytes) {
    h ^= b;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

// Every operation the page calls, by the service's name.
export const OPERATIONS = [
  "GetReport", "NewReport", "NewReportFromTemplate", "GetProjectPath", "IsDirty", "SaveReport",
  "SaveReportAs", "SaveReportOverwrite", "ReloadReport", "OpenReport", "ExportJRXML", "SetReport",
  "CreateElement", "AddElement", "UpdateElement", "UpdateElementSilent", "UpdateElementsSilent",
  "BeginGesture", "DeleteElements", "BringElementsForward", "SendElementsBackward", "CopyElements",
  "PasteElements", "CutElements", "HasClipboard", "AddGroup", "UpdateGroup", "RemoveGroup",
  "ReorderGroups", "MoveElementsToGroupColumnHeader", "EnsureGroupColumnHeader", "AddGroupAggregate",
  "AddTotal", "AddSummaryExpression", "UpsertSummaryExpression", "DeleteSummaryExpression",
  "ValidateSummaryExpression", "CheckConditionalFormatRule", "UpsertCalculatedField", "DeleteCalculatedField",
  "DuplicateCalculatedField", "UpdateVariable", "SetElementTotalScope", "SetVariableTotalScope",
  "SyncTotalElementsToBandDefaults", "TotalElementsNeedingScopeSync", "DeleteVariable",
  "ValidateCalculatedExpression", "ValidateCalculatedExpressionLang", "InferCalculatedReturnType",
  "UpdateBand", "UpdateBandSilent", "UpdatePage", "ApplyPageSize", "Undo", "Redo", "CanUndo", "CanRedo",
  "CompileReport", "GetCompiledJasperPath", "PreviewReport",
  "UpdateQuery", "SyncQuery", "ChangeReportConnection", "CompileQuery", "ListConnections", "SaveConnection", "DeleteConnection",
  "DuplicateConnection", "TestConnection", "BrowseArcGISLayers", "ListSchemas", "ListTables",
  "ListColumns", "ListForeignKeys", "SuggestJoins", "PreviewQuery", "DiscoverMapCatalog",
  "UpsertParameter", "SaveParameter", "DeleteParameter", "GenerateAnalysisSQL", "UpsertDataset",
  "DeleteDataset", "ResolveGeometryMeta",
  "PickImageFile", "PickSQLiteFile", "PickCSVFile", "PickJSONFile", "PickExcelFile", "PickXMLFile",
  "PickSnowflakePrivateKeyFile", "PickBigQueryCredentialsFile", "PickDuckDBDatabaseFile",
  "PickDuckDBDataFile", "LoadImagePreview",
  "AppInfo", "ValidateReport", "ReportSummary", "ListProjectReports", "CreateProjectReport",
  "GetProjectReportParameters", "OpenProjectReport", "GetSubreportKey", "CreateProjectReportParameter",
  "TakeProjectNotice",
  "ListThemes", "GetTheme", "ApplyTheme", "ListTemplatesWithPreviews", "UpdateReportStyle",
  "GetReportStyles", "ListBrands", "ApplyBrand", "SaveBrand", "StyleNames", "CurrentThemeID",
  "BuildReportFromWizard", "PreviewWizardDataset", "SettingsNotices", "SetAsideSettingsFile",
  "CreateSettingsFolder",
] as const;

export type Operation = (typeof OPERATIONS)[number];

export const IDS: Record<Operation, number> = Object.fromEntries(
  OPERATIONS.map((n) => [n, bindingId(n)]),
) as Record<Operation, number>;
