import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import { Button, Dialog } from "../../kit/kit";
import { store, useDesigner, reportFailure } from "../../store/store";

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
