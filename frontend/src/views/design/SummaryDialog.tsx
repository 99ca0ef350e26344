// The report's digest, fetched each time the dialog opens.
import { useEffect, useState } from "react";
import { Button, Dialog } from "../../kit/kit";
import { store, useDesigner } from "../../store/store";

export function summaryRows(x: any): [string, string][] {
  return [
    ["Report Name", x.reportName || "Untitled"],
    ["Page Size", Math.round(Number(x.pageWidth) || 0) + " × " + Math.round(Number(x.pageHeight) || 0) + " px"],
    ["Orientation", x.orientation || "—"],
    ["Bands", String(x.bandCount ?? 0)],
    ["Objects", String(x.objectCount ?? 0)],
    ["Fields", String(x.fieldCount ?? 0)],
    ["Parameters", String(x.parameterCount ?? 0)],
    ["Images", String(x.imageCount ?? 0)],
  ];
}

export function SummaryDialog() {
  const open = useDesigner((x) => x.summaryOpen);
  const [summary, setSummary] = useState<any>(null);
  useEffect(() => {
    if (!open) return;
    let current = true;
    store.getState().fetchSummary().then((answer: any) => current && setSummary(answer ?? null));
    return () => {
      current = false;
    };
  }, [open]);
  const close = () => store.getState().setSummaryOpen(false);
  return (
    <Dialog open={open} title="Report Summary" subtitle="Diagnostics overview for the current report." size="sm" onClose={close}
      testId="summary-dialog" footer={<Button onClick={close}>Close</Button>}>
      {!summary ? <div>Loading…</div> : (
        <dl className="summary-list">
          {summaryRows(summary).map(([k, v]) => (
            <div key={k} className="summary-row"><dt className="muted">{k}</dt><dd>{v}</dd></div>
          ))}
        </dl>
      )}
    </Dialog>
  );
}
