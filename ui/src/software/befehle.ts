// The software commands of the back end.
import { invoke } from '../bruecke';

export const software = {
  katalog: (neu: boolean) => invoke<unknown>('software_katalog', { neu }),
  status: (neu: boolean) => invoke<unknown>('software_status', { neu }),
  lokal: (ordner: string) => invoke<unknown>('software_lokal', { ordner }),
  auftraege: () => invoke<unknown>('software_auftraege'),
  aktionen: () => invoke<unknown>('software_aktionen'),
  warteschlange: () => invoke<unknown>('software_warteschlange'),
  standardOrdner: () => invoke<unknown>('software_standard_ordner'),
  flatpakStatus: () => invoke<unknown>('software_flatpak_status'),
  laden: (id: string, ordner: string) => invoke<null>('software_laden', { id, ordner }),
  installieren: (id: string, ordner: string) => invoke<null>('software_installieren', { id, ordner }),
  aktualisieren: (ids: string[], ordner: string) => invoke<null>('software_aktualisieren', { ids, ordner }),
  aktualisierenAbbrechen: () => invoke<null>('software_aktualisieren_abbrechen'),
  abbrechen: (id: string) => invoke<null>('software_abbrechen', { id }),
  aufraeumen: () => invoke<null>('software_aufraeumen'),
  deinstallieren: (id: string) => invoke<null>('software_deinstallieren', { id }),
  loeschen: (ordner: string, datei: string) => invoke<null>('software_loeschen', { ordner, datei }),
  favoritenLesen: () => invoke<unknown>('software_favoriten_lesen'),
  favoritenSpeichern: (ids: string[]) => invoke<null>('software_favoriten_speichern', { ids }),
  ordnerOeffnen: (ordner: string) => invoke<null>('iso_ordner_oeffnen', { ordner }),
};
