import { useEffect, useMemo, useRef, useState } from "react";
import { Button, Dialog, Field, ListItem, TextInput, useDiscardQuestion } from "../../kit/kit";
import { useOptionList } from "../../kit/lists";
import { store, useDesigner } from "../../store/store";
import { currentTemplate, initialSelection, orderTemplates, type TemplateInfo } from "../../logic/templates";

export function TemplateDialog() {
  const open = useDesigner((x) => x.newReportDialogOpen);
  const [list, setList] = useState<TemplateInfo[]>([]);
  const [selected, setSelected] = useState("gis-report");
  const [name, setName] = useState("Untitled Report");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName("Untitled Report");
    setSelected("gis-report");
    let live = true;
    store.getState().loadTemplates().then(
      (l) => {
        if (!live) return;
        setList(l);
        setSelected(initialSelection(l));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open]);

  const shown = useMemo(() => orderTemplates(list), [list]);
  const current = currentTemplate(shown, selected);
  const close = () => store.getState().setNewReportDialogOpen(false);
  // The name as the dialog opened with it: typed work is a name changed since.
  const opened = useRef(name);
  useEffect(() => {
    if (open) opened.current = name;
  }, [open]);
  const { leave, question } = useDiscardQuestion({ changed: open && name !== opened.current, close, title: "New Report",
    text: "Discard the report name typed?", testId: "template-discard-confirm" });
  const templates = useOptionList();
  const create = async () => {
    if (!current || busy) return;
    setBusy(true);
    try {
      await store.getState().createFromTemplate(current.id || "blank", name || "Untitled Report");
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
    <Dialog open={open} title="New Report" subtitle="Choose a template to start with a complete layout."
      width={820} maxHeight="min(640px, 90vh)" onClose={leave} testId="template-dialog"
      sidebar={
        <div role="listbox" aria-label="Templates" {...templates}>
          <div style={{ padding: "14px 14px 6px", fontWeight: 600 }}>Templates</div>
          {shown.map((t) => (
            <ListItem key={t.id ?? ""} title={t.name || "Template"} subtitle={t.category}
              selected={current === t} onClick={() => setSelected(t.id || "blank")} />
          ))}
        </div>
      }
      footer={
        <>
          <Button onClick={leave}>Cancel</Button>
          <Button variant="primary" disabled={busy || !current} onClick={() => void create()}>
            {busy ? "Creating…" : "Create"}
          </Button>
        </>
      }>
      <div style={{ display: "flex", flexDirection: "column", height: "100%", gap: 12 }}>
        <div style={{ flex: 1, minHeight: 160, border: "1px solid #d7d7d7", borderRadius: 8, display: "flex",
          alignItems: "center", justifyContent: "center", overflow: "hidden", position: "relative" }}>
          {current?.previewDataUrl ? (
            // The picture fills the box, scaled either way without distortion: a thumbnail is smaller than the box.
            <img src={current.previewDataUrl} alt={current.name} data-testid="template-picture"
              style={{ position: "absolute", inset: 8, width: "calc(100% - 16px)", height: "calc(100% - 16px)", objectFit: "contain" }} />
          ) : (
            <span style={{ fontSize: 12, color: "#656d76" }}>{current?.name || "Template"}</span>
          )}
        </div>
        {current && (
          <div>
            <h3 style={{ margin: "0 0 4px" }} data-testid="template-name">{current.name}</h3>
            <div>{current.description}</div>
            <div data-testid="template-page">Page: {current.page || "—"}</div>
          </div>
        )}
        <Field label="Report name">
          <TextInput value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
      </div>
    </Dialog>
    {question}
    </>
  );
}
