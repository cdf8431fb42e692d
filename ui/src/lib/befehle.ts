// The command calls of the shell and the account dialogs, by family. Answers
// are unknown here: views read them through lib/antwort.
import { invoke } from '../bruecke';

export type Methode = 'GET' | 'POST' | 'PUT' | 'DELETE';

/** The account-service pass-through; paths without a leading slash. */
export const konto = (method: Methode, path: string, body: unknown = null) => invoke<unknown>('konto', { method, path, body });
/** The download-service pass-through. */
export const modKi = (method: Methode, path: string, body: unknown = null) => invoke<unknown>('mod_ki', { method, path, body });

export const anmeldung = {
  autoLogin: () => invoke<unknown>('auto_login'),
  login: (username: string, password: string, remember: boolean) =>
    invoke<null>('login', { username, password, remember }),
  logout: (forget: boolean) => invoke<unknown>('logout', { forget }),
  hatGespeicherteAnmeldung: () => invoke<unknown>('has_saved_login'),
  istModerator: () => invoke<unknown>('is_moderator'),
  spracheSetzen: (sprache: string) => invoke<unknown>('sprache_setzen', { sprache }),
};

export const zweiFaktor = {
  token: (aktion: 'anmelden' | 'bestaetigen', code: string) =>
    invoke<unknown>('zf_token', { aktion, code }),
};

export const kennwort = {
  geaendert: (neu: string) => invoke<unknown>('kennwort_geaendert', { neu }),
  resetStatus: () => invoke<unknown>('passwort_reset_status'),
  resetAnfordern: (kontoName: string) => invoke<unknown>('passwort_reset_anfordern', { konto: kontoName }),
  supportAnfrage: (name: string, nachricht: string) => invoke<unknown>('support_request', { name, nachricht }),
};

export const dateien = {
  liste: (path: string) => invoke<unknown>('list_dir', { path }),
  persoQuota: () => invoke<unknown>('perso_quota'),
  persoUsage: () => invoke<unknown>('perso_usage'),
};

export const sonstige = {
  queue: () => invoke<unknown>('queue'),
  uploads: () => invoke<unknown[]>('uploads'),
  cnlStart: () => invoke<unknown>('cnl_start'),
  driveStatus: () => invoke<unknown>('drive_status'),
  driveMount: (config: unknown) => invoke<unknown>('drive_mount', { config }),
  mediaArchiv: (erlaubt: boolean) => invoke<unknown>('media_archiv', { erlaubt }),
  containerAlleSchliessen: () => invoke<unknown>('container_close_all'),
  appBeenden: () => invoke<unknown>('app_beenden'),
  beendenFrageAbholen: () => invoke<unknown>('beenden_frage_abholen'),
};

export const tresor = {
  beruehren: () => invoke<unknown>('tresor_beruehren'),
  status: () => invoke<unknown>('tresor_status'),
  sperren: () => invoke<unknown>('tresor_lock'),
};
