// The band and element context menus of the canvas.
import { store, useDesigner, reportFailure } from "../../store/store";
import { setCanvas, useCanvas } from "./canvasStore";
import { ContextItem, ContextMenu } from "../../kit/contextMenu";

type Entry = { label: string; act: () => unknown; disabled?: boolean } | "sep";

const s = () => store.getState();

// The group an element moves to: its band's group, else the group with the highest order.
export function columnHeaderTarget(report: any, el: any): string | null {
  const groups: any[] = report?.groups ?? [];
  if (!groups.length || !el) return null;
  const band = report?.bands?.find((b: any) => b.id === el.bandId);
  const own = band?.groupId && groups.find((g) => g.id === band.groupId);
  const target = own ?? [...groups].sort((a, b) => (Number(b.order) || 0) - (Number(a.order) || 0))[0];
  if (band?.type === "groupColumnHeader" && band.groupId === target.id) return null;
  return target.id;
}

export function elementMenu(report: any, el: any, hasClipboard: boolean): Entry[] {
  const out: Entry[] = [];
  const st = s();
  if (el.type === "crosstab") out.push({ label: "Edit Crosstab", act: () => st.setCrosstabWizardOpen(true) }, "sep");
  if (el.type === "frequencyTable") out.push({ label: "Edit Frequency Table", act: () => st.setFrequencyTableWizardOpen(true) }, "sep");
  if (el.type === "barcode" || el.type === "qrcode")
    out.push({ label: el.type === "barcode" ? "Edit Barcode…" : "Edit QR Code…", act: () => st.setSelectedElementIds([el.id]) }, "sep");
  out.push(
    { label: "Duplicate", act: () => st.duplicateSelected() },
    { label: "Bring Forward", act: () => st.bringForward() },
    { label: "Send Backward", act: () => st.sendBackward() },
    { label: "Cut", act: () => st.cutSelected() },
    { label: "Copy", act: () => st.copySelected() },
    { label: "Paste", act: () => st.paste(), disabled: !hasClipboard },
    { label: "Delete", act: () => st.deleteSelected() },
  );
  const target = columnHeaderTarget(report, el);
  if (target) out.push("sep", { label: "Move to Group Column Header", act: () => st.moveElementsToGroupColumnHeader(target) });
  return out;
}

const BAND_INSERTS: [string, string][] = [
  ["Insert List", "list"], ["Insert Barcode", "barcode"], ["Insert QR Code", "qrcode"],
  ["Insert Label", "staticText"], ["Insert Text Field", "field"], ["Insert Image", "image"],
];

export function CanvasMenu() {
  const menu = useCanvas((c) => c.menu);
  const hasClipboard = useDesigner((x) => x.hasClipboard);
  const report = useDesigner((x) => (menu ? x.report : null));
  if (!menu || !report) return null;
  let entries: Entry[];
  if (menu.kind === "band") {
    entries = [
      ...BAND_INSERTS.map(([label, type]) => ({ label, act: () => s().createElementAt(type, menu.bandId, menu.at.x, menu.at.y) })),
      "sep" as const,
      { label: "Paste", act: () => s().paste(), disabled: !hasClipboard },
    ];
  } else {
    const el = report.elements?.[menu.id];
    if (!el) return null;
    entries = elementMenu(report, el, hasClipboard);
  }
  const close = () => setCanvas({ menu: null });
  return (
    <ContextMenu className="canvas-menu" label={menu.kind === "band" ? "Band" : "Element"} x={menu.screen.x} y={menu.screen.y} onClose={close}>
      {entries.map((it, i) =>
        it === "sep" ? <div key={i} className="menu-sep" role="separator" /> : (
          <ContextItem key={i} label={it.label} disabled={it.disabled} close={close} act={() => void Promise.resolve().then(it.act).catch(reportFailure)} />
        ))}
    </ContextMenu>
  );
}
