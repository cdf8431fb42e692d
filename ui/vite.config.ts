/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The page is embedded into the program and served from its own origin; no
// inline scripts, so the security policy admits the bundles by 'self' and hash.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  server: { port: 1420, strictPort: true },
  // Cases with large inputs take several times longer on a loaded build
  // machine than on a quiet one; the default five seconds failed them there.
  test: { testTimeout: 30_000 },
});
