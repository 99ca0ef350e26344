import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";
import { cpSync } from "node:fs";

// pdf.js loads its worker, fonts, character maps, decoders and colour profiles at run time;
// they are served from the page's own folder, so the page asks nothing of the outside.
const PDFJS_FILES = ["build/pdf.worker.min.mjs", "standard_fonts", "cmaps", "wasm", "iccs"];
const pdfjsAssets = () => ({
  name: "pdfjs-assets",
  apply: "build" as const,
  writeBundle(options: { dir?: string }) {
    const from = resolve(import.meta.dirname, "node_modules/pdfjs-dist");
    const to = resolve(options.dir ?? resolve(import.meta.dirname, "dist"), "pdfjs");
    for (const f of PDFJS_FILES) cpSync(resolve(from, f), resolve(to, f.replace(/^build\//, "")), { recursive: true });
  },
});

export default defineConfig({
  plugins: [react(), pdfjsAssets()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    reportCompressedSize: true,
    chunkSizeWarningLimit: 600,
    rollupOptions: {
      input: { main: resolve(import.meta.dirname, "index.html"), splash: resolve(import.meta.dirname, "splash.html") },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Limits for tests and hooks that hang, not for slow ones: a loaded machine runs them
    // several times slower than an idle one.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
} as any);
