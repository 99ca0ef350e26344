import { api } from "../bridge/api";
import { errorText, normaliseReport } from "./report";

// The inspector's edits. Every one joins the store's one-at-a-time queue of element updates, and a
// record edit is a patch: the changed keys are laid on the record of the latest answer when the
// call is sent, so a second change made before the first answer arrives keeps the first.
//
// A patch is either the changed keys or a function of the latest record that answers them (for
// keys holding records of their own, such as bounds or font, whose other members must come from
// the latest answer too).
export type Patch = Record<string, unknown> | ((latest: any) => Record<string, unknown>);

type Queue = <T>(job: () => Promise<T>) => Promise<T>;

const keysOf = (patch: Patch, latest: any) => (typeof patch === "function" ? patch(latest) : patch);

export function inspectorActions(set: (p: any) => void, get: () => any, queued: Queue) {
  // A failed call shows the service's message in the status bar and reaches the caller, whose
  // control then shows the stored value again.
  const run = (job: () => Promise<any>, after?: (report: any) => void) =>
    queued(async () => {
      try {
        const answer = await job();
        const report = normaliseReport(answer);
        get().applyReport(report);
        after?.(report);
        return report;
      } catch (e) {
        set({ status: errorText(e) || "The change was not stored" });
        throw e;
      }
    });

  const find = (list: string, id: string) => {
    const r = get().report;
    const records = r?.[list];
    if (Array.isArray(records)) return records.find((x: any) => x?.id === id);
    return records?.[id];
  };
  const missing = (what: string, id: string) => Promise.reject(new Error(what + " " + id + " not found"));

  const patchRecord = (list: string, what: string, id: string, patch: Patch, send: (record: any) => Promise<any>) =>
    run(() => {
      const latest = find(list, id);
      if (!latest) return missing(what, id);
      return send({ ...latest, ...keysOf(patch, latest) });
    });

  const scopeStatus = (scope: string) => "Total scope: " + (scope === "Group" ? "Current Group" : "Report");

  return {
    patchElement: (id: string, patch: Patch) => patchRecord("elements", "element", id, patch, (el) => api.updateElement(el)),
    patchBand: (id: string, patch: Patch) => patchRecord("bands", "band", id, patch, (b) => api.updateBand(b)),
    patchGroup: (id: string, patch: Patch) => patchRecord("groups", "group", id, patch, (g) => api.updateGroup(g)),
    patchVariable: (id: string, patch: Patch) => patchRecord("variables", "variable", id, patch, (v) => api.updateVariable(v)),
    updateGroup: (group: any) => patchRecord("groups", "group", group.id, group, (g) => api.updateGroup(g)),
    updateVariable: (variable: any) => patchRecord("variables", "variable", variable.id, variable, (v) => api.updateVariable(v)),
    upsertCalculatedField: (field: any) =>
      run(
        () => api.upsertCalculatedField(field),
        (r) =>
          set({
            calculatedFieldDialogOpen: false,
            selectedCalculatedFieldId: r?.calculatedFields?.find((c: any) => c.name === field.name)?.id ?? null,
            status: "Calculated field “" + field.name + "” saved",
          }),
      ),
    addGroup: (options: any) =>
      run(
        () => api.addGroup(options),
        () => set({ groupWizardOpen: false, status: "Group “" + (String(options?.name ?? "") || String(options?.fieldName ?? "")) + "” created" }),
      ),
    addGroupAggregate: (groupId: string, fieldName: string, calculation: string) =>
      run(
        () => api.addGroupAggregate(groupId, fieldName, calculation),
        () => set({ aggregateWizardOpen: false, status: calculation + "(" + fieldName + ") added" }),
      ),
    addTotal: (options: any) =>
      run(
        () => api.addTotal(options),
        () => set({ totalWizardOpen: false, totalWizardFieldName: "", totalWizardPreferredScope: "", status: "Total " + (options?.label || options?.fieldName) + " added" }),
      ),
    addSummaryExpression: (expression: any) =>
      run(
        () => api.addSummaryExpression(expression),
        () => set({
          summaryExpressionDialogOpen: false, totalWizardOpen: false, summaryExpressionSeed: null,
          totalWizardFieldName: "", totalWizardPreferredScope: "", status: "Summary expression " + expression?.name + " added",
        }),
      ),
    setVariableTotalScope: (id: string, scope: string, group = "") =>
      run(() => api.setVariableTotalScope(id, scope, group), () => set({ status: scopeStatus(scope) })),
    setElementTotalScope: (id: string, scope: string, group = "") =>
      run(() => api.setElementTotalScope(id, scope, group), () => set({ status: scopeStatus(scope) })),
    deleteVariableQueued: (id: string) =>
      run(
        () => api.deleteVariable(id),
        () => set({ status: "Variable deleted", ...(get().selectedVariableId === id ? { selectedVariableId: null } : {}) }),
      ),
    // The summary flags replace the whole report: it is taken when the call is sent.
    setSummaryPaginationQueued: (newPage: boolean, withHeaderFooter: boolean) =>
      run(() => {
        const r = get().report;
        if (!r) return Promise.reject(new Error("No report open"));
        return api.setSummaryPagination(r, newPage, withHeaderFooter);
      }),
    applyPageSizeQueued: (name: string) => run(() => api.applyPageSize(name), () => set({ status: "Page size: " + name })),
  };
}
