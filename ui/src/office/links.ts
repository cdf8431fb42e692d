// Link clicks inside a document view never navigate the window; a primary
// click on an http, https or mailto address opens it in the system.

export const LINK_MUSTER = /^(https?|mailto):/i;

interface Klick {
  target: EventTarget | null;
  button: number;
  preventDefault(): void;
}

/** For onClick and onAuxClick of a view; `oeffnen` gets the trimmed address. */
export function linkKlick(ev: Klick, oeffnen: (url: string) => void): void {
  const ziel = ev.target as Element | null;
  const a = typeof ziel?.closest === 'function' ? ziel.closest('a') : null;
  if (!a) return;
  ev.preventDefault();
  if (ev.button !== 0) return;
  const url = (a.getAttribute('href') ?? '').trim();
  if (LINK_MUSTER.test(url)) oeffnen(url);
}
