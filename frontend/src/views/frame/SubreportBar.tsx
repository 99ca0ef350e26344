import { reportFailure, useDesigner } from "../../store/store";
import { backToMainReport } from "../../store/projectReports";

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
