// The calls of the moderation and download-service views: the download
// service through `mod_ki`, and the few local commands they use.
import { invoke } from '../bruecke';
import { modKi } from '../lib/befehle';
import type { Element } from '../lib/befehle';

export const dienst = {
  holen: (pfad: string) => modKi('GET', pfad),
  senden: (pfad: string, body: unknown = {}) => modKi('POST', pfad, body),
};

export const lokal = {
  wiederherstellen: (items: Element[]) => invoke<unknown>('mod_restore', { items }),
  dlcLesen: (path: string) => invoke<unknown>('dlc_lesen', { path }),
  raetselOeffnen: (url: string) => invoke<unknown>('raetsel_oeffnen', { url }),
  jdRaetselOeffnen: (id: string) => invoke<unknown>('jd_raetsel_oeffnen', { id }),
  textSpeichern: (pfad: string, inhalt: string) => invoke<unknown>('text_speichern', { pfad, inhalt }),
  meldungZeigen: (titel: string, text: string) => invoke<unknown>('benachrichtigung_zeigen', { titel, text }),
  linkOeffnen: (url: string) => invoke<unknown>('link_oeffnen', { url }),
};
