// The view of one console: its buttons, the terminal, the port bar, the
// file view, and the questions the connection asks (host key, prompts).
import { useEffect, useReducer, useRef, useState } from 'react';
import { Dialog } from '../Dialog';
import { t } from '../lib/sprache';
import { Dateien } from './Dateien';
import type { Frage, Konsole } from './konsole';
import { TunnelDialog } from './Tunnel';

/** Re-renders whenever the console publishes a change. */
export function useKonsole(k: Konsole): void {
  const [, neu] = useReducer((n: number) => n + 1, 0);
  useEffect(() => k.abonnieren(neu), [k]);
}

interface Props {
  k: Konsole;
  sichtbar: boolean;
  /** Stores a quick connection as a saved server with a new key. */
  alsServerSpeichern: (k: Konsole) => Promise<void>;
  zustimmen: (serverId: string) => void;
}

function hostPruefbefehl(algorithmus: string): string {
  const typ = algorithmus.includes('ecdsa') ? 'ecdsa' : algorithmus.includes('rsa') ? 'rsa' : 'ed25519';
  return `ssh-keygen -lf /etc/ssh/ssh_host_${typ}_key.pub`;
}

function Hostschluessel({ f, antworten }: { f: Extract<Frage, { art: 'hostschluessel' }>; antworten: (ja: boolean) => void }) {
  return (
    <Dialog titel={f.geaendert ? t('⚠ Server-Schlüssel hat sich geändert!', '⚠ Server key has changed!') : t('Neuer Server', 'New server')}>
      {f.geaendert ? (
        <p className="warnung">
          {t(
            'Der Server zeigt einen anderen Schlüssel als beim letzten Mal. Das passiert nach einer Neuinstallation – es kann aber auch heissen, dass jemand die Verbindung abfängt. Ersetze den Schlüssel nur, wenn du weisst, warum er sich geändert hat.',
            'The server shows a different key than last time. That happens after a reinstall – but it can also mean that someone is intercepting the connection. Replace the key only if you know why it changed.',
          )}
        </p>
      ) : (
        <p>{t('Mit diesem Server warst du noch nicht verbunden. Stimmt der Fingerabdruck?', 'You have not connected to this server before. Is the fingerprint right?')}</p>
      )}
      <p className="geheimnis" data-testid="fingerabdruck">
        {f.fingerabdruck}
      </p>
      <p className="leise">{f.algorithmus}</p>
      <p>
        {t('Auf dem Server prüfen mit: ', 'Check on the server with: ')}
        <code>{hostPruefbefehl(f.algorithmus)}</code>
      </p>
      <div className="knoepfe">
        <button onClick={() => antworten(false)}>{t('Abbrechen', 'Cancel')}</button>
        <button className="haupt" onClick={() => antworten(true)}>
          {f.geaendert ? t('Schlüssel ersetzen und verbinden', 'Replace key and connect') : t('Vertrauen und verbinden', 'Trust and connect')}
        </button>
      </div>
    </Dialog>
  );
}

