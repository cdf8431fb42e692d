// The file browser of one area: toolbar, tree, list (or two panes), the
// searches and the dialogs of the area's actions.
import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { dialog as dateiDialog, fenster as fensterBruecke } from '../bruecke';
import { ja, liste, satz, text, zahl } from '../lib/antwort';
import { dateien, modKi, uploads as uploadBefehle, type Element } from '../lib/befehle';
import { groesse } from '../lib/format';
import { lesen, schreiben, zahlLesen } from '../lib/speicher';
import { t } from '../lib/sprache';
import { ziehen } from '../lib/ziehen';
import { bereichDurchsuchen, auflisten, bereichGeaendert, SUCHE_GRENZE, type Treffer } from './ablage';
import { Bildbetrachter, hatBilder } from './Bildbetrachter';
import { Dateiliste } from './Dateiliste';
import { Frage, NamenDialog, ZielWahl } from './Dialoge';
import { Eigenschaften, groessenAbfragen } from './Eigenschaften';
import { auswahlNachKlick, useFenster, type Fenster } from './fenster';
import { Ordnerbaum } from './Ordnerbaum';
import {
  NEU_STANDARD,
  PAPIERKORB,
  PERSO,
  SHARED,
  SYSTEMSICHERUNG_HINWEIS,
  TYPFILTER,
  UPLOAD,
  archivAenderbar,
  elternOrdner,
  imPapierkorb,
  imZwischenspeicher,
  inSystemsicherung,
  letzterTeil,
  liegtIn,
  neuerDokumentname,
  oeffnenArt,
  typfilterText,
  umbenennenTeile,
  verschiebenAufteilen,
  vollerPfad,
  zielPruefen,
  type Bereich,
  type Eintrag,
  type NeuesDokument,
  type PlayerRecht,
} from './regeln';
import { nachSharedVerschieben, SharedDialog } from './Shared';
import { Verlauf } from './Verlauf';
import { ersetzenText, gewaehltePfade, gleichnamige, persoErgebnis, ziehenLesen, type Upload } from '../uploads/liste';
import { Eingang, Uploadliste } from '../uploads/Uploadliste';

export const NICHT_VERFUEGBAR = () => t('In dieser Version noch nicht verfügbar.', 'Not available in this version yet.');
const BAUM_STANDARD = 260;
const MUSTER_GRENZE = 1000;
const DOPPELKLICK_MS = 300;

interface Props {
  bereich: Bereich;
  moderator: boolean;
  player: PlayerRecht;
  /** The personal area's uploads. */
  uploads: Upload[];
  melden: (text: string) => void;
  fehlerMelden: (e: unknown) => void;
  /** The counts the status bar shows when there is no message. */
  zaehlerSetzen: (text: string) => void;
}

interface MusterTreffer {
  pfad: string;
  name: string;
  groesse: number;
  geaendert: string;
  istOrdner: boolean;
}

const elementeVon = (f: Fenster): Element[] =>
  f.gezeigt.filter((e) => f.auswahl.has(e.name)).map((e) => ({ path: vollerPfad(f.pfad, e.name), isDir: e.isDir, size: e.size }));

/** "„name“" for one entry, else "<n> Einträge". */
const nameOderAnzahl = (items: Element[]) =>
  items.length === 1 ? `„${letzterTeil(items[0].path)}“` : t(`${items.length} Einträge`, `${items.length} entries`);

