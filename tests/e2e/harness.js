// Shared set-up of the end-to-end tests: the real program over the browser host with a
// temporary HOME, Debian's chromium, and the page's own bound-call helper.
import { execFileSync, spawn } from "node:child_process";
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import pixelmatch from "pixelmatch";
import { PNG } from "pngjs";
import { chromium } from "playwright-core";

export const bin = process.env.ORVANE_BIN || resolve(import.meta.dirname, "../../build/orvane");

// Starts the program with its own HOME; resolves to { program, address, home, stop, stderr }.
// Its standard error is passed on and kept: stderr() answers all of it so far.
export function startProgram(extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), "orvane-e2e-"));
  return new Promise((resolveStart, reject) => {
    const program = spawn(bin, [], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: "", ORVANE_HOST: "browser", ...extraEnv },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let err = "";
    program.stderr.on("data", (chunk) => {
      err += chunk;
      process.stderr.write(chunk);
    });
    let out = "";
    const timer = setTimeout(() => reject(new Error("no address printed: " + out)), 60000);
    program.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /open (http:\/\/127\.0\.0\.1:\d+\/\S*)/.exec(out);
      if (m) {
        clearTimeout(timer);
        const stop = () => {
          program.kill("SIGTERM");
          rmSync(home, { recursive: true, force: true });
        };
        resolveStart({ program, address: new URL(m[1]), home, stop, stderr: () => err });
      }
    });
    program.on("exit", (code) => reject(new Error("program ended with " + code)));
  });
}

// The PostgreSQL test server scripts/testenv starts (null outside it), and psql on it answering
// its rows' text unaligned.
export const testPostgres = () => process.env.ORVANE_TEST_PG_HOST ? {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT),
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
  database: process.env.ORVANE_TEST_PG_DATABASE,
} : null;
export const psqlOn = (pg) => (sql) => execFileSync("psql", ["-v", "ON_ERROR_STOP=1", "-q", "-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-At", "-c", sql],
  { env: { ...process.env, PGPASSWORD: pg.password }, encoding: "utf8" });

export const launchBrowser = () =>
  chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

// A bound operation's id: FNV-1a of "main.App." + name, as the page's bridge computes it.
export function opId(name) {
  let h = 2166136261;
  for (const b of new TextEncoder().encode("main.App." + name)) h = Math.imul(h ^ b, 16777619) >>> 0;
  return h;
}

// The page's own bound-call helper. Answers { ok: value } or { error: text }.
export const callIn = (page) => (name, ...args) =>
  page.evaluate(([id, a]) => window.orvane.call(id, a).then((v) => ({ ok: v }), (e) => ({ error: e.message })),
    [opId(name), args]);

export const statusText = (page) => page.textContent("[data-testid=status]");

// For page.addInitScript: wraps the host runtime as the page installs it, so that the page notes
// in window.__hostEvents every event it sends or hears ({ dir: "sent" | "heard", event, at }).
export function noteHostEvents() {
  window.__hostEvents = [];
  const note = (dir, event) => window.__hostEvents.push({ dir, event, at: performance.now() });
  let rt;
  Object.defineProperty(window, "orvane", {
    configurable: true,
    get: () => rt,
    set(v) {
      const on = v.on.bind(v);
      const emit = v.emit.bind(v);
      v.on = (event, fn) => on(event, (data) => { note("heard", event); return fn(data); });
      v.emit = (event, data) => { note("sent", event); return emit(event, data); };
      rt = v;
    },
  });
}

// For page.addInitScript: the page hands its store to a listener of "orvane:store" as it starts;
// this one puts it on window.orvaneStore, where the tests set selections the canvas would make.
export function exposeStore() {
  window.addEventListener("orvane:store", (e) => {
    window.orvaneStore = e.detail;
  });
}

