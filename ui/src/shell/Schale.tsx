// The signed-in main window: start-up checks, sections by the account's
// rights, the error table of the file views, prompts and sign-out.
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from 'react';
import { fehlerText, invoke, listen } from '../bruecke';
import { KennwortAendern } from '../konto/KennwortAendern';
import { EmailAdresse } from '../konto/EmailAdresse';
import { ZweiFaktorEinrichten } from '../konto/ZweiFaktorEinrichten';
import { ZweiFaktorVerwalten } from '../konto/ZweiFaktorVerwalten';
import { ja, liste, satz, text, zahl, zahlOderNull } from '../lib/antwort';
import { anmeldung, dateien, konto, modKi, sonstige } from '../lib/befehle';
import { lesen } from '../lib/speicher';
import { t } from '../lib/sprache';
import { istDunkel, themaUmschalten } from '../lib/thema';
import { verlaufLeeren } from '../lib/verlauf';
import { ablageLeeren, auflisten, beiAenderung, bereichGeaendert } from '../dateien/ablage';
import { Dateibrowser } from '../dateien/Dateibrowser';
import { Speicherbanner } from '../dateien/Speicherbanner';
import { DownloadPanel } from '../downloads/DownloadPanel';
import { persoFertig, zustaende, type UploadZustand } from '../uploads/liste';
import { useUploads } from '../uploads/Uploadliste';
import { Einstellungen } from '../downloads/Einstellungen';
import { AbmeldenFrage } from './AbmeldenFrage';
import { Passwoerter } from '../tresor/Passwoerter';
import { Notfall } from '../notfall/Notfall';
import { Hilfe } from '../hilfe/Hilfe';
import { Mail } from '../mail/Mail';
import { Integrationen } from '../integrationen/Integrationen';
import { Chat } from '../chat/Chat';
import { Support } from '../support/Support';
import { Admin } from '../admin/Admin';
import { Synchronisation } from '../sync/Synchronisation';
import { Werkzeuge } from '../sync/Werkzeuge';
import { IsoDownloader } from '../iso/IsoDownloader';
import { UsbStick } from '../usb/UsbStick';
import { Software } from '../software/Software';
import { ComputerBackup } from '../backup/ComputerBackup';
import { vorwaehlen } from '../software/vorwahl';
import { archivUnterreiter, kontextZeile, persoUnterreiter, sichtbareAbschnitte, type Abschnitt, type Rechte, type Unterreiter } from './abschnitte';
import { ClickNLoad, cnlEmpfangLesen, type CnlEmpfang } from './ClickNLoad';
import { Moderation } from '../moderation/Moderation';
import { Download } from '../moderation/Download';
import { useCaptchas } from '../moderation/Captchas';
import { Hoster } from '../moderation/Hoster';
import type { RaetselPaket } from '../moderation/LinkSuche';
import { captchaLesen, listeIn, MELDUNG_TITEL, meldungText } from '../moderation/logik';
import { reaktionAufFehler } from './fehlercodes';
import { syncSignatur } from './syncSignatur';
import { KontoMenue, type KontoDialog } from './KontoMenue';
import { leerlaufsperreStarten } from './leerlauf';
import { ZweiFaktorAbfrage } from './ZweiFaktorAbfrage';

declare global {
  interface Window {
    __kvSshOffen?: number;
  }
}

// The SSH section brings a terminal emulator: loaded when first opened.
const Ssh = lazy(() => import('../ssh/Ssh').then((m) => ({ default: m.Ssh })));
const Guides = lazy(() => import('../guides/Guides').then((m) => ({ default: m.Guides })));

const RECHTE_MS = 300_000;
const CHAT_MS = 60_000;
const RAETSEL_MS = 30_000;
const AUSSER = { ssh: false, mail: false, integrationen: false, hilfe: false, software: false, backup: false };

interface Props {
  benutzer: string;
  neuAufbauen: () => void;
  abgemeldet: (meldung: string) => void;
}

const erlaubt = (a: unknown): boolean => ja(satz(a).erlaubt);
const erlaubtOderMitZweiFaktor = (a: unknown): boolean => erlaubt(a) || ja(satz(a).zwei_faktor_noetig);

/** A view whose part of the program arrives in a later version. */
function Platzhalter({ titel, children }: { titel: string; children?: ReactNode }) {
  return (
    <div className="platzhalter">
      <h2>{titel}</h2>
      <p>{t('Dieser Bereich ist in dieser Version noch nicht verfügbar.', 'This section is not available in this version yet.')}</p>
      {children}
    </div>
  );
}

