// The moderators' actions on the archive: folder sizes of the shown folder,
// properties, moving within the archive, the moderation trash (or, in a
// staging folder, deleting for good), and their toolbar.
import { useEffect, useState, type ReactNode } from 'react';
import { zahl } from '../lib/antwort';
import { dateien, type Element } from '../lib/befehle';
import { groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { archivGrund, neuerOrdner, umbenennen } from './aenderungen';
import { Frage, ZielWahl } from './Dialoge';
import { Eigenschaften, groessenAbfragen } from './Eigenschaften';
import type { Fenster } from './fenster';
import { imZwischenspeicher, vollerPfad } from './regeln';
import { archivZiel, nameOderAnzahl, verschobenText, type Umgebung } from './umgebung';

interface Zwei {
  links: Fenster;
  rechts: Fenster;
  zwei: boolean;
  rechtsAktiv: boolean;
  umschalten: () => void;
}

export function modLoeschenFragen(u: Umgebung, was: Element[], danach: (n: number) => void) {
  // One entry of a staging folder is enough: it goes for good, so the question says so.
  const staging = was.some((w) => imZwischenspeicher(w.path));
  u.zeigen(
    <Frage
      titel={staging ? t('Endgültig löschen?', 'Delete permanently?') : t('In den Papierkorb?', 'Into the trash?')}
      knopf={staging ? t('Endgültig löschen', 'Delete permanently') : t('In den Papierkorb', 'Into the trash')}
      schliessen={u.schliessen}
      bestaetigen={async () => {
        const n = zahl(await dateien.modTrash(was), was.length);
        danach(n);
      }}
    >
      <p>
        {staging
          ? t(
              `${nameOderAnzahl(was)} im Zwischenspeicher endgültig löschen? Hier gibt es keinen Papierkorb. Danach geht der Rest des Downloads normal ins Archiv.`,
              `Delete ${nameOderAnzahl(was)} in the staging area permanently? There is no trash here. The rest of the download then goes into the archive as usual.`,
            )
          : t(
              `${nameOderAnzahl(was)} in den Moderations-Papierkorb verschieben? Für alle anderen sofort unsichtbar. Unter „Moderation → Papierkorb“ 30 Tage wiederherstellbar, danach endgültig gelöscht.`,
              `Move ${nameOderAnzahl(was)} into the moderation trash? Invisible to everyone else at once. Restorable for 30 days under “Moderation → Trash”, then deleted permanently.`,
            )}
      </p>
    </Frage>,
  );
}

/** The moderators' toolbar with its actions, and the size line of 📊 for each pane. */
export function useModAktionen(u: Umgebung, z: Zwei, musterFeld: ReactNode) {
  const { f, items } = u;
  // The size line of 📊: for the pane (right or not) and folder it counted.
  const [groessen, setGroessen] = useState<{ rechte: boolean; pfad: string; text: string } | null>(null);
  // An answer lands only on the pane that asked, and only while it still shows the folder counted.
  const ordnerGroessen = async () => {
    const fenster = u.f;
    const rechte = z.zwei && z.rechtsAktiv;
    const pfad = fenster.pfad;
    const hier = () => fenster.pfadJetzt() === pfad;
    setGroessen({ rechte, pfad, text: t('Zähle Dateien … (bei grossen Ordnern bis zu einer Minute)', 'Counting files … (up to a minute for large folders)') });
    try {
      const g = await groessenAbfragen(pfad);
      if (!hier()) return;
      fenster.setOrdnerGroessen(new Map(g.kinder.filter((k) => k.istOrdner).map((k) => [k.name, k.bytes])));
      const text = t(`${groesse(g.bytes)} in ${g.dateien} Dateien`, `${groesse(g.bytes)} in ${g.dateien} files`) + (g.unvollstaendig ? t(' (nicht vollständig gezählt)', ' (not completely counted)') : '');
      setGroessen({ rechte, pfad, text });
    } catch (e) {
      if (!hier()) return;
      setGroessen(null);
      u.fehlerMelden(e);
    }
  };
  // A pane that moved on drops its size line.
  useEffect(() => {
    setGroessen((g) => (g && (g.rechte ? z.rechts.pfad : z.links.pfad) !== g.pfad ? null : g));
  }, [z.links.pfad, z.rechts.pfad]);
  // Shown with its pane: in two panes inside the half it belongs to.
  const groessenZeile = (rechte: boolean) => {
    const fenster = rechte ? z.rechts : z.links;
    if (!groessen || groessen.rechte !== rechte || groessen.pfad !== fenster.pfad) return null;
    return <p className="leise groessenzeile">{groessen.text}</p>;
  };

  const modVerschieben = () => {
    const grund = archivGrund(u);
    if (grund) return u.melden(grund);
    if (!items.length) return u.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    u.zeigen(
      <ZielWahl
        titel={t('➜ Verschieben', '➜ Move')}
        wurzel="/"
        start={f.pfad}
        pruefen={(ziel) => archivZiel(ziel, f.pfad, items)}
        schliessen={u.schliessen}
        bestaetigen={async (ziel) => {
          const n = zahl(await dateien.modMove(items, ziel), items.length);
          u.geaendert();
          u.melden(verschobenText(n, ziel));
        }}
      />,
    );
  };

  const loeschen = () => {
    if (!items.length) return u.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    const grund = archivGrund(u);
    if (grund) return u.melden(grund);
    modLoeschenFragen(u, items, () => u.geaendert());
  };

  const leiste = (
    <>
      <button onClick={() => neuerOrdner(u)}>{t('＋ Neuer Ordner', '＋ New folder')}</button>
      <button onClick={() => void ordnerGroessen()}>{t('📊 Ordnergrössen', '📊 Folder sizes')}</button>
      <button aria-pressed={z.zwei} onClick={z.umschalten}>
        {t('◫ 2 Fenster', '◫ 2 panes')}
      </button>
      <button
        onClick={() => {
          const e = f.gezeigt.find((x) => f.auswahl.has(x.name) && x.isDir);
          u.zeigen(<Eigenschaften pfad={e ? vollerPfad(f.pfad, e.name) : f.pfad} oeffnen={f.oeffnen} schliessen={u.schliessen} />);
        }}
      >
        {t('ℹ Eigenschaften', 'ℹ Properties')}
      </button>
      <button disabled={f.auswahl.size !== 1} onClick={() => umbenennen(u)}>
        {t('✎ Umbenennen', '✎ Rename')}
      </button>
      <button disabled={!items.length} onClick={modVerschieben}>
        {t('➜ Verschieben', '➜ Move')}
      </button>
      <button disabled={!items.length} onClick={loeschen}>
        {t('🗑 Löschen', '🗑 Delete')}
      </button>
      {musterFeld}
    </>
  );

  return { leiste, groessenZeile };
}
