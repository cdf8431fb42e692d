// The personal area's own actions: uploads into the shown folder (picked or
// dropped on the window), new documents, moving, the trash with restore,
// shared links, and its toolbar with the storage bar.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { dialog as dateiDialog, fehlerText, fenster as fensterBruecke, invoke } from '../bruecke';
import { satz, zahl } from '../lib/antwort';
import { dateien, uploads as uploadBefehle } from '../lib/befehle';
import { groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { ersetzenText, gewaehltePfade, gleichnamige, persoErgebnis, ziehenLesen } from '../uploads/liste';
import { auflisten } from './ablage';
import { neuerOrdner, umbenennen } from './aenderungen';
import { Frage, NamenDialog, ZielWahl } from './Dialoge';
import {
  NEU_STANDARD,
  PAPIERKORB,
  PERSO,
  SHARED,
  SYSTEMSICHERUNG_HINWEIS,
  imPapierkorb,
  inSystemsicherung,
  letzterTeil,
  neuerDokumentname,
  verschiebenAufteilen,
  vollerPfad,
  zielPruefen,
  type NeuesDokument,
} from './regeln';
import { nachSharedVerschieben, SharedDialog } from './Shared';
import { nameOderAnzahl, type Umgebung } from './umgebung';
import { Verlauf } from './Verlauf';


export interface Belegung {
  belegt: number;
  grenze: number;
}

interface Teile {
  belegung: Belegung | null;
  herunterladenKnopf: ReactNode;
  suchfeld: ReactNode;
  dokumentOeffnen: (bereich: 'archiv' | 'perso', ordner: string, datei: string, neu: boolean) => void;
}

/** The actions and toolbar of the personal area; `aktiv` only there (the hooks run in both areas). */
export function usePersoAktionen(u: Umgebung, aktiv: boolean, teile: Teile) {
  const { f, items } = u;
  const belegung = teile.belegung;
  const dokumentOeffnen = teile.dokumentOeffnen;
  const [verlaufOffen, setVerlaufOffen] = useState(false);
  // Files dragged over the window.
  const [ziehtUeber, setZiehtUeber] = useState(false);
  const gesperrtDurchSicherung = inSystemsicherung(f.pfad) || items.some((i) => inSystemsicherung(i.path));

  // Uploading into the shown folder.
  const hochladenErlaubt = !inSystemsicherung(f.pfad);
  const persoHochladen = async (ordner: string, pfade: string[]) => {
    try {
      const frei = belegung ? Math.max(0, belegung.grenze - belegung.belegt) : null;
      const a = satz(await uploadBefehle.einreihen(pfade, ordner, frei));
      u.melden(persoErgebnis(zahl(a.accepted), zahl(a.skipped)));
    } catch (e) {
      u.fehlerMelden(e);
    }
  };
  /** Chosen or dropped paths: asks first when a name exists in the shown folder. */
  const hochladenNach = (pfade: string[]) => {
    if (!pfade.length) return;
    if (!hochladenErlaubt) return u.melden(SYSTEMSICHERUNG_HINWEIS());
    const ordner = f.pfad;
    const doppelt = gleichnamige(pfade, u.namenHier());
    if (!doppelt.length) return void persoHochladen(ordner, pfade);
    u.zeigen(
      <Frage
        titel={t('Ersetzen?', 'Replace?')}
        knopf={t('Ersetzen', 'Replace')}
        schliessen={u.schliessen}
        bestaetigen={async () => {
          void persoHochladen(ordner, pfade);
        }}
      >
        <p>{ersetzenText(doppelt)}</p>
      </Frage>,
    );
  };
  const hochladenWaehlen = async (ordner: boolean) => {
    try {
      const a = await dateiDialog.open(
        ordner ? { multiple: true, directory: true, title: t('Ordner hochladen', 'Upload folders') } : { multiple: true, title: t('Dateien hochladen', 'Upload files') },
      );
      hochladenNach(gewaehltePfade(a));
    } catch (e) {
      u.fehlerMelden(e);
    }
  };
  // Files dropped on the window go into the shown folder; the list shows where while they hover.
  const fallenRef = useRef(hochladenNach);
  fallenRef.current = hochladenNach;
  useEffect(() => {
    if (!aktiv) return;
    const weg = fensterBruecke.beiZiehen((roh) => {
      const z = ziehenLesen(roh);
      if (!z) return;
      setZiehtUeber(z.type === 'enter' || z.type === 'over');
      if (z.type === 'drop') fallenRef.current(z.paths);
    });
    return () => void weg.then((x) => x(), () => undefined);
  }, [aktiv]);

  const neuesDokument = (art: NeuesDokument) =>
    u.zeigen(
      <NamenDialog
        titel={{ pdf: t('＋ Neues PDF', '＋ New PDF'), tabelle: t('＋ Neue Tabelle', '＋ New spreadsheet'), text: t('＋ Neues Textdokument', '＋ New text document'), grafik: t('＋ Neue Grafik', '＋ New graphic') }[art]}
        knopf={t('Anlegen', 'Create')}
        start={NEU_STANDARD[art]}
        vorhanden={u.namenHier()}
        schliessen={u.schliessen}
        bestaetigen={async (name) => {
          const voll = neuerDokumentname(art, name);
          if (u.namenHier().includes(voll)) throw t('Diesen Namen gibt es hier schon.', 'This name already exists here.');
          await dateien.dokumentOeffnen('perso', f.pfad, voll, true);
        }}
      />,
    );

  const persoVerschieben = () => {
    if (!items.length) return u.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    const auswahl = items.map((i) => ({ ...i, name: letzterTeil(i.path) }));
    u.zeigen(
      <ZielWahl
        titel={t('⇄ Verschieben', '⇄ Move')}
        wurzel={PERSO}
        start={f.pfad}
        pruefen={(ziel) => zielPruefen(ziel, f.pfad, items)}
        schliessen={u.schliessen}
        bestaetigen={async (ziel) => {
          const { gehen, bleiben } = verschiebenAufteilen(auswahl, (await auflisten(ziel, true)).map((e) => e.name));
          let n = 0;
          try {
            for (const g of gehen) {
              await dateien.persoRename(g.path, vollerPfad(ziel, g.name), g.isDir);
              n++;
            }
          } finally {
            if (n) u.geaendert();
          }
          const ort = letzterTeil(ziel) || ziel;
          let meldung = n === 1 ? t(`1 Eintrag verschoben → ${ort}`, `1 entry moved → ${ort}`) : t(`${n} Einträge verschoben → ${ort}`, `${n} entries moved → ${ort}`);
          if (bleiben.length)
            meldung += t(
              ` – schon vorhanden, nicht verschoben: ${bleiben.map((b) => `„${b.name}“`).join(', ')}`,
              ` – already there, not moved: ${bleiben.map((b) => `“${b.name}”`).join(', ')}`,
            );
          u.melden(meldung);
        }}
      />,
    );
  };

  const loeschen = () => {
    if (!items.length) return u.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    const endgueltig = imPapierkorb(f.pfad);
    u.zeigen(
      <Frage
        titel={endgueltig ? t('Endgültig löschen?', 'Delete permanently?') : t('Löschen?', 'Delete?')}
        knopf={endgueltig ? t('Endgültig löschen', 'Delete permanently') : t('Löschen', 'Delete')}
        schliessen={u.schliessen}
        bestaetigen={async () => {
          await dateien.persoPapierkorb(items);
          u.geaendert();
        }}
      >
        <p>
          {t(`${nameOderAnzahl(items)} löschen?`, `Delete ${nameOderAnzahl(items)}?`)}
          {items.some((i) => i.isDir) ? t(' Ordner samt Inhalt.', ' Folders with their content.') : ''}{' '}
          {endgueltig
            ? t('Das kann nicht rückgängig gemacht werden.', 'This cannot be undone.')
            : t(
                'Unter „🗑 Papierkorb“ 30 Tage wiederherstellbar, danach automatisch gelöscht. Bis dahin zählt es zum belegten Speicher.',
                'Restorable for 30 days under “🗑 Trash”, then deleted automatically. Until then it counts towards the used storage.',
              )}
        </p>
      </Frage>,
    );
  };

  const papierkorbOeffnen = async () => {
    try {
      if (!(await auflisten(PERSO)).some((e) => e.isDir && e.name === '_Papierkorb')) {
        await dateien.persoMkdirAll(PAPIERKORB);
        u.geaendert();
      }
      f.oeffnen(PAPIERKORB);
    } catch (e) {
      u.fehlerMelden(e);
    }
  };

  const wiederherstellen = async () => {
    if (!items.length) return u.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    try {
      const n = zahl(await dateien.persoWiederherstellen(items), items.length);
      u.geaendert();
      u.melden(n === 1 ? t('Wiederhergestellt – wieder am alten Ort.', 'Restored – back in its old place.') : t(`${n} Einträge wiederhergestellt – wieder am alten Ort.`, `${n} entries restored – back in their old place.`));
    } catch (e) {
      u.fehlerMelden(e);
    }
  };

  const papierkorbLeeren = () =>
    u.zeigen(
      <Frage titel={t('Papierkorb leeren?', 'Empty the trash?')} knopf={t('Papierkorb leeren', 'Empty trash')} schliessen={u.schliessen} bestaetigen={async () => {
        await dateien.persoPapierkorbLeeren();
        u.geaendert();
        f.oeffnen(PERSO);
      }}>
        <p>{t('Alles im Papierkorb wird endgültig gelöscht. Das kann nicht rückgängig gemacht werden.', 'Everything in the trash is deleted permanently. This cannot be undone.')}</p>
      </Frage>,
    );

  // A shared link moves its file: never out of the system backups, nor out of the trash past its restore.
  const sharedGesperrt = gesperrtDurchSicherung
    ? SYSTEMSICHERUNG_HINWEIS()
    : imPapierkorb(f.pfad)
      ? t('Im Papierkorb wird nichts geteilt – erst „↩ Wiederherstellen“.', 'Nothing is shared from the trash – “↩ Restore” it first.')
      : null;
  const shared = () => {
    if (sharedGesperrt) return u.melden(sharedGesperrt);
    const dateienGewaehlt = f.gezeigt.filter((e) => f.auswahl.has(e.name));
    if (dateienGewaehlt.length !== 1 || dateienGewaehlt[0].isDir) return u.zeigen(<SharedDialog datei={null} schliessen={u.schliessen} />);
    const e = dateienGewaehlt[0];
    const ordner = f.pfad;
    u.zeigen(
      <Frage
        titel={t('🔗 Shared', '🔗 Shared')}
        knopf={t('Weiter', 'Continue')}
        schliessen={u.schliessen}
        bestaetigen={async () => {
          await nachSharedVerschieben(ordner, e.name);
          f.oeffnen(SHARED);
          setTimeout(() => u.zeigen(<SharedDialog datei={vollerPfad(SHARED, e.name)} schliessen={u.schliessen} />));
        }}
      >
        <p>
          {ordner === SHARED
            ? t(`„${e.name}“ liegt schon im Ordner „Shared“.`, `“${e.name}” is already in the folder “Shared”.`)
            : t(`„${e.name}“ wird dafür in den Ordner „Shared“ verschoben.`, `“${e.name}” is moved into the folder “Shared” for this.`)}
        </p>
      </Frage>,
    );
  };

  const sicherungsTitel = gesperrtDurchSicherung ? SYSTEMSICHERUNG_HINWEIS() : undefined;
  const leiste = (
    <>
      <button disabled={!hochladenErlaubt} title={hochladenErlaubt ? undefined : SYSTEMSICHERUNG_HINWEIS()} onClick={() => void hochladenWaehlen(false)}>
        {t('⇪ Dateien hochladen', '⇪ Upload files')}
      </button>
      <button disabled={!hochladenErlaubt} title={hochladenErlaubt ? undefined : SYSTEMSICHERUNG_HINWEIS()} onClick={() => void hochladenWaehlen(true)}>
        {t('⇪ Ordner hochladen', '⇪ Upload folders')}
      </button>
      <button onClick={() => neuerOrdner(u)}>{t('＋ Neuer Ordner', '＋ New folder')}</button>
      <button onClick={() => neuesDokument('pdf')}>{t('＋ Neues PDF', '＋ New PDF')}</button>
      <button onClick={() => neuesDokument('tabelle')}>{t('＋ Neue Tabelle', '＋ New spreadsheet')}</button>
      <button onClick={() => neuesDokument('text')}>{t('＋ Neues Textdokument', '＋ New text document')}</button>
      <button onClick={() => neuesDokument('grafik')}>{t('＋ Neue Grafik', '＋ New graphic')}</button>
      <button onClick={() => void invoke('bildschirmfoto_starten').catch((e) => u.melden(fehlerText(e)))}>{t('📸 Bildschirmfoto', '📸 Screenshot')}</button>
      <span className="verlauf-anker">
        <button aria-expanded={verlaufOffen} onClick={() => setVerlaufOffen(!verlaufOffen)}>
          {t('🕘 Zuletzt bearbeitet', '🕘 Recently edited')}
        </button>
        {verlaufOffen && <Verlauf schliessen={() => setVerlaufOffen(false)} oeffnen={(e) => void dokumentOeffnen(e.bereich, e.ordner, e.datei, false)} />}
      </span>
      <button disabled={f.auswahl.size !== 1 || gesperrtDurchSicherung} title={sicherungsTitel} onClick={() => umbenennen(u)}>
        {t('✎ Umbenennen', '✎ Rename')}
      </button>
      <button disabled={!items.length || gesperrtDurchSicherung} title={sicherungsTitel} onClick={persoVerschieben}>
        {t('⇄ Verschieben', '⇄ Move')}
      </button>
      {imPapierkorb(f.pfad) && (
        <button disabled={!items.length} onClick={() => void wiederherstellen()}>
          {t('↩ Wiederherstellen', '↩ Restore')}
        </button>
      )}
      <button disabled={!items.length || gesperrtDurchSicherung} title={sicherungsTitel} onClick={loeschen}>
        {'🗑 ' + (imPapierkorb(f.pfad) ? t('Endgültig löschen', 'Delete permanently') : t('Löschen', 'Delete'))}
      </button>
      {imPapierkorb(f.pfad) ? (
        <button onClick={papierkorbLeeren}>{t('Papierkorb leeren', 'Empty trash')}</button>
      ) : (
        <button onClick={() => void papierkorbOeffnen()}>{t('🗑 Papierkorb', '🗑 Trash')}</button>
      )}
      <button disabled={!!sharedGesperrt} title={sharedGesperrt ?? undefined} onClick={shared}>
        {t('🔗 Shared', '🔗 Shared')}
      </button>
      {teile.herunterladenKnopf}
      {teile.suchfeld}
      <Speicherbalken belegung={teile.belegung} />
    </>
  );

  return { leiste, hochladenErlaubt: aktiv && hochladenErlaubt, ziehtUeber: aktiv && ziehtUeber };
}

function Speicherbalken({ belegung }: { belegung: { belegt: number; grenze: number } | null }) {
  if (!belegung) return <span className="speicherbalken leise">{t('Belegung wird berechnet …', 'Calculating usage …')}</span>;
  const anteil = belegung.grenze > 0 ? Math.min(1, belegung.belegt / belegung.grenze) : 1;
  return (
    <span className={`speicherbalken${anteil >= 0.9 ? ' voll' : ''}`}>
      <span className="balken">
        <span style={{ width: `${anteil * 100}%` }} />
      </span>
      {t(`${groesse(belegung.belegt)} von ${groesse(belegung.grenze)} belegt`, `${groesse(belegung.belegt)} of ${groesse(belegung.grenze)} used`)}
    </span>
  );
}

