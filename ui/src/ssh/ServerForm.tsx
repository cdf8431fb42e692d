// Adding and editing a saved server, the quick connection, and the dialog
// that shows a newly made key.
import { useRef, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { dialog } from '../bruecke';
import { text } from '../lib/antwort';
import { useAktion } from '../lib/aktion';
import { t } from '../lib/sprache';
import { ssh, type SshSpeichern } from './befehle';
import { anmeldeart, formPruefen, PORT_TEXT, portLesen, type Anmeldeart, type Server } from './logik';

export type TresorStand = 'pruefe' | 'fehlt' | 'gesperrt' | 'offen';

type Setzer = (wert: string) => void;

/** Address, port and user: the fields the server form and the quick connection share. */
function Adressfelder(p: { host: string; setHost: Setzer; port: string; setPort: Setzer; benutzer: string; setBenutzer: Setzer; fokus?: boolean }) {
  return (
    <>
      <label className="feld">
        {t('Adresse (IP oder Name)', 'Address (IP or name)')}
        <input type="text" autoFocus={p.fokus} value={p.host} onChange={(e) => p.setHost(e.target.value)} />
      </label>
      <label className="feld">
        {t('Port', 'Port')}
        <input type="text" inputMode="numeric" value={p.port} onChange={(e) => p.setPort(e.target.value)} />
      </label>
      <label className="feld">
        {t('Benutzer', 'User')}
        <input type="text" value={p.benutzer} onChange={(e) => p.setBenutzer(e.target.value)} />
      </label>
    </>
  );
}

const erster = (x: string | string[] | null): string | null => (Array.isArray(x) ? (x[0] ?? null) : x);

/** The record that saving sends: fields of other sign-in kinds are cleared, an untouched password stays. */
export function speichernAus(
  id: string | null,
  f: { titel: string; host: string; port: number; benutzer: string; art: Anmeldeart; passwort: string; passwortSpeichern: boolean; schluesselDatei: string; passphrase: string },
): SshSpeichern {
  return {
    id,
    titel: f.titel.trim(),
    host: f.host.trim(),
    port: f.port,
    benutzer: f.benutzer.trim(),
    passwort: !f.passwortSpeichern ? '' : f.passwort ? f.passwort : null,
    schluesselDatei: f.art === 'datei' ? f.schluesselDatei.trim() : '',
    passphrase: f.art === 'datei' ? f.passphrase || null : '',
    privat: f.art === 'schluessel' ? null : '',
  };
}

interface FormProps {
  server: Server | null;
  tresor: TresorStand;
  schliessen: () => void;
  /** Whether ports this saved server announces open without asking. */
  tunnelAuto: boolean;
  tunnelAutoSetzen: (id: string, an: boolean) => void;
  /** After saving: the server's id and, when one was made, its new public key. */
  gespeichert: (id: string, oeffentlich: string | null) => void;
}

export function ServerForm({ server, tresor, tunnelAuto, tunnelAutoSetzen, schliessen, gespeichert }: FormProps) {
  const [titel, setTitel] = useState(server?.titel ?? '');
  const [host, setHost] = useState(server?.host ?? '');
  const [port, setPort] = useState(String(server?.port ?? 22));
  const [benutzer, setBenutzer] = useState(server?.benutzer ?? '');
  const [art, setArt] = useState<Anmeldeart>(server ? anmeldeart(server) : 'schluessel');
  const [neuerSchluessel, setNeuerSchluessel] = useState(!server?.oeffentlich);
  const [passwort, setPasswort] = useState('');
  const [passwortSpeichern, setPasswortSpeichern] = useState(true);
  const [schluesselDatei, setSchluesselDatei] = useState(server?.schluesselDatei ?? '');
  const [passphrase, setPassphrase] = useState('');
  const [portsAuto, setPortsAuto] = useState(tunnelAuto);
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  // A save whose key could not be made is repeated as an update of the same entry.
  const schonGespeichert = useRef<string | null>(server?.id ?? null);

  if (tresor !== 'offen')
    return (
      <Dialog titel={t('Server hinzufügen', 'Add server')}>
        <p>
          {tresor === 'gesperrt'
            ? t('Tresor gesperrt – entsperren, um gespeicherte Server zu sehen.', 'Vault locked – unlock it to see saved servers.')
            : t('Noch kein Passwort-Tresor – bitte zuerst im Persönlichen Bereich → 🔐 Passwörter anlegen.', 'No password vault yet – please create one first under Personal area → 🔐 Passwords.')}
        </p>
        <div className="knoepfe">
          <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
        </div>
      </Dialog>
    );

  const hatSchluessel = !!server?.oeffentlich;
  const speichern = () => {
    const problem = formPruefen({ titel, host, port, benutzer });
    if (problem) return setFehler(problem);
    if (art === 'datei' && !schluesselDatei.trim()) return setFehler(t('Bitte eine Schlüsseldatei wählen.', 'Please choose a key file.'));
    return ausfuehren(async () => {
      const satz = speichernAus(schonGespeichert.current, {
        titel,
        host,
        port: portLesen(port) as number,
        benutzer,
        art,
        passwort,
        passwortSpeichern,
        schluesselDatei,
        passphrase,
      });
      const id = text(await ssh.serverSpeichern(satz), schonGespeichert.current ?? '');
      schonGespeichert.current = id;
      if (portsAuto !== tunnelAuto) tunnelAutoSetzen(id, portsAuto);
      const oeffentlich = art === 'schluessel' && (neuerSchluessel || !hatSchluessel) ? text(await ssh.schluesselErzeugen(id)) : null;
      gespeichert(id, oeffentlich);
    });
  };

  const dateiWaehlen = async () => {
    const p = erster(await dialog.open({ title: t('Privaten SSH-Schlüssel wählen', 'Choose private SSH key') }).catch(() => null));
    if (p) setSchluesselDatei(p);
  };

  const artWahl = (wert: Anmeldeart, beschriftung: string, zusatz?: string) => (
    <label className="haken">
      <input type="radio" name="ssh-anmeldung" checked={art === wert} onChange={() => setArt(wert)} /> {beschriftung}
      {zusatz && <span className="leise"> {zusatz}</span>}
    </label>
  );

  return (
    <Dialog titel={server ? t('Server bearbeiten', 'Edit server') : t('Server hinzufügen', 'Add server')}>
      <form
        className="ssh-form"
        onSubmit={(e) => {
          e.preventDefault();
          void speichern();
        }}
      >
        <label className="feld">
          {t('Name', 'Name')}
          <input type="text" autoFocus value={titel} placeholder={t('z. B. Webserver', 'e.g. web server')} onChange={(e) => setTitel(e.target.value)} />
        </label>
        <Adressfelder host={host} setHost={setHost} port={port} setPort={setPort} benutzer={benutzer} setBenutzer={setBenutzer} />
        <fieldset>
          <legend>{t('Anmeldung', 'Sign-in')}</legend>
          {artWahl('schluessel', t('SSH-Schlüssel im Tresor', 'SSH key in the vault'), t('– empfohlen: Klick genügt, auf allen Geräten', '– recommended: one click is enough, on every device'))}
          {art === 'schluessel' &&
            (hatSchluessel ? (
              <label className="haken eingerueckt">
                <input type="checkbox" checked={neuerSchluessel} onChange={(e) => setNeuerSchluessel(e.target.checked)} />{' '}
                {t('Neuen Schlüssel erzeugen (der alte wird ersetzt und muss neu hinterlegt werden)', 'Create a new key (the old one is replaced and must be installed again)')}
              </label>
            ) : (
              <p className="leise eingerueckt">
                {t(
                  'Beim Speichern wird ein neuer ed25519-Schlüssel erzeugt. Für das erste Verbinden braucht es einmal das Passwort – danach wird der Schlüssel auf dem Server hinterlegt.',
                  'Saving creates a new ed25519 key. The first connection needs the password once – then the key is installed on the server.',
                )}
              </p>
            ))}
          {artWahl('passwort', t('Nur Passwort', 'Password only'))}
          {artWahl('datei', t('Vorhandene Schlüsseldatei', 'Existing key file'), t('– z. B. ~/.ssh/id_ed25519, nur auf diesem Gerät', '– e.g. ~/.ssh/id_ed25519, on this device only'))}
          {art === 'datei' && (
            <div className="eingerueckt">
              <div className="zeile-mit-knopf">
                <input type="text" aria-label={t('Schlüsseldatei', 'Key file')} value={schluesselDatei} readOnly />
                <button type="button" onClick={() => void dateiWaehlen()}>
                  {t('Wählen …', 'Choose …')}
                </button>
              </div>
              <label className="feld">
                {t('Passphrase des Schlüssels (falls vorhanden)', 'Passphrase of the key (if any)')}
                <input type="password" value={passphrase} onChange={(e) => setPassphrase(e.target.value)} />
              </label>
            </div>
          )}
        </fieldset>
        <label className="feld">
          {t('Passwort', 'Password')}
          <input
            type="password"
            value={passwort}
            placeholder={server?.hatPasswort ? t('gespeichert – leer lassen = unverändert', 'saved – leave empty = unchanged') : ''}
            onChange={(e) => setPasswort(e.target.value)}
          />
        </label>
        <label className="haken">
          <input type="checkbox" checked={passwortSpeichern} onChange={(e) => setPasswortSpeichern(e.target.checked)} />{' '}
          {t('Passwort im Tresor speichern', 'Store password in the vault')}
        </label>
        {server && (
          <label className="haken">
            <input type="checkbox" checked={portsAuto} onChange={(e) => setPortsAuto(e.target.checked)} />{' '}
            {t('Vom Server angekündigte Ports ohne Nachfrage als Tunnel öffnen', 'Open ports announced by the server as tunnels without asking')}
          </label>
        )}
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button type="submit" className="haupt" disabled={laeuft}>
            {t('Speichern', 'Save')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export interface SchnellZiel {
  host: string;
  port: number;
  benutzer: string;
  passwort: string;
}

/** "⚡ Schnell verbinden": an address, port, user and password, nothing stored. */
export function SchnellVerbinden({ schliessen, verbinden }: { schliessen: () => void; verbinden: (z: SchnellZiel) => void }) {
  const [host, setHost] = useState('');
  const [port, setPort] = useState('22');
  const [benutzer, setBenutzer] = useState('');
  const [passwort, setPasswort] = useState('');
  const [fehler, setFehler] = useState('');
  return (
    <Dialog titel={t('⚡ Schnell verbinden', '⚡ Quick connect')}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!host.trim() || !benutzer.trim() || /\s/.test(host.trim()))
            return setFehler(t('Bitte Adresse und Benutzer angeben.', 'Please enter address and user.'));
          const p = portLesen(port);
          if (p === null) return setFehler(PORT_TEXT());
          verbinden({ host: host.trim(), port: p, benutzer: benutzer.trim(), passwort });
        }}
      >
        <Adressfelder host={host} setHost={setHost} port={port} setPort={setPort} benutzer={benutzer} setBenutzer={setBenutzer} fokus />
        <label className="feld">
          {t('Passwort', 'Password')}
          <input type="password" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
        </label>
        <p className="leise">{t('Es wird nichts gespeichert.', 'Nothing is stored.')}</p>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button type="submit" className="haupt">
            {t('Verbinden', 'Connect')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

/** "🔑 SSH-Schlüssel erzeugt": the public key, to copy or to install right away. */
export function NeuerSchluessel({ oeffentlich, spaeter, jetzt }: { oeffentlich: string; spaeter: () => void; jetzt: () => void }) {
  const [kopiert, setKopiert] = useState('');
  return (
    <Dialog titel={t('🔑 SSH-Schlüssel erzeugt', '🔑 SSH key created')} breit>
      <p>
        {t(
          'Der öffentliche Schlüssel gehört auf dem Server in ~/.ssh/authorized_keys. Korvane trägt ihn beim ersten Verbinden selbst ein.',
          'The public key belongs in ~/.ssh/authorized_keys on the server. Korvane adds it itself on the first connection.',
        )}
      </p>
      <pre className="geheimnis ssh-schluessel">{oeffentlich}</pre>
      {kopiert && <p role="status">{kopiert}</p>}
      <div className="knoepfe">
        <button
          onClick={() =>
            void ssh.ablageSchreiben(oeffentlich).then(
              () => setKopiert(t('Kopiert.', 'Copied.')),
              () => setKopiert(t('Kopieren ging nicht.', 'Copying failed.')),
            )
          }
        >
          {t('📋 Kopieren', '📋 Copy')}
        </button>
        <button onClick={spaeter}>{t('Später', 'Later')}</button>
        <button className="haupt" onClick={jetzt}>
          {t('Jetzt verbinden und hinterlegen', 'Connect now and install')}
        </button>
      </div>
    </Dialog>
  );
}
