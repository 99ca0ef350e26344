// Prints the one table `make bench` ends with: figure, goal, measured, met or missed.
//   node bench/table.mjs TABLE [RESULTS.json ...]
// TABLE holds the lines the benchmarks appended (figure<TAB>goal<TAB>measured<TAB>met|missed);
// bench/figures.tsv names the figures that must be there. Each RESULTS.json is the JSON output
// of a Google Benchmark program: a benchmark that ended in an error did not measure, and is a
// missed row of its own. The exit status is 1 when any row is missed or not measured.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [tablePath, ...results] = process.argv.slice(2);
const key = (s) => s.trim().replace(/\s+/g, " ").toLowerCase();
const lines = (path) =>
  existsSync(path) ? readFileSync(path, "utf8").split("\n").filter((l) => l.trim() && !l.startsWith("#")) : [];

const recorded = new Map();
for (const line of lines(tablePath ?? "")) {
  const [figure = "", goal = "", measured = "", verdict = ""] = line.split("\t");
  if (!figure.trim()) continue;
  recorded.delete(key(figure)); // the last line of a figure wins, in the place it was last written
  recorded.set(key(figure), { figure: figure.trim(), goal, measured, met: verdict.trim() === "met" });
}

const rows = [];
for (const line of lines(join(dirname(fileURLToPath(import.meta.url)), "figures.tsv"))) {
  const [figure, goal = ""] = line.split("\t");
  const r = recorded.get(key(figure));
  recorded.delete(key(figure));
  rows.push(r ?? { figure, goal, measured: "not measured", met: false });
}
rows.push(...recorded.values());

for (const path of results) {
  if (!existsSync(path)) continue;
  let doc;
  try {
    doc = JSON.parse(readFileSync(path, "utf8"));
  } catch (e) {
    rows.push({ figure: path, goal: "readable results", measured: String(e.message), met: false });
    continue;
  }
  const seen = new Set();
  for (const b of doc.benchmarks ?? []) {
    const name = b.run_name ?? b.name;
    if (!b.error_occurred || seen.has(name)) continue;
    seen.add(name);
    rows.push({ figure: `benchmark ${name}`, goal: "measures", measured: `error: ${b.error_message ?? ""}`, met: false });
  }
}

const header = { figure: "figure", goal: "goal", measured: "measured", verdict: "met or missed" };
const cells = rows.map((r) => ({ ...r, verdict: r.met ? "met" : "missed" }));
const width = (k) => Math.max(...[header, ...cells].map((r) => [...r[k]].length));
const w = { figure: width("figure"), goal: width("goal"), measured: width("measured"), verdict: width("verdict") };
const pad = (s, n) => s + " ".repeat(Math.max(0, n - [...s].length));
const print = (r) => console.log(`| ${pad(r.figure, w.figure)} | ${pad(r.goal, w.goal)} | ${pad(r.measured, w.measured)} | ${pad(r.verdict, w.verdict)} |`);
console.log("");
print(header);
console.log(`|${"-".repeat(w.figure + 2)}|${"-".repeat(w.goal + 2)}|${"-".repeat(w.measured + 2)}|${"-".repeat(w.verdict + 2)}|`);
cells.forEach(print);
const met = cells.filter((r) => r.met).length;
console.log(`\n${met} of ${cells.length} met`);
process.exitCode = met === cells.length ? 0 : 1;
