// The figures `make bench` gathers into one table at its end (see bench/bench_figures.h): one line
// per figure appended to the file ORVANE_BENCH_TABLE names, nothing when it is unset.
//   figure<TAB>goal<TAB>measured<TAB>met|missed
import { appendFileSync } from "node:fs";

const clean = (s) => String(s).replace(/[\t\n]/g, " ");

export function figure(name, goal, measured, met) {
  const path = process.env.ORVANE_BENCH_TABLE;
  if (!path) return met;
  appendFileSync(path, [name, goal, measured, met ? "met" : "missed"].map(clean).join("\t") + "\n");
  return met;
}

// A figure whose goal is an upper bound: "≤ goal unit"; returns whether it is met.
export function atMost(name, measured, goal, digits, unit = "") {
  const fmt = (v) => v.toFixed(digits) + (unit ? " " + unit : "");
  const met = Number.isFinite(measured) && measured <= goal;
  return figure(name, "≤ " + fmt(goal), Number.isFinite(measured) ? fmt(measured) : "none", met);
}
