// The user's container at the service: its status as the card shows it, and
// the road to a console on it (a saved server "ct:<id>" with a vault key that
// the container knows).
import { invoke } from '../bruecke';
import { ja, liste, satz, text } from '../lib/antwort';
import { konto, tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import type { SshSteuerung } from './steuerung';

export interface Container {
  id: string;
  hostname: string;
  paket: string;
  os: string;
  laeuft: boolean;
  erreichbar: boolean;
  benutzer: string;
  pubkeyHinterlegt: boolean;
  loeschenAm: string;
}

export interface ContainerStand {
  erlaubt: boolean;
  zweiFaktorNoetig: boolean;
  container: Container[];
  fehler: string;
}

export function containerStandLesen(x: unknown): ContainerStand {
  const s = satz(x);
  return {
    erlaubt: ja(s.erlaubt),
    zweiFaktorNoetig: ja(s.zwei_faktor_noetig),
    container: liste(s.container, (c) => {
      const r = satz(c);
      const id = text(r.ct_id);
      return id
        ? {
            id,
            hostname: text(r.hostname),
            paket: text(r.paket),
            os: text(r.os),
            laeuft: text(r.status) === 'laeuft',
            erreichbar: ja(r.erreichbar),
            benutzer: text(r.benutzer),
            pubkeyHinterlegt: ja(r.pubkey_hinterlegt),
            loeschenAm: text(r.loeschen_am),
          }
        : null;
    }),
    fehler: text(s.fehler),
  };
}

/** Starting or restarting, by the service's route word. */
export type Aktion = 'start' | 'reboot';

export const aktionAusfuehren = (id: string, aktion: Aktion) => konto('POST', `konto/ct/${encodeURIComponent(id)}/${aktion}`);

export const CONTAINER_HOST = (id: string) => `ct:${id}`;

/** Why the console cannot open yet, or null when the vault is open. */
export async function tresorHindernis(): Promise<string | null> {
  const s = satz(await tresor.status());
  if (ja(s.open)) return null;
  return ja(s.exists)
    ? t(
        'Bitte zuerst den Tresor entsperren (Master-Passwort hier unten) – dort liegt der Schlüssel für deinen Server.',
        'Please unlock the vault first (master password below) – it holds the key for your server.',
      )
    : t(
        'Bitte zuerst den Passwort-Tresor anlegen: 🏠 Persönlicher Bereich → 🔐 Passwörter. Dort liegt dann der Schlüssel für deinen Server.',
        'Please create the password vault first: 🏠 Personal area → 🔐 Passwords. It will then hold the key for your server.',
      );
}

/**
 * Opens a console on the container: finds or stores the server "ct:<id>",
 * makes its vault key when it has none, hands the public key to the
 * container when the key is new or the container lacks it, then opens the
 * console. The vault must be open.
 */
export async function containerKonsoleOeffnen(c: Container, steuerung: SshSteuerung): Promise<void> {
  const host = CONTAINER_HOST(c.id);
  const server = liste(await invoke('ssh_tresor_liste'), (e) => {
    const s = satz(e);
    return text(s.host) === host && text(s.id) ? { id: text(s.id), oeffentlich: text(s.oeffentlich) } : null;
  })[0];
  const serverId =
    server?.id ??
    text(
      await invoke('ssh_tresor_speichern', {
        server: { titel: '☁ Mein Container', host, port: 22, benutzer: c.benutzer || 'dev' },
      }),
    );
  let schluessel = server?.oeffentlich ?? '';
  const erzeugt = !schluessel;
  if (erzeugt) schluessel = text(await invoke('ssh_tresor_schluessel_erzeugen', { id: serverId }));
  if (erzeugt || !c.pubkeyHinterlegt) await konto('POST', `konto/ct/${encodeURIComponent(c.id)}/pubkey`, { ssh_pubkey: schluessel });
  await steuerung.serverOeffnen(serverId);
}
