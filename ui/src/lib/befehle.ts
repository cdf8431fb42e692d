// The command calls of the shell and the account dialogs, by family.
import { invoke } from '../bruecke';

export type Methode = 'GET' | 'POST' | 'PUT' | 'DELETE';

/** The account-service pass-through; paths without a leading slash. */
export const konto = <T = unknown>(method: Methode, path: string, body: unknown = null) =>
  invoke<T>('konto', { method, path, body });
/** The download-service pass-through. */
export const modKi = <T = unknown>(method: Methode, path: string, body: unknown = null) =>
  invoke<T>('mod_ki', { method, path, body });

export const anmeldung = {
  autoLogin: () => invoke<string | null>('auto_login'),
  login: (username: string, password: string, remember: boolean) =>
    invoke<null>('login', { username, password, remember }),
  logout: (forget: boolean) => invoke<unknown>('logout', { forget }),
  hatGespeicherteAnmeldung: () => invoke<boolean>('has_saved_login'),
  istModerator: () => invoke<boolean>('is_moderator'),
  spracheSetzen: (sprache: string) => invoke<unknown>('sprache_setzen', { sprache }),
};

export const zweiFaktor = {
  token: (aktion: 'anmelden' | 'bestaetigen', code: string) =>
    invoke<{ wiederherstellungscodes?: string[] }>('zf_token', { aktion, code }),
};

export const kennwort = {
  geaendert: (neu: string) => invoke<{ warnungen?: string[] } | null>('kennwort_geaendert', { neu }),
  resetStatus: () => invoke<boolean>('passwort_reset_status'),
  resetAnfordern: (kontoName: string) => invoke<string>('passwort_reset_anfordern', { konto: kontoName }),
  supportAnfrage: (name: string, nachricht: string) => invoke<string>('support_request', { name, nachricht }),
};

export const dateien = {
  liste: (path: string) => invoke<unknown[]>('list_dir', { path }),
  persoQuota: () => invoke<number | null>('perso_quota'),
  persoUsage: () => invoke<number>('perso_usage'),
};

export const sonstige = {
  queue: () => invoke<{ state?: string }[]>('queue'),
  uploads: () => invoke<unknown[]>('uploads'),
  cnlStart: () => invoke<unknown>('cnl_start'),
  driveStatus: () => invoke<{ config?: { auto?: boolean } | null; mounted?: boolean; driverOk?: boolean }>('drive_status'),
  driveMount: (config: unknown) => invoke<unknown>('drive_mount', { config }),
  mediaArchiv: (erlaubt: boolean) => invoke<unknown>('media_archiv', { erlaubt }),
  containerAlleSchliessen: () => invoke<unknown>('container_close_all'),
  appBeenden: () => invoke<unknown>('app_beenden'),
};

export const tresor = {
  beruehren: () => invoke<unknown>('tresor_beruehren'),
  status: () => invoke<{ open?: boolean }>('tresor_status'),
  sperren: () => invoke<unknown>('tresor_lock'),
};
