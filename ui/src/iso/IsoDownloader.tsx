// The "💿 ISO-Downloader" tab: the folder, the images on this computer, and
// the catalogue by group with search, per-image progress and the Windows
// language dialog.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { dialog, fehlerText, listen, openUrl } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { liste, satz, text } from '../lib/antwort';
import { groesse, pfadVerbinden } from '../lib/format';
import { schreiben } from '../lib/speicher';
import { englisch, t } from '../lib/sprache';
import {
  auftragLesen,
  iso,
  isoFortschritt,
  isoOrdner,
  katalogLesen,
  laeuft,
  listenDatum,
  lokalLesen,
  ORDNER_SPEICHER,
  type Auftrag,
  type Katalog,
  type LokaleIso,
  type System,
} from './isos';
import './iso.css';

const GRUPPEN = ['🐧 Linux', '🪟 Windows', '😈 BSD', '🛡 Sicherheit & Privatsphäre', '🖧 Server & Virtualisierung', '🧰 Werkzeuge'];

/** The catalogue's groups in their fixed order, then any other the catalogue names. */
export function gruppenOrdnen(systeme: System[]): string[] {
  const andere: string[] = [];
  for (const s of systeme) if (s.gruppe && !GRUPPEN.includes(s.gruppe) && !andere.includes(s.gruppe)) andere.push(s.gruppe);
  return [...GRUPPEN.filter((g) => systeme.some((s) => s.gruppe === g)), ...andere];
}

function LokaleZeile({ l, ordner, zumUsb, geloescht }: { l: LokaleIso; ordner: string; zumUsb: (pfad: string) => void; geloescht: () => void }) {
  const [frage, setFrage] = useState(false);
  const [fehler, setFehler] = useState('');
  const art = l.geprueft ? t('✓ geprüft', '✓ verified') : l.id ? '◌ Microsoft' : t('eigene Datei', 'own file');
  return (
    <li className="iso-lokal">
      <span className="iso-name">{l.datei}</span> <span className="leise">{groesse(l.groesse)}</span>{' '}
      <span className="iso-art" title={l.hinweis ?? undefined}>
        {art}
      </span>
      <span className="fuell" />
      <button onClick={() => zumUsb(pfadVerbinden(ordner, l.datei))}>{t('🔌 Auf USB-Stick', '🔌 To USB stick')}</button>
      <button onClick={() => setFrage(true)}>{t('Löschen', 'Delete')}</button>
      <Fehlerzeile text={fehler} />
      {frage && (
        <Dialog titel={t('ISO löschen?', 'Delete ISO?')}>
          <p>
            {t(`„${l.datei}“ (${groesse(l.groesse)}) von diesem PC löschen?`, `Delete “${l.datei}” (${groesse(l.groesse)}) from this PC?`)}
          </p>
          <div className="knoepfe">
            <button onClick={() => setFrage(false)}>{t('Abbrechen', 'Cancel')}</button>
            <button
              className="haupt"
              onClick={() => {
                setFrage(false);
                iso.loeschen(ordner, l.datei).then(geloescht, (e) => setFehler(fehlerText(e)));
              }}
            >
              {t('Löschen', 'Delete')}
            </button>
          </div>
        </Dialog>
      )}
    </li>
  );
}

interface Sprache {
  sprache: string;
  anzeige: string;
  sku: string;
}

function WindowsDialog({ s, ordner, schliessen }: { s: System; ordner: string; schliessen: (fehler?: string) => void }) {
  const [sprachen, setSprachen] = useState<Sprache[] | null>(null);
  const [sku, setSku] = useState('');
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    iso.windowsSprachen(s.id).then(
      (x) => {
        const l = liste(x, (e) => {
          const r = satz(e);
          return text(r.sku) ? { sprache: text(r.sprache), anzeige: text(r.anzeige, text(r.sprache)), sku: text(r.sku) } : null;
        });
        setSprachen(l);
        const wunsch = englisch() ? ['English International', 'English'] : ['German', 'Deutsch'];
        const vor = wunsch.map((w) => l.find((x) => x.sprache === w || x.anzeige === w)).find(Boolean) ?? l[0];
        if (vor) setSku(vor.sku);
      },
      (e) => setFehler(fehlerText(e)),
    );
  }, [s.id]);
  return (
    <Dialog titel={t(`${s.name} laden`, `Download ${s.name}`)}>
      {!sprachen && !fehler && <p className="leise">{t('Frage Microsoft nach den Sprachen …', 'Asking Microsoft for the languages …')}</p>}
      {sprachen && (
        <label>
          {t('Sprache', 'Language')}{' '}
          <select value={sku} onChange={(e) => setSku(e.target.value)}>
            {sprachen.map((x) => (
              <option key={x.sku} value={x.sku}>
                {x.anzeige}
              </option>
            ))}
          </select>
        </label>
      )}
      <p className="leise">{t('Download direkt von Microsoft (64 Bit). Der Link gilt 24 Stunden.', 'Download directly from Microsoft (64-bit). The link is valid for 24 hours.')}</p>
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={() => schliessen()}>{t('Abbrechen', 'Cancel')}</button>
        <button
          className="haupt"
          disabled={!sku}
          onClick={() => iso.laden(s.id, ordner, sku).then(() => schliessen(), (e) => setFehler(fehlerText(e)))}
        >
          {t('Laden', 'Download')}
        </button>
      </div>
    </Dialog>
  );
}

