import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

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
});
