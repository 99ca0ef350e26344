// Parameter saves and deletes of the central store; each answer replaces the report copy.
import { api } from "../bridge/api";
import { errorText } from "./report";

type Get = () => {
  report: any;
  syncQueryToBackend: () => Promise<void>;
  applyReport: (report: any) => void;
  setStatus: (s: string) => void;
};

const hasQuery = (report: any) => !!report?.query;

export function parameterActions(get: Get) {
  const upsertParameter = async (parameter: any) => {
    await get().syncQueryToBackend();
    get().applyReport(await api.upsertParameter(parameter));
  };
  return {
    upsertParameter,
    // Failures reach the caller: the editor stays open with the service's message.
    saveParameter: async (parameter: any, column = "", table = "") => {
      const report = get().report;
      if (!hasQuery(report)) return upsertParameter(parameter);
      get().applyReport(await api.saveParameter(parameter, report.query, column, table));
    },
    deleteParameter: async (id: string) => {
      try {
        await get().syncQueryToBackend();
        get().applyReport(await api.deleteParameter(id));
      } catch (e) {
        get().setStatus("Delete failed: " + (errorText(e) || "the parameter was not deleted"));
      }
    },
  };
}