function SystemZeile({
  s,
  auftrag,
  vorhanden,
  ordner,
  windows,
}: {
  s: System;
  auftrag: Auftrag | undefined;
  vorhanden: boolean;
  ordner: string;
  windows: () => void;
}) {
  const [fehler, setFehler] = useState('');
  const aktiv = auftrag && laeuft(auftrag.zustand);
  const fortsetzen = auftrag && (auftrag.zustand === 'fehler' || auftrag.zustand === 'abgebrochen');
  const laden = () => {
    setFehler('');
    if (s.microsoft) windows();
    else iso.laden(s.id, ordner, null).catch((e) => setFehler(fehlerText(e)));
  };
  return (
    <li className="iso-system">
      <div>
        <strong>{s.name}</strong> {s.version && <span className="leise">{s.version}</span>}
        {s.beschreibung && <div className="leise">{s.beschreibung}</div>}
        <div className="leise">
          {s.microsoft ? t('ca. 6–8 GB', 'approx. 6–8 GB') : groesse(s.groesse)}
          {s.signiert && t(' · 🔏 signiert', ' · 🔏 signed')}
        </div>
        {auftrag && auftrag.zustand !== 'abgebrochen' && <div className={auftrag.zustand === 'fehler' ? 'fehler' : ''}>{isoFortschritt(auftrag)}</div>}
        {auftrag && aktiv && <progress max={Math.max(1, auftrag.gesamt)} value={auftrag.zustand === 'entpacken' ? auftrag.gesamt : auftrag.fertig} />}
        <Fehlerzeile text={fehler} />
      </div>
      <span className="fuell" />
      {vorhanden && !aktiv && <span className="iso-vorhanden">{t('✓ vorhanden', '✓ present')}</span>}
      {aktiv ? (
        <button onClick={() => iso.abbrechen(s.id).catch((e) => setFehler(fehlerText(e)))}>{t('Abbrechen', 'Cancel')}</button>
      ) : (
        <button onClick={laden}>{fortsetzen ? t('Fortsetzen', 'Resume') : t('Laden', 'Download')}</button>
      )}
      {s.microsoft && s.seite && (
        <button title={t('Microsoft-Seite öffnen', 'Open the Microsoft page')} onClick={() => void openUrl(s.seite)}>
          ↗
        </button>
      )}
    </li>
  );
}

