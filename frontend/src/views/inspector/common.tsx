import { store, useDesigner } from "../../store/store";
import type { Patch } from "../../store/inspector";

// A call whose failure the store has already shown in the status bar: the caller may still wait
// for it (a control then shows the stored value again), and nothing is left unhandled.
export function quiet<T>(p: Promise<T>): Promise<T> {
  p.catch(() => {});
  return p;
}

export const st = () => store.getState();

// The commit function every section of one element uses: the changed keys, laid on the latest record.
export const elementCommit = (id: string) => (patch: Patch) => quiet(st().patchElement(id, patch));

export type ElementCommit = ReturnType<typeof elementCommit>;

export const useReport = () => useDesigner((s) => s.report);

export interface EditorProps {
  el: any;
  report: any;
  commit: ElementCommit;
}

// The wizards and the dialog that inspector buttons open.
export const openAggregateWizard = () => store.getState().setAggregateWizardOpen(true);
export const openTotalWizard = (fieldName = "") => store.getState().setTotalWizardOpen(true, fieldName, "");
export const openCalculatedFieldDialog = (id: string) => store.getState().setCalculatedFieldDialogOpen(true, id);
