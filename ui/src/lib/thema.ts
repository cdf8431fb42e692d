// Light or dark design, shared by every window through the local storage.
import { fenster } from '../bruecke';
import { entfernen, lesen, schreiben } from './speicher';

export type Thema = 'hell' | 'dunkel' | null;

export function themaLesen(): Thema {
  const v = lesen('kv-thema');
  return v === 'hell' || v === 'dunkel' ? v : null;
}

/** Whether the page is dark now (the stored choice, else the system's). */
export function istDunkel(): boolean {
  const th = themaLesen();
  if (th) return th === 'dunkel';
  return globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
}

export function themaAnwenden(): void {
  const th = themaLesen();
  const wurzel = document.documentElement;
  if (th === 'dunkel') wurzel.dataset.theme = 'dark';
  else if (th === 'hell') wurzel.dataset.theme = 'light';
  else delete wurzel.dataset.theme;
  void fenster.setTheme(th === 'dunkel' ? 'dark' : th === 'hell' ? 'light' : null).catch(() => undefined);
  window.dispatchEvent(new Event('korvane:thema'));
}

export function themaUmschalten(): void {
  schreiben('kv-thema', istDunkel() ? 'hell' : 'dunkel');
  themaAnwenden();
}

export function themaZuruecksetzen(): void {
  entfernen('kv-thema');
  themaAnwenden();
}

/** Follows changes from other windows and of the system's colour scheme. */
export function themaVerfolgen(): void {
  window.addEventListener('storage', (e) => {
    if (e.key === 'kv-thema' || e.key === null) themaAnwenden();
  });
  globalThis.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () => themaAnwenden());
}
