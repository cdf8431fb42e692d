// The command calls of the authenticator and the emergency sheet.
import { invoke } from '../bruecke';

export type Quelle = { pfad: string } | { text: string };

export const auth = {
  liste: () => invoke<unknown>('auth_liste'),
  uhr: () => invoke<unknown>('auth_uhr'),
  hinzufuegen: (eingabe: string, titel: string, konto: string) => invoke<unknown>('auth_hinzufuegen', { eingabe, titel, konto }),
  kopieren: (id: string) => invoke<unknown>('auth_kopieren', { id }),
  reihenfolge: (ids: string[]) => invoke<unknown>('auth_reihenfolge', { ids }),
  entfernen: (id: string) => invoke<unknown>('auth_entfernen', { id }),
  entfernenViele: (ids: string[]) => invoke<unknown>('auth_entfernen_viele', { ids }),
  notfall: (master: string) => invoke<unknown>('auth_notfall', { master }),
  importPruefen: (quelle: Quelle, passwort: string | null, anhaengen: boolean) => invoke<unknown>('auth_import_pruefen', { quelle, passwort, anhaengen }),
  importUebernehmen: (auswahl: number[]) => invoke<unknown>('auth_import_uebernehmen', { auswahl }),
  importVerwerfen: () => invoke<unknown>('auth_import_verwerfen'),
};

export const notfall = {
  laden: () => invoke<unknown>('notfall_laden'),
  speichern: (blatt: unknown, pin: unknown) => invoke<unknown>('notfall_speichern', { blatt, pin }),
  loeschen: () => invoke<unknown>('notfall_loeschen'),
  dokumente: () => invoke<unknown>('notfall_dokumente'),
  dokumentEntfernen: (id: string) => invoke<unknown>('notfall_dokument_entfernen', { id }),
  dokumentLesen: (id: string) => invoke<unknown>('notfall_dokument_lesen', { id }),
  dokumentSpeichern: (id: string) => invoke<unknown>('notfall_dokument_speichern', { id }),
  dokumentHinzufuegen: (bytes: Uint8Array | Blob, titel: string, name: string) =>
    invoke<unknown>('notfall_dokument_hinzufuegen', bytes, { headers: { titel, name } }),
  pdfSpeichern: (bytes: Uint8Array, name: string) => invoke<unknown>('notfall_pdf_speichern', bytes, { headers: { name } }),
};
