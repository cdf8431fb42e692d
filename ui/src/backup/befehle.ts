// The calls of the "💻 Computer-Backup" tab: the restore points of this
// computer and the system backup to the cloud. Answers are read in ./regeln.
import { invoke } from '../bruecke';
import { konto } from '../lib/befehle';
import type { Konfig } from './regeln';

export const punkte = {
  pruefen: () => invoke<unknown>('backup_pruefen'),
  einrichten: () => invoke<unknown>('backup_einrichten'),
  status: () => invoke<unknown>('backup_status'),
  liste: () => invoke<unknown>('backup_liste'),
  erstellen: (beschreibung: string) => invoke<unknown>('backup_erstellen', { beschreibung }),
  wiederherstellen: (id: string, bestaetigung: string) => invoke<unknown>('backup_wiederherstellen', { id, bestaetigung }),
};

export const cloud = {
  status: () => invoke<unknown>('systemsicherung_status'),
  konfig: (konfig: Konfig) => invoke<unknown>('systemsicherung_konfig', { konfig }),
  einrichten: (geraet: string) => invoke<unknown>('systemsicherung_einrichten', { geraet }),
  jetzt: () => invoke<unknown>('systemsicherung_jetzt'),
  staende: () => invoke<unknown>('systemsicherung_staende'),
  standLoeschen: (geraet: string, id: string) => invoke<unknown>('systemsicherung_stand_loeschen', { geraet, id }),
};

/** The account's right to the tab and whether restoring needs the second factor first. */
export const recht = () => konto('GET', 'konto/backup');

export const tresorStatus = () => invoke<unknown>('tresor_status');
