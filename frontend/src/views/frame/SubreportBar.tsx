import { api } from "../../bridge/api";
import { reportFailure, store, useDesigner } from "../../store/store";

const s = () => store.getState();

// The main report of the project whose sub-report is open (unsaved changes asked about first).
export const backToMainReport = () => s().unlessUnsaved(async () => {
  const main = ((await api.listProjectReports()) ?? []).find((r: any) => r.isMain);
  if (!main) throw new Error("The project has no main report");
  await s().openProjectReport(main.key);
});

// While one of the project's sub-reports is open: which one, and the way back to the main report.
export function SubreportBar() {
  const key = useDesigner((x) => x.subreportKey);
  const name = useDesigner((x) => x.report?.name ?? "");
  if (!key) return null;
  return (
    <div className="subreport-bar" data-testid="subreport-bar">
      <span>Sub-report <b>{name || key}</b> · reports/{key}.jrxml</span>
      <button onClick={() => Promise.resolve(backToMainReport()).catch(reportFailure)}>‹ Back to Main Report</button>
    </div>
  );
}
