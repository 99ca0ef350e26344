// The connection manager in the real program: the Database Type picker's keys, a PostgreSQL
// connection tested and saved with its password in the Secret Service only, a refused test,
// duplicate and delete, SQLite and GeoPackage files through the path prompt, and Oracle.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { startProgram, launchBrowser, openReady, callIn } from "./harness.js";

let run, browser, page, call, config;

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: process.env.ORVANE_TEST_PG_PORT,
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
  database: process.env.ORVANE_TEST_PG_DATABASE,
};
const keyring = process.env.ORVANE_TEST_SECRET_SERVICE === "1";
const needServers = !(pg && keyring) && "needs the PostgreSQL server and the Secret Service (run under scripts/testenv)";

before(async () => {
  run = await startProgram();
  config = join(run.home, ".config/Orvane Report Studio");
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const dialog = "[data-testid=connection-manager]";
const field = (label) => page.locator(dialog).getByLabel(label, { exact: true });
const button = (name) => name === "Close"
  ? page.locator(`${dialog} .kit-dialog-footer button:text-is('Close')`)
  : page.locator(dialog).getByRole("button", { name, exact: true });
const success = () => page.locator(`${dialog} [data-testid=cm-success]`);
const failure = () => page.locator(`${dialog} [data-testid=cm-error]`);
const store = (expr) => page.evaluate(expr);

async function openFromMenu() {
  // A test that failed half-way may have left the dialog open.
  if (await page.locator(dialog).count()) await page.evaluate(() => window.orvaneStore.getState().setShowConnectionManager(false));
  await page.click(".menu-title:text-is('Data')");
  await page.click("text=Connection Manager…");
  await page.waitForSelector(dialog);
}
async function chooseKind(label) {
  await button("New Connection").click();
  await page.click("[data-testid=type-picker]");
  await page.locator("[data-testid=type-list]").getByRole("option", { name: label, exact: true }).click();
}
// The banner's text once the running action has answered.
async function answered() {
  await page.waitForFunction((d) => document.querySelector(`${d} [data-testid=cm-success], ${d} [data-testid=cm-error]`) &&
    ![...document.querySelectorAll(`${d} button`)].some((b) => b.textContent === "Testing…"), dialog, { timeout: 60000 });
  return (await page.locator(`${dialog} .cm-banner`).innerText()).trim();
}
const listItem = (name) => page.locator(`${dialog} .kit-list-item`).filter({ has: page.locator(".t", { hasText: new RegExp(`^${name.replace(/[()]/g, "\\$&")}$`) }) });
const savedIds = async () => (await call("ListConnections")).ok.map((c) => c.id);
const secret = (id) => spawnSync("secret-tool", ["lookup", "service", "Orvane Report Studio", "account", "connection:" + id], { encoding: "utf8" });
// Everything the Secret Service holds for the program (secret-tool prints parts on either stream).
const secretsStored = () => {
  const r = spawnSync("secret-tool", ["search", "--all", "service", "Orvane Report Studio"], { encoding: "utf8" });
  return r.stdout + r.stderr;
};

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    return e.isDirectory() ? filesUnder(p) : e.isFile() ? [p] : [];
  });
}

