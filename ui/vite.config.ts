import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// pdf.js's data for the 14 standard PDF fonts, under fixed names in the
// built page: pdf.js asks for them by name from a folder URL. With them a
// PDF that names Helvetica or Times draws at once in every engine, without
// waiting on system fonts; nothing is fetched from elsewhere.
function pdfjsStandardFonts(): Plugin {
  const folder = fileURLToPath(new URL("node_modules/pdfjs-dist/standard_fonts", import.meta.url));
  return {
    name: "pdfjs-standard-fonts",
    apply: "build",
    generateBundle() {
      for (const name of readdirSync(folder)) {
        if (name.startsWith("LICENSE")) continue;
        this.emitFile({ type: "asset", fileName: `pdfjs/standard_fonts/${name}`, source: readFileSync(join(folder, name)) });
      }
    },
  };
}

// The built files are embedded into the core's executable; the core serves
// them on loopback, so the page uses relative asset paths.
export default defineConfig({
  plugins: [react(), pdfjsStandardFonts()],
  base: "/",
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8000,
  },
  server: { port: 1420, strictPort: true },
});
