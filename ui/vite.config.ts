import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The built files are embedded into the core's executable; the core serves
// them on loopback, so the page uses relative asset paths.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8000,
  },
  server: { port: 1420, strictPort: true },
});