export function Dateibrowser(p: Props) {
  const wurzel = p.bereich === 'archiv' ? '/' : PERSO;
  const links = useFenster(wurzel, p.fehlerMelden);
  const rechts = useFenster(wurzel, p.fehlerMelden);
  const zweiMoeglich = p.bereich === 'archiv' && p.moderator;
  const [zwei, setZwei] = useState(false);
  const [rechtsAktiv, setRechtsAktiv] = useState(false);
  const f = zwei && rechtsAktiv ? rechts : links;
  const [dialog, setDialog] = useState<ReactNode>(null);
  const [betrachter, setBetrachter] = useState<{ ordner: string; eintraege: Eintrag[]; start: string } | null>(null);
  const [verlaufOffen, setVerlaufOffen] = useState(false);
  const [baumBreite, setBaumBreite] = useState(zahlLesen('kv-baum-breite', BAUM_STANDARD, 150, 640));
  const [belegung, setBelegung] = useState<{ belegt: number; grenze: number } | null>(null);
  // Whole-area search of the personal area.
  const [suchtext, setSuchtext] = useState('');
  const [suche, setSuche] = useState<{ laeuft: boolean; treffer: Treffer[]; text: string } | null>(null);
  const suchFolge = useRef(0);
  // A click on a hit ends the search in its folder once no second click of a double-click follows.
  const trefferKlick = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(trefferKlick.current), []);
  // Pattern search of moderators.
  const [muster, setMuster] = useState('');
  const [musterErgebnis, setMusterErgebnis] = useState<{ treffer: MusterTreffer[]; unvollstaendig: boolean; laeuft: boolean } | null>(null);
  const [musterAuswahl, setMusterAuswahl] = useState<Set<string>>(new Set());
  const [musterAnker, setMusterAnker] = useState(-1);
  const musterFolge = useRef(0);
  // The size line of 📊: for the pane (right or not) and folder it counted.
  const [groessen, setGroessen] = useState<{ rechte: boolean; pfad: string; text: string } | null>(null);
  // Files dragged over the window (personal area).
  const [ziehtUeber, setZiehtUeber] = useState(false);

  const schliessen = () => setDialog(null);
  const geaendert = () => bereichGeaendert(p.bereich);
  const kannAendern = p.bereich === 'perso' || p.moderator;

  // The stored two-pane mode comes back once the moderator right is known.
  useEffect(() => {
    if (!zweiMoeglich || zwei || lesen('kv-zwei-fenster') !== '1') return;
    rechts.oeffnen(links.pfad);
    setZwei(true);
    // Only when the right becomes known.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [zweiMoeglich]);
  useEffect(() => {
    const neu = (e: Event) => {
      const d = satz((e as CustomEvent).detail);
      if (typeof d.belegt === 'number' && typeof d.grenze === 'number') setBelegung({ belegt: d.belegt, grenze: d.grenze });
    };
    window.addEventListener('kv-speicher', neu);
    return () => window.removeEventListener('kv-speicher', neu);
  }, []);

  // The counts of the status bar.
  useEffect(() => {
    if (f.pfad === UPLOAD) {
      p.zaehlerSetzen('');
    } else if (suche) {
      p.zaehlerSetzen(
        suche.laeuft ? t('Suche läuft …', 'Searching …') : t(`${suche.treffer.length} Treffer im persönlichen Bereich`, `${suche.treffer.length} hits in the personal area`),
      );
    } else if (p.bereich === 'perso' && f.alle !== null && f.alle.length === 0 && !f.fehler) {
      p.zaehlerSetzen(t('Noch leer – Dateien hierher ziehen oder „Dateien hochladen“ wählen.', 'Still empty – drag files here or choose “Upload files”.'));
    } else {
      const gefiltert = f.filter.trim() !== '' || f.typ !== 'alle';
      p.zaehlerSetzen(
        t(`${f.gezeigt.length} Einträge`, `${f.gezeigt.length} entries`) + (gefiltert ? t(`, ${f.gefiltert} gefiltert`, `, ${f.gefiltert} filtered`) : ''),
      );
    }
    // The setter is stable for the shell's lifetime.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [suche, f.pfad, f.alle, f.gezeigt, f.filter, f.typ, f.gefiltert, f.fehler, p.bereich]);

  // The whole-area search: from 2 characters, 350 ms after the last keystroke.
  useEffect(() => {
    const nummer = ++suchFolge.current;
    const s = suchtext.trim();
    if (s.length < 2) {
      setSuche(null);
      return;
    }
    const zeit = setTimeout(() => {
      setSuche({ laeuft: true, treffer: [], text: s });
      bereichDurchsuchen(s, () => nummer === suchFolge.current).then((treffer) => {
        if (nummer === suchFolge.current) setSuche({ laeuft: false, treffer, text: s });
      });
    }, 350);
    return () => clearTimeout(zeit);
  }, [suchtext]);

  // ---- downloading and opening
  /** The download folder from the settings, or asked once ("Jedes Mal fragen"); null when cancelled. */
  const zielWaehlen = async (): Promise<string | null> => {
    const ziel = text(await dateien.zielordner());
    if (ziel) return ziel;
    const gewaehlt = await dateiDialog.open({ directory: true, title: t('Wohin speichern?', 'Where to save?') });
    return typeof gewaehlt === 'string' && gewaehlt ? gewaehlt : null;
  };
  /** Queues the groups (one queue request each) into one target folder. */
  const herunterladenIn = async (gruppen: Element[][]) => {
    if (!gruppen.some((g) => g.length)) return p.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    try {
      const ziel = await zielWaehlen();
      if (!ziel) return;
      if (gruppen.some((g) => g.some((i) => i.isDir))) p.melden(t('Ordner werden eingelesen …', 'Reading folders …'));
      let n = 0;
      for (const g of gruppen) n += zahl(await dateien.einreihen(g, ziel));
      p.melden(t(`${n} Datei(en) zur Warteschlange hinzugefügt → ${ziel}`, `${n} file(s) added to the queue → ${ziel}`));
    } catch (e) {
      p.fehlerMelden(e);
    }
  };
  const herunterladen = (items: Element[]) => herunterladenIn([items]);

  const dokumentOeffnen = (bereich: Bereich, ordner: string, datei: string, neu: boolean) =>
    dateien.dokumentOeffnen(bereich, ordner, datei, neu).catch(p.fehlerMelden);

  /** The viewer over the pictures of the folder; a hit's folder is listed first. */
  const bildZeigen = async (ordner: string, e: Eintrag, eintraegeDesOrdners?: Eintrag[]) => {
    let eintraege = eintraegeDesOrdners;
    if (!eintraege) eintraege = await auflisten(ordner).catch(() => []);
    if (!eintraege.some((x) => !x.isDir && x.name === e.name)) eintraege = [...eintraege, e];
    setBetrachter({ ordner, eintraege, start: e.name });
  };

  /** Opens an entry of `ordner`; the searches pass no listing, their hit's folder is listed when needed. */
  const oeffnen = (fenster: Fenster, ordner: string, e: Eintrag, eintraegeDesOrdners?: Eintrag[]) => {
    const bereich: Bereich = liegtIn(ordner, PERSO) ? 'perso' : 'archiv';
    switch (oeffnenArt(e, bereich, p.player)) {
      case 'ordner':
        return fenster.oeffnen(vollerPfad(ordner, e.name));
      case 'bild':
        return void bildZeigen(ordner, e, eintraegeDesOrdners);
      case 'player':
        return p.melden(t('Der Player ist in dieser Version noch nicht verfügbar.', 'The player is not available in this version yet.'));
      case 'dokument':
        return void dokumentOeffnen(bereich, ordner, e.name, false);
      default:
        return void herunterladen([{ path: vollerPfad(ordner, e.name), isDir: false, size: e.size }]);
    }
  };

  // ---- uploading into the shown personal folder
  const hochladenErlaubt = p.bereich === 'perso' && !inSystemsicherung(f.pfad);
  const persoHochladen = async (ordner: string, pfade: string[]) => {
    try {
      const frei = belegung ? Math.max(0, belegung.grenze - belegung.belegt) : null;
      const a = satz(await uploadBefehle.einreihen(pfade, ordner, frei));
      p.melden(persoErgebnis(zahl(a.accepted), zahl(a.skipped)));
    } catch (e) {
      p.fehlerMelden(e);
    }
  };
  /** Chosen or dropped paths: asks first when a name exists in the shown folder. */
  const hochladenNach = (pfade: string[]) => {
    if (!pfade.length) return;
    if (!hochladenErlaubt) return p.melden(SYSTEMSICHERUNG_HINWEIS());
    const ordner = f.pfad;
    const doppelt = gleichnamige(pfade, namenHier());
    if (!doppelt.length) return void persoHochladen(ordner, pfade);
    setDialog(
      <Frage
        titel={t('Ersetzen?', 'Replace?')}
        knopf={t('Ersetzen', 'Replace')}
        schliessen={schliessen}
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
      p.fehlerMelden(e);
    }
  };
  // Files dropped on the window go into the shown folder; the list shows where while they hover.
  const fallenRef = useRef(hochladenNach);
  fallenRef.current = hochladenNach;
  useEffect(() => {
    if (p.bereich !== 'perso') return;
    const weg = fensterBruecke.beiZiehen((roh) => {
      const z = ziehenLesen(roh);
      if (!z) return;
      setZiehtUeber(z.type === 'enter' || z.type === 'over');
      if (z.type === 'drop') fallenRef.current(z.paths);
    });
    return () => void weg.then((x) => x(), () => undefined);
  }, [p.bereich]);

  // ---- selection
  const klick = (fenster: Fenster) => (i: number, ev: MouseEvent) => {
    const namen = fenster.gezeigt.map((e) => e.name);
    fenster.setAuswahl(auswahlNachKlick(namen, fenster.auswahl, fenster.anker, i, { ctrl: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey }));
    if (!ev.shiftKey) fenster.setAnker(i);
  };

  // ---- changes
  const items = elementeVon(f);
  const gesperrtDurchSicherung = p.bereich === 'perso' && (inSystemsicherung(f.pfad) || items.some((i) => inSystemsicherung(i.path)));
  const archivGrund = p.bereich === 'archiv' ? archivAenderbar(f.pfad) : null;
  const namenHier = () => (f.alle ?? []).map((e) => e.name);

  const neuerOrdner = () => {
    if (archivGrund) return p.melden(archivGrund);
    setDialog(
      <NamenDialog
        titel={t('Neuer Ordner', 'New folder')}
        knopf={t('Anlegen', 'Create')}
        start=""
        vorhanden={namenHier()}
        schliessen={schliessen}
        bestaetigen={async (name) => {
          await (p.bereich === 'perso' ? dateien.persoMkdir(vollerPfad(f.pfad, name)) : dateien.modMkdir(vollerPfad(f.pfad, name)));
          geaendert();
        }}
      />,
    );
  };

  const neuesDokument = (art: NeuesDokument) =>
    setDialog(
      <NamenDialog
        titel={{ pdf: t('＋ Neues PDF', '＋ New PDF'), tabelle: t('＋ Neue Tabelle', '＋ New spreadsheet'), text: t('＋ Neues Textdokument', '＋ New text document'), grafik: t('＋ Neue Grafik', '＋ New graphic') }[art]}
        knopf={t('Anlegen', 'Create')}
        start={NEU_STANDARD[art]}
        vorhanden={namenHier()}
        schliessen={schliessen}
        bestaetigen={async (name) => {
          const voll = neuerDokumentname(art, name);
          if (namenHier().includes(voll)) throw t('Diesen Namen gibt es hier schon.', 'This name already exists here.');
          await dateien.dokumentOeffnen('perso', f.pfad, voll, true);
        }}
      />,
    );

  const umbenennen = () => {
    if (archivGrund) return p.melden(archivGrund);
    const e = f.gezeigt.find((x) => f.auswahl.has(x.name));
    if (!e || f.auswahl.size !== 1) return p.melden(t('Bitte genau einen Eintrag auswählen.', 'Please select exactly one entry.'));
    const { stamm, endung } = umbenennenTeile(e.name, e.isDir);
    setDialog(
      <NamenDialog
        titel={t('✎ Umbenennen', '✎ Rename')}
        knopf={t('Umbenennen', 'Rename')}
        start={stamm}
        endung={endung}
        vorhanden={namenHier()}
        eigener={e.name}
        schliessen={schliessen}
        bestaetigen={async (name) => {
          if (name === e.name) return;
          const von = vollerPfad(f.pfad, e.name);
          const nach = vollerPfad(f.pfad, name);
          await (p.bereich === 'perso' ? dateien.persoRename(von, nach, e.isDir) : dateien.modRename(von, nach, e.isDir));
          geaendert();
        }}
      />,
    );
  };

  const persoVerschieben = () => {
    if (!items.length) return p.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    const auswahl = items.map((i) => ({ ...i, name: letzterTeil(i.path) }));
    setDialog(
      <ZielWahl
        titel={t('⇄ Verschieben', '⇄ Move')}
        wurzel={PERSO}
        start={f.pfad}
        pruefen={(ziel) => zielPruefen(ziel, f.pfad, items)}
        schliessen={schliessen}
        bestaetigen={async (ziel) => {
          const { gehen, bleiben } = verschiebenAufteilen(auswahl, (await auflisten(ziel, true)).map((e) => e.name));
          let n = 0;
          try {
            for (const g of gehen) {
              await dateien.persoRename(g.path, vollerPfad(ziel, g.name), g.isDir);
              n++;
            }
          } finally {
            if (n) geaendert();
          }
          const ort = letzterTeil(ziel) || ziel;
          let meldung = n === 1 ? t(`1 Eintrag verschoben → ${ort}`, `1 entry moved → ${ort}`) : t(`${n} Einträge verschoben → ${ort}`, `${n} entries moved → ${ort}`);
          if (bleiben.length)
            meldung += t(
              ` – schon vorhanden, nicht verschoben: ${bleiben.map((b) => `„${b.name}“`).join(', ')}`,
              ` – already there, not moved: ${bleiben.map((b) => `“${b.name}”`).join(', ')}`,
            );
          p.melden(meldung);
        }}
      />,
    );
  };

  const archivZiel = (ziel: string, quelle: string, was: { path: string; isDir: boolean }[]) =>
    ziel === '/' || liegtIn(ziel, UPLOAD)
      ? t('Hauptordner werden nicht verändert – bitte einen Ordner öffnen.', 'Top folders are not changed – please open a folder.')
      : zielPruefen(ziel, quelle, was);

  const verschobenText = (n: number, ordner: string) =>
    n === 1 ? t(`1 Eintrag nach „${ordner}“ verschoben.`, `1 entry moved to “${ordner}”.`) : t(`${n} Einträge nach „${ordner}“ verschoben.`, `${n} entries moved to “${ordner}”.`);

  const modVerschieben = () => {
    if (archivGrund) return p.melden(archivGrund);
    if (!items.length) return p.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    setDialog(
      <ZielWahl
        titel={t('➜ Verschieben', '➜ Move')}
        wurzel="/"
        start={f.pfad}
        pruefen={(ziel) => archivZiel(ziel, f.pfad, items)}
        schliessen={schliessen}
        bestaetigen={async (ziel) => {
          const n = zahl(await dateien.modMove(items, ziel), items.length);
          geaendert();
          p.melden(verschobenText(n, ziel));
        }}
      />,
    );
  };

  const loeschen = () => {
    if (!items.length) return p.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    if (p.bereich === 'perso') {
      const endgueltig = imPapierkorb(f.pfad);
      setDialog(
        <Frage
          titel={endgueltig ? t('Endgültig löschen?', 'Delete permanently?') : t('Löschen?', 'Delete?')}
          knopf={endgueltig ? t('Endgültig löschen', 'Delete permanently') : t('Löschen', 'Delete')}
          schliessen={schliessen}
          bestaetigen={async () => {
            await dateien.persoPapierkorb(items);
            geaendert();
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
      return;
    }
    if (archivGrund) return p.melden(archivGrund);
    modLoeschenFragen(items, () => geaendert());
  };

  const modLoeschenFragen = (was: Element[], danach: (n: number) => void) => {
    // One entry of a staging folder is enough: it goes for good, so the question says so.
    const staging = was.some((w) => imZwischenspeicher(w.path));
    setDialog(
      <Frage
        titel={staging ? t('Endgültig löschen?', 'Delete permanently?') : t('In den Papierkorb?', 'Into the trash?')}
        knopf={staging ? t('Endgültig löschen', 'Delete permanently') : t('In den Papierkorb', 'Into the trash')}
        schliessen={schliessen}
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
  };

  const papierkorbOeffnen = async () => {
    try {
      if (!(await auflisten(PERSO)).some((e) => e.isDir && e.name === '_Papierkorb')) {
        await dateien.persoMkdirAll(PAPIERKORB);
        geaendert();
      }
      f.oeffnen(PAPIERKORB);
    } catch (e) {
      p.fehlerMelden(e);
    }
  };

  const wiederherstellen = async () => {
    if (!items.length) return p.melden(t('Bitte etwas auswählen.', 'Please select something.'));
    try {
      const n = zahl(await dateien.persoWiederherstellen(items), items.length);
      geaendert();
      p.melden(n === 1 ? t('Wiederhergestellt – wieder am alten Ort.', 'Restored – back in its old place.') : t(`${n} Einträge wiederhergestellt – wieder am alten Ort.`, `${n} entries restored – back in their old place.`));
    } catch (e) {
      p.fehlerMelden(e);
    }
  };

  const papierkorbLeeren = () =>
    setDialog(
      <Frage titel={t('Papierkorb leeren?', 'Empty the trash?')} knopf={t('Papierkorb leeren', 'Empty trash')} schliessen={schliessen} bestaetigen={async () => {
        await dateien.persoPapierkorbLeeren();
        geaendert();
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
    if (sharedGesperrt) return p.melden(sharedGesperrt);
    const dateienGewaehlt = f.gezeigt.filter((e) => f.auswahl.has(e.name));
    if (dateienGewaehlt.length !== 1 || dateienGewaehlt[0].isDir) return setDialog(<SharedDialog datei={null} schliessen={schliessen} />);
    const e = dateienGewaehlt[0];
    const ordner = f.pfad;
    setDialog(
      <Frage
        titel={t('🔗 Shared', '🔗 Shared')}
        knopf={t('Weiter', 'Continue')}
        schliessen={schliessen}
        bestaetigen={async () => {
          await nachSharedVerschieben(ordner, e.name);
          f.oeffnen(SHARED);
          setTimeout(() => setDialog(<SharedDialog datei={vollerPfad(SHARED, e.name)} schliessen={schliessen} />));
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

  // ---- moderator tools
  // An answer lands only on the pane that asked, and only while it still shows the folder counted.
  const ordnerGroessen = async () => {
    const fenster = f;
    const rechte = zwei && rechtsAktiv;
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
      p.fehlerMelden(e);
    }
  };
  // A pane that moved on drops its size line.
  useEffect(() => {
    setGroessen((g) => (g && (g.rechte ? rechts.pfad : links.pfad) !== g.pfad ? null : g));
  }, [links.pfad, rechts.pfad]);
  // Shown with its pane: in two panes inside the half it belongs to.
  const groessenZeile = (rechte: boolean) => {
    const fenster = rechte ? rechts : links;
    if (!groessen || groessen.rechte !== rechte || groessen.pfad !== fenster.pfad) return null;
    return <p className="leise groessenzeile">{groessen.text}</p>;
  };

  // Enter passes the field's own text: a render still pending must not search the pattern before it.
  const musterSuchen = async (eingabe: string) => {
    const m = eingabe.trim();
    if (!m) return;
    const nummer = ++musterFolge.current;
    setMusterErgebnis({ treffer: [], unvollstaendig: false, laeuft: true });
    setMusterAuswahl(new Set());
    try {
      const a = satz(await modKi('POST', 'suche', { pfad: f.pfad, muster: m }));
      if (nummer !== musterFolge.current) return;
      const treffer = liste(a.treffer, (x) => {
        const s = satz(x);
        return text(s.pfad) ? { pfad: text(s.pfad), name: text(s.name) || letzterTeil(text(s.pfad)), groesse: zahl(s.groesse), geaendert: text(s.geaendert), istOrdner: ja(s.ist_ordner) } : null;
      });
      setMusterErgebnis({ treffer, unvollstaendig: ja(a.unvollstaendig), laeuft: false });
    } catch (e) {
      if (nummer !== musterFolge.current) return;
      setMusterErgebnis(null);
      p.fehlerMelden(e);
    }
  };
  const musterBeenden = () => {
    musterFolge.current++;
    setMusterErgebnis(null);
    setMuster('');
  };
  const gewaehlteTreffer = (musterErgebnis?.treffer ?? []).filter((x) => musterAuswahl.has(x.pfad));
  const trefferElemente = (was: MusterTreffer[]): Element[] => was.map((x) => ({ path: x.pfad, isDir: x.istOrdner, size: x.groesse }));
  const trefferEntfernen = (weg: Set<string>) => {
    setMusterErgebnis((e) => e && { ...e, treffer: e.treffer.filter((x) => !weg.has(x.pfad)) });
    setMusterAuswahl(new Set());
  };

  const trefferVerschieben = () => {
    const was = gewaehlteTreffer;
    if (!was.length) return;
    setDialog(
      <ZielWahl
        titel={t('⇄ Verschieben …', '⇄ Move …')}
        wurzel="/"
        start={f.pfad}
        pruefen={(ziel) => archivZiel(ziel, '', trefferElemente(was))}
        schliessen={schliessen}
        bestaetigen={async (ziel) => {
          const gehen = was.filter((x) => elternOrdner(x.pfad) !== ziel);
          const n = gehen.length ? zahl(await dateien.modMove(trefferElemente(gehen), ziel), gehen.length) : 0;
          trefferEntfernen(new Set(gehen.map((x) => x.pfad)));
          geaendert();
          p.melden(verschobenText(n, ziel));
        }}
      />,
    );
  };
  const trefferHerunterladen = async () => {
    const nachOrdner = new Map<string, Element[]>();
    for (const e of trefferElemente(gewaehlteTreffer)) nachOrdner.set(elternOrdner(e.path), [...(nachOrdner.get(elternOrdner(e.path)) ?? []), e]);
    await herunterladenIn([...nachOrdner.values()]);
  };

  // ---- two panes
  const zweiUmschalten = () => {
    if (!zwei) rechts.oeffnen(links.pfad);
    schreiben('kv-zwei-fenster', zwei ? '0' : '1');
    setZwei(!zwei);
    setRechtsAktiv(false);
  };
  const inAnderesFenster = async (vonRechts: boolean) => {
    const von = vonRechts ? rechts : links;
    const nach = vonRechts ? links : rechts;
    const was = elementeVon(von);
    if (!was.length) return p.melden(vonRechts ? t('Bitte im rechten Fenster etwas auswählen.', 'Please select something in the right pane.') : t('Bitte im linken Fenster etwas auswählen.', 'Please select something in the left pane.'));
    if (von.pfad === nach.pfad) return p.melden(t('Beide Fenster zeigen denselben Ordner.', 'Both panes show the same folder.'));
    if ([von.pfad, nach.pfad].some((x) => x === '/' || liegtIn(x, UPLOAD)))
      return p.melden(t('Hauptordner werden nicht verändert – bitte auf beiden Seiten einen Unterordner öffnen.', 'Top folders are not changed – please open a sub-folder on both sides.'));
    const grund = zielPruefen(nach.pfad, von.pfad, was);
    if (grund) return p.melden(grund);
    try {
      const n = zahl(await dateien.modMove(was, nach.pfad), was.length);
      geaendert();
      p.melden(verschobenText(n, nach.pfad));
    } catch (e) {
      p.fehlerMelden(e);
    }
  };
  useEffect(() => {
    if (!zwei) return;
    const taste = (e: KeyboardEvent) => {
      if (e.key !== 'F6' || document.querySelector('.dialog-grund')) return;
      e.preventDefault();
      void inAnderesFenster(rechtsAktiv);
    };
    window.addEventListener('keydown', taste);
    return () => window.removeEventListener('keydown', taste);
  });

  // ---- rendering
  const sicherungsTitel = gesperrtDurchSicherung ? SYSTEMSICHERUNG_HINWEIS() : undefined;
  const herunterladenKnopf = (
    <button onClick={() => void herunterladen(items)} disabled={!items.length} title={t('Auswahl in die Download-Warteschlange', 'Selection into the download queue')}>
      {t('⬇ Herunterladen', '⬇ Download')}
    </button>
  );
  const filterFelder = (
    <>
      <input type="text" className="filter" placeholder={t('Filtern …', 'Filter …')} aria-label={t('Filtern', 'Filter')} value={f.filter} onChange={(e) => f.setFilter(e.target.value)} />
      <select aria-label={t('Typ', 'Type')} value={f.typ} onChange={(e) => f.setTyp(e.target.value as typeof f.typ)}>
        {TYPFILTER.map((x) => (
          <option key={x} value={x}>
            {typfilterText(x)}
          </option>
        ))}
      </select>
    </>
  );

  const persoLeiste = (
    <>
      <button disabled={!hochladenErlaubt} title={hochladenErlaubt ? undefined : SYSTEMSICHERUNG_HINWEIS()} onClick={() => void hochladenWaehlen(false)}>
        {t('⇪ Dateien hochladen', '⇪ Upload files')}
      </button>
      <button disabled={!hochladenErlaubt} title={hochladenErlaubt ? undefined : SYSTEMSICHERUNG_HINWEIS()} onClick={() => void hochladenWaehlen(true)}>
        {t('⇪ Ordner hochladen', '⇪ Upload folders')}
      </button>
      <button onClick={neuerOrdner}>{t('＋ Neuer Ordner', '＋ New folder')}</button>
      <button onClick={() => neuesDokument('pdf')}>{t('＋ Neues PDF', '＋ New PDF')}</button>
      <button onClick={() => neuesDokument('tabelle')}>{t('＋ Neue Tabelle', '＋ New spreadsheet')}</button>
      <button onClick={() => neuesDokument('text')}>{t('＋ Neues Textdokument', '＋ New text document')}</button>
      <button onClick={() => neuesDokument('grafik')}>{t('＋ Neue Grafik', '＋ New graphic')}</button>
      <button onClick={() => p.melden(NICHT_VERFUEGBAR())}>{t('📸 Bildschirmfoto', '📸 Screenshot')}</button>
      <span className="verlauf-anker">
        <button aria-expanded={verlaufOffen} onClick={() => setVerlaufOffen(!verlaufOffen)}>
          {t('🕘 Zuletzt bearbeitet', '🕘 Recently edited')}
        </button>
        {verlaufOffen && <Verlauf schliessen={() => setVerlaufOffen(false)} oeffnen={(e) => void dokumentOeffnen(e.bereich, e.ordner, e.datei, false)} />}
      </span>
      <button disabled={f.auswahl.size !== 1 || gesperrtDurchSicherung} title={sicherungsTitel} onClick={umbenennen}>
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
      {herunterladenKnopf}
      <input
        type="search"
        className="suche"
        placeholder={t('🔍 Im ganzen Bereich suchen …', '🔍 Search the whole area …')}
        aria-label={t('Im ganzen Bereich suchen', 'Search the whole area')}
        value={suchtext}
        onChange={(e) => setSuchtext(e.target.value)}
        onKeyDown={(e) => e.key === 'Escape' && setSuchtext('')}
      />
      <Speicherbalken belegung={belegung} />
    </>
  );

  const modLeiste = (
    <>
      <button onClick={neuerOrdner}>{t('＋ Neuer Ordner', '＋ New folder')}</button>
      <button onClick={() => void ordnerGroessen()}>{t('📊 Ordnergrössen', '📊 Folder sizes')}</button>
      <button aria-pressed={zwei} onClick={zweiUmschalten}>
        {t('◫ 2 Fenster', '◫ 2 panes')}
      </button>
      <button
        onClick={() => {
          const e = f.gezeigt.find((x) => f.auswahl.has(x.name) && x.isDir);
          setDialog(<Eigenschaften pfad={e ? vollerPfad(f.pfad, e.name) : f.pfad} oeffnen={f.oeffnen} schliessen={schliessen} />);
        }}
      >
        {t('ℹ Eigenschaften', 'ℹ Properties')}
      </button>
      <button disabled={f.auswahl.size !== 1} onClick={umbenennen}>
        {t('✎ Umbenennen', '✎ Rename')}
      </button>
      <button disabled={!items.length} onClick={modVerschieben}>
        {t('➜ Verschieben', '➜ Move')}
      </button>
      <button disabled={!items.length} onClick={loeschen}>
        {t('🗑 Löschen', '🗑 Delete')}
      </button>
      <input
        type="search"
        className="suche"
        placeholder={t('🔎 Muster ab hier, z. B. *.mkv ⏎', '🔎 Pattern from here, e.g. *.mkv ⏎')}
        aria-label={t('Muster ab hier', 'Pattern from here')}
        value={muster}
        onChange={(e) => setMuster(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void musterSuchen(e.currentTarget.value);
          else if (e.key === 'Escape') musterBeenden();
        }}
      />
    </>
  );

  const liste_ = (fenster: Fenster, rechte: boolean) => (
    <Dateiliste
      eintraege={fenster.gezeigt}
      auswahl={fenster.auswahl}
      sortierung={fenster.sortierung}
      sortieren={fenster.setSortierung}
      ordnerGroessen={fenster.ordnerGroessen}
      klick={klick(fenster)}
      doppelklick={(e) => oeffnen(fenster, fenster.pfad, e, fenster.alle ?? [])}
      alleWaehlen={() => fenster.setAuswahl(new Set(fenster.gezeigt.map((e) => e.name)))}
      leerText={fenster.alle === null ? '…' : t('Keine Einträge', 'No entries')}
      markiert={gemeinsam}
      aktiv={() => setRechtsAktiv(rechte)}
    />
  );
  const gemeinsam = useMemo(() => {
    if (!zwei) return undefined;
    const rechtsNamen = new Set((rechts.alle ?? []).map((e) => e.name));
    return new Set((links.alle ?? []).map((e) => e.name).filter((n) => rechtsNamen.has(n)));
  }, [zwei, links.alle, rechts.alle]);

  let inhalt: ReactNode;
  if (suche) {
    inhalt = (
      <div className="trefferliste">
        <p className="trefferkopf">
          {suche.laeuft ? t('Suche läuft …', 'Searching …') : t(`${suche.treffer.length} Treffer für „${suche.text}“`, `${suche.treffer.length} hits for “${suche.text}”`)}
          {suche.treffer.length >= SUCHE_GRENZE ? t(` (nur die ersten ${SUCHE_GRENZE})`, ` (only the first ${SUCHE_GRENZE})`) : ''}{' '}
          {t('– Esc oder Feld leeren beendet die Suche', '– Esc or clearing the field ends the search')}
        </p>
        {suche.treffer.map((x) => (
          <div
            key={vollerPfad(x.ordner, x.eintrag.name)}
            className="treffer"
            role="option"
            aria-selected={false}
            onClick={(ev) => {
              if (ev.detail > 1) return;
              clearTimeout(trefferKlick.current);
              trefferKlick.current = setTimeout(() => {
                setSuchtext('');
                f.oeffnen(x.ordner);
                f.setAuswahl(new Set([x.eintrag.name]));
              }, DOPPELKLICK_MS);
            }}
            onDoubleClick={() => {
              clearTimeout(trefferKlick.current);
              oeffnen(f, x.ordner, x.eintrag);
            }}
          >
            <span>{x.eintrag.isDir ? '📁' : '📄'} {x.eintrag.name}</span> <span className="leise">{x.ordner}</span>
          </div>
        ))}
      </div>
    );
  } else if (musterErgebnis) {
    const tr = musterErgebnis.treffer;
    inhalt = (
      <div
        className="trefferliste"
        tabIndex={0}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
            e.preventDefault();
            setMusterAuswahl(new Set(tr.map((x) => x.pfad)));
          } else if (e.key === 'Escape') {
            if (musterAuswahl.size) setMusterAuswahl(new Set());
            else musterBeenden();
          }
        }}
      >
        <p className="trefferkopf">
          {musterErgebnis.laeuft
            ? t('Suche läuft …', 'Searching …')
            : t(`${tr.length} Treffer`, `${tr.length} hits`) +
              (tr.length >= MUSTER_GRENZE ? t(` (nur die ersten ${MUSTER_GRENZE})`, ` (only the first ${MUSTER_GRENZE})`) : '') +
              (musterErgebnis.unvollstaendig
                ? t(
                    ' – nicht vollständig (Zeit-/Mengengrenze oder nicht lesbare Ordner), bitte tiefer im Baum suchen',
                    ' – not complete (time or count limit, or unreadable folders), please search deeper in the tree',
                  )
                : '')}
          <button onClick={musterBeenden}>✕</button>
        </p>
        <div className="knoepfe links">
          <button disabled={!gewaehlteTreffer.length} onClick={trefferVerschieben}>{t('⇄ Verschieben …', '⇄ Move …')}</button>
          <button disabled={!gewaehlteTreffer.length} onClick={() => modLoeschenFragen(trefferElemente(gewaehlteTreffer), () => {
            trefferEntfernen(new Set(gewaehlteTreffer.map((x) => x.pfad)));
            geaendert();
          })}>{t('🗑 Löschen …', '🗑 Delete …')}</button>
          <button disabled={!gewaehlteTreffer.length} onClick={() => void trefferHerunterladen()}>{t('⇩ Herunterladen', '⇩ Download')}</button>
        </div>
        {tr.map((x, i) => (
          <div
            key={x.pfad}
            className="treffer"
            role="option"
            aria-selected={musterAuswahl.has(x.pfad)}
            onClick={(ev) => {
              setMusterAuswahl(auswahlNachKlick(tr.map((y) => y.pfad), musterAuswahl, musterAnker, i, { ctrl: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey }));
              if (!ev.shiftKey) setMusterAnker(i);
            }}
            onDoubleClick={() =>
              oeffnen(f, elternOrdner(x.pfad), { name: x.name, size: x.groesse, isDir: x.istOrdner, lastModified: x.geaendert || null })
            }
          >
            <span>{x.istOrdner ? '📁' : '📄'} {x.name}</span> <span className="leise">{elternOrdner(x.pfad)}</span> <span>{groesse(x.groesse)}</span>
          </div>
        ))}
      </div>
    );
  } else if (zwei) {
    inhalt = (
      <div className="zwei-fenster">
        {[links, rechts].map((fenster, k) => (
          <div key={k} className={`fensterhaelfte${(k === 1) === rechtsAktiv ? ' aktiv' : ''}`} onMouseDown={() => setRechtsAktiv(k === 1)}>
            <div className="pfadleiste">
              <button title={t('Übergeordneter Ordner', 'Parent folder')} disabled={fenster.pfad === '/'} onClick={() => fenster.oeffnen(elternOrdner(fenster.pfad))}>
                ⬆
              </button>
              <Brotkrumen pfad={fenster.pfad} oeffnen={fenster.oeffnen} />
            </div>
            {groessenZeile(k === 1)}
            {fenster.pfad === UPLOAD ? <Eingang fallen={k === 0 || links.pfad !== UPLOAD} /> : liste_(fenster, k === 1)}
          </div>
        ))}
        <div className="zwischen">
          <button title={t('Auswahl nach rechts verschieben', 'Move the selection to the right')} onClick={() => void inAnderesFenster(false)}>→</button>
          <button title={t('Auswahl nach links verschieben', 'Move the selection to the left')} onClick={() => void inAnderesFenster(true)}>←</button>
          <button
            title={t('Ordner tauschen', 'Swap folders')}
            onClick={() => {
              const l = links.pfad;
              links.oeffnen(rechts.pfad);
              rechts.oeffnen(l);
            }}
          >
            ⇄
          </button>
          <span className="leise">≡ {gemeinsam?.size ?? 0}</span>
        </div>
      </div>
    );
  } else if (links.pfad === UPLOAD) {
    inhalt = <Eingang />;
  } else {
    inhalt = liste_(links, false);
  }

  return (
    <div className="dateibrowser">
      <div className="dateileiste">
        {p.bereich === 'perso' ? persoLeiste : p.moderator ? modLeiste : herunterladenKnopf}
        {p.bereich === 'archiv' && p.moderator && herunterladenKnopf}
        {filterFelder}
      </div>
      {zwei && (
        <p className="leise fensterhinweis">
          {rechtsAktiv ? t('Knöpfe gelten für das rechte Fenster.', 'Buttons act on the right pane.') : t('Knöpfe gelten für das linke Fenster.', 'Buttons act on the left pane.')}
        </p>
      )}
      {!zwei && groessenZeile(false)}
      <div className="dateiflaeche">
        <div className="baumspalte" style={{ width: baumBreite }}>
          <Ordnerbaum wurzel={wurzel} gezeigt={f.pfad} waehlen={f.oeffnen} />
        </div>
        <Trenner
          breite={baumBreite}
          setzen={(b) => {
            setBaumBreite(b);
            schreiben('kv-baum-breite', String(b));
          }}
        />
        <div className="listenspalte">
          {inhalt}
          {ziehtUeber && hochladenErlaubt && (
            <div className="ablage-hinweis" role="status">
              {t(`Loslassen zum Hochladen nach „${f.pfad}“`, `Release to upload into “${f.pfad}”`)}
            </div>
          )}
          {p.bereich === 'perso' && <Uploadliste titel={t('Hochladen', 'Uploads')} eintraege={p.uploads} />}
        </div>
      </div>
      {dialog}
      {betrachter && hatBilder(betrachter.eintraege) && (
        <Bildbetrachter
          bereich={liegtIn(betrachter.ordner, PERSO) ? 'perso' : 'archiv'}
          ordner={betrachter.ordner}
          eintraege={betrachter.eintraege}
          start={betrachter.start}
          schliessen={() => setBetrachter(null)}
          herunterladen={(e) => void herunterladen([{ path: vollerPfad(betrachter.ordner, e.name), isDir: false, size: e.size }])}
          bearbeiten={(e) => void dokumentOeffnen('perso', betrachter.ordner, e.name, false)}
        />
      )}
    </div>
  );
}

function Brotkrumen({ pfad, oeffnen }: { pfad: string; oeffnen: (p: string) => void }) {
  const teile = pfad.split('/').filter(Boolean);
  return (
    <span className="brotkrumen">
      <button className="link" onClick={() => oeffnen('/')}>
        {t('Archiv', 'Archive')}
      </button>
      {teile.map((teil, i) => (
        <span key={i}>
          {' › '}
          <button className="link" onClick={() => oeffnen('/' + teile.slice(0, i + 1).join('/'))}>
            {teil}
          </button>
        </span>
      ))}
    </span>
  );
}

/** The tree's width: dragged, bounded to 150 to 640, double-click restores 260. */
function Trenner({ breite, setzen }: { breite: number; setzen: (b: number) => void }) {
  return (
    <div
      className="trenner"
      role="separator"
      aria-orientation="vertical"
      onDoubleClick={() => setzen(BAUM_STANDARD)}
      onMouseDown={(e) => ziehen(e, (dx) => setzen(Math.min(640, Math.max(150, breite + dx))))}
    />
  );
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

