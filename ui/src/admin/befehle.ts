// The calls of the administration pages: the account service below "admin/",
// the download service's accounts, the save dialog and the text file.
import { dialog, invoke } from '../bruecke';
import { konto, modKi } from '../lib/befehle';

export const admin = {
  lesen: (pfad: string) => konto('GET', `admin/${pfad}`),
  senden: (pfad: string, body: unknown = null) => konto('POST', `admin/${pfad}`, body),
};

export const konten = {
  lesen: (pfad = '') => modKi('GET', pfad ? `konten/${pfad}` : 'konten'),
  senden: (pfad: string, body: unknown = null) => modKi('POST', `konten/${pfad}`, body),
};

/** A path the user picked in our save dialog, or null when cancelled. */
export const speicherortWaehlen = (titel: string, name: string) =>
  dialog.save({ title: titel, defaultPath: name, filters: [{ name: 'CSV', extensions: ['csv'] }] });
/** Writes a text to the path our save dialog just answered (the back end takes no other). */
export const textSpeichern = (pfad: string, inhalt: string) => invoke<unknown>('text_speichern', { pfad, inhalt });
/** Opens an http or https address in the browser; nothing else is handed on. */
export const webseiteOeffnen = (url: string): Promise<unknown> =>
  /^https?:\/\/[^\s]+$/i.test(url) ? invoke<unknown>('link_oeffnen', { url }) : Promise.reject({ message: 'Nur http- und https-Adressen werden geöffnet.' });
