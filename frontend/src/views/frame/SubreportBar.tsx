// The reports of the open project: its main report, or a sub-report of its reports folder, opened
// for editing (the views that offer them load apart from the first screen), and the bar shown
// while a sub-report is open.
import { api } from "../../bridge/api";
import { reportFailure, store, useDesigner } from "../../store/store";

export async function openProjectReport(key: string): Promise<void> {
  const answer = await api.openProjectReport(key);
  if (!answer) return;
  await store.getState().applyOpened(answer, (path, sub) =>
    sub ? "Editing sub-report " + (answer.name || sub) + " · reports/" + sub + ".jrxml" : "Opened " + path);
}

// The same, with unsaved changes of the open report asked about first.
export const editProjectReport = (key: string) => store.getState().unlessUnsaved(() => openProjectReport(key));

// The main report of the project whose sub-report is open. The bar that had the focus goes: the
// focus goes to the main report's Explorer entry, else to the tab shown.
export const backToMainReport = () => store.getState().unlessUnsaved(async () => {
  const main = ((await api.listProjectReports()) ?? []).find((r: any) => r.isMain);
  if (!main) throw new Error("The project has no main report");
  await openProjectReport(main.key);
  const entry = `[data-testid=design-explorer] [data-report-key="${CSS.escape(main.key)}"]`;
  // The Explorer asks for the project's reports again before it draws the entry.
  for (let i = 0; i < 20 && !document.querySelector(entry); i++) await new Promise((r) => setTimeout(r, 50));
  (document.querySelector<HTMLElement>(entry) ?? document.querySelector<HTMLElement>("[data-tab].current"))?.focus();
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
