// The tunnel dialog of a console: open a tunnel to a port on the server's
// localhost and list the open ones (read every 2 s while the dialog is open).
import { useEffect, useRef, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { t } from '../lib/sprache';
import { ssh } from './befehle';
import type { Konsole } from './konsole';
import { PORT_TEXT, portLesen, tunnelLesen, tunnelListeLesen, ueberIp, type Tunnel } from './logik';

const LISTE_MS = 2000;

export function TunnelDialog({ k, schliessen }: { k: Konsole; schliessen: () => void }) {
  const [port, setPort] = useState('');
  const [tunnel, setTunnel] = useState<Tunnel[]>([]);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const lebt = useRef(true);

  const lesen = async () => {
    try {
      const l = tunnelListeLesen(await ssh.tunnelListe(k.id));
      if (lebt.current) setTunnel(l);
    } catch {
      /* the list is read again shortly */
    }
  };

  useEffect(() => {
    lebt.current = true;
    void lesen();
    const uhr = setInterval(() => void lesen(), LISTE_MS);
    return () => {
      lebt.current = false;
      clearInterval(uhr);
    };
    // The poll belongs to the open dialog of this console.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [k]);

  const oeffnen = async () => {
    const ziel = portLesen(port);
    if (ziel === null) return setFehler(PORT_TEXT());
    setFehler('');
    setLaeuft(true);
    try {
      const neu = tunnelLesen(await ssh.tunnelOeffnen(k.id, ziel, null));
      if (neu) void ssh.linkOeffnen(neu.url).catch(() => undefined);
      await lesen();
    } catch (e) {
      if (lebt.current) setFehler(fehlerText(e));
    }
    if (lebt.current) setLaeuft(false);
  };

  const zu = async (lokalPort: number) => {
    try {
      await ssh.tunnelSchliessen(k.id, lokalPort);
    } catch (e) {
      setFehler(fehlerText(e));
    }
    await lesen();
  };

  return (
    <Dialog titel={t('🌐 Tunnel zu localhost auf dem Server', '🌐 Tunnel to localhost on the server')} breit>
      <form
        className="ssh-tunnelform"
        onSubmit={(e) => {
          e.preventDefault();
          void oeffnen();
        }}
      >
        <label className="feld">
          {t('Port auf dem Server', 'Port on the server')}
          <input type="text" inputMode="numeric" autoFocus value={port} onChange={(e) => setPort(e.target.value)} placeholder="8080" />
        </label>
        <button type="submit" className="haupt" disabled={laeuft || !port.trim()}>
          {t('Tunnel öffnen + im Browser zeigen', 'Open tunnel + show in browser')}
        </button>
      </form>
      <Fehlerzeile text={fehler} />
      {tunnel.length > 0 && (
        <table className="ssh-tunnelliste">
          <thead>
            <tr>
              <th>{t('Server-Port', 'Server port')}</th>
              <th>{t('auf diesem PC', 'on this PC')}</th>
              <th>{t('Aufrufe', 'Requests')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {tunnel.map((x) => (
              <tr key={x.lokalPort}>
                <td>{x.zielPort}</td>
                <td>
                  <a
                    href={x.url}
                    onClick={(e) => {
                      e.preventDefault();
                      void ssh.linkOeffnen(x.url).catch(() => undefined);
                    }}
                  >
                    {x.url}
                  </a>{' '}
                  <button
                    title={t('Dieselbe Seite über 127.0.0.1 öffnen', 'Open the same page through 127.0.0.1')}
                    onClick={() => void ssh.linkOeffnen(ueberIp(x)).catch(() => undefined)}
                  >
                    127.0.0.1
                  </button>
                </td>
                <td title={x.letzterFehler ?? undefined}>
                  {x.aufrufe}
                  {x.fehler > 0 && t(` · ${x.fehler} ohne Antwort`, ` · ${x.fehler} without answer`)}
                </td>
                <td>
                  <button onClick={() => void zu(x.lokalPort)}>{t('Schliessen', 'Close')}</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="leise">{t('Tunnel enden, wenn die Verbindung getrennt wird.', 'Tunnels end when the connection is closed.')}</p>
      <p className="leise">
        {t(
          'Steht „Aufrufe“ auf 0, obwohl der Browser eine Seite zeigt, kam die Anfrage nicht durch diesen Tunnel – dann mit „127.0.0.1“ öffnen (manche Browser lösen „localhost“ anders auf).',
          'If “Requests” stays at 0 while the browser shows a page, the request did not go through this tunnel – then open it with “127.0.0.1” (some browsers resolve “localhost” differently).',
        )}
      </p>
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Fertig', 'Done')}</button>
      </div>
    </Dialog>
  );
}
