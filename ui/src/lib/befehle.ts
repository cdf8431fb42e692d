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

/** An entry handed to transfer and change commands. */
export interface Element {
  path: string;
  isDir: boolean;
  size: number;
}

export const dateien = {
  liste: (path: string) => invoke<unknown>('list_dir', { path }),
  persoQuota: () => invoke<unknown>('perso_quota'),
  persoUsage: () => invoke<unknown>('perso_usage'),
  zielordner: () => invoke<unknown>('target_dir'),
  einreihen: (items: Element[], target: string) => invoke<unknown>('enqueue', { items, target }),
  persoMkdir: (path: string) => invoke<unknown>('perso_mkdir', { path }),
  persoMkdirAll: (path: string) => invoke<unknown>('perso_mkdir_all', { path }),
  persoRename: (path: string, target: string, isDir: boolean) => invoke<unknown>('perso_rename', { path, target, isDir }),
  persoPapierkorb: (items: Element[]) => invoke<unknown>('perso_papierkorb', { items }),
  persoWiederherstellen: (items: Element[]) => invoke<unknown>('perso_wiederherstellen', { items }),
  persoPapierkorbLeeren: () => invoke<unknown>('perso_papierkorb_leeren'),
  modMkdir: (path: string) => invoke<unknown>('mod_mkdir', { path }),
  modRename: (path: string, target: string, isDir: boolean) => invoke<unknown>('mod_rename', { path, target, isDir }),
  modMove: (items: Element[], target: string) => invoke<unknown>('mod_move', { items, target }),
  modTrash: (items: Element[]) => invoke<unknown>('mod_trash', { items }),
  dokumentOeffnen: (bereich: 'perso' | 'archiv', ordner: string, datei: string, neu: boolean) =>
    invoke<unknown>('dokument_oeffnen', { bereich, ordner, datei, neu }),
  bildLaden: (bereich: 'perso' | 'archiv', path: string) => invoke<unknown>('bild_laden', { bereich, path }),
};

export const downloads = {
  queue: () => invoke<unknown>('queue'),
  pausieren: (id: number) => invoke<unknown>('pause_download', { id }),
  fortsetzen: (id: number) => invoke<unknown>('resume_download', { id }),
  abbrechen: (id: number) => invoke<unknown>('cancel_download', { id }),
  erledigteEntfernen: () => invoke<unknown>('clear_finished'),
  einstellungen: () => invoke<unknown>('get_settings'),
  einstellungenSpeichern: (settings: unknown) => invoke<unknown>('save_settings', { settings }),
};

export const uploads = {
  liste: () => invoke<unknown>('uploads'),
  endungen: () => invoke<unknown>('upload_endungen'),
  /** persoDir: the personal folder, or null for the archive's inbox; free: bytes left, or null when unknown. */
  einreihen: (paths: string[], persoDir: string | null, free: number | null) => invoke<unknown>('enqueue_uploads', { paths, persoDir, free }),
  abbrechen: (id: number) => invoke<unknown>('cancel_upload', { id }),
  erledigteEntfernen: () => invoke<unknown>('clear_uploads'),
};

export const aktualisierung = {
  pruefen: () => invoke<unknown>('update_check'),
  installieren: () => invoke<unknown>('update_install'),
  version: () => invoke<unknown>('app|version'),
};