test("the Database Type picker's keys and the dialog's openers", async () => {
  await page.click(".toolbar button:text-is('Connections')");
  await page.waitForSelector(dialog);
  await page.keyboard.press("Escape");
  await page.waitForSelector(dialog, { state: "detached" });
  await openFromMenu();
  const picker = page.locator("[data-testid=type-picker]");
  const list = page.locator("[data-testid=type-list]");
  const highlighted = () => list.locator("[role=option][aria-selected=true]").innerText();
  await picker.focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await highlighted(), "PostgreSQL");
  await page.keyboard.press("End");
  assert.equal(await highlighted(), "ArcGIS Feature Server");
  await page.keyboard.press("Home");
  assert.equal(await highlighted(), "PostgreSQL");
  await page.keyboard.press("ArrowUp");
  assert.equal(await highlighted(), "ArcGIS Feature Server");
  // The list stays under the button when the window changes size.
  const placed = async () => {
    const [b, l] = [await picker.boundingBox(), await list.boundingBox()];
    return [l.y - (b.y + b.height), l.x - b.x, l.width - b.width].map((v) => Math.round(v) || 0);
  };
  const placedSoon = async () => {
    let at;
    for (let i = 0; i < 1200; i++) {
      at = await placed();
      if (at.join() === "4,0,0") break;
      await page.waitForTimeout(50);
    }
    return at;
  };
  assert.deepEqual(await placedSoon(), [4, 0, 0]);
  const before = await picker.boundingBox();
  await page.setViewportSize({ width: 1000, height: 620 });
  assert.notDeepEqual(await picker.boundingBox(), before);
  assert.deepEqual(await placedSoon(), [4, 0, 0]);
  await page.setViewportSize({ width: 1280, height: 720 });
  assert.deepEqual(await placedSoon(), [4, 0, 0]);
  await page.keyboard.press("Enter");
  await list.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), "type-picker");
  assert.match(await picker.innerText(), /ArcGIS Feature Server/);
  assert.equal(await button("Test Connection").count(), 0);
  await page.keyboard.press("ArrowDown");
  assert.equal(await highlighted(), "ArcGIS Feature Server");
  // Space chooses too; the list stays closed after the key is released on the button.
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press(" ");
  await list.waitFor({ state: "detached" });
  await page.waitForTimeout(100);
  assert.equal(await list.count(), 0);
  assert.match(await picker.innerText(), /MySQL/);
  await page.keyboard.press("ArrowDown");
  assert.equal(await highlighted(), "MySQL");
  await page.keyboard.press("Escape");
  await list.waitFor({ state: "detached" });
  assert.equal(await page.locator(dialog).count(), 1);
  await page.keyboard.press("Escape");
  await page.waitForSelector(dialog, { state: "detached" });
  assert.equal(await store(() => window.orvaneStore.getState().showConnectionManager), false);
});

test("a closed port is refused with the service's text and nothing is stored", { skip: needServers }, async () => {
  const port = await new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
  await openFromMenu();
  await chooseKind("PostgreSQL");
  await field("Name").fill("Nowhere");
  await field("Host").fill("127.0.0.1");
  await field("Port").fill(String(port));
  await field("Database").fill("orvane_test");
  await field("Username").fill("nobody");
  await field("Password").fill("closed-port-pw");
  await button("Test Connection").click();
  const text = await answered();
  assert.match(text, /^RuntimeError: connection failed: /);
  assert.equal(await failure().count(), 1);
  assert.match(await failure().getAttribute("class"), /\berror\b/);
  assert.deepEqual([await field("Host").inputValue(), await field("Port").inputValue(), await field("Password").inputValue()],
    ["127.0.0.1", String(port), "closed-port-pw"]);
  assert.deepEqual(await savedIds(), []);
  assert.equal(existsSync(join(config, "connections.json")) && JSON.parse(readFileSync(join(config, "connections.json"), "utf8")).length > 0, false);
  // Other tests share the Secret Service, so the check looks for this form's password only.
  assert.doesNotMatch(secretsStored(), /closed-port-pw/);
  await button("Close").click();
});

