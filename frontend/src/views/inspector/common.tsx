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

// The wizards and the dialog that inspector buttons open: only their store flags are set here.
export const openAggregateWizard = () => store.setState({ aggregateWizardOpen: true });
export const openTotalWizard = (fieldName = "") =>
  store.setState({ totalWizardOpen: true, totalWizardFieldName: fieldName, totalWizardPreferredScope: "" });
export const openCalculatedFieldDialog = (id: string) => store.setState({ calculatedFieldDialogOpen: true, editingCalculatedFieldId: id });
