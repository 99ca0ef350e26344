// The questions of the files this program shares with others: a save that found the project
// changed on disk, and what is wrong with the settings. Loaded the first time one is needed.
import { api } from "../../bridge/api";
import { Button, ConfirmDialog, Dialog } from "../../kit/kit";
import { errorText } from "../../store/report";
import { noticeKey, store, useDesigner, reportFailure } from "../../store/store";

const s = () => store.getState();

// The user's answer to a save that found another program's files: overwrite them, reload the
// project as it is on disk (the changes made here are dropped), or save elsewhere.
export async function answerSaveConflict(choice: "overwrite" | "reload" | "saveAs" | "cancel") {
  store.setState({ saveConflict: null });
  if (choice === "overwrite") return s().saveReportOverwrite();
  if (choice === "saveAs") return s().saveReportAs();
  if (choice === "reload") {
    try {
      await s().reloadReport();
    } catch (e) {
      store.setState({ status: "Reload failed: " + errorText(e) });
    }
  }
}

const dismissNotices = (keys: string[]) => store.setState({ settingsNoticesShown: [...s().settingsNoticesShown, ...keys] });

// Renames the damaged file aside (the program never deletes it) and starts with an empty one.
export async function setAsideSettingsFile(file: string) {
  try {
    const aside = String(await api.setAsideSettingsFile(file));
    store.setState({ status: "The damaged " + file + " was set aside as " + aside });
    await s().refreshConnections().catch(() => {});
  } catch (e) {
    store.setState({ status: "Could not set " + file + " aside: " + errorText(e) });
  }
  await s().loadSettingsNotices();
}

// Makes the settings folder that went missing anew, empty, on the user's word (a folder put back
// in its place needs nothing: the notice goes by itself).
export async function createSettingsFolder() {
  try {
    await api.createSettingsFolder();
    store.setState({ status: "The settings folder was made anew" });
    await s().refreshConnections().catch(() => {});
  } catch (e) {
    store.setState({ status: "Could not make the settings folder: " + errorText(e) });
  }
  await s().loadSettingsNotices();
}

// A save that found the project's files changed by another program, or its folder gone (then
// only Save As can keep the report: nothing is made in the old place again). Cancel is the
// default button: Enter and Escape keep both this window's edit and the files on disk.
export function SaveConflictDialog() {
  const conflict = useDesigner((x) => x.saveConflict);
  const answer = (choice: "overwrite" | "reload" | "saveAs" | "cancel") =>
    answerSaveConflict(choice).catch(reportFailure);
  const missing = conflict?.kind === "missing";
  return (
    <Dialog open={!!conflict} size="md" title={missing ? "Project Folder Missing" : "Changed by Another Program"}
      testId="save-conflict-dialog"
      onClose={() => void answer("cancel")}
      footer={<>
        {!missing && <Button variant="danger" onClick={() => void answer("overwrite")} style={{ marginRight: "auto" }}>Overwrite</Button>}
        {!missing && <Button onClick={() => void answer("reload")}>Reload</Button>}
        <Button onClick={() => void answer("saveAs")}>Save As…</Button>
        <Button variant="primary" autoFocus onClick={() => void answer("cancel")}>Cancel</Button>
      </>}>
      <p>{conflict?.message}</p>
      {missing
        ? <p>Save As keeps this report: it goes to a folder you choose. Cancel keeps it open here, unsaved.</p>
        : <p>Overwrite replaces the other program's save with this report. Reload opens the project as it is on disk and drops
          the changes made here. Save As keeps both: this report goes to another file.</p>}
    </Dialog>
  );
}

// What the program said of its settings, each once: a settings folder that went missing (made
// anew only when asked) and a damaged file (offered to be set aside, never deleted) first, then a
// folder that cannot be written.
export function SettingsNoticeDialog() {
  const notices = useDesigner((x) => x.settingsNotices);
  const shown = useDesigner((x) => x.settingsNoticesShown);
  const fresh = notices.filter((n) => !shown.includes(noticeKey(n)));
  // A notice the user can act on, with its way out.
  const asked = fresh.find((n) => n.kind === "missing") ?? fresh.find((n) => n.kind === "damaged");
  if (asked) {
    const dismiss = () => dismissNotices([noticeKey(asked)]);
    const missing = asked.kind === "missing";
    return (
      <ConfirmDialog open title={missing ? "Settings Folder Missing" : "Damaged Settings File"}
        testId={missing ? "settings-missing-dialog" : "settings-damaged-dialog"} text={asked.message}
        confirm={missing ? "Create It Anew" : "Set Aside and Start Empty"} onCancel={dismiss}
        onConfirm={() => {
          dismiss();
          void (missing ? createSettingsFolder() : setAsideSettingsFile(asked.file ?? ""));
        }} />
    );
  }
  const dismiss = () => dismissNotices(fresh.map(noticeKey));
  return (
    <Dialog open={fresh.length > 0} size="sm" title="Settings Cannot Be Saved" testId="settings-notice-dialog"
      onClose={dismiss} footer={<Button variant="primary" autoFocus onClick={dismiss}>OK</Button>}>
      {fresh.map((n) => <p key={noticeKey(n)}>{n.message}</p>)}
    </Dialog>
  );
}

export default function SharedFileDialogs() {
  return (
    <>
      <SaveConflictDialog />
      <SettingsNoticeDialog />
    </>
  );
}
