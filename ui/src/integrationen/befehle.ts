// The command calls of the integrations view.
import { invoke } from '../bruecke';

export const integ = {
  liste: () => invoke<unknown>('integ_liste'),
  verbinden: (id: string, basis: string | null) => invoke<unknown>('integ_verbinden', { id, basis }),
  abbrechen: () => invoke<unknown>('integ_abbrechen'),
  oeffnen: (id: string) => invoke<unknown>('integ_oeffnen', { id }),
  schliessen: (id: string) => invoke<unknown>('integ_schliessen', { id }),
  trennen: (id: string) => invoke<unknown>('integ_trennen', { id }),
  imBrowser: (id: string) => invoke<unknown>('integ_im_browser', { id }),
  fuellen: (id: string) => invoke<unknown>('integ_fuellen', { id }),
  zugangSpeichern: (id: string, benutzer: string, passwort: string | null) => invoke<unknown>('integ_zugang_speichern', { id, benutzer, passwort }),
  totpSpeichern: (id: string, schluessel: string) => invoke<unknown>('integ_totp_speichern', { id, schluessel }),
  totpEinfuegen: (id: string) => invoke<unknown>('integ_totp_einfuegen', { id }),
  apikeySpeichern: (id: string, key: string) => invoke<unknown>('integ_apikey_speichern', { id, key }),
};
