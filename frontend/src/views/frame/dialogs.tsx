import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import { Button, ConfirmDialog, Dialog } from "../../kit/kit";
import { noticeKey, store, useDesigner, reportFailure } from "../../store/store";

const s = () => store.getState();

export function WelcomeDialog() {
  const open = useDesigner((x) => x.welcomeDialogOpen);
  const close = () => s().setWelcomeDialogOpen(false);
  return (
    <Dialog open={open} size="md" title="New Report" testId="welcome-dialog"
      subtitle="Create a blank report, use the wizard, or open an existing project."
      onClose={close} footer={<Button onClick={close}>Cancel</Button>}>
      <button className="choice" onClick={() => void s().createBlankReport("Untitled Report")}>
        <span className="t">Blank Report</span>
        <span className="d">Start with empty bands and build the layout yourself.</span>
      </button>
      <button className="choice primary" onClick={() => s().openReportWizard()}>
        <span className="t">Report Wizard</span>
        <span className="d">Pick a data source, fields, layout, and theme — then edit in the Designer.</span>
      </button>
      <button className="choice" onClick={() => {
        close();
        s().openReport().catch(reportFailure);
      }}>
        <span className="t">Open Existing</span>
        <span className="d">Open a saved project.json or JRXML report.</span>
      </button>
      <button className="link" onClick={() => {
        close();
        s().setNewReportDialogOpen(true);
      }}>Start from template…</button>
    </Dialog>
  );
}

export function DiscardDialog() {
  const prompt = useDesigner((x) => x.discardPrompt);
  const answer = (choice: "save" | "discard" | "cancel") => Promise.resolve(s().answerDiscard(choice)).catch(reportFailure);
  // Cancel is the default button: Enter and Escape keep the work.
  return (
    <Dialog open={!!prompt} size="sm" title="Unsaved Changes" testId="discard-dialog"
      onClose={() => void answer("cancel")}
      footer={<>
        <Button variant="danger" onClick={() => void answer("discard")} style={{ marginRight: "auto" }}>Discard</Button>
        <Button onClick={() => void answer("save")}>Save</Button>
        <Button variant="primary" autoFocus onClick={() => void answer("cancel")}>Cancel</Button>
      </>}>
      {"Discard unsaved changes to \u201c" + (prompt?.name ?? "") + "\u201d?"}
    </Dialog>
  );
}

// A save that found the project's files changed by another program. Cancel is the default
// button: Enter and Escape keep both this window's edit and the files on disk.
export function SaveConflictDialog() {
  const conflict = useDesigner((x) => x.saveConflict);
  const answer = (choice: "overwrite" | "reload" | "saveAs" | "cancel") =>
    Promise.resolve(s().answerSaveConflict(choice)).catch(reportFailure);
  return (
    <Dialog open={!!conflict} size="md" title="Changed by Another Program" testId="save-conflict-dialog"
      onClose={() => void answer("cancel")}
      footer={<>
        <Button variant="danger" onClick={() => void answer("overwrite")} style={{ marginRight: "auto" }}>Overwrite</Button>
        <Button onClick={() => void answer("reload")}>Reload</Button>
        <Button onClick={() => void answer("saveAs")}>Save As…</Button>
        <Button variant="primary" autoFocus onClick={() => void answer("cancel")}>Cancel</Button>
      </>}>
      <p>{conflict?.message}</p>
      <p>Overwrite replaces the other program's save with this report. Reload opens the project as it is on disk and drops
        the changes made here. Save As keeps both: this report goes to another file.</p>
    </Dialog>
  );
}

// What the program said of its settings at start, each once: a damaged file (offered to be set
// aside, never deleted) first, then a folder that cannot be written.
export function SettingsNoticeDialog() {
  const notices = useDesigner((x) => x.settingsNotices);
  const shown = useDesigner((x) => x.settingsNoticesShown);
  const fresh = notices.filter((n) => !shown.includes(noticeKey(n)));
  const damaged = fresh.find((n) => n.kind === "damaged");
  if (damaged) {
    const dismiss = () => s().dismissSettingsNotices([noticeKey(damaged)]);
    return (
      <ConfirmDialog open title="Damaged Settings File" testId="settings-damaged-dialog" text={damaged.message}
        confirm="Set Aside and Start Empty" onCancel={dismiss}
        onConfirm={() => {
          dismiss();
          void s().setAsideSettingsFile(damaged.file ?? "");
        }} />
    );
  }
  const dismiss = () => s().dismissSettingsNotices(fresh.map(noticeKey));
  return (
    <Dialog open={fresh.length > 0} size="sm" title="Settings Cannot Be Saved" testId="settings-notice-dialog"
      onClose={dismiss} footer={<Button variant="primary" autoFocus onClick={dismiss}>OK</Button>}>
      {fresh.map((n) => <p key={noticeKey(n)}>{n.message}</p>)}
    </Dialog>
  );
}

const FALLBACK = { name: "Orvane Report Designer", version: "0.2.2" };

export function AboutDialog() {
  const open = useDesigner((x) => x.aboutOpen);
  const [info, setInfo] = useState(FALLBACK);
  useEffect(() => {
    if (!open) return;
    api.appInfo().then(
      (i: any) => setInfo({ name: i?.name || FALLBACK.name, version: i?.version || FALLBACK.version }),
      () => setInfo(FALLBACK),
    );
  }, [open]);
  const close = () => s().setAboutOpen(false);
  return (
    <Dialog open={open} size="sm" title={info.name} subtitle={"Version " + info.version} onClose={close}
      testId="about-dialog" footer={<Button variant="primary" onClick={close}>Close</Button>}>
      GIS report authoring for Orvane Report Server. Generates standards-compliant JasperReports JRXML from an internal report model.
    </Dialog>
  );
}
