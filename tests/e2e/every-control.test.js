// Every menu item, toolbar button and shortcut of the frame, the design tab and the preview tab,
// through clicks and keys on the real program: each opens what it names, changes what it names or
// shows its reason. None does nothing. File › Exit comes last: it ends the program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, textPdf } from "./harness.js";

let run, browser, page, call;
let labels = [];

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  await page.setViewportSize({ width: 1400, height: 1000 });
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const st = (f, arg) => page.evaluate(f, arg);
const waitState = (cond, timeout = 60000) =>
  page.waitForFunction(`(() => { const s = window.orvaneStore.getState(); return ${cond}; })()`, null, { timeout });
const shown = (sel, timeout = 60000) => page.waitForSelector(sel, { state: "visible", timeout });
const count = () => st(() => Object.keys(window.orvaneStore.getState().report.elements).length);
const select = (ids) => st((x) => window.orvaneStore.getState().setSelectedElementIds(x), ids);
const status = (want, timeout) => waitState(`${want instanceof RegExp ? want : JSON.stringify(want)}${want instanceof RegExp ? ".test(s.status)" : " === s.status"}`, timeout);

// A native dialog (the host's path prompt) comes up: answer it, or dismiss it, and note its text.
function expectPrompt(answer) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no prompt came up")), 60000);
    page.once("dialog", async (d) => {
      clearTimeout(timer);
      const text = d.message();
      if (answer) await d.accept(answer);
      else await d.dismiss();
      resolve(text);
    });
  });
}

async function menu(title, item) {
  const m = `.menu:has(> .menu-title:text-is('${title}'))`;
  await page.hover(`${m} > .menu-title`);
  await page.click(`${m} .menu-item:text-is('${item}')`);
  // A chosen item closes its menu, though the pointer still rests on it.
  await page.waitForSelector(`${m} > .menu-items`, { state: "hidden" });
}
// The design toolbar's drop-downs, by their tooltips (the Shapes button shows the current shape).
const DROPS = { Shapes: "Drawing shapes and frames", Insert: "Insert elements and common Text Fields", Report: "Report actions" };
async function drop(name, item) {
  const d = `.tb-drop:has(> button[title='${DROPS[name]}'])`;
  await page.hover(`${d} > button`);
  await page.click(`${d} .menu-item:text-is('${item}')`);
  await page.waitForSelector(`${d} > .tb-drop-list`, { state: "hidden" });
}
const bar = (label) => page.click(`.toolbar button:text-is('${label}')`);
const design = (sel) => page.click(`.design-toolbar ${sel}`);
const previewButton = (title) => page.click(`.preview-toolbar button[title='${title}']`);
async function key(combo) {
  await st(() => document.activeElement?.blur?.());
  await page.keyboard.press(combo);
}

// Back to a calm page between rows: no dialog, drawer or menu open, the pointer on the status bar.
async function calm() {
  await page.mouse.move(5, 995);
  await st(() => window.orvaneStore.setState({
    welcomeDialogOpen: false, aboutOpen: false, showConnectionManager: false, reportWizardOpen: false, themeBrowserOpen: false,
    themePreview: null, summaryOpen: false, newReportDialogOpen: false, discardPrompt: null, validationOpen: false,
  }));
  await page.waitForSelector(".kit-overlay, [data-drawer]", { state: "detached", timeout: 5000 }).catch(() => {});
}

async function toTab(tab) {
  await page.click(`[data-tab=${tab}]`);
  await waitState(`s.mainTab === '${tab}'`);
}

const tool = (t, label) => [`design toolbar: ${label}`, async () => {
  await design(`button[data-tool=${t}]`);
}, async () => {
  await waitState(`s.designTool === '${t}'`);
  assert.equal(await page.getAttribute(`.design-toolbar button[data-tool=${t}]`, "class"), "current");
}];
const shape = (t, label) => [`Shapes ▾ ${label}`, () => drop("Shapes", label), () => waitState(`s.designTool === '${t}'`)];
let before0 = 0;
// An insert goes into the selected band (bandType), else the detail band.
const insertRow = (label, bandType) => [`Insert ▾ ${label}`, async () => {
  before0 = await count();
  await st((t) => {
    const s = window.orvaneStore.getState();
    s.setDesignTool("select");
    if (t) s.setSelectedBandId(s.report.bands.find((b) => b.type === t).id);
  }, bandType);
  await drop("Insert", label);
}, async () => {
  await page.waitForFunction((n) => Object.keys(window.orvaneStore.getState().report.elements).length === n + 1, before0);
  await status(/^(Added|Inserted) /);
}];
const alignRow = (_label, title, op) => [`align ${title}`, async () => {
  await select(labels);
  await design(`button[title='${title}']`);
}, () => status(`Aligned (${op})`)];