export function Schale({ benutzer, neuAufbauen, abgemeldet }: Props) {
  const [archivLeer, setArchivLeer] = useState(false);
  const [bereich, setBereich] = useState<'archiv' | 'perso'>('archiv');
  const [abschnitt, setAbschnitt] = useState<Abschnitt | null>(null);
  const [unter, setUnter] = useState<Record<'archiv' | 'perso', Unterreiter>>({ archiv: 'dateien', perso: 'dateien' });
  // The image that "🔌 Auf USB-Stick" of the ISO tab hands to the USB tab.
  const [usbVorwahl, setUsbVorwahl] = useState<string | null>(null);
  const [moderator, setModerator] = useState(false);
  const [admin, setAdmin] = useState(false);
  const [rechte, setRechte] = useState(AUSSER);
  const [quota, setQuota] = useState<number | null | undefined>(undefined);
  const [status, setStatus] = useState('');
  const [zaehler, setZaehler] = useState('');
  const [player, setPlayer] = useState({ erlaubt: false, archiv: false });
  const [einstellungen, setEinstellungen] = useState(false);
  const [persoStand, setPersoStand] = useState(0);
  const [zfAbfrage, setZfAbfrage] = useState(false);
  const [zfEinrichten, setZfEinrichten] = useState<null | { pflicht: boolean }>(null);
  const [kontoMenue, setKontoMenue] = useState(false);
  const [kontoDialog, setKontoDialog] = useState<KontoDialog | null>(null);
  const [abmeldenFrage, setAbmeldenFrage] = useState(false);
  const [cnl, setCnl] = useState<CnlEmpfang | null>(null);
  const [cnlVorbelegung, setCnlVorbelegung] = useState<CnlEmpfang | null>(null);
  // The captcha package that waits for the next Click'n'Load links.
  const [raetselEmpfaenger, setRaetselEmpfaenger] = useState<RaetselPaket | null>(null);
  const [archivStart, setArchivStart] = useState<string | null>(null);
  const hosterSichtbar = useRef(false);
  const [chatUngelesen, setChatUngelesen] = useState(0);
  const [raetsel, setRaetsel] = useState(0);
  const [, setThema] = useState(istDunkel());
  // The SSH section stays mounted once shown, so its consoles survive switching sections.
  const [sshBesucht, setSshBesucht] = useState(false);
  if (abschnitt === 'ssh' && !sshBesucht) setSshBesucht(true);
  // The help section stays alive once shown, so requests and its badge keep coming.
  const [hilfeBesucht, setHilfeBesucht] = useState(false);
  const [hilfeZahl, setHilfeZahl] = useState(0);
  if (abschnitt === 'hilfe' && !hilfeBesucht) setHilfeBesucht(true);
  const lebt = useRef(true);
  // The upload list for the whole signed-in time: a personal upload that
  // finished changes the personal area.
  const alleUploads = useUploads();
  const uploadStand = useRef<Map<number, UploadZustand> | null>(null);
  useEffect(() => {
    if (!alleUploads) return;
    if (persoFertig(uploadStand.current, alleUploads)) bereichGeaendert('perso');
    uploadStand.current = zustaende(alleUploads);
  }, [alleUploads]);

  const ordner = bereich === 'archiv' ? '/' : '/Persoenlich';

  const abmeldenOhneVergessen = async (meldung: string) => {
    await anmeldung.logout(false).catch(() => undefined);
    if (lebt.current) abgemeldet(meldung);
  };

  /** The error table through which the file views report failures. */
  const fehlerMelden = (e: unknown) => {
    if (!lebt.current) return;
    const r = reaktionAufFehler(e);
    if (r.art === 'zwei-faktor-abfrage') setZfAbfrage(true);
    else if (r.art === 'zwei-faktor-einrichten') {
      setZfEinrichten({ pflicht: true });
      setStatus(r.meldung);
    } else if (r.art === 'abmelden') void abmeldenOhneVergessen(r.meldung);
    else setStatus(r.meldung);
  };

  const ordnerListen = (pfad: string) => {
    auflisten(pfad).catch(fehlerMelden);
  };

  useEffect(() => {
    lebt.current = true;
    ablageLeeren();
    const stopper: (() => void)[] = [leerlaufsperreStarten(), beiAenderung(() => setPersoStand((n) => n + 1))];
    const zeitgeber: ReturnType<typeof setInterval>[] = [];
    const hoeren = (name: string, fn: (p: any) => void) => {
      const weg = listen(name, (e) => lebt.current && fn(e.payload));
      stopper.push(() => void weg.then((f) => f(), () => undefined));
    };
    const still = (p: Promise<unknown>) => p.catch(() => undefined);

    ordnerListen('/');

    auflisten('/').then(
      (zeilen) => {
        if (lebt.current && Array.isArray(zeilen) && zeilen.length === 0) {
          setArchivLeer(true);
          setBereich('perso');
          ordnerListen('/Persoenlich');
        }
      },
      () => undefined,
    );

    anmeldung.istModerator().then(
      (mod) => {
        if (!lebt.current || mod !== true) return;
        setModerator(true);
        void still(sonstige.cnlStart());
        hoeren('cnl-empfang', (d) => setCnl(cnlEmpfangLesen(d)));
        const chatZaehlen = async () => {
          const seit = lesen('kv-chat-gelesen');
          const a = await modKi('GET', seit ? `chat/${seit}` : 'chat');
          const eigene = benutzer.toLowerCase();
          const fremde = liste(satz(a).nachrichten, (n) => (text(satz(n).benutzer) !== eigene ? n : null));
          if (lebt.current) setChatUngelesen(fremde.length);
        };
        // Waiting captchas: the badge, and a desktop notice for the ones the
        // previous poll had not seen (the first poll only records them).
        let gesehen: Set<string> | null = null;
        const raetselZaehlen = async () => {
          const liste = listeIn(await modKi('GET', 'hoster/captchas'))
            .map(captchaLesen)
            .filter((c) => c !== null);
          if (!lebt.current) return;
          setRaetsel(liste.length);
          const vorher = gesehen;
          gesehen = new Set(liste.map((c) => c.id));
          if (!vorher) return;
          const meldung = meldungText(liste.filter((c) => !vorher.has(c.id)));
          const imBlick = hosterSichtbar.current && document.hasFocus();
          if (meldung && lesen('kv-raetsel-meldung') !== 'aus' && !imBlick)
            void still(invoke('benachrichtigung_zeigen', { titel: MELDUNG_TITEL, text: meldung }));
        };
        void still(chatZaehlen());
        void still(raetselZaehlen());
        zeitgeber.push(setInterval(() => void still(chatZaehlen()), CHAT_MS));
        zeitgeber.push(setInterval(() => void still(raetselZaehlen()), RAETSEL_MS));
      },
      () => undefined,
    );

    konto('GET', 'konto/2fa').then(
      (antwort) => {
        if (!lebt.current) return;
        const zf = satz(antwort);
        if (ja(zf.aktiv) && !ja(zf.geraet_ok)) setZfAbfrage(true);
        else if (ja(zf.pflicht) && !ja(zf.aktiv)) setZfEinrichten({ pflicht: true });
      },
      () => undefined,
    );

    konto('GET', 'konto/ich').then((ich) => lebt.current && setAdmin(ja(satz(ich).admin)), () => undefined);
    const einmal = { backup: 'konto/backup', mail: 'konto/mail', integrationen: 'konto/integrationen' } as const;
    for (const [recht, pfad] of Object.entries(einmal))
      konto('GET', pfad).then((a) => lebt.current && setRechte((r) => ({ ...r, [recht]: erlaubt(a) })), () => undefined);
    const rechteLesen = () => {
      konto('GET', 'konto/hilfe').then(
        (a) => lebt.current && setRechte((r) => ({ ...r, hilfe: erlaubtOderMitZweiFaktor(a) })),
        () => undefined,
      );
      konto('GET', 'konto/ssh').then(
        (a) => lebt.current && setRechte((r) => ({ ...r, ssh: erlaubtOderMitZweiFaktor(a) })),
        () => undefined,
      );
      konto('GET', 'konto/player').then(
        (a) => {
          if (lebt.current) setPlayer({ erlaubt: ja(satz(a).erlaubt), archiv: ja(satz(a).archiv) });
          void still(sonstige.mediaArchiv(ja(satz(a).archiv)));
        },
        () => undefined,
      );
      konto('GET', 'konto/software').then((a) => lebt.current && setRechte((r) => ({ ...r, software: erlaubt(a) })), () => undefined);
    };
    rechteLesen();
    zeitgeber.push(setInterval(rechteLesen, RECHTE_MS));

    sonstige.driveStatus().then(
      (antwort) => {
        const d = satz(antwort);
        if (ja(satz(d.config).auto) && !ja(d.mounted) && ja(d.driverOk)) void still(sonstige.driveMount(d.config));
      },
      () => undefined,
    );

    dateien.persoQuota().then((q) => lebt.current && setQuota(zahlOderNull(q)), () => lebt.current && setQuota(null));

    // A pair that finished a pass changed the personal area.
    let syncStand: string | null = null;
    hoeren('sync-changed', (d) => {
      const neu = syncSignatur(d);
      if (neu !== syncStand) bereichGeaendert('perso');
      syncStand = neu;
    });
    hoeren('kv-office-gespeichert', (d) => {
      if (text(satz(d).ordner).startsWith('/Persoenlich')) bereichGeaendert('perso');
    });
    // The player's store signal opens the software tab on its category with the program's name.
    hoeren('kv-player-store', (d) => {
      setAbschnitt(null);
      setBereich('perso');
      setUnter((x) => ({ ...x, perso: 'software' }));
      vorwaehlen({ kategorie: 'medien', suche: text(satz(d).name) });
    });

    const themaGeaendert = () => setThema(istDunkel());
    window.addEventListener('korvane:thema', themaGeaendert);
    stopper.push(() => window.removeEventListener('korvane:thema', themaGeaendert));

    return () => {
      lebt.current = false;
      stopper.forEach((s) => s());
      zeitgeber.forEach(clearInterval);
    };
    // The start-up checks run once per mount of the shell.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The personal area's usage: at start, whenever the area is shown or changes,
  // and on a storage signal without figures.
  useEffect(() => {
    if (quota === undefined || quota === null) return;
    let lebtNoch = true;
    const lesen = () =>
      Promise.all([dateien.persoUsage(), dateien.persoQuota()]).then(
        ([belegt, grenze]) =>
          lebtNoch && window.dispatchEvent(new CustomEvent('kv-speicher', { detail: { belegt: zahl(belegt), grenze: zahlOderNull(grenze) ?? quota } })),
        () => undefined,
      );
    void lesen();
    const signal = (e: Event) => {
      const d = satz((e as CustomEvent).detail);
      if (typeof d.belegt !== 'number' && d.voll !== true) void lesen();
    };
    window.addEventListener('kv-speicher', signal);
    return () => {
      lebtNoch = false;
      window.removeEventListener('kv-speicher', signal);
    };
  }, [bereich, abschnitt, quota, persoStand]);

  const r: Rechte = { archivLeer, quota, admin, moderator, ...rechte };
  const abschnitte = sichtbareAbschnitte(r);
  const unterreiter = bereich === 'archiv' ? archivUnterreiter(r) : persoUnterreiter(r);
  const aktiverUnter = unter[bereich];
  hosterSichtbar.current = !abschnitt && bereich === 'archiv' && aktiverUnter === 'hoster';
  // Once the Hoster tab was shown its captcha list is read every 5 s, also
  // while other tabs are shown, and the badge follows each read.
  const [hosterBesucht, setHosterBesucht] = useState(false);
  if (hosterSichtbar.current && !hosterBesucht) setHosterBesucht(true);
  const captchas = useCaptchas(hosterBesucht);
  useEffect(() => {
    if (captchas.captchas) setRaetsel(captchas.captchas.length);
  }, [captchas.captchas]);
  const archivOeffnen = (pfad: string) => {
    setArchivStart(pfad);
    setUnter((x) => ({ ...x, archiv: 'dateien' }));
    ordnerListen(pfad);
  };

  const reiterWaehlen = (id: Abschnitt) => {
    if (id === 'archiv' || id === 'perso') {
      setAbschnitt(null);
      setBereich(id);
      setStatus('');
      ordnerListen(id === 'archiv' ? '/' : '/Persoenlich');
    } else setAbschnitt(id);
  };

  const abmelden = async (vergessen: boolean): Promise<string | null> => {
    try {
      await sonstige.containerAlleSchliessen();
    } catch (e) {
      return t('Abmelden abgebrochen: ', 'Sign-out cancelled: ') + fehlerText(e);
    }
    if (vergessen) verlaufLeeren();
    const jobs = liste(await sonstige.queue().catch(() => []), (j) => text(satz(j).state));
    const liefen = jobs.some((s) => s === 'running' || s === 'queued');
    await anmeldung.logout(vergessen).catch(() => undefined);
    abgemeldet(liefen ? t('Abgemeldet. Laufende Downloads wurden pausiert.', 'Signed out. Running downloads were paused.') : '');
    return null;
  };

  const zfBestaetigt = () => {
    setZfAbfrage(false);
    if ((window.__kvSshOffen ?? 0) > 0) bereichGeaendert(bereich);
    else neuAufbauen();
  };

  const endeKnoepfe = (
    <>
      <button title={t('Konto: Kennwort, 2-Faktor', 'Account: password, two-factor')} onClick={() => setKontoMenue(true)}>
        🔑
      </button>
      <button
        title={istDunkel() ? t('Helles Design', 'Light design') : t('Dunkles Design', 'Dark design')}
        onClick={() => themaUmschalten()}
      >
        {istDunkel() ? '☀' : '🌙'}
      </button>
      <button title={`${t('Abmelden', 'Sign out')} (${benutzer})`} onClick={() => setAbmeldenFrage(true)}>
        {benutzer} ⏻
      </button>
    </>
  );

  const abzeichen = (id: Unterreiter) => {
    if (id === 'moderation' && chatUngelesen > 0) return <span className="abzeichen">{chatUngelesen}</span>;
    if (id === 'hoster' && raetsel > 0) return <span className="abzeichen">🔓 {raetsel}</span>;
    return null;
  };
  const aktiverReiter = abschnitte.find((a) => a.id === (abschnitt ?? bereich));

  return (
    <div className="schale">
      <nav className="kopf" role="tablist">
        {abschnitte.map((a) => (
          <button key={a.id} role="tab" title={a.titel} aria-selected={(abschnitt ?? bereich) === a.id} onClick={() => reiterWaehlen(a.id)}>
            {a.text}
            {a.id === 'hilfe' && hilfeZahl > 0 && <span className="abzeichen">{hilfeZahl}</span>}
          </button>
        ))}
      </nav>
      <Speicherbanner />
      <div className="werkzeuge">
        {abschnitt ? (
          <span className="fuell">{kontextZeile(abschnitt, benutzer)}</span>
        ) : (
          <span className="fuell leise">{ordner}</span>
        )}
        {!abschnitt && (
          <button title={t('Einstellungen', 'Settings')} onClick={() => setEinstellungen(true)}>
            ⚙
          </button>
        )}
        {endeKnoepfe}
      </div>
      {!abschnitt && unterreiter.length > 0 && (
        <div className="unterreiter" role="tablist">
          {unterreiter.map((u) => (
            <button
              key={u.id}
              role="tab"
              title={u.titel}
              aria-selected={aktiverUnter === u.id}
              onClick={() => setUnter((x) => ({ ...x, [bereich]: u.id }))}
            >
              {u.text}
              {abzeichen(u.id)}
            </button>
          ))}
        </div>
      )}
      <main className={!abschnitt && aktiverUnter === 'dateien' ? 'inhalt dateien' : abschnitt === 'ssh' ? 'inhalt ssh-inhalt' : 'inhalt'}>
        {sshBesucht && (
          <div className="ssh-huelle" hidden={abschnitt !== 'ssh'}>
            <Suspense fallback={<p className="leise">…</p>}>
              <Ssh />
            </Suspense>
          </div>
        )}
        {hilfeBesucht && r.hilfe && (
          <div className="hilfe-huelle" hidden={abschnitt !== 'hilfe'}>
            <Hilfe sichtbar={abschnitt === 'hilfe'} abzeichen={setHilfeZahl} />
          </div>
        )}
        {abschnitt === 'ssh' || abschnitt === 'hilfe' ? null : !abschnitt && aktiverUnter === 'dateien' ? (
          <Dateibrowser
            key={bereich === 'archiv' && archivStart ? `archiv:${archivStart}` : bereich}
            start={bereich === 'archiv' ? (archivStart ?? undefined) : undefined}
            bereich={bereich}
            moderator={moderator}
            player={player}
            uploads={(alleUploads ?? []).filter((u) => u.area === 'perso')}
            melden={setStatus}
            fehlerMelden={fehlerMelden}
            zaehlerSetzen={setZaehler}
          />
        ) : !abschnitt && bereich === 'archiv' && aktiverUnter === 'moderation' ? (
          <Moderation benutzer={benutzer} chatGelesen={() => setChatUngelesen(0)} />
        ) : !abschnitt && bereich === 'archiv' && aktiverUnter === 'download' ? (
          <Download ordnerOeffnen={archivOeffnen} />
        ) : !abschnitt && bereich === 'archiv' && aktiverUnter === 'hoster' ? (
          <Hoster
            vorbelegung={cnlVorbelegung}
            vorbelegungGenommen={() => setCnlVorbelegung(null)}
            raetselWarten={setRaetselEmpfaenger}
            captchas={captchas}
            ordnerOeffnen={archivOeffnen}
          />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'passwoerter' ? (
          <Passwoerter />
        ) : abschnitt === 'mail' ? (
          <Mail />
        ) : abschnitt === 'integrationen' ? (
          <Integrationen />
        ) : abschnitt === 'admin' ? (
          <Admin benutzer={benutzer} />
        ) : abschnitt === 'chat' ? (
          <Chat benutzer={benutzer} />
        ) : abschnitt === 'support' ? (
          <Support benutzer={benutzer} zumChat={() => setAbschnitt('chat')} />
        ) : abschnitt === 'notfall' ? (
          <Notfall
            zumTresor={() => {
              reiterWaehlen('perso');
              setUnter((x) => ({ ...x, perso: 'passwoerter' }));
            }}
          />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'sync' ? (
          <Synchronisation />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'werkzeuge' ? (
          <Werkzeuge />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'iso' ? (
          <IsoDownloader
            zumUsb={(pfad) => {
              setUsbVorwahl(pfad);
              setUnter((x) => ({ ...x, perso: 'usb' }));
            }}
          />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'usb' ? (
          <UsbStick vorwahl={usbVorwahl} />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'software' && r.software ? (
          <Software />
        ) : !abschnitt && bereich === 'perso' && aktiverUnter === 'backup' && r.backup ? (
          <ComputerBackup />
        ) : abschnitt === 'guides' ? (
          <Suspense fallback={<p className="leise">…</p>}>
            <Guides />
          </Suspense>
        ) : (
          <Platzhalter
            titel={
              abschnitt
                ? (aktiverReiter?.text ?? '')
                : `${aktiverReiter?.text ?? ''} › ${unterreiter.find((u) => u.id === aktiverUnter)?.text ?? t('Dateien', 'Files')}`
            }
          />
        )}
      </main>
      {!abschnitt && (
        <footer className="statusleiste" role="status">
          {status || (aktiverUnter === 'dateien' ? zaehler : '')}
        </footer>
      )}
      {!abschnitt && <DownloadPanel />}
      {einstellungen && <Einstellungen schliessen={() => setEinstellungen(false)} />}

      {kontoMenue && (
        <KontoMenue
          benutzer={benutzer}
          schliessen={() => setKontoMenue(false)}
          waehlen={(d) => {
            setKontoMenue(false);
            setKontoDialog(d);
          }}
        />
      )}
      {kontoDialog === 'kennwort' && <KennwortAendern benutzer={benutzer} schliessen={() => setKontoDialog(null)} />}
      {kontoDialog === 'email' && <EmailAdresse schliessen={() => setKontoDialog(null)} />}
      {kontoDialog === 'zwei-faktor' && (
        <ZweiFaktorVerwalten
          schliessen={() => setKontoDialog(null)}
          einrichten={(pflicht) => {
            setKontoDialog(null);
            setZfEinrichten({ pflicht });
          }}
        />
      )}
      {zfEinrichten && <ZweiFaktorEinrichten pflicht={zfEinrichten.pflicht} schliessen={() => setZfEinrichten(null)} fertig={neuAufbauen} />}
      {zfAbfrage && <ZweiFaktorAbfrage bestaetigt={zfBestaetigt} abmelden={() => void abmeldenOhneVergessen('')} />}
      {abmeldenFrage && <AbmeldenFrage bestaetigen={abmelden} abbrechen={() => setAbmeldenFrage(false)} />}
      {cnl && (
        <ClickNLoad
          daten={cnl}
          paket={raetselEmpfaenger?.name ?? null}
          verwerfen={() => setCnl(null)}
          uebernehmen={async () => {
            // Links for a waiting captcha package go to it, once the user agreed.
            if (raetselEmpfaenger) {
              const a = await modKi('POST', `hoster/raetsel/${raetselEmpfaenger.paket}`, { links: cnl.links });
              setRaetselEmpfaenger(null);
              setCnl(null);
              setStatus(text(satz(a).meldung) || t('Links übernommen – der Download startet gleich.', 'Links taken over – the download starts shortly.'));
              return;
            }
            setCnlVorbelegung(cnl);
            setCnl(null);
            setAbschnitt(null);
            setBereich('archiv');
            setUnter((x) => ({ ...x, archiv: 'hoster' }));
          }}
        />
      )}
    </div>
  );
}
