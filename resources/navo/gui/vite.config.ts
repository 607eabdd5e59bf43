// Front-end build: run from the workspace as `vite build --config gui/vite.config.ts gui`, so the
// root is gui/ and the output lands in gui/dist.
import { defineConfig } from "vite";

export default defineConfig({
  base: "/",
  logLevel: "info",
  clearScreen: false,
  build: {
    outDir: "dist",
    emptyOutDir: true,
    reportCompressedSize: false,
  },
});