test("every menu item, toolbar button and shortcut does what it names", async () => {
  const r = (await call("NewReport", "Controls E2E")).ok;
  const detail = r.bands.find((b) => b.type === "detail");
  for (const [x, y] of [[20, 4], [200, 30]]) {
    const answer = (await call("CreateElement", "staticText", detail.id, x, y, 100, 20)).ok;
    labels.push(Object.keys(answer.elements).find((id) => !labels.includes(id) && answer.elements[id].type === "staticText"));
  }
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  const home = run.home;
  let pasted = "";
  let paneSize = [0, 0];
  let prompt;

  const rows = [
    // File
    ["File › Save asks where, then saves", async () => {
      prompt = expectPrompt(join(home, "controls", "Controls.jrxml"));
      await menu("File", "Save");
    }, async () => {
      await prompt;
      await waitState("s.status.startsWith('Saved') && !s.dirty", 120000);
    }],
    ["File › New Report… opens the welcome dialog", () => menu("File", "New Report…"), () => shown("[data-testid=welcome-dialog]")],
    ["File › Open… asks for a project", async () => {
      prompt = expectPrompt(null);
      await menu("File", "Open…");
    }, async () => assert.ok((await prompt).length > 0)],
    ["File › Save As… asks for a place", async () => {
      prompt = expectPrompt(null);
      await menu("File", "Save As…");
    }, async () => assert.match(await prompt, /Save/)],
    ["File › Export JRXML + Jasper… writes and says so", async () => {
      prompt = expectPrompt(join(home, "export", "Controls.jrxml"));
      await menu("File", "Export JRXML + Jasper…");
    }, async () => {
      await prompt;
      await waitState("/^(JRXML|Export)/.test(s.status)", 120000);
      assert.equal(await st(() => window.orvaneStore.getState().status), "JRXML + Jasper exported");
    }],
    ["File › Compile Report compiles", () => menu("File", "Compile Report"), () => status(/^Compiled/, 120000)],
    // Edit, on the design tab with a selection
    ["Edit › Copy", async () => {
      await toTab("design");
      await select([labels[0]]);
      await menu("Edit", "Copy");
    }, () => waitState("s.status === 'Copied 1' && s.hasClipboard")],
    ["Edit › Paste", async () => {
      before0 = await count();
      await menu("Edit", "Paste");
    }, async () => {
      await status("Pasted");
      assert.equal(await count(), before0 + 1);
      pasted = await st(() => window.orvaneStore.getState().selectedElementId);
    }],
    ["Edit › Undo", () => menu("Edit", "Undo"), async () => {
      await status("Undo");
      assert.equal(await count(), before0);
    }],
    ["Edit › Redo", () => menu("Edit", "Redo"), async () => {
      await status("Redo");
      assert.equal(await count(), before0 + 1);
    }],
    ["Edit › Cut", async () => {
      await select([pasted]);
      await menu("Edit", "Cut");
    }, async () => {
      await status("Cut");
      assert.equal(await count(), before0);
    }],
    ["Edit › Delete", async () => {
      await menu("Edit", "Paste");
      await status("Pasted");
      await menu("Edit", "Delete");
    }, async () => {
      await status("Deleted");
      assert.equal(await count(), before0);
    }],
    ["Escape closes an open menu and nothing else", async () => {
      await select([labels[0]]);
      await page.hover(".menu-title:text-is('Edit')");
      await shown(".menu:has(> .menu-title:text-is('Edit')) > .menu-items");
      await page.keyboard.press("Escape");
    }, async () => {
      await page.waitForSelector(".menu:has(> .menu-title:text-is('Edit')) > .menu-items", { state: "hidden" });
      assert.deepEqual(await st(() => window.orvaneStore.getState().selectedElementIds), [labels[0]], "the selection stays");
    }],
    // Data
    ["Data › Connection Manager…", () => menu("Data", "Connection Manager…"), () => shown("[data-testid=connection-manager]")],
    ...[["Query Builder", "query"], ["Analysis Builder", "analysis"], ["Custom Datasets", "datasets"], ["Parameter Manager", "parameters"], ["Data Preview", "preview"]]
      .map(([item, pane]) => [`Data › ${item}`, () => menu("Data", item), async () => {
        await waitState(`s.mainTab === 'data' && s.dataPane === '${pane}'`);
        await shown(`.pane[data-pane=${pane}]`);
      }]),
    // View and Help
    ...["Data", "Design", "Preview"].map((label) => [`View › ${label}`, () => menu("View", label),
      () => waitState(`s.mainTab === '${label.toLowerCase()}'`)]),
    ["Help › About", () => menu("Help", "About Orvane Report Designer"), () => shown("[data-testid=about-dialog]")],
    // The main toolbar
    ["toolbar New asks about the unsaved changes, Cancel first", async () => {
      await toTab("design");
      await select([labels[0]]);
      await key("ArrowRight");
      await waitState("s.dirty");
      await bar("New");
    }, async () => {
      await shown("[data-testid=discard-dialog]");
      assert.equal(await st(() => document.activeElement?.textContent), "Cancel");
    }],
    ["toolbar New Report Wizard", () => bar("New Report Wizard"), () => shown("[data-testid=report-wizard]")],
    ["toolbar Open asks about the unsaved changes", () => bar("Open"), () => shown("[data-testid=discard-dialog]")],
    ["toolbar Save saves to the project", () => bar("Save"), () => waitState("s.status.startsWith('Saved') && !s.dirty", 120000)],
    ["toolbar Connections", () => bar("Connections"), () => shown("[data-testid=connection-manager]")],
    ["toolbar Preview Data", async () => {
      await toTab("design");
      await bar("Preview Data");
    }, () => waitState("s.mainTab === 'data' && s.dataPane === 'preview'")],
    ...["data", "design", "preview"].map((tab) => [`toolbar Theme on the ${tab} tab`, async () => {
      await toTab(tab);
      await bar("Theme");
    }, async () => {
      await shown("[data-testid=theme-drawer]");
      await waitState("s.mainTab === 'design' && s.themeBrowserOpen");
    }]),
    ...["Data", "Design", "Preview"].map((label) => [`toolbar ${label}`, () => bar(label), async () => {
      await waitState(`s.mainTab === '${label.toLowerCase()}'`);
      assert.equal(await page.getAttribute(`.toolbar button[data-tab=${label.toLowerCase()}]`, "class"), "current");
    }]),
    // The design toolbar
    ["(design tab)", () => toTab("design"), () => shown("[data-testid=design-toolbar]")],
    ...[["select", "Pointer"], ["label", "Label"], ["field", "Text Field"], ["image", "Image"], ["table", "Table"], ["list", "List"],
      ["chart", "Chart"], ["crosstab", "Crosstab"], ["frequencyTable", "Frequency Table"], ["map", "Map"], ["barcode", "Barcode"],
      ["qrcode", "QR Code"], ["subreport", "Subreport"]].map(([t, label]) => tool(t, label)),
    ...[["rectangle", "Rectangle"], ["roundedRectangle", "Rounded Rectangle"], ["ellipse", "Ellipse"], ["line", "Line"], ["frame", "Frame"]]
      .map(([t, label]) => shape(t, label)),
    ...["List", "Barcode…", "QR Code…", "Label", "Text Field", "Image", "Rectangle", "Rounded Rectangle", "Ellipse"].map((l) => insertRow(l)),
    // Inserts cover nothing: the nine above fill the detail band as far as the page lets it grow.
    insertRow("Frame", "summary"),
    ...["Page Number", "Total Pages", "Page X of Y", "Current Date", "Current Time", "Date & Time"].map((l) => insertRow(l)),
    ["Report ▾ Compile", () => drop("Report", "Compile"), () => status(/^Compiled/, 120000)],
    ["Report ▾ Validate", () => drop("Report", "Validate"), async () => {
      await shown("[data-testid=validation-panel]");
      await status(/warning/);
    }],
    ["Report ▾ Summary…", () => drop("Report", "Summary…"), () => shown("[data-testid=summary-dialog]")],
    ["Report ▾ Theme…", () => drop("Report", "Theme…"), () => shown("[data-testid=theme-drawer]")],
    ["design Undo", () => design("button[title='Undo (Ctrl+Z)']"), () => status("Undo")],
    ["design Redo", () => design("button[title='Redo (Ctrl+Y)']"), () => status("Redo")],
    ...[["⟸", "Align Left", "left"], ["⟹", "Align Right", "right"], ["⇑", "Align Top", "top"], ["⇓", "Align Bottom", "bottom"],
      ["⇔", "Center Horizontally", "centerH"], ["⇕", "Center Vertically", "centerV"], ["W=", "Same Width", "sameWidth"], ["H=", "Same Height", "sameHeight"]]
      .map(([label, title, op]) => alignRow(label, title, op)),
    ["Zoom In", async () => {
      await st(() => window.orvaneStore.getState().setZoom(1));
      await design("button:text-is('Zoom In')");
    }, () => waitState("s.zoom === 1.25")],
    ["Zoom Out", () => design("button:text-is('Zoom Out')"), () => waitState("s.zoom === 1")],
    ["zoom list", () => page.selectOption(".design-toolbar select[title=Zoom]", "1.5"), () => waitState("s.zoom === 1.5")],
    ["Fit Width", () => design("button:text-is('Fit Width')"), async () => {
      const w = await page.evaluate(() => document.getElementById("report-canvas-scroll").clientWidth);
      await waitState(`Math.abs(s.zoom - ${Math.min(2, Math.max(0.5, (w - 120) / 612))}) < 1e-9`);
    }],
    ["100%", () => design("button:text-is('100%')"), () => waitState("s.zoom === 1")],
    ["Show Grid", () => page.click(".design-toolbar label:has-text('Show Grid') input"), () => waitState("s.showGrid === false")],
    ["Snap", () => page.click(".design-toolbar label:has-text('Snap') input"), () => waitState("s.snapToGrid === false")],
    ["Grid", () => page.fill(".design-toolbar input[aria-label='Grid size']", "16"), () => waitState("s.gridSize === 16")],
    // Shortcuts of the design tab
    ["Ctrl+C", async () => {
      await select([labels[0]]);
      await key("Control+c");
    }, () => status("Copied 1")],
    ["Ctrl+V", async () => {
      before0 = await count();
      await key("Control+v");
    }, async () => {
      await status("Pasted");
      assert.equal(await count(), before0 + 1);
    }],
    ["Ctrl+Z", () => key("Control+z"), async () => {
      await status("Undo");
      assert.equal(await count(), before0);
    }],
    ["Ctrl+Shift+Z", () => key("Control+Shift+z"), async () => {
      await status("Redo");
      assert.equal(await count(), before0 + 1);
    }],
    ["Ctrl+Y", async () => {
      await key("Control+z");
      await status("Undo");
      await key("Control+y");
    }, () => status("Redo")],
    ["Delete", async () => {
      await select([await st(() => window.orvaneStore.getState().selectedElementId) ?? labels[0]]);
      before0 = await count();
      await key("Control+v");
      await status("Pasted");
      await key("Delete");
    }, async () => {
      await status("Deleted");
      assert.equal(await count(), before0);
    }],
    ["Backspace", async () => {
      await key("Control+v");
      await status("Pasted");
      await key("Backspace");
    }, async () => {
      await status("Deleted");
      assert.equal(await count(), before0);
    }],
    ["Ctrl+X", async () => {
      await key("Control+v");
      await status("Pasted");
      await key("Control+x");
    }, async () => {
      await status("Cut");
      assert.equal(await count(), before0);
    }],
    ...[["ArrowRight", "x", 1], ["ArrowLeft", "x", -1], ["ArrowDown", "y", 1], ["ArrowUp", "y", -1]].map(([k, axis, sign]) => [k, async () => {
      await st(() => window.orvaneStore.setState({ snapToGrid: false }));
      await select([labels[1]]);
      before0 = await st((id) => window.orvaneStore.getState().report.elements[id].bounds, labels[1]);
      await key(k);
    }, () => page.waitForFunction(([id, b, a, d]) => window.orvaneStore.getState().report.elements[id].bounds[a] === b[a] + d,
      [labels[1], before0, axis, sign])]),
    ["Escape", async () => {
      await select([labels[1]]);
      await st(() => window.orvaneStore.getState().setDesignTool("label"));
      await key("Escape");
    }, () => waitState("s.selectedElementIds.length === 0 && s.designTool === 'select'")],
    // The preview toolbar, over a PDF of two Letter pages
    ["Refresh makes a preview", async () => {
      await toTab("preview");
      await page.waitForFunction(() => !window.orvaneStore.getState().reportPreviewLoading, null, { timeout: 120000 });
      await st(() => window.orvaneStore.setState({ reportPreviewPDF: null, reportPreviewError: null }));
      await previewButton("Refresh");
    }, () => waitState("!s.reportPreviewLoading && !!s.reportPreviewPDF", 120000)],
    ...[["Next Page", "Page 2 / 2"], ["Previous Page", "Page 1 / 2"], ["Last Page", "Page 2 / 2"], ["First Page", "Page 1 / 2"]].map(([title, want], i) => [
      title, async () => {
        if (i === 0) {
          await st((pdf) => window.orvaneStore.setState({ reportPreviewPDF: new Uint8Array(pdf), reportPreviewPageCount: 2, reportPreviewError: null }), textPdf(["One", "Two"]));
          await page.waitForSelector("[data-testid=pdf-view]:not([data-drawn='0'])");
        }
        await previewButton(title);
      }, async () => assert.equal(await page.textContent("[data-testid=page-of]"), want)]),
    ["preview Zoom In", () => previewButton("Zoom In"), async () => assert.equal(await page.textContent("[data-testid=zoom]"), "110 %")],
    ["preview Zoom Out", () => previewButton("Zoom Out"), async () => assert.equal(await page.textContent("[data-testid=zoom]"), "100 %")],
    ["preview Fit Width", async () => {
      paneSize = await page.evaluate(() => [document.querySelector(".preview-content").clientWidth, document.querySelector(".preview-content").clientHeight]);
      await previewButton("Fit Width");
    }, async () => {
      const want = Math.floor(((paneSize[0] - 32) / 612) * 100) + " %";
      await page.waitForFunction((x) => document.querySelector("[data-testid=zoom]").textContent === x, want);
    }],
    ["preview Fit Page shows the whole page", async () => {
      paneSize = await page.evaluate(() => [document.querySelector(".preview-content").clientWidth, document.querySelector(".preview-content").clientHeight]);
      await previewButton("Fit Page");
    }, async () => {
      const [w, h] = paneSize;
      const want = Math.floor(Math.min((w - 32) / 612, (h - 32) / 792) * 100) + " %";
      await page.waitForFunction((x) => document.querySelector("[data-testid=zoom]").textContent === x, want);
      await page.waitForFunction(() => {
        const pane = document.querySelector(".preview-content");
        return pane.scrollHeight <= pane.clientHeight && pane.scrollWidth <= pane.clientWidth;
      });
    }],
    ["preview Print says why it is off", () => {}, async () => {
      const print = ".preview-toolbar button:text-is('Print')";
      assert.equal(await page.isDisabled(print), true);
      assert.equal(await page.getAttribute(print, "title"), "Printing is not available yet");
    }],
  ];

  const failed = [];
  for (const [name, act, expect] of rows) {
    await calm();
    try {
      await act();
      await expect();
    } catch (e) {
      failed.push(name + ": " + String(e.message).split("\n").filter((l) => l.trim()).slice(0, 4).join(" "));
    }
  }
  assert.deepEqual(failed, []);
});

test("File › Exit after Discard ends the program, and the page says so", async () => {
  await calm();
  await page.click("[data-tab=design]");
  await select([labels[0]]);
  await key("ArrowRight");
  await waitState("s.dirty");
  const ended = new Promise((resolve) => run.program.once("exit", (code, signal) => resolve({ code, signal })));
  await menu("File", "Exit");
  await shown("[data-testid=discard-dialog]");
  await page.click("[data-testid=discard-dialog] button:text-is('Discard')");
  await shown("[data-testid=ended]");
  assert.match(await page.textContent("[data-testid=ended]"), /has ended/);
  const how = await Promise.race([ended, new Promise((r) => setTimeout(() => r("still running"), 60000))]);
  assert.deepEqual(how, { code: 0, signal: null });
});
