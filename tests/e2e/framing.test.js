// A page on another loopback port frames the browser host's start address and its main page:
// the browser refuses to show either (ports do not make a site, so the token's cookie would go
// with the frame), while a frame of the framing page's own origin beside them shows. The host's
// page itself still loads (its splash loads the hidden main page in a frame of its own origin)
// and answers calls.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startProgram, launchBrowser, callIn } from "./harness.js";

let run, browser, server, framer;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    if (req.url === "/own.html") return res.end("<!doctype html><title>own</title><p id=own>own frame</p>");
    const main = new URL("/", run.address).href;
    res.end(`<!doctype html><title>framer</title>
      <iframe id=start src="${run.address.href}"></iframe>
      <iframe id=main src="${main}"></iframe>
      <iframe id=own src="/own.html"></iframe>`);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  framer = `http://127.0.0.1:${server.address().port}/`;
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (server) server.close();
});

test("the host's pages refuse to be framed by another loopback port", async () => {
  // The host's page has been opened once, so the token's cookie is there for the frames.
  const context = await browser.newContext();
  const own = await context.newPage();
  await own.goto(run.address.href);
  await own.waitForURL((u) => u.pathname === "/", { timeout: 60000 });
  await own.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready",
    null, { timeout: 60000 });
  const page = await context.newPage();
  const refused = [];
  page.on("console", (m) => {
    if (/frame-ancestors|X-Frame-Options/.test(m.text())) refused.push(m.text());
  });
  const answered = [];
  page.on("response", (r) => {
    if (new URL(r.url()).origin === run.address.origin) answered.push(r);
  });
  await page.goto(framer);
  await page.frameLocator("#own").locator("#own").waitFor({ timeout: 60000 });
  for (let i = 0; i < 600 && answered.length < 2; i++) await page.waitForTimeout(100);
  assert.ok(answered.length >= 2, "the host was asked for both frames");
  for (const r of answered) {
    assert.equal(r.headers()["content-security-policy"], "frame-ancestors 'self'", r.url());
    assert.equal(r.headers()["x-frame-options"], "SAMEORIGIN", r.url());
  }
  for (let i = 0; i < 600 && refused.length < 2; i++) await page.waitForTimeout(100);
  assert.ok(refused.length >= 2, "the browser reported refusing both frames: " + refused.join(" | "));
  // Neither frame holds the host's page: no runtime, no document of the host's origin.
  for (const frame of page.frames().filter((f) => f !== page.mainFrame())) {
    const url = frame.url();
    if (url.endsWith("/own.html")) continue;
    assert.ok(!url.startsWith(run.address.origin), "a frame shows " + url);
  }
  // The page opened directly works as before.
  const call = callIn(own);
  const report = await call("GetReport");
  assert.ok(report.ok?.bands?.length > 0, JSON.stringify(report).slice(0, 200));
  await own.click("[data-tab=design]");
  assert.equal(run.program.exitCode, null);
});
