// The payload of a field dragged from the explorer: {"name", "kind"} as JSON.
export const FIELD_DRAG_TYPE = "application/x-orvane-report-field";

export type FieldKind = "field" | "calculated" | "variable";
export interface FieldDrop {
  name: string;
  kind?: FieldKind;
}

export const fieldDragText = (name: string, kind: FieldKind) => JSON.stringify({ name, kind });

// The custom data, else the plain text. Text that is not JSON but not blank is a bare name.
export function parseFieldDrop(custom: string, plain: string): FieldDrop | null {
  const text = custom || plain || "";
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return text.trim() ? { name: text } : null;
  }
  if (!value || typeof value !== "object") return null;
  const { name, kind } = value as { name?: unknown; kind?: unknown };
  if (typeof name !== "string" || !name) return null;
  return ["field", "calculated", "variable"].includes(kind as string) ? { name, kind: kind as FieldKind } : { name };
}