// Waits until check() (which may be async) holds, failing with what after the limit. A loaded
// machine delays the page and its calls: a test waits for what it expects, not for a time.
export async function until(check, what, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) assert.fail("still waiting after " + timeout + " ms: " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The page's bound calls to the host not yet answered, counted from now on.
export function callsInFlight(page) {
  let open = 0;
  const isCall = (r) => r.url().includes("/__orvane/call/");
  const done = (r) => { if (isCall(r)) open--; };
  page.on("request", (r) => { if (isCall(r)) open++; });
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  return () => open;
}

// Opens the start address and waits for the main page's "Ready" (the splash hands over first).
export async function openReady(browser, address) {
  const page = await browser.newPage();
  // The limit of every wait and action: it ends a test that hangs, and a loaded machine may
  // take many times an idle one's time.
  page.setDefaultTimeout(60000);
  await page.addInitScript(exposeStore);
  await page.goto(address.href);
  await page.waitForURL((u) => u.pathname === "/", { timeout: 60000 });
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  return page;
}

// Every request the page makes from now on; the answer lists those that did not go to the host.
export function recordRequests(page, address) {
  const urls = [];
  page.on("request", (r) => urls.push(r.url()));
  return () => urls.filter((u) => !u.startsWith("data:") && !u.startsWith("blob:") && new URL(u).origin !== address.origin);
}

export const picturesDir = join(import.meta.dirname, "pictures");

// Compares a PNG screenshot with the committed picture of that name. UPDATE_PICTURES=1 (or a
// missing picture) writes it anew instead; look at a written picture before committing it.
export function assertPicture(png, name) {
  const shot = PNG.sync.read(png);
  const file = join(picturesDir, name);
  if (process.env.UPDATE_PICTURES === "1" || !existsSync(file)) {
    mkdirSync(picturesDir, { recursive: true });
    writeFileSync(file, PNG.sync.write(shot));
    assert.ok(process.env.UPDATE_PICTURES === "1", "no reference picture yet: " + file + " was written, look at it");
    return;
  }
  const want = PNG.sync.read(readFileSync(file));
  assert.deepEqual([shot.width, shot.height], [want.width, want.height]);
  const diff = pixelmatch(shot.data, want.data, null, want.width, want.height, { threshold: 0.1 });
  // A few pixels of anti-aliasing may differ between runs; anything more is a change.
  assert.ok(diff <= want.width * want.height * 0.001, `${name}: ${diff} pixels differ`);
}

// A new report over a saved connection ({ id, name, provider }): one text field in the detail
// band on the last of the fields (patch laid on it), the SQL as its manual query, the fields as
// texts unless given as { name, class }, and the parameters given; more(id) may change it further
// through the service. The page then takes the service's copy with no preview held. Answers the
// field element's id.
export async function reportOver(page, { name, connection, sql, fields, parameters, patch = {}, more = async () => {} }) {
  const call = callIn(page);
  const report = (await call("NewReport", name)).ok;
  const detail = report.bands.find((b) => b.type === "detail");
  const placed = (await call("CreateElement", "field", detail.id, 10, 2, 300, 20)).ok;
  const [id, el] = Object.entries(placed.elements).find(([, e]) => e.type === "field");
  const declared = fields.map((f) => (typeof f === "string" ? { name: f, class: "java.lang.String" } : f));
  const bound = { ...el, id, binding: { type: "field", field: declared[declared.length - 1].name }, ...patch };
  assert.ok((await call("UpdateElement", bound)).ok);
  const r = (await call("GetReport")).ok;
  r.dataSource = { ...r.dataSource, provider: connection.provider, connectionId: connection.id, connectionName: connection.name ?? "" };
  r.query = { ...r.query, mode: "sql", manualSql: sql, connectionId: connection.id };
  r.queryString = sql;
  r.fields = declared.map((f) => ({ id: f.name, ...f }));
  if (parameters) r.parameters = parameters;
  assert.ok((await call("SetReport", r)).ok);
  await more(id);
  await page.click("[data-tab=design]");
  await page.evaluate((rep) => {
    window.orvaneStore.getState().setReport(rep);
    window.orvaneStore.setState({ reportPreviewPDF: null, reportPreviewError: null, reportPreviewFingerprint: "", reportPreviewStale: false });
  }, (await call("GetReport")).ok);
  return id;
}

// The towns reports' prompt over the table: country (several, from a lookup) and city (one, from
// a lookup limited to the chosen countries).
export const townsParameters = (table) => [
  { id: "p1", name: "country", type: "Text", selection: "multiple", required: false, hidden: false,
    lookup: { enabled: true, datasource: "Current Report Dataset", sql: `SELECT DISTINCT country FROM ${table} ORDER BY country` } },
  { id: "p2", name: "city", type: "Text", selection: "single", required: false, hidden: false,
    lookup: { enabled: true, datasource: "Current Report Dataset", sql: `SELECT DISTINCT city FROM ${table} WHERE $X{IN, country, country} ORDER BY city` } },
];

// make bench's closing table: one line per figure (see bench/bench-table.mjs).
export { figure as benchFigure } from "../../bench/bench-table.mjs";

// A small PDF of text pages in a standard font (the font data comes from the host).
export function textPdf(lines) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", null, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"];
  const kids = [];
  for (const line of lines) {
    const stream = `BT /F1 36 Tf 72 700 Td (${line}) Tj ET`;
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objects.length} 0 R >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${kids.length} >>`;
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += String(off).padStart(10, "0") + " 00000 n \n";
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return [...Buffer.from(out, "latin1")];
}

// The accessibility check of axe-core (the tests' pinned package), run in the page over what
// selector names (the whole page when none): answers the violations of serious or critical impact
// as short texts, rule, impact, what is wrong and where.
const axeSource = resolve(import.meta.dirname, "node_modules/axe-core/axe.min.js");
export async function seriousViolations(page, selector) {
  // Colours are read as drawn: not while a dialog still fades or scales in.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: axeSource });
  const found = await page.evaluate(async (sel) => {
    const answer = await window.axe.run(sel ? document.querySelector(sel) : document, { resultTypes: ["violations"] });
    return answer.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id} (${v.impact}): ${v.help} at ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`);
  }, selector ?? null);
  return found;
}
