// The design explorer: the project's reports, the report, its data source, parameters, fields,
// calculated fields, variables and groups. Fields are dragged or double-clicked onto the canvas.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../../bridge/api";
import { reportConnectionRef, resolveConnection } from "../../../bridge/connections";
import { store, useDesigner, reportFailure } from "../../../store/store";
import { editProjectReport } from "../../frame/SubreportBar";
import { calculatedLabel, FIELD_LABEL, fieldType, isTotal, parameterType, querySummary } from "../../../logic/explorer";
import { FIELD_DRAG_TYPE, fieldDragText, type FieldKind } from "../../../logic/canvas/drop";
import { reportSQL } from "../../../store/report";
import { Chevron, TypeGlyph } from "../../../kit/icons";
import { asksContextMenu, ContextItem, ContextMenu } from "../../../kit/contextMenu";
import { useOptionList } from "../../../kit/lists";
import "./explorer.css";

const s = () => store.getState();
const run = (fn: () => unknown) => {
  try {
    Promise.resolve(fn()).catch(reportFailure);
  } catch (e) {
    reportFailure(e);
  }
};

const SECTIONS = ["Reports", "Report", "Data Source", "Parameters", "Fields", "Calculated Fields", "Variables", "Groups"] as const;
type Section = (typeof SECTIONS)[number];

type Menu = { x: number; y: number; items: { label: string; act: () => unknown; danger?: boolean }[] } | null;

const startDrag = (e: React.DragEvent, name: string, kind: FieldKind) => {
  const text = fieldDragText(name, kind);
  e.dataTransfer.setData(FIELD_DRAG_TYPE, text);
  e.dataTransfer.setData("text/plain", text);
  e.dataTransfer.effectAllowed = "copy";
};

// The project's reports, reloaded when the project, the report name or the sub-report
// references change; an answer to an older request, or after closing, is dropped.
function useProjectReports(): any[] {
  const projectPath = useDesigner((x) => x.projectPath);
  const subreportKey = useDesigner((x) => x.subreportKey);
  const name = useDesigner((x) => x.report?.name ?? "");
  const refs = useDesigner((x) =>
    Object.values(x.report?.elements ?? {})
      .filter((e: any) => e?.type === "subreport")
      .map((e: any) => [e.id, e.subreportReportKey ?? "", e.subreportPath ?? ""].join("\u0001"))
      .sort()
      .join("\u0002"),
  );
  const [list, setList] = useState<any[]>([]);
  const seq = useRef(0);
  useEffect(() => {
    const mine = ++seq.current;
    Promise.resolve()
      .then(() => api.listProjectReports())
      .then(
        (answer) => mine === seq.current && setList(Array.isArray(answer) ? answer : []),
        () => mine === seq.current && setList([]),
      );
  }, [projectPath, subreportKey, name, refs]);
  useEffect(() => () => void ++seq.current, []);
  return list;
}

function Head({ title, count, open, toggle, actions }: { title: Section; count?: number; open: boolean; toggle: () => void; actions?: ReactNode }) {
  return (
    <div className="ex-head" onClick={toggle} data-section={title}>
      <button type="button" className="ex-head-toggle" aria-expanded={open} onClick={(e) => {
        e.stopPropagation();
        toggle();
      }}>
        <span className="ex-toggle"><Chevron open={open} size={10} /></span>
        <span className="ex-title">{title}</span>
        {count !== undefined && <span className="ex-count">{count}</span>}
      </button>
      <span style={{ flex: 1 }} />
      <span onClick={(e) => e.stopPropagation()}>{actions}</span>
    </div>
  );
}

