// The file browser of one area: toolbar, tree, list (or two panes), the
// searches and the dialogs of the area's actions. The parts live beside it:
// the searches (suchen), the two panes (zweiFenster), the personal and the
// moderators' actions (persoAktionen, modAktionen).
import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { dialog as dateiDialog, fehlerText, invoke } from '../bruecke';
import { satz, text, zahl } from '../lib/antwort';
import { dateien, type Element } from '../lib/befehle';
import { schreiben, zahlLesen } from '../lib/speicher';
import { t } from '../lib/sprache';
import { ziehen } from '../lib/ziehen';
import { auflisten, bereichGeaendert } from './ablage';
import { Bildbetrachter, hatBilder } from './Bildbetrachter';
import { Dateiliste } from './Dateiliste';
import { auswahlNachKlick, useFenster, type Fenster } from './fenster';
import { useModAktionen } from './modAktionen';
import { Ordnerbaum } from './Ordnerbaum';
import { usePersoAktionen, type Belegung } from './persoAktionen';
import { PERSO, TYPFILTER, UPLOAD, liegtIn, oeffnenArt, typfilterText, vollerPfad, type Bereich, type Eintrag, type PlayerRecht } from './regeln';
import { useBereichSuche, useMusterSuche } from './suchen';
import { elementeVon, type Umgebung } from './umgebung';
import { useZweiFenster, useZweiFensterAnsicht } from './zweiFenster';
import type { Upload } from '../uploads/liste';
import { Eingang, Uploadliste } from '../uploads/Uploadliste';

const BAUM_STANDARD = 260;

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
  /** The folder shown first (the area's root unless given). */
  start?: string;
}

export function Dateibrowser(p: Props) {
  const wurzel = p.bereich === 'archiv' ? '/' : PERSO;
  const links = useFenster(p.start ?? wurzel, p.fehlerMelden);
  const rechts = useFenster(wurzel, p.fehlerMelden);
  const z = useZweiFenster(links, rechts, p.bereich === 'archiv' && p.moderator);
  const f = z.aktiv;
  const [dialog, setDialog] = useState<ReactNode>(null);
  const [betrachter, setBetrachter] = useState<{ ordner: string; eintraege: Eintrag[]; start: string } | null>(null);
  const [baumBreite, setBaumBreite] = useState(zahlLesen('kv-baum-breite', BAUM_STANDARD, 150, 640));
  const [belegung, setBelegung] = useState<Belegung | null>(null);

  useEffect(() => {
    const neu = (e: Event) => {
      const d = satz((e as CustomEvent).detail);
      if (typeof d.belegt === 'number' && typeof d.grenze === 'number') setBelegung({ belegt: d.belegt, grenze: d.grenze });
    };
    window.addEventListener('kv-speicher', neu);
    return () => window.removeEventListener('kv-speicher', neu);
  }, []);

  // Downloading and opening.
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
        return void invoke('player_oeffnen', { bereich, ordner, datei: e.name }).catch((f) => p.melden(fehlerText(f)));
      case 'dokument':
        return void dokumentOeffnen(bereich, ordner, e.name, false);
      default:
        return void herunterladen([{ path: vollerPfad(ordner, e.name), isDir: false, size: e.size }]);
    }
  };

  const u: Umgebung = {
    bereich: p.bereich,
    f,
    items: elementeVon(f),
    melden: p.melden,
    fehlerMelden: p.fehlerMelden,
    zeigen: setDialog,
    schliessen: () => setDialog(null),
    geaendert: () => bereichGeaendert(p.bereich),
    namenHier: () => (f.alle ?? []).map((e) => e.name),
    herunterladenIn,
    oeffnen,
  };
  const bereichSuche = useBereichSuche(u);
  const suche = bereichSuche.suche;
  const muster = useMusterSuche(u);
  const herunterladenKnopf = (
    <button onClick={() => void herunterladen(u.items)} disabled={!u.items.length} title={t('Auswahl in die Download-Warteschlange', 'Selection into the download queue')}>
      {t('⬇ Herunterladen', '⬇ Download')}
    </button>
  );
  const perso = usePersoAktionen(u, p.bereich === 'perso', { belegung, herunterladenKnopf, suchfeld: bereichSuche.feld, dokumentOeffnen });
  const mod = useModAktionen(u, z, muster.feld);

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

  // Selection.
  const klick = (fenster: Fenster) => (i: number, ev: MouseEvent) => {
    const namen = fenster.gezeigt.map((e) => e.name);
    fenster.setAuswahl(auswahlNachKlick(namen, fenster.auswahl, fenster.anker, i, { ctrl: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey }));
    if (!ev.shiftKey) fenster.setAnker(i);
  };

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

  const liste = (fenster: Fenster, rechte: boolean) => (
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
      markiert={z.gemeinsam}
      aktiv={() => z.setRechtsAktiv(rechte)}
    />
  );
  const zweiAnsicht = useZweiFensterAnsicht(u, z, { liste, groessenZeile: mod.groessenZeile });

  const inhalt = bereichSuche.ansicht || muster.ansicht || zweiAnsicht || (links.pfad === UPLOAD ? <Eingang /> : liste(links, false));

  return (
    <div className="dateibrowser">
      <div className="dateileiste">
        {p.bereich === 'perso' ? perso.leiste : p.moderator ? mod.leiste : herunterladenKnopf}
        {p.bereich === 'archiv' && p.moderator && herunterladenKnopf}
        {filterFelder}
      </div>
      {z.zwei && (
        <p className="leise fensterhinweis">
          {z.rechtsAktiv ? t('Knöpfe gelten für das rechte Fenster.', 'Buttons act on the right pane.') : t('Knöpfe gelten für das linke Fenster.', 'Buttons act on the left pane.')}
        </p>
      )}
      {!z.zwei && mod.groessenZeile(false)}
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
          {perso.ziehtUeber && perso.hochladenErlaubt && (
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
