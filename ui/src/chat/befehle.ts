// The calls of the chat section: the chat account and its bridges through the
// account-service pass-through, the chat window through `open_chat`.
import { invoke } from '../bruecke';
import { konto } from '../lib/befehle';
import type { Dienst, Eingabe, Weg } from './formen';

export const chat = {
  status: () => konto('GET', 'konto/matrix'),
  anlegen: (passwort: string) => konto('POST', 'konto/matrix/anlegen', { passwort }),
  passwortSetzen: (passwort: string) => konto('POST', 'konto/matrix/passwort', { passwort }),
  /** ziel: a chat user to open a conversation with, or null. */
  oeffnen: (ziel: string | null) => invoke<unknown>('open_chat', { ziel }),
};

export const bruecke = {
  liste: () => konto('GET', 'konto/bruecke'),
  start: (dienst: Dienst, weg: Weg) => konto('POST', `konto/bruecke/${dienst}/start`, { weg }),
  /** Without inputs it asks for the next step; with them it answers the step shown. */
  schritt: (dienst: Dienst, id: string, eingaben?: Partial<Record<Eingabe, string>>) =>
    konto('POST', `konto/bruecke/${dienst}/schritt`, eingaben ? { id, eingaben } : { id }),
  abbrechen: (dienst: Dienst, id: string) => konto('POST', `konto/bruecke/${dienst}/abbrechen`, { id }),
  trennen: (dienst: Dienst) => konto('POST', `konto/bruecke/${dienst}/trennen`),
};
