// The changes both areas offer in the shown folder: a new folder and a
// rename. The personal area sends them to its commands, the archive to the
// moderators' ones, which refuse the root and the upload inbox first.
import { dateien } from '../lib/befehle';
import { t } from '../lib/sprache';
import { NamenDialog } from './Dialoge';
import { archivAenderbar, umbenennenTeile, vollerPfad } from './regeln';
import type { Umgebung } from './umgebung';

/** Why the archive's shown folder takes no change, or null (always null in the personal area). */
export const archivGrund = (u: Umgebung) => (u.bereich === 'archiv' ? archivAenderbar(u.f.pfad) : null);

export function neuerOrdner(u: Umgebung) {
  const grund = archivGrund(u);
  if (grund) return u.melden(grund);
  const { f } = u;
  u.zeigen(
    <NamenDialog
      titel={t('Neuer Ordner', 'New folder')}
      knopf={t('Anlegen', 'Create')}
      start=""
      vorhanden={u.namenHier()}
      schliessen={u.schliessen}
      bestaetigen={async (name) => {
        await (u.bereich === 'perso' ? dateien.persoMkdir(vollerPfad(f.pfad, name)) : dateien.modMkdir(vollerPfad(f.pfad, name)));
        u.geaendert();
      }}
    />,
  );
}

export function umbenennen(u: Umgebung) {
  const grund = archivGrund(u);
  if (grund) return u.melden(grund);
  const { f } = u;
  const e = f.gezeigt.find((x) => f.auswahl.has(x.name));
  if (!e || f.auswahl.size !== 1) return u.melden(t('Bitte genau einen Eintrag auswählen.', 'Please select exactly one entry.'));
  const { stamm, endung } = umbenennenTeile(e.name, e.isDir);
  u.zeigen(
    <NamenDialog
      titel={t('✎ Umbenennen', '✎ Rename')}
      knopf={t('Umbenennen', 'Rename')}
      start={stamm}
      endung={endung}
      vorhanden={u.namenHier()}
      eigener={e.name}
      schliessen={u.schliessen}
      bestaetigen={async (name) => {
        if (name === e.name) return;
        const von = vollerPfad(f.pfad, e.name);
        const nach = vollerPfad(f.pfad, name);
        await (u.bereich === 'perso' ? dateien.persoRename(von, nach, e.isDir) : dateien.modRename(von, nach, e.isDir));
        u.geaendert();
      }}
    />,
  );
}
