// What a preview PDF was made of: the parts of the report that change what the runtime prints,
// plus the parameter values. A held PDF whose fingerprint differs from the report's is stale.
const PRINTED_PARTS = [
  "page", "bands", "elements", "groups", "fields", "parameters", "variables", "query", "queryString", "dataSource",
  "calculatedFields", "summaryExpressions", "datasets", "styles", "summaryNewPage", "summaryWithPageHeaderAndFooter",
] as const;

// Report copies are replaced, never changed in place, so the report's part is worked out once per copy.
const reportParts = new WeakMap<object, string>();

function reportPart(report: any): string {
  let text = reportParts.get(report);
  if (text === undefined) {
    const parts: Record<string, unknown> = {};
    for (const k of PRINTED_PARTS) parts[k] = report[k] ?? null;
    text = JSON.stringify(parts).slice(0, -1);
    reportParts.set(report, text);
  }
  return text;
}

export function previewFingerprint(report: any, params: Record<string, unknown>): string {
  if (!report || typeof report !== "object") return "";
  return reportPart(report) + ',"params":' + JSON.stringify(params ?? {}) + "}";
}