function Abfrage({ f, antworten }: { f: Extract<Frage, { art: 'abfrage' }>; antworten: (a: string[] | null) => void }) {
  const [werte, setWerte] = useState<string[]>(() => f.fragen.map(() => ''));
  return (
    <Dialog titel={t('Anmeldung', 'Sign-in')}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          antworten(werte);
        }}
      >
        {f.name && <p>{f.name}</p>}
        {f.anleitung && <p className="leise">{f.anleitung}</p>}
        {f.fragen.map((q, i) => (
          <label key={i} className="feld">
            {q.text}
            <input
              type={q.echo ? 'text' : 'password'}
              autoFocus={i === 0}
              value={werte[i]}
              onChange={(e) => setWerte((w) => w.map((x, j) => (j === i ? e.target.value : x)))}
            />
          </label>
        ))}
        <div className="knoepfe">
          <button type="button" onClick={() => antworten(null)}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button type="submit" className="haupt">
            {t('Senden', 'Send')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function MitPasswort({ k, schliessen }: { k: Konsole; schliessen: () => void }) {
  const [pw, setPw] = useState('');
  const [hinterlegen, setHinterlegen] = useState(true);
  return (
    <Dialog titel={t('🔒 Mit Passwort anmelden', '🔒 Sign in with password')}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!pw) return;
          k.hinterlegen = !!k.oeffentlich && hinterlegen;
          schliessen();
          void k.neuVerbinden(pw);
        }}
      >
        <label className="feld">
          {t(`Passwort für ${k.titel} – das Passwort wird nur für diese Verbindung verwendet`, `Password for ${k.titel} – the password is used for this connection only`)}
          <input type="password" autoFocus value={pw} onChange={(e) => setPw(e.target.value)} />
        </label>
        {k.oeffentlich && (
          <label className="haken">
            <input type="checkbox" checked={hinterlegen} onChange={(e) => setHinterlegen(e.target.checked)} />{' '}
            {t('Danach den SSH-Schlüssel auf dem Server hinterlegen', 'Then install the SSH key on the server')}
          </label>
        )}
        <div className="knoepfe">
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button type="submit" className="haupt" disabled={!pw}>
            {t('Verbinden', 'Connect')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function Sitzung({ k, sichtbar, alsServerSpeichern, zustimmen }: Props) {
  useKonsole(k);
  const feld = useRef<HTMLDivElement>(null);
  const [passwortFrage, setPasswortFrage] = useState(false);
  const [tunnel, setTunnel] = useState(false);
  const [speichert, setSpeichert] = useState(false);
  // The file view keeps its folder while the terminal is in front.
  const [dateienBesucht, setDateienBesucht] = useState(false);
  if (k.ansicht === 'dateien' && !dateienBesucht) setDateienBesucht(true);
  const terminalSichtbar = sichtbar && k.ansicht === 'terminal';

  useEffect(() => {
    if (!feld.current || !terminalSichtbar) return;
    k.anhaengen(feld.current);
    k.fokus();
  }, [k, terminalSichtbar]);

  const offen = k.zustand === 'offen';
  const schnell = k.serverId === null;
  return (
    <div className="ssh-sitzung" hidden={!sichtbar}>
      <div className="ssh-leiste">
        <button aria-pressed={k.ansicht === 'terminal'} onClick={() => k.umschalten('terminal')}>
          {t('⌨ Terminal', '⌨ Terminal')}
        </button>
        <button aria-pressed={k.ansicht === 'dateien'} disabled={!offen && k.ansicht !== 'dateien'} onClick={() => k.umschalten('dateien')}>
          {t('📁 Dateien', '📁 Files')}
        </button>
        <span className="fuell" />
        {schnell && offen && (
          <button
            disabled={speichert}
            onClick={() => {
              setSpeichert(true);
              void alsServerSpeichern(k).finally(() => setSpeichert(false));
            }}
          >
            {t('⭐ Als 1-Klick-Server speichern', '⭐ Save as one-click server')}
          </button>
        )}
        {!schnell && k.oeffentlich && offen && (
          <button title={t('Öffentlichen Schlüssel in ~/.ssh/authorized_keys eintragen', 'Add the public key to ~/.ssh/authorized_keys')} onClick={() => void k.schluesselHinterlegen()}>
            {t('🔑 Schlüssel hinterlegen', '🔑 Install key')}
          </button>
        )}
        <button onClick={() => void k.neuVerbinden()}>{t('⟳ Neu verbinden', '⟳ Reconnect')}</button>
        {!schnell && <button onClick={() => setPasswortFrage(true)}>{t('🔒 Mit Passwort …', '🔒 With password …')}</button>}
        <button disabled={!offen} onClick={() => setTunnel(true)}>
          {t('🌐 Tunnel', '🌐 Tunnel')}
        </button>
        {k.tmux && (
          <span
            className="ssh-bleibt"
            title={t(
              'Die Sitzung läuft auf dem Server in tmux weiter – nach einem Abriss verbindet Korvane automatisch wieder hinein. Beenden: im Terminal „exit“.',
              'The session keeps running in tmux on the server – after a drop Korvane reconnects into it automatically. To end it: “exit” in the terminal.',
            )}
          >
            {t('♾ bleibt erhalten', '♾ persists')}
          </span>
        )}
        <button disabled={k.zustand === 'zu'} onClick={() => void k.trennen()}>
          {t('⏏ Trennen', '⏏ Disconnect')}
        </button>
      </div>
      {k.ports.map((port) => (
        <div key={port} className="ssh-portleiste" role="status">
          <span className="fuell">
            {t(`🌐 Auf dem Server antwortet Port ${port} – Tunnel öffnen und im Browser zeigen?`, `🌐 Port ${port} answers on the server – open a tunnel and show it in the browser?`)}
          </span>
          <button className="haupt" onClick={() => void k.tunnelOeffnen(port)}>
            {t('Öffnen', 'Open')}
          </button>
          {k.serverId && (
            <button
              onClick={() => {
                zustimmen(k.serverId as string);
                void k.tunnelOeffnen(port);
              }}
            >
              {t('Künftig automatisch öffnen', 'Open automatically from now on')}
            </button>
          )}
          <button onClick={() => k.portAusblenden(port)}>{t('Ausblenden', 'Dismiss')}</button>
        </div>
      ))}
      <div className="ssh-terminal" ref={feld} hidden={k.ansicht !== 'terminal'} data-zustand={k.zustand} />
      {k.ansicht === 'terminal' && (
        <p className="ssh-hinweis leise">
          {k.hinweis ? <span className="fehler">{k.hinweis} </span> : null}
          {t('Einfügen: Strg+V oder Rechtsklick · Kopieren: Text markieren, dann Strg+C oder Rechtsklick.', 'Paste: Ctrl+V or right click · Copy: select text, then Ctrl+C or right click.')}
        </p>
      )}
      {dateienBesucht && (
        <div className="ssh-dateien-huelle" hidden={k.ansicht !== 'dateien'}>
          <Dateien k={k} />
        </div>
      )}
      {sichtbar && k.frage?.art === 'hostschluessel' && <Hostschluessel f={k.frage} antworten={(ja) => void k.frageBeantworten(ja)} />}
      {sichtbar && k.frage?.art === 'abfrage' && <Abfrage f={k.frage} antworten={(a) => void k.frageBeantworten(a)} />}
      {passwortFrage && <MitPasswort k={k} schliessen={() => setPasswortFrage(false)} />}
      {tunnel && <TunnelDialog k={k} schliessen={() => setTunnel(false)} />}
    </div>
  );
}
