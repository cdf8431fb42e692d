// The "🔌 USB-Boot-Stick" tab: choose images and a stick, write 1:1 or set
// up Ventoy, or build the Windows rescue stick; the writer's progress.
import { useCallback, useEffect, useState } from 'react';
import { dialog, fehlerText, invoke, listen } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja, liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { groesse, pfadVerbinden } from '../lib/format';
import { t } from '../lib/sprache';
import { gespeicherteSchluesseldatei } from '../tresor/Schluesseldatei';
import { iso, isoOrdner, lokalLesen, usb, type LokaleIso } from '../iso/isos';
import {
  istWindows,
  knopfText,
  RETTUNG_ID,
  RETTUNG_MINDESTENS,
  stickName,
  usbFortschritt,
  usbLaeuft,
  ventoyNoetig,
  wirdGeloescht,
  type Art,
  type Stick,
  type UsbAuftrag,
} from './regeln';
import '../iso/iso.css';

const LISTE_MS = 4000;
const STATUS_MS = 5000;

const stickLesen = (x: unknown): Stick | null => {
  const s = satz(x);
  return text(s.id) ? { id: text(s.id), name: text(s.name), groesse: zahl(s.groesse), ventoy: ja(s.ventoy) } : null;
};

function auftragLesen(x: unknown): UsbAuftrag | null {
  const s = satz(x);
  if (!text(s.zustand)) return null;
  return { zustand: text(s.zustand), fertig: zahl(s.fertig), gesamt: zahl(s.gesamt), bps: zahl(s.bps), meldung: textOderNull(s.meldung) };
}

interface Wahl {
  pfad: string;
  datei: string;
  windows: boolean;
}

const basisname = (p: string) => p.slice(p.lastIndexOf('/') + 1);

