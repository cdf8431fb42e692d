import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import * as bruecke from './bruecke';
import { Start } from './Start';

bruecke.seiteEinrichten();
// Reachable for automation and the end-to-end tests of the program.
Object.defineProperty(window, '__kvBruecke', { value: bruecke });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Start />
  </StrictMode>,
);
