import { useState } from "react";
import { Hint, SelectField, TextField } from "../../kit/fields";
import { formatPreview, isCustomPattern, PRESETS, presetOptionLabel } from "../../logic/expressions/formats";
import { patternFault, type PatternKind } from "../../logic/inspector/patterns";

// The number-format picker: presets, the short-label buttons, the pattern and its preview.
// A pattern the library's formats cannot read stays in the entry with the reason and is not stored.
export function NumberFormatPicker({ pattern, onChange, compact, kind = "either" }: { pattern: unknown; onChange: (p: string) => unknown; compact?: boolean; kind?: PatternKind }) {
  const p = String(pattern ?? "");
  const [fault, setFault] = useState("");
  const commitPattern = (t: string) => {
    const why = patternFault(t, kind);
    setFault(why ? `Pattern "${t}" cannot be read: ${why}` : "");
    return why ? undefined : onChange(t);
  };
  const custom = isCustomPattern(p);
  const options = PRESETS.map((x) => ({ value: x.pattern, label: presetOptionLabel(x) }));
  if (custom) options.push({ value: "\u0000custom", label: "Custom" });
  const preview = formatPreview(p);
  return (
    <div className={"nfp" + (compact ? " compact" : "")} data-testid="number-format">
      <SelectField label="Number Format" value={custom ? "\u0000custom" : p} options={options}
        onCommit={(v) => (v === "\u0000custom" ? undefined : onChange(v))} />
      <div className="fld-buttons">
        {PRESETS.filter((x) => (kind === "date" ? x.kind !== "number" : x.kind !== "date")).map((x) => (
          <button key={x.label} type="button" className={"fld-btn" + (x.pattern === p ? " current" : "")}
            title={x.pattern || "No pattern"} onClick={() => onChange(x.pattern)}>
            {x.short}
          </button>
        ))}
      </div>
      <TextField label="Pattern" testId="format-pattern" value={p} placeholder="#,##0.00" onCommit={commitPattern} error={fault || undefined} keepDraft={!!fault} />
      {preview && <Hint>Preview: {preview} (sample 1234567.89)</Hint>}
    </div>
  );
}
