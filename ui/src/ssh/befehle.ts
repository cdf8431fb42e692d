// The command calls of the SSH section. Answers are unknown here: the views
// read them through ./logik.
import { invoke, type Kanal } from '../bruecke';

/** The server record that saving sends; null leaves a field as it is. */
export interface SshSpeichern {
  id: string | null;
  titel: string;
  host: string;
  port: number;
  benutzer: string;
  passwort: string | null;
  schluesselDatei: string | null;
  passphrase: string | null;
  privat: string | null;
}

export interface Verbinden {
  id: string;
  tresor: string | null;
  host: string | null;
  port: number | null;
  benutzer: string | null;
  passwort: string | null;
  schluesselDatei: string | null;
  passphrase: string | null;
  cols: number;
  rows: number;
  bleibend: string | null;
  kanal: Kanal;
}

export const ssh = {
  serverListe: () => invoke<unknown>('ssh_tresor_liste'),
  serverSpeichern: (server: SshSpeichern) => invoke<unknown>('ssh_tresor_speichern', { server }),
  schluesselErzeugen: (id: string) => invoke<unknown>('ssh_tresor_schluessel_erzeugen', { id }),
  serverEntfernen: (id: string) => invoke<unknown>('tresor_delete_entry', { id }),
  verbinden: (a: Verbinden) => invoke<unknown>('ssh_verbinden', { ...a }),
  hostschluessel: (id: string, annehmen: boolean) => invoke<unknown>('ssh_antwort_hostschluessel', { id, annehmen }),
  abfrage: (id: string, antworten: string[] | null) => invoke<unknown>('ssh_antwort_abfrage', { id, antworten }),
  eingabe: (id: string, daten: string) => invoke<unknown>('ssh_eingabe', { id, daten }),
  groesse: (id: string, cols: number, rows: number) => invoke<unknown>('ssh_groesse', { id, cols, rows }),
  trennen: (id: string) => invoke<unknown>('ssh_trennen', { id }),
  schluesselHinterlegen: (id: string, oeffentlich: string) => invoke<unknown>('ssh_schluessel_hinterlegen', { id, oeffentlich }),
  ablageLesen: () => invoke<unknown>('ssh_zwischenablage_lesen'),
  ablageSchreiben: (text: string) => invoke<unknown>('ssh_zwischenablage_schreiben', { text }),
  sftpStart: (id: string) => invoke<unknown>('ssh_sftp_start', { id }),
  sftpListe: (id: string, pfad: string) => invoke<unknown>('ssh_sftp_liste', { id, pfad }),
  sftpLaden: (id: string, pfad: string, ziel: string) => invoke<unknown>('ssh_sftp_laden', { id, pfad, ziel }),
  sftpHochladen: (id: string, quelle: string, ordner: string, ueberschreiben: boolean) =>
    invoke<unknown>('ssh_sftp_hochladen', { id, quelle, ordner, ueberschreiben }),
  sftpMkdir: (id: string, ordner: string, name: string) => invoke<unknown>('ssh_sftp_mkdir', { id, ordner, name }),
  sftpUmbenennen: (id: string, pfad: string, neu: string) => invoke<unknown>('ssh_sftp_umbenennen', { id, pfad, neu }),
  sftpLoeschen: (id: string, pfad: string, ordner: boolean) => invoke<unknown>('ssh_sftp_loeschen', { id, pfad, ordner }),
  tunnelOeffnen: (id: string, zielPort: number, lokalPort: number | null) => invoke<unknown>('ssh_tunnel_oeffnen', { id, zielPort, lokalPort }),
  tunnelSchliessen: (id: string, lokalPort: number) => invoke<unknown>('ssh_tunnel_schliessen', { id, lokalPort }),
  tunnelListe: (id: string) => invoke<unknown>('ssh_tunnel_liste', { id }),
  linkOeffnen: (url: string) => invoke<unknown>('link_oeffnen', { url }),
};