export function UsbStick({ vorwahl }: { vorwahl: string | null }) {
  const [ordner, setOrdner] = useState('');
  const [lokal, setLokal] = useState<LokaleIso[]>([]);
  const [eigene, setEigene] = useState<string[]>([]);
  const [gewaehlt, setGewaehlt] = useState<string[]>(vorwahl ? [vorwahl] : []);
  const [sticks, setSticks] = useState<Stick[] | null>(null);
  const [laufwerk, setLaufwerk] = useState<string | null>(null);
  const [artWahl, setArtWahl] = useState<Art>('abbild');
  const [neuEinrichten, setNeuEinrichten] = useState(false);
  const [auftrag, setAuftrag] = useState<UsbAuftrag | null>(null);
  const [frage, setFrage] = useState<null | { rettung: boolean }>(null);
  const [fehler, setFehler] = useState('');
  const [schluessel, setSchluessel] = useState<{ noetig: boolean; mit: boolean; frage: boolean }>({ noetig: false, mit: false, frage: false });

  useEffect(() => {
    if (vorwahl) setGewaehlt([vorwahl]);
  }, [vorwahl]);

  const laeuft = auftrag !== null && usbLaeuft(auftrag.zustand);

  const sticksLaden = useCallback(() => {
    usb.liste().then(
      (x) => setSticks(liste(x, stickLesen)),
      (e) => {
        setSticks([]);
        setFehler(fehlerText(e));
      },
    );
  }, []);

  useEffect(() => {
    let lebt = true;
    void isoOrdner().then((o) => {
      if (!lebt) return;
      setOrdner(o);
      iso.lokal(o).then((x) => lebt && setLokal(lokalLesen(x)), () => undefined);
    });
    invoke<unknown>('tresor_status').then(
      (x) => lebt && setSchluessel((s) => ({ ...s, noetig: ja(satz(x).mitSchluesseldatei) })),
      () => undefined,
    );
    const statusHolen = () => usb.status().then((x) => lebt && setAuftrag(auftragLesen(x)), () => undefined);
    void statusHolen();
    const takt = window.setInterval(statusHolen, STATUS_MS);
    const ab = listen('usb-fortschritt', (e) => {
      const a = auftragLesen(e.payload);
      if (a && lebt) setAuftrag(a);
    });
    return () => {
      lebt = false;
      window.clearInterval(takt);
      void ab.then((f) => f());
    };
  }, []);

  // The stick list is asked for again every 4 s while nothing is written.
  useEffect(() => {
    if (laeuft) return;
    sticksLaden();
    const takt = window.setInterval(sticksLaden, LISTE_MS);
    return () => window.clearInterval(takt);
  }, [laeuft, sticksLaden]);

  const wahlen: Wahl[] = [
    ...lokal.map((l) => ({ pfad: pfadVerbinden(ordner, l.datei), datei: l.datei, windows: istWindows(l.id, l.datei) })),
    ...eigene.filter((p) => !lokal.some((l) => pfadVerbinden(ordner, l.datei) === p)).map((p) => ({ pfad: p, datei: basisname(p), windows: istWindows(null, basisname(p)) })),
  ];
  const auswahl = wahlen.filter((w) => gewaehlt.includes(w.pfad));
  const erzwungen = ventoyNoetig(auswahl);
  const art: Art = erzwungen ? 'ventoy' : artWahl;
  const stick = sticks?.find((s) => s.id === laufwerk) ?? null;
  const hilfssystem = lokal.find((l) => l.id === RETTUNG_ID) ?? null;

  const andereDatei = async () => {
    const p = await dialog.open({ title: t('ISO-Datei wählen', 'Choose ISO file'), filters: [{ name: t('Abbild', 'Image'), extensions: ['iso'] }] });
    if (typeof p !== 'string' || !p) return;
    setEigene((e) => (e.includes(p) ? e : [...e, p]));
    setGewaehlt((g) => (g.includes(p) ? g : [...g, p]));
  };

  const umschalten = (pfad: string) => setGewaehlt((g) => (g.includes(pfad) ? g.filter((x) => x !== pfad) : [...g, pfad]));

  const starten = (rettung: boolean) => {
    if (!stick) return;
    setFehler('');
    const r = rettung
      ? usb.ventoy([pfadVerbinden(ordner, hilfssystem?.datei ?? '')], stick.id, true, true, schluessel.mit ? gespeicherteSchluesseldatei() : null)
      : art === 'abbild'
        ? usb.schreiben(auswahl[0].pfad, stick.id)
        : usb.ventoy(auswahl.map((w) => w.pfad), stick.id, !stick.ventoy || neuEinrichten, false, null);
    r.catch((e) => setFehler(fehlerText(e)));
  };

  const schreibenKlick = () => {
    if (!stick || !auswahl.length) return;
    if (wirdGeloescht(art, stick, neuEinrichten)) setFrage({ rettung: false });
    else starten(false);
  };

  const nummer = (s: Stick) => (sticks ?? []).indexOf(s) + 1;

  return (
    <div className="usb-seite">
      {auftrag && (
        <section className="karte" aria-label={t('Schreibvorgang', 'Write job')}>
          <div className={auftrag.zustand === 'fehler' ? 'fehler' : ''}>{usbFortschritt(auftrag)}</div>
          {laeuft && auftrag.gesamt > 0 && <progress max={auftrag.gesamt} value={auftrag.fertig} />}
          {laeuft && (
            <div className="knoepfe links">
              <button onClick={() => usb.abbrechen().catch((e) => setFehler(fehlerText(e)))}>{t('Abbrechen', 'Cancel')}</button>
            </div>
          )}
        </section>
      )}

      <section className="karte usb-schritt">
        <h2>{t('1 · ISO wählen', '1 · Choose ISO')}</h2>
        {wahlen.length === 0 && (
          <p className="leise">
            {t(
              'Noch keine ISOs – im Tab „💿 ISO-Downloader“ laden oder eine eigene Datei wählen.',
              'No ISOs yet – download one in the “💿 ISO downloader” tab or choose a file of your own.',
            )}
          </p>
        )}
        {wahlen.map((w) => (
          <label key={w.pfad}>
            <input type="checkbox" checked={gewaehlt.includes(w.pfad)} onChange={() => umschalten(w.pfad)} /> {w.datei}
            {w.windows && <span className="abzeichen">Windows</span>}
          </label>
        ))}
        <button onClick={() => void andereDatei()}>{t('Andere Datei …', 'Other file …')}</button>
        <p className="leise">{t('Für Ventoy lassen sich mehrere ISOs wählen.', 'Several ISOs can be chosen for Ventoy.')}</p>
      </section>

      <section className="karte usb-schritt">
        <h2>{t('2 · USB-Stick wählen', '2 · Choose USB stick')}</h2>
        {sticks !== null && sticks.length === 0 && (
          <p className="leise">
            {t(
              'Kein USB-Stick gefunden – bitte einstecken. Interne Festplatten werden nie angezeigt.',
              'No USB stick found – please plug one in. Internal disks are never shown.',
            )}
          </p>
        )}
        {(sticks ?? []).map((s) => (
          <label key={s.id}>
            <input type="radio" name="stick" checked={laufwerk === s.id} onChange={() => setLaufwerk(s.id)} /> {stickName(s, nummer(s))} ·{' '}
            {groesse(s.groesse)}
            {s.ventoy && <span className="abzeichen">Ventoy</span>}
          </label>
        ))}
        <button onClick={sticksLaden}>{t('Neu suchen', 'Search again')}</button>
      </section>

      <section className="karte usb-schritt">
        <h2>{t('3 · Art', '3 · Kind')}</h2>
        <label>
          <input type="radio" name="art" checked={art === 'abbild'} disabled={erzwungen} onChange={() => setArtWahl('abbild')} />{' '}
          {t('Abbild 1:1 schreiben', 'Write image 1:1')}{' '}
          <span className="leise">{t('– für Linux und Werkzeuge, Secure Boot ohne Zusatz', '– for Linux and tools, Secure Boot without extras')}</span>
        </label>
        <label>
          <input type="radio" name="art" checked={art === 'ventoy'} onChange={() => setArtWahl('ventoy')} /> Ventoy{' '}
          <span className="leise">
            {t(
              '– für Windows-ISOs und mehrere ISOs auf einem Stick; ISOs später einfach dazukopieren',
              '– for Windows ISOs and several ISOs on one stick; simply copy more ISOs later',
            )}
          </span>
        </label>
        {auswahl.some((w) => w.windows) && (
          <p className="hinweis">{t('Windows-ISOs lassen sich nicht 1:1 schreiben – dafür ist Ventoy da.', 'Windows ISOs can’t be written 1:1 – that is what Ventoy is for.')}</p>
        )}
        {art === 'ventoy' && stick?.ventoy && (
          <label>
            <input type="checkbox" checked={neuEinrichten} onChange={(e) => setNeuEinrichten(e.target.checked)} />{' '}
            {t(
              'Ventoy neu einrichten (löscht alles auf dem Stick) – sonst werden die ISOs nur dazukopiert',
              'Set up Ventoy again (erases everything on the stick) – otherwise the ISOs are only added',
            )}
          </label>
        )}
        {art === 'ventoy' && (
          <p className="leise">
            {t(
              'Secure Boot: beim ersten Start vom Stick einmal „Enroll key“ wählen und bestätigen.',
              'Secure Boot: on the first start from the stick choose “Enroll key” once and confirm.',
            )}
          </p>
        )}
        <div className="knoepfe links">
          <button className="haupt" disabled={!stick || !auswahl.length || laeuft} onClick={schreibenKlick}>
            {knopfText(art, stick, neuEinrichten)}
          </button>
        </div>
        <Fehlerzeile text={fehler} />
      </section>

      <section className="karte usb-schritt">
        <h2>{t('💻 Windows-Rettungs-Stick', '💻 Windows rescue stick')}</h2>
        <p>
          ①{' '}
          {hilfssystem ? (
            t(`✓ Hilfssystem bereit (${hilfssystem.datei} ${groesse(hilfssystem.groesse)})`, `✓ Helper system ready (${hilfssystem.datei} ${groesse(hilfssystem.groesse)})`)
          ) : (
            <>
              <button onClick={() => iso.laden(RETTUNG_ID, ordner, null).catch((e) => setFehler(fehlerText(e)))}>
                {t('💿 Hilfssystem laden', '💿 Download helper system')}
              </button>{' '}
              <span className="leise">
                {t('Linux Mint mit Xfce, etwa 3 GB; der Fortschritt steht im Tab „💿 ISO-Downloader“.', 'Linux Mint with Xfce, about 3 GB; the progress is in the “💿 ISO downloader” tab.')}
              </span>
            </>
          )}
        </p>
        <p>
          ②{' '}
          {stick && stick.groesse >= RETTUNG_MINDESTENS
            ? `${stickName(stick, nummer(stick))} · ${groesse(stick.groesse)}`
            : t('← erst unten einen Stick wählen', '← first choose a stick below')}{' '}
          <span className="leise">{t('(mindestens 8 GB)', '(at least 8 GB)')}</span>
        </p>
        {schluessel.noetig && (
          <>
            <p>{t('🔑 Dein Passwort-Tresor braucht eine Schlüsseldatei.', '🔑 Your password vault needs a key file.')}</p>
            <label>
              <input
                type="checkbox"
                checked={schluessel.mit}
                onChange={(e) => setSchluessel((s) => (e.target.checked ? { ...s, frage: true } : { ...s, mit: false }))}
              />{' '}
              {t('Schlüsseldatei mit auf den Rettungs-Stick kopieren', 'Copy the key file onto the rescue stick too')}{' '}
              <span className="leise">{t('– ohne die Datei kann die Rettung den Tresor nicht öffnen.', '– without the file the rescue can’t open the vault.')}</span>
            </label>
          </>
        )}
        <div className="knoepfe links">
          <button
            disabled={!hilfssystem || !stick || stick.groesse < RETTUNG_MINDESTENS || laeuft}
            onClick={() => setFrage({ rettung: true })}
          >
            ③ {t('💻 Windows-Rettungs-Stick erstellen', '💻 Create Windows rescue stick')}
          </button>
        </div>
      </section>

      {schluessel.frage && (
        <Dialog titel={t('Schlüsseldatei mitkopieren?', 'Copy the key file too?')}>
          <p>
            {t(
              'Wer den Stick hat, hat dann auch die Schlüsseldatei. Hat dein Tresor kein Master-Passwort, öffnet die Datei ihn allein – dann den Stick wie einen Schlüssel aufbewahren.',
              'Whoever has the stick then also has the key file. If your vault has no master password, the file alone opens it – then keep the stick like a key.',
            )}
          </p>
          <div className="knoepfe">
            <button onClick={() => setSchluessel((s) => ({ ...s, frage: false, mit: false }))}>{t('Nicht kopieren', 'Don’t copy')}</button>
            <button className="haupt" onClick={() => setSchluessel((s) => ({ ...s, frage: false, mit: true }))}>
              {t('Mitkopieren', 'Copy it')}
            </button>
          </div>
        </Dialog>
      )}

      {frage && stick && (
        <Dialog titel={t('⚠ Alle Daten werden gelöscht', '⚠ All data will be erased')}>
          <p>
            {t(
              `Alles auf „${stickName(stick, nummer(stick))}“ (${groesse(stick.groesse)}) wird gelöscht.`,
              `Everything on “${stickName(stick, nummer(stick))}” (${groesse(stick.groesse)}) will be erased.`,
            )}
          </p>
          <div className="knoepfe">
            <button onClick={() => setFrage(null)}>{t('Abbrechen', 'Cancel')}</button>
            <button
              className="haupt"
              onClick={() => {
                const rettung = frage.rettung;
                setFrage(null);
                starten(rettung);
              }}
            >
              {t('Löschen und schreiben', 'Erase and write')}
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}
