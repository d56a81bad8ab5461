import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// While working on the pages with `npm run dev`, the bridge calls of the
// page can be passed on to a running devserver: set its origin here and
// open the dev page with the devserver's ?token=….
const devserverOrigin = process.env.KELVARINE_DEVSERVER_ORIGIN;

// The back end embeds dist/ and serves it from its own origin (a custom
// scheme in the window, a loopback port in the devserver), so every asset
// path must be relative to index.html.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  server: devserverOrigin
    ? { proxy: { "/ipc": devserverOrigin, "/events": devserverOrigin } }
    : undefined,
});
