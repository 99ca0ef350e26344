export interface SavedConnection {
  id: string;
  name: string;
  provider: string;
  options?: Record<string, string>;
  [key: string]: unknown;
}

export interface ConnectionRef {
  connectionId: string;
  connectionName: string;
  provider: string;
  connectionMethod: string;
}

export type ResolveStatus = "id" | "name" | "ambiguous" | "missing" | "empty";

export interface Resolution {
  status: ResolveStatus;
  executionId: string;
  label: string;
  message: string;
}

const norm = (s: unknown) => String(s ?? "").trim().toLowerCase();

export function reportConnectionRef(report: any): ConnectionRef {
  const ds = report?.dataSource ?? {};
  const dsId = String(ds.connectionId ?? "").trim();
  if (dsId) {
    return {
      connectionId: dsId,
      connectionName: String(ds.connectionName ?? ""),
      provider: String(ds.provider ?? ""),
      connectionMethod: String(ds.connectionMethod ?? ""),
    };
  }
  return {
    connectionId: String(report?.query?.connectionId ?? "").trim(),
    connectionName: String(ds.connectionName ?? ""),
    provider: "",
    connectionMethod: "",
  };
}

export function connectionMethodOf(c: SavedConnection): string {
  const provider = norm(c.provider);
  const opts = c.options ?? {};
  if (provider === "duckdb") {
    return ["files", "file", "datafiles", "data_files"].includes(norm(opts.mode)) ? "files" : "database";
  }
  if (provider === "cassandra") {
    const m = norm(opts.connectionMethod);
    return m === "" ? "standard" : m;
  }
  return String(opts.connectionMethod ?? "").trim();
}

export function recordedConnectionMethod(c: SavedConnection): string {
  const provider = norm(c.provider);
  return provider === "duckdb" || provider === "cassandra" ? connectionMethodOf(c) : "";
}

export function unavailableMessage(name: string, id: string, ambiguous: boolean): string {
  const label = String(name ?? "").trim() || String(id ?? "").trim();
  if (!label) return "Connection unavailable";
  return "Connection unavailable: " + label + (ambiguous ? " (more than one saved connection has this name)" : "");
}

export function resolveConnection(saved: SavedConnection[], ref: ConnectionRef): Resolution {
  const id = String(ref.connectionId ?? "").trim();
  const name = String(ref.connectionName ?? "").trim();
  const before = name || id;
  const refProvider = norm(ref.provider);
  const providerMatches = (c: SavedConnection) => refProvider === "" || refProvider === norm(c.provider);
  const chosen = (status: ResolveStatus, c: SavedConnection): Resolution => ({
    status,
    executionId: c.id,
    label: String(c.name ?? "").trim() ? c.name : c.id,
    message: "",
  });
  const fail = (status: ResolveStatus, ambiguous: boolean): Resolution => ({
    status,
    executionId: "",
    label: before,
    message: status === "empty" ? "" : unavailableMessage(name, id, ambiguous),
  });
  const list = saved ?? [];
  if (id) {
    const byId = list.filter((c) => c.id === id && providerMatches(c));
    if (byId.length === 1) return chosen("id", byId[0]);
    if (byId.length > 1) return fail("ambiguous", true);
  }
  if (!name) return id ? fail("missing", false) : fail("empty", false);
  const refMethod = norm(ref.connectionMethod);
  const byName = list.filter((c) => {
    if (norm(c.name) !== name.toLowerCase() || !providerMatches(c)) return false;
    const m = norm(connectionMethodOf(c));
    return refMethod === "" || m === "" || refMethod === m;
  });
  if (byName.length === 0) return fail("missing", false);
  if (byName.length > 1) return fail("ambiguous", true);
  return chosen("name", byName[0]);
}
