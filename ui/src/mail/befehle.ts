// The command calls of the mail and calendar views.
import { invoke } from '../bruecke';

export const mail = {
  konten: () => invoke<unknown>('mail_konten'),
  speichern: (konto: unknown) => invoke<unknown>('mail_speichern', { konto }),
  test: (id: string) => invoke<unknown>('mail_test', { id }),
  loeschen: (id: string) => invoke<unknown>('mail_loeschen', { id }),
  oauthLogin: (anbieterId: string, kontoId: string | null, neu: unknown) => invoke<unknown>('mail_oauth_login', { anbieterId, kontoId, neu }),
  sharedSetzen: (id: string, liste: string[]) => invoke<unknown>('mail_shared_setzen', { id, liste }),
  ordner: (id: string) => invoke<unknown>('mail_ordner', { id }),
  nachrichten: (id: string, ordner: string) => invoke<unknown>('mail_nachrichten', { id, ordner, anzahl: 50 }),
  suchen: (id: string, ordner: string, text: string) => invoke<unknown>('mail_suchen', { id, ordner, text, anzahl: 50 }),
  nachricht: (id: string, ordner: string, kennung: string) => invoke<unknown>('mail_nachricht', { id, ordner, kennung }),
  nachrichtLoeschen: (id: string, ordner: string, kennung: string) => invoke<unknown>('mail_nachricht_loeschen', { id, ordner, kennung }),
  senden: (id: string, entwurf: unknown, von: string | null, anhaenge: string[]) => invoke<unknown>('mail_senden', { id, entwurf, von, anhaenge }),
  anhaengeWaehlen: () => invoke<unknown>('mail_anhaenge_waehlen'),
  anhangSpeichern: (id: string, ordner: string, kennung: string, index: number, ziel: string) =>
    invoke<unknown>('mail_anhang_speichern', { id, ordner, kennung, index, ziel }),
  ordnerOeffnen: (ordner: string) => invoke<unknown>('iso_ordner_oeffnen', { ordner }),
};

export const kalender = {
  termine: (von: string, bis: string, neuLaden: boolean) => invoke<unknown>('kalender_termine', { von, bis, neuLaden }),
  speichern: (termin: unknown) => invoke<unknown>('kalender_termin_speichern', { termin }),
  loeschen: (kontoId: string, id: string) => invoke<unknown>('kalender_termin_loeschen', { kontoId, id }),
  antworten: (kontoId: string, id: string, antwort: 'annehmen' | 'vorlaeufig' | 'ablehnen') =>
    invoke<unknown>('kalender_antworten', { kontoId, id, antwort, kommentar: '' }),
};
