// Opening the reports of the open project: its main report, or a sub-report of its reports
// folder (the views that offer them load apart from the first screen).
import { api } from "../bridge/api";
import { store } from "./store";

export async function openProjectReport(key: string): Promise<void> {
  const answer = await api.openProjectReport(key);
  if (!answer) return;
  await store.getState().applyOpened(answer, (path, sub) =>
    sub ? "Editing sub-report " + (answer.name || sub) + " · reports/" + sub + ".jrxml" : "Opened " + path);
}

// The same, with unsaved changes of the open report asked about first.
export const editProjectReport = (key: string) => store.getState().unlessUnsaved(() => openProjectReport(key));

// The main report of the project whose sub-report is open.
export const backToMainReport = () => store.getState().unlessUnsaved(async () => {
  const main = ((await api.listProjectReports()) ?? []).find((r: any) => r.isMain);
  if (!main) throw new Error("The project has no main report");
  await openProjectReport(main.key);
});