export function IsoDownloader({ zumUsb }: { zumUsb: (pfad: string) => void }) {
  const [ordner, setOrdner] = useState('');
  const [lokal, setLokal] = useState<LokaleIso[]>([]);
  const [katalog, setKatalog] = useState<Katalog | null>(null);
  const [katalogFehler, setKatalogFehler] = useState('');
  const [auftraege, setAuftraege] = useState<Record<string, Auftrag>>({});
  const [gruppe, setGruppe] = useState<string | null>(null);
  const [suche, setSuche] = useState('');
  const [windows, setWindows] = useState<System | null>(null);
  const [fehler, setFehler] = useState('');

  const lokalLaden = useCallback((o: string) => {
    if (o) iso.lokal(o).then((x) => setLokal(lokalLesen(x)), (e) => setFehler(fehlerText(e)));
  }, []);
  const katalogLaden = useCallback((neu: boolean) => {
    setKatalogFehler('');
    iso.katalog(neu).then(
      (x) => setKatalog(katalogLesen(x)),
      (e) => setKatalogFehler(t('ISO-Liste nicht ladbar: ', 'ISO list not loadable: ') + fehlerText(e)),
    );
  }, []);

  useEffect(() => {
    let lebt = true;
    void isoOrdner().then((o) => {
      if (!lebt) return;
      setOrdner(o);
      lokalLaden(o);
    });
    katalogLaden(false);
    iso.auftraege().then((x) => {
      const m: Record<string, Auftrag> = {};
      for (const a of liste(x, auftragLesen)) m[a.id] = a;
      if (lebt) setAuftraege(m);
    }, () => undefined);
    const ab = listen('iso-fortschritt', (e) => {
      const a = auftragLesen(e.payload);
      if (a && lebt) setAuftraege((m) => ({ ...m, [a.id]: a }));
    });
    return () => {
      lebt = false;
      void ab.then((f) => f());
    };
  }, [katalogLaden, lokalLaden]);

  // A finished download appears among the images of the folder.
  const fertige = Object.values(auftraege).filter((a) => a.zustand === 'fertig').length;
  useEffect(() => lokalLaden(ordner), [fertige, ordner, lokalLaden]);

  const gruppen = useMemo(() => gruppenOrdnen(katalog?.systeme ?? []), [katalog]);
  const gefiltert = useMemo(() => {
    const s = suche.trim().toLowerCase();
    return (katalog?.systeme ?? []).filter(
      (x) => (!gruppe || x.gruppe === gruppe) && (!s || x.name.toLowerCase().includes(s) || x.beschreibung.toLowerCase().includes(s)),
    );
  }, [katalog, gruppe, suche]);

  const aendern = async () => {
    const wahl = await dialog.open({ directory: true, title: t('Ordner für ISO-Dateien', 'Folder for ISO files'), defaultPath: ordner });
    if (typeof wahl !== 'string' || !wahl) return;
    schreiben(ORDNER_SPEICHER, wahl);
    setOrdner(wahl);
    lokalLaden(wahl);
  };

  return (
    <div className="iso-seite">
      <section className="karte">
        <p>
          {t(
            'Die Abbilder kommen direkt aus den offiziellen Quellen der Hersteller und werden nach dem Laden mit deren Prüfsummen geprüft. Fertige ISOs erscheinen unter „🔌 USB-Boot-Stick“.',
            'The images come directly from the makers’ official sources and are checked against their checksums after downloading. Finished ISOs appear under “🔌 USB boot stick”.',
          )}
        </p>
        <div className="knoepfe links">
          <span>{t('Speicherort auf diesem PC:', 'Location on this PC:')}</span> <code>{ordner}</code>
          <button onClick={() => void aendern()}>{t('Ändern …', 'Change …')}</button>
          <button onClick={() => iso.ordnerOeffnen(ordner).catch((e) => setFehler(fehlerText(e)))}>{t('📂 Öffnen', '📂 Open')}</button>
        </div>
        <Fehlerzeile text={fehler} />
      </section>

      <section className="karte">
        <h2>{t('Meine ISOs', 'My ISOs')}</h2>
        {lokal.length === 0 && <p className="leise">{t('Noch keine ISOs in diesem Ordner.', 'No ISOs in this folder yet.')}</p>}
        <ul className="iso-liste">
          {lokal.map((l) => (
            <LokaleZeile key={l.datei} l={l} ordner={ordner} zumUsb={zumUsb} geloescht={() => lokalLaden(ordner)} />
          ))}
        </ul>
      </section>

      <section className="karte">
        <div className="knoepfe links" role="group" aria-label={t('Gruppen', 'Groups')}>
          <button aria-pressed={gruppe === null} onClick={() => setGruppe(null)}>
            {t('Alle', 'All')}
          </button>
          {gruppen.map((g) => (
            <button key={g} aria-pressed={gruppe === g} onClick={() => setGruppe(g)}>
              {g}
            </button>
          ))}
          <input type="search" placeholder={t('Suchen …', 'Search …')} value={suche} onChange={(e) => setSuche(e.target.value)} />
          <button title={t('Liste neu laden', 'Reload the list')} onClick={() => katalogLaden(true)}>
            ⟳
          </button>
        </div>
        <Fehlerzeile text={katalogFehler} />
        {(gruppe ? [gruppe] : gruppen.length ? gruppen : ['']).map((g) => {
          const drin = gefiltert.filter((s) => (g ? s.gruppe === g : true));
          if (!drin.length) return null;
          return (
            <div key={g || 'alle'}>
              {g && <h3>{g}</h3>}
              <ul className="iso-liste">
                {drin.map((s) => (
                  <SystemZeile
                    key={s.id}
                    s={s}
                    auftrag={auftraege[s.id]}
                    vorhanden={lokal.some((l) => l.id === s.id)}
                    ordner={ordner}
                    windows={() => setWindows(s)}
                  />
                ))}
              </ul>
            </div>
          );
        })}
        {katalog && gefiltert.length === 0 && <p className="leise">{t('Kein System passt zur Suche.', 'No system matches the search.')}</p>}
        {katalog && (
          <p className="leise">
            {t('Liste vom ', 'List of ')}
            {listenDatum(katalog.erstellt)}
            {t(
              ' · Windows wird direkt bei Microsoft angefragt; für die Aktivierung ist eine eigene Lizenz nötig.',
              ' · Windows is requested directly from Microsoft; activation needs a licence of your own.',
            )}
          </p>
        )}
      </section>
      {windows && (
        <WindowsDialog
          s={windows}
          ordner={ordner}
          schliessen={() => {
            setWindows(null);
          }}
        />
      )}
    </div>
  );
}
