// The one table of the kinds of source: every view takes a provider's label, group and icon here.

export type GroupId = "databases" | "analytics" | "files" | "gis";
export type IconName =
  | "database" | "snowflake" | "chart" | "file-text" | "braces" | "table" | "code" | "globe" | "map" | "layers" | "map-pin";

export interface ProviderEntry {
  id: string;
  label: string;
  group: GroupId;
  icon: IconName;
  // undefined: the kind keeps no port or SSL mode at all.
  port?: number;
  sslMode?: string;
  shortName: string;
  driver: string;
}

export const GROUPS: { id: GroupId; label: string }[] = [
  { id: "databases", label: "Databases" },
  { id: "analytics", label: "Cloud & Analytics" },
  { id: "files", label: "Files & Documents" },
  { id: "gis", label: "GIS & Map Services" },
];

const p = (id: string, label: string, group: GroupId, icon: IconName, port: number | undefined, sslMode: string | undefined,
  shortName: string, driver = ""): ProviderEntry => ({ id, label, group, icon, port, sslMode, shortName, driver });

export const PROVIDERS: ProviderEntry[] = [
  p("postgis", "PostgreSQL", "databases", "database", 5432, "prefer", "PostgreSQL"),
  p("mysql", "MySQL", "databases", "database", 3306, "preferred", "MySQL", "com.mysql.cj.jdbc.Driver"),
  p("oracle", "Oracle", "databases", "database", 1521, "disable", "Oracle", "oracle.jdbc.OracleDriver"),
  p("db2", "IBM Db2", "databases", "database", 50000, "disable", "IBM Db2", "com.ibm.db2.jcc.DB2Driver"),
  p("sqlserver", "Microsoft SQL Server", "databases", "database", 1433, "", "Microsoft SQL Server",
    "com.microsoft.sqlserver.jdbc.SQLServerDriver"),
  p("duckdb", "DuckDB", "databases", "database", 0, "", "DuckDB"),
  p("sqlite", "SQLite / GeoPackage", "databases", "database", 0, "", "SQLite / GeoPackage", "org.sqlite.JDBC"),
  p("cassandra", "Apache Cassandra", "databases", "database", 9042, "", "Apache Cassandra"),
  p("snowflake", "Snowflake", "analytics", "snowflake", 443, "", "Snowflake", "net.snowflake.client.jdbc.SnowflakeDriver"),
  p("bigquery", "Google BigQuery", "analytics", "chart", 0, "", "Google BigQuery"),
  p("csv", "CSV", "files", "file-text", 0, "", "CSV"),
  p("json", "JSON", "files", "braces", 0, "", "JSON"),
  p("excel", "Excel", "files", "table", 0, "", "Excel"),
  p("xml", "XML", "files", "code", 0, "", "XML"),
  p("geoserver", "GeoServer", "gis", "globe", undefined, undefined, "GeoServer"),
  p("qgis", "QGIS Server", "gis", "map", undefined, undefined, "QGIS Server"),
  p("wms", "Web Map Service (WMS)", "gis", "layers", undefined, undefined, "WMS"),
  p("arcgis", "ArcGIS Feature Server", "gis", "map-pin", undefined, undefined, "ArcGIS"),
];

export const ALIASES: Record<string, string> = {
  postgres: "postgis", postgresql: "postgis", mariadb: "mysql", mssql: "sqlserver", geopackage: "sqlite", gpkg: "sqlite",
};

export const GROUP_COLOURS: Record<GroupId, string> = {
  databases: "#3b82f6", analytics: "#8b5cf6", files: "#22a06b", gis: "#0891b2",
};
export const MUTED_COLOUR = "var(--studio-muted)";

const BY_ID = new Map(PROVIDERS.map((e) => [e.id, e]));

export const providerEntry = (id: string): ProviderEntry | undefined => BY_ID.get(id);

// The catalogue entry an id stands for (trimmed, any case, aliases, empty = PostgreSQL), or none.
export function resolveProvider(id: unknown): ProviderEntry | undefined {
  const key = String(id ?? "").trim().toLowerCase();
  if (key === "") return BY_ID.get("postgis");
  return BY_ID.get(key) ?? BY_ID.get(ALIASES[key] ?? "");
}

export interface ProviderDisplay {
  id: string;
  label: string;
  icon: IconName;
  group: GroupId | null;
  colour: string;
  shortName: string;
}

// How any view shows a provider; an unknown one keeps its own id as the label.
export function providerDisplay(id: unknown): ProviderDisplay {
  const e = resolveProvider(id);
  if (e) return { id: e.id, label: e.label, icon: e.icon, group: e.group, colour: GROUP_COLOURS[e.group], shortName: e.shortName };
  const raw = String(id ?? "").trim();
  return { id: raw, label: raw || "Connection", icon: "database", group: null, colour: MUTED_COLOUR, shortName: "PostgreSQL" };
}

// The groups with their providers, in picker order.
export const groupedProviders = (): { id: GroupId; label: string; providers: ProviderEntry[] }[] =>
  GROUPS.map((g) => ({ ...g, providers: PROVIDERS.filter((e) => e.group === g.id) }));

// The picker's flat order (groups one after another).
export const pickerOrder = (): ProviderEntry[] => groupedProviders().flatMap((g) => g.providers);
