import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button, Dialog, differs, EmptyState, ListItem, useDiscardQuestion } from "../../kit/kit";
import { store, useDesigner } from "../../store/store";
import { footnote, kindOf, loadForm, switchKind } from "../../logic/connections/forms";
import {
  chooseConnection, dialogState, dropEdit, duplicate, remove, save, saveAsNew, test, type DialogState, type Flow,
} from "../../logic/connections/flows";
import { subtitle, type ConnectionConfig } from "../../logic/connections/readings";
import { KindForm } from "./KindForms";
import { ProviderIcon } from "./ProviderIcon";
import { TypePicker } from "./TypePicker";
import { createSettingsFolder, setAsideSettingsFile } from "../frame/sharedFiles";
import { Glyph } from "../../kit/icons";
import { useOptionList } from "../../kit/lists";
import "./connections.css";

export const deleteQuestion = (name: string) =>
  `Delete connection "${name || "Untitled"}"? Its stored password and the data files kept with it are removed.`;

export function ConnectionManager() {
  const connections = useDesigner((x) => x.connections) as ConnectionConfig[];
  const [s, setState] = useState<DialogState>(() => dialogState(store.getState().connectionEditor));
  const [confirming, setConfirming] = useState(false);
  const live = useRef(s);
  live.current = s;

  const flow: Flow = useMemo(() => ({
    get: () => live.current,
    set: (fn) => {
      live.current = fn(live.current);
      setState(live.current);
    },
    designer: () => store.getState() as any,
    setEditor: (c) => store.setState({ connectionEditor: c }),
  }), []);

  // A catalogue file that cannot be read is named here, with the way out (the notices are
  // read at start and whenever the list fails to load).
  const damaged = useDesigner((x) => x.settingsNotices.find((n) => n.kind === "damaged" && n.file === "connections.json"));
  const missing = useDesigner((x) => x.settingsNotices.find((n) => n.kind === "missing"));

  // Another connection put under edit from outside (the explorer's "Manage", a list elsewhere).
  const editor = useDesigner((x) => x.connectionEditor);
  useEffect(() => {
    if (editor !== live.current.loadedFrom) flow.set(() => dialogState(editor));
  }, [editor, flow]);

  // Typed work is what the form holds beyond the connection it was loaded from, or beyond a new
  // connection's defaults for the kind chosen (choosing a kind alone types nothing).
  const changed = useMemo(() => {
    const loaded = loadForm(s.loadedFrom);
    const base = s.loadedFrom ? loaded : switchKind(loaded, kindOf(s.form));
    return differs(s.form, base.form) || differs(s.headers, base.headers);
  }, [s.form, s.headers, s.loadedFrom]);
  const shut = () => store.getState().setShowConnectionManager(false);
  const { leave, question } = useDiscardQuestion({ changed, close: shut, title: "Connection Manager",
    text: "Discard unsaved changes to the connection?", testId: "connection-discard-confirm" });
  const close = useCallback(() => {
    if (confirming) setConfirming(false);
    else leave();
  }, [confirming, leave]);

  const connList = useOptionList();
  const f = s.form;
  const kind = kindOf(f);
  const note = footnote(f);
  const list = connections ?? [];
  const sidebar = (
    <div className="cm-sidebar">
      <div className="cm-sidebar-title">Connections</div>
      {list.length === 0 ? (
        <EmptyState icon={<Glyph name="database" size={40} />} title="No Connections Yet" description="Create your first connection to begin."
          action={<Button variant="primary" onClick={() => chooseConnection(flow, null)}>New Connection</Button>} />
      ) : (
        <>
          <Button variant="primary" className="cm-new" onClick={() => chooseConnection(flow, null)}>New Connection</Button>
          <div role="listbox" aria-label="Connections" data-testid="connection-list" {...connList}>
            {list.map((c) => (
              <ListItem key={c.id} title={c.name || "Untitled"} subtitle={subtitle(c)} icon={<ProviderIcon provider={c.provider} />}
                selected={c.id === f.id && c.provider === f.provider} onClick={() => chooseConnection(flow, c)} />
            ))}
          </div>
        </>
      )}
    </div>
  );

  const banner = missing
    ? <div className="kit-banner error cm-banner" role="alert" data-testid="cm-missing">
      {missing.message}{" "}
      <Button variant="danger" onClick={() => void createSettingsFolder()}>Create It Anew</Button>
    </div>
    : s.deletedElsewhere
    ? <div className="kit-banner error cm-banner" role="alert" data-testid="cm-deleted-elsewhere">
      {s.error}{" "}
      <Button variant="primary" onClick={() => void saveAsNew(flow)}>Save as New Connection</Button>{" "}
      <Button onClick={() => void dropEdit(flow)}>Drop the Edit</Button>
    </div>
    : damaged
    ? <div className="kit-banner error cm-banner" role="alert" data-testid="cm-damaged">
      {damaged.message}{" "}
      <Button variant="danger" onClick={() => void setAsideSettingsFile("connections.json")}>Set Aside and Start Empty</Button>
    </div>
    : s.error
    ? <div className="kit-banner error cm-banner" role="alert" data-testid="cm-error">{s.error}</div>
    : s.success ? <div className="kit-banner success cm-banner" role="status" data-testid="cm-success">{s.success}</div> : null;

  const footer = (
    <div className="cm-footer">
      {banner}
      {confirming ? (
        <div className="cm-confirm" role="alertdialog" aria-label="Delete connection">
          <span>{deleteQuestion(f.name)}</span>
          <Button onClick={() => setConfirming(false)}>Cancel</Button>
          <Button variant="danger" onClick={() => {
            setConfirming(false);
            void remove(flow);
          }}>Delete</Button>
        </div>
      ) : (
        <div className="cm-buttons">
          {kind !== "arcgis" && (
            <Button disabled={s.testing} onClick={() => void test(flow)}>{s.testing ? "Testing…" : "Test Connection"}</Button>
          )}
          <Button variant="primary" onClick={() => void save(flow)}>Save</Button>
          {f.id && <Button onClick={() => void duplicate(flow)}>Duplicate</Button>}
          {f.id && <Button variant="danger" onClick={() => setConfirming(true)}>Delete</Button>}
          <Button variant="tertiary" onClick={leave}>Close</Button>
        </div>
      )}
    </div>
  );

  return (
    <>
    <Dialog open title="Connection Manager" icon={<span className="cm-title-icon"><Glyph name="plug" size={22} /></span>} width={860} maxHeight="90vh"
      closeOnOverlay={false} onClose={close} sidebar={sidebar} footer={footer} testId="connection-manager">
      <div className="cm-grid">
        <div className="cm-field wide">
          <TypePicker kind={kind} onChoose={(k) => flow.set((x) => switchKind(x, k))} />
        </div>
        <div className="cm-field wide">
          <label>
            <span className="cm-label">Name</span>
            <input className="cm-input" value={f.name} onChange={(e) => {
              const name = e.target.value;
              flow.set((x) => ({ ...x, form: { ...x.form, name } }));
            }} />
          </label>
        </div>
        <KindForm s={s} set={flow.set} flow={flow} />
        {note && <div className="cm-field wide cm-footnote">{note}</div>}
      </div>
    </Dialog>
    {question}
    </>
  );
}

export default ConnectionManager;