export function Explorer() {
  const report = useDesigner((x) => x.report);
  const connections = useDesigner((x) => x.connections);
  const selCalc = useDesigner((x) => x.selectedCalculatedFieldId);
  const selVar = useDesigner((x) => x.selectedVariableId);
  const selGroup = useDesigner((x) => x.selectedGroupId);
  const reports = useProjectReports();
  const subreportKey = useDesigner((x) => x.subreportKey);
  const projectPath = useDesigner((x) => x.projectPath);
  const [closed, setClosed] = useState<Set<Section>>(new Set());
  const [menu, setMenu] = useState<Menu>(null);
  const toggle = (t: Section) => () =>
    setClosed((c) => {
      const n = new Set(c);
      if (n.has(t)) n.delete(t);
      else n.add(t);
      return n;
    });
  const open = (t: Section) => !closed.has(t);
  // By the pointer at the pointer; by keys (the menu key, Shift+F10) under the row.
  const openMenu = (e: React.MouseEvent | React.KeyboardEvent, items: NonNullable<Menu>["items"]) => {
    if (!items.length) return;
    e.preventDefault();
    e.stopPropagation();
    if ("clientX" in e) return setMenu({ x: e.clientX, y: e.clientY, items });
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    setMenu({ x: box.left + 16, y: box.bottom, items });
  };
  // A row's context menu, by the pointer or by keys.
  const menuOn = (items: () => NonNullable<Menu>["items"], before?: () => void) => ({
    onContextMenu: (e: React.MouseEvent) => {
      before?.();
      openMenu(e, items());
    },
    onKeyDown: (e: React.KeyboardEvent) => {
      if (!asksContextMenu(e)) return;
      before?.();
      openMenu(e, items());
    },
  });
  const fieldList = useOptionList();
  const calcList = useOptionList();
  const varList = useOptionList();
  const reportList = useOptionList();
  const paramList = useOptionList();
  const name = report?.name || "Untitled Report";
  const resolution = resolveConnection(connections ?? [], reportConnectionRef(report));
  const connection = resolution.status === "missing" || resolution.status === "ambiguous" ? resolution.message : resolution.label;
  const summary = querySummary(report);
  const fields: any[] = report?.fields ?? [];
  const calcs: any[] = report?.calculatedFields ?? [];
  const vars: any[] = report?.variables ?? [];
  const groups: any[] = [...(report?.groups ?? [])].sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
  const params: any[] = report?.parameters ?? [];
  const moveGroup = (i: number, d: number) => {
    const ids = groups.map((g) => g.id);
    [ids[i], ids[i + d]] = [ids[i + d], ids[i]];
    run(() => s().reorderGroups(ids));
  };
  return (
    <div className="explorer-panel" data-testid="design-explorer" onClick={() => setMenu(null)}>
      <div className="ex-header">Explorer</div>

      <Head title="Reports" count={reports.length || 1} open={open("Reports")} toggle={toggle("Reports")} />
      {open("Reports") && (
        <div className="ex-body" role="listbox" aria-label="Reports" {...reportList}>
          {reports.length === 0 ? (
            <div className="ex-row" role="option" aria-selected><div><div>{name}</div><div className="ex-muted">Main report</div></div></div>
          ) : reports.map((r) => {
            // Every report of the project but the one open opens on a double-click, or Enter.
            const current = subreportKey ? r.key === subreportKey && !r.isMain : r.isMain;
            const openable = !current && !r.broken && !!projectPath;
            return (
              <div key={r.key} className={"ex-row" + (r.broken ? " broken" : "") + (current ? " current" : "") + (openable ? " openable" : "")}
                data-report-key={r.key} role="option" aria-selected={current} data-pick="dblclick"
                title={r.broken ? "Missing: " + r.relativePath : openable ? "Double-click to edit " + r.jrxmlRelPath : r.jrxmlRelPath}
                onDoubleClick={() => openable && run(() => editProjectReport(r.key))}
                {...menuOn(() => openable ? [{ label: r.isMain ? "Back to Main Report" : "Edit Sub-report", act: () => editProjectReport(r.key) }] : [])}>
                <span>{r.name}</span><span style={{ flex: 1 }} />
                {r.isMain && <span className="ex-muted">Main</span>}
                {current && !r.isMain && <span className="ex-muted">Open</span>}
                {r.broken && <span>Missing</span>}
              </div>
            );
          })}
        </div>
      )}

      <Head title="Report" open={open("Report")} toggle={toggle("Report")} />
      {open("Report") && (
        <div className="ex-body"><div className="ex-row">{name}</div><div className="ex-row ex-muted">{report?.page?.orientation || "Portrait"}</div></div>
      )}

      <Head title="Data Source" open={open("Data Source")} toggle={toggle("Data Source")} />
      {open("Data Source") && (
        <div className="ex-body">
          <div className="ex-row"><span className="ex-muted">Connection</span><span style={{ flex: 1 }} /><span>{connection || "None"}</span></div>
          <div className="ex-row"><span className="ex-muted">Query</span></div>
          <div className="ex-row ex-query" title={reportSQL(report) || summary}>{summary}</div>
          <div className="ex-muted ex-hint">Edit the query on the Data tab.</div>
        </div>
      )}

      <Head title="Parameters" count={params.length} open={open("Parameters")} toggle={toggle("Parameters")} />
      {open("Parameters") && (
        params.length === 0 ? <div className="ex-body"><div className="ex-muted ex-row">No parameters</div></div> : (
        <div className="ex-body" role="listbox" aria-label="Parameters" {...paramList}>
          {params.map((p) => (
            <div key={p.id ?? p.name} className="ex-row" role="option" aria-selected={false} data-parameter={p.name} title={p.prompt || p.description || ""}>
              <span>{p.name}</span><span style={{ flex: 1 }} /><span className="ex-muted">{parameterType(p)}</span>
            </div>
          ))}
        </div>
      ))}

      <Head title="Fields" count={fields.length} open={open("Fields")} toggle={toggle("Fields")}
        actions={<button title="Add Total…" onClick={() => s().setTotalWizardOpen(true)}>Total…</button>} />
      {open("Fields") && (
        fields.length === 0 ? <div className="ex-body"><div className="ex-muted ex-row">Apply a query on the Data tab to see fields.</div></div> : (
        <div className="ex-body" role="listbox" aria-label="Fields" {...fieldList}>
          {fields.map((f) => {
            const t = fieldType(f);
            const label = FIELD_LABEL[t];
            const icon = <TypeGlyph type={t} />;
            if (t === "geometry") {
              return (
                <div key={f.id ?? f.name} className="ex-row disabled" role="option" aria-selected={false} aria-disabled title={f.name + " (geometry) — cannot place as Text Field"}>
                  <span>{icon}</span><span>{f.name}</span><span style={{ flex: 1 }} /><span className="ex-muted">({label})</span>
                </div>
              );
            }
            return (
              <div key={f.id ?? f.name} className="ex-row" draggable data-field={f.name} role="option" aria-selected={false} data-pick="dblclick"
                title={"Drag to Detail band or double-click to insert " + f.name}
                onDragStart={(e) => startDrag(e, f.name, "field")}
                onDoubleClick={() => run(() => s().insertBoundFieldAtNext(f.name, "field"))}
                {...menuOn(() => [
                  { label: "Add Total…", act: () => s().setTotalWizardOpen(true, f.name) },
                  { label: "Insert into Detail", act: () => s().insertBoundFieldAtNext(f.name, "field") },
                ])}>
                <span>{icon}</span><span>{f.name}</span><span style={{ flex: 1 }} /><span className="ex-muted">({label})</span>
              </div>
            );
          })}
        </div>
      ))}

      <Head title="Calculated Fields" count={calcs.length} open={open("Calculated Fields")} toggle={toggle("Calculated Fields")}
        actions={<button title="Add Calculated Field" onClick={() => s().setCalculatedFieldDialogOpen(true, null)}>+ Add</button>} />
      {open("Calculated Fields") && (
        calcs.length === 0 ? <div className="ex-body"><div className="ex-muted ex-row">No calculated fields yet.</div></div> : (
        <div className="ex-body" role="listbox" aria-label="Calculated Fields" {...calcList}>
          {calcs.map((c) => (
            <div key={c.id} className={"ex-row" + (selCalc === c.id ? " selected" : "")} draggable role="option" aria-selected={selCalc === c.id}
              title="Drag to Detail for row value, or use Add Total for Summary/Group Footer"
              onClick={() => s().setSelectedCalculatedFieldId(c.id)}
              onDragStart={(e) => startDrag(e, c.name, "calculated")}
              onDoubleClick={() => run(() => s().insertBoundFieldAtNext(c.name, "calculated"))}
              {...menuOn(() => [
                { label: "Add Total…", act: () => s().setTotalWizardOpen(true, c.name) },
                { label: "Insert into Detail", act: () => s().insertBoundFieldAtNext(c.name, "calculated") },
                { label: "Edit…", act: () => s().setCalculatedFieldDialogOpen(true, c.id) },
                { label: "Duplicate", act: () => s().duplicateCalculatedField(c.id) },
                { label: "Delete", danger: true, act: () => window.confirm("Delete this calculated field?") && s().deleteCalculatedField(c.id) },
              ], () => s().setSelectedCalculatedFieldId(c.id))}>
              <span>ƒ</span><span>{c.name}</span><span style={{ flex: 1 }} /><span className="ex-muted">({calculatedLabel(c.type)})</span>
            </div>
          ))}
        </div>
      ))}

      <Head title="Variables" count={vars.length} open={open("Variables")} toggle={toggle("Variables")} />
      {open("Variables") && (
        vars.length === 0 ? <div className="ex-body"><div className="ex-muted ex-row">None yet</div></div> : (
        <div className="ex-body" role="listbox" aria-label="Variables" {...varList}>
          {vars.map((v) => (
            <div key={v.id ?? v.name} className={"ex-row" + (selVar === v.id ? " selected" : "")} draggable role="option" aria-selected={selVar === v.id}
              title={(isTotal(v) ? "Drag to Summary/Group Footer or double-click to insert " : "Drag to canvas or double-click to insert ") + v.name}
              onClick={() => s().setSelectedVariableId(v.id)}
              onDragStart={(e) => startDrag(e, v.name, "variable")}
              onDoubleClick={() => run(() => s().insertBoundFieldAtNext(v.name, "variable"))}
              {...menuOn(() => [
                { label: "Insert into report", act: () => s().insertBoundFieldAtNext(v.name, "variable") },
                { label: "Edit properties…", act: () => s().setSelectedVariableId(v.id) },
                { label: "Delete", danger: true, act: () => window.confirm("Delete variable “" + v.name + "”?") && s().deleteVariable(v.id) },
              ], () => s().setSelectedVariableId(v.id))}>
              <span>Σ</span><span>{v.name}</span><span style={{ flex: 1 }} /><span className="ex-muted">{v.calculation || ""}</span>
            </div>
          ))}
        </div>
      ))}

      <Head title="Groups" count={groups.length} open={open("Groups")} toggle={toggle("Groups")}
        actions={<button title="Add Group" onClick={() => s().setGroupWizardOpen(true)}>+ Add</button>} />
      {open("Groups") && (
        <div className="ex-body">
          {groups.length === 0 ? <div className="ex-muted ex-row">No groups. Click + Add to create one.</div> : groups.map((g, i) => (
            <div key={g.id}>
              <div className={"ex-row" + (selGroup === g.id ? " selected" : "")}>
                <button type="button" className="ex-name" title={g.expression} aria-pressed={selGroup === g.id} onClick={() => s().setSelectedGroupId(g.id)}>{g.name}</button>
                <span style={{ flex: 1 }} />
                <button title="Move up (outer)" disabled={i === 0} onClick={() => moveGroup(i, -1)}>↑</button>
                <button title="Move down (inner)" disabled={i === groups.length - 1} onClick={() => moveGroup(i, 1)}>↓</button>
                <button title="Delete group" onClick={() => window.confirm("Delete group “" + g.name + "”?") && run(() => s().removeGroup(g.id))}>×</button>
              </div>
              {selGroup === g.id && (
                <div className="ex-row">
                  <button onClick={() => s().setAggregateWizardOpen(true)}>+ Aggregate</button>
                  <button onClick={() => s().setTotalWizardOpen(true)}>+ Total</button>
                </div>
              )}
            </div>
          ))}
        </div>
      )}

      {menu && (
        <ContextMenu className="ex-menu" label="Explorer" x={menu.x} y={menu.y} onClose={() => setMenu(null)} testId="explorer-menu">
          {menu.items.map((it) => (
            <ContextItem key={it.label} label={it.label} danger={it.danger} close={() => setMenu(null)} act={() => run(it.act)} />
          ))}
        </ContextMenu>
      )}
    </div>
  );
}
