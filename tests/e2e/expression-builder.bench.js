// Typing 100 characters after a 5 KB expression in the expression builder, in headless chromium
// against the real program: prints the time from each input to the next frame (p50, p95) and the
// time the live check and the colouring take per key.
import { startProgram, launchBrowser, callIn, openReady } from "./harness.js";

const FRAME_MS = 16.7;
const CHECK_MS = 5;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

// About 5 KB of the kind of text the builder holds, over many lines.
function longExpression() {
  const parts = [
    "$F{price} * 1.15",
    "Math.min($F{qty}, 10)",
    '($F{name} == null ? "" : $F{name}.toUpperCase())',
    'new java.text.DecimalFormat("#,##0.00").format($F{amount})',
    "TO_INTEGER($F{qty}) * 2",
    "$V{PAGE_NUMBER}",
  ];
  let out = "";
  for (let i = 0; out.length < 5000; i++) out += parts[i % parts.length] + (i % 3 === 2 ? "\n+ " : " + ");
  return out + "1";
}

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  const call = callIn(page);
  const r = (await call("NewReport", "Builder bench")).ok;
  r.fields = ["price", "qty", "name", "amount"].map((name) => ({ id: name, name, class: name === "name" ? "java.lang.String" : "java.lang.Double" }));
  await call("SetReport", r);
  const text = longExpression();
  await page.evaluate(async ([t, rep]) => {
    const s = window.orvaneStore.getState();
    s.setReport(rep);
    s.openExpressionBuilder({ value: t, title: "Benchmark", onApply: () => {} });
  }, [text, (await call("GetReport")).ok]);
  const editor = "[data-testid=expression-builder] [data-testid=expr-editor]";
  await page.waitForSelector(editor, { timeout: 30000 });
  await page.focus(editor);
  await page.keyboard.press("Control+End");
  await page.evaluate((sel) => {
    const w = window;
    w.__latency = [];
    w.__checks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === "expression-check") w.__checks.push(e.duration);
    }).observe({ type: "measure" });
    document.querySelector(sel).addEventListener("input", () => {
      const at = performance.now();
      requestAnimationFrame(() => w.__latency.push(performance.now() - at));

    }, true);
  }, editor);
  const typed = " + Math.max($F{price}, 3) * 2 - $F{qty} / 4 + \"abc\".length() + ROUND($F{amount}, 2) + (1 > 0 ? 1 : 0) + 7";
  await page.keyboard.type(typed.slice(0, 100), { delay: 20 });
  await page.waitForTimeout(300);
  const { latency, checks, length } = await page.evaluate((sel) => ({
    latency: window.__latency, checks: window.__checks, length: document.querySelector(sel).value.length,
  }), editor);
  if (length !== text.length + 100) throw new Error(`editor holds ${length} characters, expected ${text.length + 100}`);
  const p50 = pct(latency, 50);
  const p95 = pct(latency, 95);
  const c50 = pct(checks, 50);
  const c95 = pct(checks, 95);
  const cmax = Math.max(...checks);
  // Chromium coarsens timer readings to a tenth of a millisecond, so compare at that grain.
  const frameHeld = Number(p95.toFixed(1)) <= FRAME_MS;
  const checkHeld = Number(c95.toFixed(1)) <= CHECK_MS;
  console.log(`expression builder, ${text.length} characters + 100 typed: input to next frame p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms` +
    ` (budget ${FRAME_MS} ms: ${frameHeld ? "held" : "missed"}); check + colouring per key p50 ${c50.toFixed(2)} ms, p95 ${c95.toFixed(2)} ms,` +
    ` max ${cmax.toFixed(2)} ms over ${checks.length} keys (budget ${CHECK_MS} ms: ${checkHeld ? "held" : "missed"})`);
} finally {
  await browser.close();
  run.stop();
}