test("a PostgreSQL connection: tested, saved with its password only in the Secret Service, duplicated, deleted", { skip: needServers }, async () => {
  await openFromMenu();
  await chooseKind("PostgreSQL");
  await field("Name").fill("Sales PG");
  await field("Host").fill(pg.host);
  await field("Port").fill(pg.port);
  await field("Database").fill(pg.database);
  await field("Username").fill(pg.username);
  await field("Password").fill(pg.password);
  await button("Test Connection").click();
  const summary = await answered();
  const lines = summary.split("\n");
  assert.equal(lines[0], "Connected", summary);
  assert.match(summary, /^Server Version: PostgreSQL 15\..* · PostGIS 3\./m);
  assert.ok(summary.split("\n").includes(`Database: ${pg.database}`), summary);
  assert.match(summary, /^Schemas Found: \d+$/m);
  assert.match(summary, /^Tables\/Views Found: \d+$/m);

  await button("Save").click();
  await page.waitForFunction((d) => document.querySelector(`${d} [data-testid=cm-success]`)?.textContent.startsWith("Connection saved"), dialog);
  assert.equal(await success().innerText(), "Connection saved (password stored in OS credential store).");
  const [id] = await savedIds();
  assert.ok(id);
  await listItem("Sales PG").waitFor();
  assert.equal(await listItem("Sales PG").locator(".s").innerText(), `PostgreSQL · 127.0.0.1/${pg.database}`);
  assert.equal(await store(() => window.orvaneStore.getState().selectedConnectionId), id);

  // The password is in the Secret Service and nowhere else.
  assert.equal(await field("Password").inputValue(), "");
  assert.equal(await field("Password").getAttribute("placeholder"), "(unchanged if blank)");
  const found = [];
  if ((await store(() => JSON.stringify(window.orvaneStore.getState()))).includes(pg.password)) found.push("store");
  const dom = await page.evaluate(() => document.documentElement.outerHTML + [...document.querySelectorAll("input")].map((i) => i.value).join("\n"));
  if (dom.includes(pg.password)) found.push("page");
  if (run.stderr().includes(pg.password)) found.push("standard error");
  for (const f of filesUnder(run.home)) if (readFileSync(f).includes(pg.password)) found.push(f);
  assert.deepEqual(found, []);
  const catalogue = join(config, "connections.json");
  assert.equal(statSync(catalogue).mode & 0o777, 0o600);
  assert.doesNotMatch(readFileSync(catalogue, "utf8"), /"password"/);
  const looked = secret(id);
  assert.equal(looked.status, 0, looked.stderr);
  assert.equal(looked.stdout.replace(/\n$/, ""), pg.password);
  assert.match(secretsStored(), new RegExp("connection:" + id));

  // Reopened, the blank field uses the stored secret.
  await button("Close").click();
  await openFromMenu();
  assert.equal(await field("Name").inputValue(), "Sales PG");
  assert.equal(await field("Password").inputValue(), "");
  await button("Test Connection").click();
  assert.equal((await answered()).split("\n")[0], "Connected");

  await button("Duplicate").click();
  await page.waitForFunction((d) => document.querySelector(`${d} [data-testid=cm-success]`)?.textContent === "Connection duplicated.", dialog);
  assert.equal(await field("Name").inputValue(), "Sales PG (Copy)");
  await listItem("Sales PG (Copy)").waitFor();
  const copyId = (await savedIds()).find((x) => x !== id);
  assert.equal(secret(copyId).stdout.replace(/\n$/, ""), pg.password);
  await button("Test Connection").click();
  assert.equal((await answered()).split("\n")[0], "Connected");

  // Delete asks first; Cancel keeps the entry, its secret and its files.
  const kept = join(config, "datasources", copyId);
  mkdirSync(kept, { recursive: true });
  writeFileSync(join(kept, "rows.csv"), "a\n1\n");
  await button("Delete").click();
  const question = page.locator(`${dialog} [role=alertdialog]`);
  assert.equal(await question.locator("span").first().innerText(),
    'Delete connection "Sales PG (Copy)"? Its stored password and the data files kept with it are removed.');
  await question.getByRole("button", { name: "Cancel" }).click();
  assert.equal((await savedIds()).length, 2);
  assert.equal(secret(copyId).status, 0);
  assert.ok(existsSync(kept));
  await button("Delete").click();
  await question.getByRole("button", { name: "Delete" }).click();
  await page.waitForFunction((d) => document.querySelector(`${d} [data-testid=cm-success]`)?.textContent === "Connection deleted.", dialog);
  assert.deepEqual(await savedIds(), [id]);
  assert.notEqual(secret(copyId).status, 0);
  assert.equal(existsSync(kept), false);
  assert.equal(await field("Name").inputValue(), "");
  assert.equal(await listItem("Sales PG (Copy)").count(), 0);
  await button("Close").click();
});