export const sonstige = {
  queue: () => invoke<unknown>('queue'),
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
  oeffnen: (master: string, keyfile: string | null) => invoke<unknown>('tresor_open', { master, keyfile }),
  anlegen: (master: string, keyfile: string | null) => invoke<unknown>('tresor_create', { master, keyfile }),
  importieren: (local: string, master: string, keyfile: string | null) => invoke<unknown>('tresor_import', { local, master, keyfile }),
  ort: (pfad: string | null) => invoke<unknown>('tresor_ort', { pfad }),
  schluesseldateiAnlegen: (path: string) => invoke<unknown>('tresor_keyfile_create', { path }),
  baum: () => invoke<unknown>('tresor_tree'),
  eintrag: (id: string) => invoke<unknown>('tresor_entry', { id }),
  eintragSpeichern: (entry: unknown) => invoke<unknown>('tresor_save_entry', { entry }),
  eintragLoeschen: (id: string) => invoke<unknown>('tresor_delete_entry', { id }),
  gruppeAnlegen: (name: string, parent: string | null) => invoke<unknown>('tresor_add_group', { name, parent }),
  kopieren: (id: string, field: 'username' | 'password' | 'url') => invoke<unknown>('tresor_copy', { id, field }),
  erzeugen: (len: number, upper: boolean, lower: boolean, digits: boolean, symbols: boolean) =>
    invoke<unknown>('tresor_generate', { len, upper, lower, digits, symbols }),
  erneutSpeichern: () => invoke<unknown>('tresor_erneut_speichern'),
  sicherungen: () => invoke<unknown>('tresor_sicherungen'),
  sicherungVergleichen: (name: string) => invoke<unknown>('tresor_sicherung_vergleichen', { name }),
  zurueckholen: (name: string, ids: string[]) => invoke<unknown>('tresor_eintraege_zurueckholen', { name, ids }),
  sicherungEinsetzen: (name: string, master: string | null, keyfile: string | null) =>
    invoke<unknown>('tresor_sicherung_einsetzen', { name, master, keyfile }),
  pruefen: (suche: string) => invoke<unknown>('tresor_pruefen', { suche }),
  otpAusQuelle: (quelle: string, id: string) => invoke<unknown>('tresor_otp_aus_quelle', { quelle, id }),
  sucheAbbrechen: () => invoke<unknown>('tresor_suche_abbrechen'),
  schluesselAendern: (alt: string, neu: string, keyfile: 'entfernen' | 'behalten') =>
    invoke<unknown>('tresor_schluessel_aendern', { alt, neu, keyfile, keyfileNeu: null }),
  schluesselSuchen: (master: string, dateien: string[], ordner: string[]) => invoke<unknown>('tresor_schluessel_suchen', { master, dateien, ordner }),
  ersetzen: (local: string, master: string, keyfile: string | null) => invoke<unknown>('tresor_ersetzen', { local, master, keyfile }),
};

export const sync = {
  config: () => invoke<unknown>('sync_config'),
  speichern: (config: unknown) => invoke<unknown>('sync_save', { config }),
  status: () => invoke<unknown>('sync_status'),
  jetzt: () => invoke<unknown>('sync_now'),
  pausieren: (paused: boolean) => invoke<unknown>('sync_pause', { paused }),
  loeschungenBeantworten: (id: string, confirm: boolean) => invoke<unknown>('sync_resolve_deletes', { id, confirm }),
  erneut: (id: string, path: string) => invoke<unknown>('sync_retry', { id, path }),
};

export const laufwerk = {
  status: () => invoke<unknown>('drive_status'),
  einbinden: (config: unknown) => invoke<unknown>('drive_mount', { config }),
  trennen: () => invoke<unknown>('drive_unmount'),
  automatisch: (auto: boolean) => invoke<unknown>('drive_set_auto', { auto }),
};

export const cloud = {
  verbindungen: () => invoke<unknown>('cloud_remotes'),
  entfernen: (name: string) => invoke<unknown>('cloud_remove', { name }),
  nextcloud: (name: string, url: string, user: string, password: string) => invoke<unknown>('cloud_add_nextcloud', { name, url, user, password }),
  oauth: (name: string, kind: 'dropbox' | 'onedrive') => invoke<unknown>('cloud_add_oauth', { name, kind }),
  onedriveLaufwerke: (name: string) => invoke<unknown>('cloud_onedrive_laufwerke', { name }),
  onedriveLaufwerkSetzen: (name: string, id: string) => invoke<unknown>('cloud_onedrive_laufwerk_setzen', { name, id }),
  liste: (name: string, path: string) => invoke<unknown>('cloud_list', { name, path }),
  /** `replace` only after the user confirmed it: the back end refuses names taken at the destination otherwise. */
  uebertragen: (name: string, toKorvane: boolean, items: { name: string; isDir: boolean }[], srcDir: string, dstDir: string, mv: boolean, replace = false) =>
    invoke<unknown>('cloud_transfer', { name, toKorvane, items, srcDir, dstDir, mv, ...(replace ? { replace: true } : {}) }),
  job: () => invoke<unknown>('cloud_job'),
  abbrechen: () => invoke<unknown>('cloud_cancel'),
};

export const container = {
  werkzeug: () => invoke<unknown>('container_tool'),
  liste: () => invoke<unknown>('container_list'),
  erstellen: (a: { name: string; sizeMb: number; password: string; encryption: string; hash: string; keyfile: string | null }) =>
    invoke<unknown>('container_create', a),
  uebernehmen: (local: string, name: string) => invoke<unknown>('container_import', { local, name }),
  oeffnen: (a: { name: string; target: string; password: string | null; keyfile: string | null; readonly: boolean; force: boolean }) =>
    invoke<unknown>('container_open', a),
  schliessen: (name: string, force: boolean) => invoke<unknown>('container_close', { name, force }),
  retten: (force: boolean) => invoke<unknown>('container_rescue', { force }),
  loeschen: (name: string) => invoke<unknown>('container_delete', { name }),
};
