// The section "🖥 SSH": the access check, the saved servers from the vault,
// quick connections, one tab per console, and the companions (assistant,
// container card, notes). It stays mounted while hidden, so consoles survive.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { ja, satz, text } from '../lib/antwort';
import { konto, tresor } from '../lib/befehle';
import { lesen, schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';
import { useAktion } from '../lib/aktion';
import { statusLesen } from '../tresor/logik';
import { gespeicherteSchluesseldatei, Schluesseldatei, schluesseldateiMerken } from '../tresor/Schluesseldatei';
import { Assistent, MeinContainer, Notizen } from './Begleiter';
import { ssh } from './befehle';
import { Konsole, zielSchluessel, type KonsoleDaten, type Umgebung } from './konsole';
import { serverListeLesen, tmuxName, tunnelZustimmungLesen, type Server } from './logik';
import { NeuerSchluessel, SchnellVerbinden, ServerForm, type SchnellZiel, type TresorStand } from './ServerForm';
import { Sitzung, useKonsole } from './Sitzung';
import type { SshSteuerung } from './steuerung';
import { steuerungBauen } from './steuerungBauen';
import '@xterm/xterm/css/xterm.css';
import './ssh.css';

const TMUX = 'kv-ssh-tmux';
const TUNNEL_AUTO = 'kv-ssh-tunnel-auto';

type Zugang = 'pruefe' | 'ja' | 'gesperrt' | 'zwei-faktor';

const zustimmungen = (): string[] => tunnelZustimmungLesen(lesen(TUNNEL_AUTO));
function zustimmungSetzen(serverId: string, an: boolean): void {
  const alle = zustimmungen().filter((id) => id !== serverId);
  schreiben(TUNNEL_AUTO, JSON.stringify(an ? [...alle, serverId] : alle));
}

const umgebung: Umgebung = { zugestimmt: (serverId) => zustimmungen().includes(serverId) };

function TresorEntsperren({ geoeffnet }: { geoeffnet: () => void }) {
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const { laeuft, fehler, ausfuehren } = useAktion();
  return (
    <form
      className="ssh-entsperren"
      onSubmit={(e) => {
        e.preventDefault();
        void ausfuehren(async () => {
          await tresor.oeffnen(master, keyfile);
          schluesseldateiMerken(keyfile);
          geoeffnet();
        });
      }}
    >
      <p>{t('Tresor gesperrt – entsperren, um gespeicherte Server zu sehen.', 'Vault locked – unlock it to see saved servers.')}</p>
      <label className="feld">
        {t('Master-Passwort', 'Master password')}
        <input type="password" value={master} onChange={(e) => setMaster(e.target.value)} />
      </label>
      <Schluesseldatei pfad={keyfile} setzen={setKeyfile} />
      <Fehlerzeile text={fehler} />
      <button type="submit" className="haupt" disabled={laeuft || !master}>
        {t('🔓 Entsperren', '🔓 Unlock')}
      </button>
    </form>
  );
}

export function Ssh() {
  const [zugang, setZugang] = useState<Zugang>('pruefe');
  const [tresorStand, setTresorStand] = useState<TresorStand>('pruefe');
  const [server, setServer] = useState<Server[]>([]);
  const [fehler, setFehler] = useState('');
  const [sitzungen, setSitzungen] = useState<Konsole[]>([]);
  const [aktiv, setAktiv] = useState<string | null>(null);
  const [form, setForm] = useState<{ server: Server | null } | null>(null);
  const [schnell, setSchnell] = useState(false);
  const [entfernen, setEntfernen] = useState<Server | null>(null);
  const [neuerSchluessel, setNeuerSchluessel] = useState<{ server: Server; oeffentlich: string } | null>(null);
  const [tmux, setTmux] = useState(lesen(TMUX) !== '0');
  const [assistent, setAssistent] = useState(false);
  const [notizen, setNotizen] = useState(false);
  const lebt = useRef(true);
  const folge = useRef(0);
  const sitzungenRef = useRef<Konsole[]>([]);
  const vorne = useRef<string | null>(null);
  sitzungenRef.current = sitzungen;
  if (aktiv) vorne.current = aktiv;

  const listeLaden = useCallback(async (): Promise<Server[]> => {
    const nummer = ++folge.current;
    const roh = await tresor.status().catch(() => null);
    if (!lebt.current || nummer !== folge.current) return [];
    const s = statusLesen(roh);
    const stand: TresorStand = s.open ? 'offen' : s.exists ? 'gesperrt' : 'fehlt';
    setTresorStand(stand);
    if (stand !== 'offen') {
      setServer([]);
      return [];
    }
    try {
      const liste = serverListeLesen(await ssh.serverListe());
      if (lebt.current && nummer === folge.current) {
        setServer(liste);
        setFehler('');
      }
      return liste;
    } catch (e) {
      if (lebt.current && nummer === folge.current) setFehler(fehlerText(e));
      return [];
    }
  }, []);

  useEffect(() => {
    lebt.current = true;
    konto('GET', 'konto/ssh').then(
      (a) => {
        if (!lebt.current) return;
        const r = satz(a);
        setZugang(ja(r.erlaubt) ? 'ja' : ja(r.zwei_faktor_noetig) ? 'zwei-faktor' : 'gesperrt');
      },
      () => lebt.current && setZugang('gesperrt'),
    );
    return () => {
      lebt.current = false;
      for (const k of sitzungenRef.current) void k.schliessen();
      window.__kvSshOffen = 0;
    };
  }, []);

  // Saved servers are read only for an account that may use the console.
  useEffect(() => {
    if (zugang !== 'ja') return;
    void listeLaden();
    const gesperrt = () => void listeLaden();
    window.addEventListener('korvane:tresor-gesperrt', gesperrt);
    return () => window.removeEventListener('korvane:tresor-gesperrt', gesperrt);
  }, [zugang, listeLaden]);

  useEffect(() => {
    window.__kvSshOffen = sitzungen.length;
  }, [sitzungen]);

  const oeffnen = useCallback(
    (daten: Omit<KonsoleDaten, 'tmux'>): Konsole => {
      const schluessel = zielSchluessel(daten.ziel);
      const name = tmux ? tmuxName(sitzungenRef.current.filter((k) => k.zielSchluessel === schluessel).map((k) => k.tmux)) : null;
      const k = new Konsole({ ...daten, tmux: name }, umgebung);
      sitzungenRef.current = [...sitzungenRef.current, k];
      setSitzungen(sitzungenRef.current);
      setAktiv(k.id);
      return k;
    },
    [tmux],
  );

  const serverVerbinden = useCallback(
    (s: Server, hinterlegen = false, oeffentlich = s.oeffentlich) =>
      oeffnen({ titel: s.titel || `${s.benutzer}@${s.host}`, ziel: { serverId: s.id }, oeffentlich, hinterlegen: hinterlegen && !!oeffentlich }),
    [oeffnen],
  );

  const schnellVerbinden = (z: SchnellZiel) => {
    setSchnell(false);
    oeffnen({ titel: `${z.benutzer}@${z.host}`, ziel: z, oeffentlich: null, hinterlegen: false });
  };

  const tabSchliessen = (k: Konsole) => {
    void k.schliessen();
    const rest = sitzungenRef.current.filter((x) => x !== k);
    sitzungenRef.current = rest;
    setSitzungen(rest);
    if (vorne.current === k.id) vorne.current = null;
    setAktiv((a) => (a === k.id ? (rest.at(-1)?.id ?? null) : a));
  };

  /** "⭐ Als 1-Klick-Server speichern": the quick connection is stored with a new key, which goes onto the server. */
  const alsServerSpeichern = async (k: Konsole) => {
    if (!('host' in k.ziel)) return;
    const z = k.ziel;
    try {
      const titel = `${z.benutzer}@${z.host}`;
      const id = text(
        await ssh.serverSpeichern({ id: null, titel, host: z.host, port: z.port, benutzer: z.benutzer, passwort: null, schluesselDatei: null, passphrase: null, privat: null }),
      );
      const oeffentlich = text(await ssh.schluesselErzeugen(id));
      k.gespeichert(id, titel, oeffentlich);
      await k.schluesselHinterlegen(
        t('✓ Als 1-Klick-Server gespeichert (SSH-Schlüssel hinterlegt).', '✓ Saved as one-click server (SSH key installed).'),
        t('Server und Schlüssel sind im Tresor, aber das automatische Hinterlegen ging nicht: ', 'Server and key are in the vault, but installing the key automatically failed: '),
      );
    } catch (e) {
      k.schreibeText(fehlerText(e), 'rot');
    }
    void listeLaden();
  };

  const steuerung = useMemo<SshSteuerung>(
    () =>
      steuerungBauen({
        konsolen: () => sitzungenRef.current,
        vorne: () => vorne.current,
        zeigen: (k) => {
          k.umschalten('terminal');
          setAktiv(k.id);
        },
        serverOeffnen: async (serverId) => {
          const s = (await listeLaden()).find((x) => x.id === serverId);
          if (!s) throw new Error(t('Der Server ist nicht (mehr) im Tresor.', 'The server is not in the vault (any more).'));
          serverVerbinden(s);
        },
      }),
    [listeLaden, serverVerbinden],
  );

  if (zugang === 'pruefe') return <p className="leise">…</p>;
  if (zugang === 'gesperrt')
    return <p className="ssh-zugang">{t('Die SSH-Konsole ist für dein Konto noch nicht freigeschaltet.', 'The SSH console is not enabled for your account yet.')}</p>;
  if (zugang === 'zwei-faktor')
    return (
      <p className="ssh-zugang">
        {t(
          'Für die SSH-Konsole ist die 2-Faktor-Anmeldung Pflicht – bitte oben unter 🔑 Konto einrichten.',
          'The SSH console requires two-factor sign-in – please set it up above under 🔑 Account.',
        )}
      </p>
    );

  const gespeichert = async (id: string, oeffentlich: string | null) => {
    setForm(null);
    const liste = await listeLaden();
    const s = liste.find((x) => x.id === id);
    if (s && oeffentlich) setNeuerSchluessel({ server: s, oeffentlich });
  };

  return (
    <div className="ssh">
      <div className="ssh-werkzeuge">
        <button onClick={() => setSchnell(true)}>{t('⚡ Schnell verbinden …', '⚡ Quick connect …')}</button>
        <button onClick={() => setForm({ server: null })}>{t('➕ Server hinzufügen', '➕ Add server')}</button>
        <label className="haken">
          <input
            type="checkbox"
            checked={tmux}
            onChange={(e) => {
              setTmux(e.target.checked);
              schreiben(TMUX, e.target.checked ? '1' : '0');
            }}
          />{' '}
          {t('Sitzung auf dem Server erhalten', 'Keep the session on the server')}
        </label>
        <span className="fuell" />
        <button aria-pressed={notizen} onClick={() => setNotizen((n) => !n)}>
          {t('📝 Notizen', '📝 Notes')}
        </button>
        <button aria-pressed={assistent} onClick={() => setAssistent((a) => !a)}>
          {t('🤖 KI-Assistent', '🤖 AI assistant')}
        </button>
      </div>
      <div className="ssh-reiter" role="tablist">
        <button role="tab" aria-selected={aktiv === null} onClick={() => setAktiv(null)}>
          {t('☰ Server', '☰ Servers')}
        </button>
        {sitzungen.map((k) => (
          <Reiter key={k.id} k={k} aktiv={aktiv === k.id} waehlen={() => setAktiv(k.id)} schliessen={() => tabSchliessen(k)} />
        ))}
      </div>
      <div className="ssh-flaeche">
        <div className="ssh-haupt">
          {aktiv === null && (
            <div className="ssh-liste">
              <MeinContainer steuerung={steuerung} />
              <h2>{t('Gespeicherte Server', 'Saved servers')}</h2>
              {tresorStand === 'fehlt' && (
                <p>
                  {t(
                    'Gespeicherte Server liegen im Passwort-Tresor. Lege ihn unter 🏠 Persönlicher Bereich → 🔐 Passwörter an.',
                    'Saved servers live in the password vault. Create it under 🏠 Personal area → 🔐 Passwords.',
                  )}
                </p>
              )}
              {tresorStand === 'gesperrt' && <TresorEntsperren geoeffnet={() => void listeLaden()} />}
              <Fehlerzeile text={fehler} />
              {tresorStand === 'offen' && server.length === 0 && !fehler && (
                <p className="leise">{t('Noch keine Server – oben mit ➕ hinzufügen.', 'No servers yet – add one above with ➕.')}</p>
              )}
              <ul className="ssh-server">
                {server.map((s) => (
                  <li key={s.id}>
                    <button className="ssh-server-knopf" onClick={() => serverVerbinden(s)}>
                      <strong>{s.titel}</strong>
                      <span className="leise">
                        {t(`${s.benutzer}@${s.host}:${s.port} – Klick verbindet`, `${s.benutzer}@${s.host}:${s.port} – click connects`)}
                      </span>
                    </button>
                    <button onClick={() => setForm({ server: s })}>{t('Bearbeiten', 'Edit')}</button>
                    <button onClick={() => setEntfernen(s)}>{t('Löschen', 'Delete')}</button>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {sitzungen.map((k) => (
            <Sitzung key={k.id} k={k} sichtbar={aktiv === k.id} alsServerSpeichern={alsServerSpeichern} zustimmen={(id) => zustimmungSetzen(id, true)} />
          ))}
        </div>
        {assistent && (
          <aside className="ssh-assistent">
            <Assistent steuerung={steuerung} schliessen={() => setAssistent(false)} />
          </aside>
        )}
      </div>
      {form && (
        <ServerForm
          server={form.server}
          tresor={tresorStand}
          tunnelAuto={!!form.server && umgebung.zugestimmt(form.server.id)}
          tunnelAutoSetzen={zustimmungSetzen}
          schliessen={() => setForm(null)}
          gespeichert={(id, o) => void gespeichert(id, o)}
        />
      )}
      {schnell && <SchnellVerbinden schliessen={() => setSchnell(false)} verbinden={schnellVerbinden} />}
      {neuerSchluessel && (
        <NeuerSchluessel
          oeffentlich={neuerSchluessel.oeffentlich}
          spaeter={() => setNeuerSchluessel(null)}
          jetzt={() => {
            const { server: s, oeffentlich } = neuerSchluessel;
            setNeuerSchluessel(null);
            serverVerbinden(s, true, oeffentlich);
          }}
        />
      )}
      {entfernen && (
        <Entfernen
          s={entfernen}
          fertig={() => {
            zustimmungSetzen(entfernen.id, false);
            setEntfernen(null);
            void listeLaden();
          }}
          abbrechen={() => setEntfernen(null)}
        />
      )}
      {notizen && <Notizen schliessen={() => setNotizen(false)} />}
    </div>
  );
}

/** A console's tab: its title and state, and closing it. */
function Reiter({ k, aktiv, waehlen, schliessen }: { k: Konsole; aktiv: boolean; waehlen: () => void; schliessen: () => void }) {
  useKonsole(k);
  return (
    <span className="ssh-tab">
      <button role="tab" aria-selected={aktiv} data-zustand={k.zustand} onClick={waehlen}>
        {k.titel}
        {k.frage && !aktiv && <span title={t('Die Verbindung wartet auf deine Antwort', 'The connection is waiting for your answer')}> ❗</span>}
      </button>
      <button className="ssh-tab-zu" title={t('Konsole schliessen', 'Close console')} aria-label={t('Konsole schliessen', 'Close console')} onClick={schliessen}>
        ✕
      </button>
    </span>
  );
}

function Entfernen({ s, fertig, abbrechen }: { s: Server; fertig: () => void; abbrechen: () => void }) {
  const { laeuft, fehler, ausfuehren } = useAktion();
  return (
    <Dialog titel={t('Server entfernen?', 'Remove server?')}>
      <p>
        {t(
          `„${s.titel}“ wird in den Papierkorb des Tresors verschoben (dort endgültig löschbar).`,
          `“${s.titel}” is moved to the vault's recycle bin (where it can be deleted for good).`,
        )}
      </p>
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={abbrechen}>{t('Abbrechen', 'Cancel')}</button>
        <button
          className="gefahr"
          disabled={laeuft}
          onClick={() =>
            void ausfuehren(async () => {
              await ssh.serverEntfernen(s.id);
              fertig();
            })
          }
        >
          {t('Entfernen', 'Remove')}
        </button>
      </div>
    </Dialog>
  );
}