test("SQLite and GeoPackage files through Browse…, and an Oracle connection", { skip: !keyring && "needs the Secret Service (run under scripts/testenv)" }, async () => {
  const dir = join(run.home, "files");
  mkdirSync(dir, { recursive: true });
  const csv = join(dir, "towns.csv");
  writeFileSync(csv, "town,x,y\nMaipu,-70.7,-33.5\nVina,-71.5,-33.0\n");
  const sqlite = join(dir, "towns.sqlite");
  const gpkg = join(dir, "towns.gpkg");
  execFileSync("ogr2ogr", ["-f", "SQLite", sqlite, csv, "-nln", "towns"]);
  execFileSync("ogr2ogr", ["-f", "GPKG", gpkg, csv, "-nln", "towns", "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-a_srs", "EPSG:4326"]);

  await openFromMenu();
  // The second file's name is taken by the first connection: its default name says the kind.
  for (const [file, name, before, after] of [[sqlite, "towns", "SQLite · towns.sqlite", "SQLite · towns.sqlite"],
    [gpkg, "towns (SQLite / GeoPackage)", "SQLite · towns.gpkg", "GeoPackage · towns.gpkg"]]) {
    await chooseKind("SQLite / GeoPackage");
    page.once("dialog", (d) => d.accept(file));
    await button("Browse…").click();
    await page.waitForFunction((d) => document.querySelector(`${d} input[placeholder^="C:\\\\data\\\\cities"]`)?.value !== "", dialog);
    assert.equal(await field("Name").inputValue(), name);
    assert.equal(await field("Database File").inputValue(), file);
    await button("Save").click();
    await success().waitFor();
    const saved = (await call("ListConnections")).ok.find((c) => c.database === file);
    assert.ok(saved, "saved " + file);
    assert.equal(await page.locator(`${dialog} .kit-list-item.selected .s`).innerText(), before);
    await button("Test Connection").click();
    const direct = (await call("TestConnection", { ...saved, password: "" })).ok;
    const shown = await answered();
    assert.match(shown, new RegExp("^" + direct.message.replace(/[()]/g, "\\$&") + "\n"));
    await button("Save").click();
    await page.waitForFunction(([d, want]) => document.querySelector(`${d} .kit-list-item.selected .s`)?.textContent === want, [dialog, after]);
  }

  // Oracle saves; its test shows what the service answers.
  await chooseKind("Oracle");
  await field("Name").fill("Ledger");
  await field("Service Name").fill("ORCLPDB1");
  await field("Username").fill("ledger");
  await field("Password").fill("oracle-pw");
  await button("Save").click();
  await page.waitForFunction((d) => document.querySelector(`${d} [data-testid=cm-success], ${d} [data-testid=cm-error]`), dialog);
  assert.equal(await success().innerText(), "Connection saved (password stored in OS credential store).");
  const oracle = (await call("ListConnections")).ok.find((c) => c.name === "Ledger");
  assert.equal(await listItem("Ledger").locator(".s").innerText(), "Oracle · localhost/ORCLPDB1 (Service)");
  const direct = await call("TestConnection", { ...oracle, password: "" });
  await button("Test Connection").click();
  const shown = await answered();
  // The driver numbers each attempt ("(CONNECTION_ID=…)"); the rest of the text is the service's.
  const unnumbered = (t) => t.replace(/\(CONNECTION_ID=[^)]*\)/g, "(CONNECTION_ID=…)");
  if (direct.error) assert.equal(unnumbered(shown), unnumbered("RuntimeError: " + direct.error));
  else assert.equal(shown.split("\n")[0], direct.ok.message || "Connected");
  await button("Close").click();
});
