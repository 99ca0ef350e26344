// Warnings of the last validation run, under the canvas; a row naming an element selects it.
import { useEffect, useState } from "react";
import { store, useDesigner, reportFailure } from "../../store/store";
import { issueCountText } from "../../logic/status";

export const warningCount = (issues: { severity?: string }[]) => issueCountText(issues) || "No warnings";

export function ValidationPanel() {
  const open = useDesigner((x) => x.validationOpen);
  const issues = useDesigner((x) => x.validationIssues);
  const report = useDesigner((x) => x.report);
  // The list is the last run's; an edit since then makes it out of date until the next run.
  const [ranOn, setRanOn] = useState(() => store.getState().report);
  useEffect(() => setRanOn(store.getState().report), [issues]);
  const stale = report !== ranOn;
  if (!open) return null;
  return (
    <div className="validation-panel" data-testid="validation-panel">
      <div className="vp-head">
        <b>Validation</b>
        <span className="muted" data-testid="validation-count">{warningCount(issues)}</span>
        {stale && <span className="vp-stale" data-testid="validation-stale">Out of date: the report changed since this run. Re-run to refresh.</span>}
        <span style={{ flex: 1 }} />
        <button onClick={() => store.getState().runValidation().catch(reportFailure)}>Re-run</button>
        <button onClick={() => store.getState().setValidationOpen(false)}>Close</button>
      </div>
      <div className="vp-list" data-key-scroll="Warnings">
        {issues.length === 0 ? (
          <div className="muted">Report looks good. Warnings never block editing.</div>
        ) : (
          issues.map((issue: any, i: number) => (
            <button key={i} className="vp-row" title={issue.elementId ? "Select object" : undefined}
              onClick={() => issue.elementId && store.getState().selectElement(issue.elementId)}>
              <span className={issue.severity === "error" ? "vp-badge vp-error" : "vp-badge"}>{issue.severity === "error" ? "error" : "warning"}</span>
              <span>{issue.message}</span>
            </button>
          ))
        )}
      </div>
    </div>
  );
}
