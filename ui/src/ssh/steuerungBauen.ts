// The section's side of the companions' interface: which console is in
// front, and pasting into one (the console itself applies the paste rules).
import { t } from '../lib/sprache';
import type { Einfuegeergebnis, SshSteuerung } from './steuerung';

/** What the interface needs of one console. */
export interface Steuerbar {
  readonly id: string;
  readonly titel: string;
  einfuegen(text: string, mehrzeilig: () => string): Einfuegeergebnis;
  auswahl(): string;
}

export interface Steuerzugriff<K extends Steuerbar> {
  /** The consoles in tab order. */
  konsolen(): K[];
  /** The console last shown, if it is still open. */
  vorne(): string | null;
  /** Brings a console to the front with its terminal. */
  zeigen(k: K): void;
  serverOeffnen(serverId: string): Promise<void>;
}

export const KEINE_SITZUNG = () =>
  t('Keine offene SSH-Sitzung – bitte zuerst verbinden oder „📋 Kopieren“ nutzen.', 'No open SSH session – please connect first or use “📋 Copy”.');
const MEHRZEILIG = () =>
  t(
    'Mehrzeilige Befehle werden nur eingefügt, wenn die Shell sie nicht sofort ausführt. Bitte „📋 Kopieren“ und selbst einfügen.',
    'Multi-line commands are only pasted when the shell does not run them at once. Please use “📋 Copy” and paste yourself.',
  );

export function steuerungBauen<K extends Steuerbar>(z: Steuerzugriff<K>): SshSteuerung {
  const info = (k: K) => ({ id: k.id, titel: k.titel });
  const vordere = (): K | null => {
    const alle = z.konsolen();
    return alle.find((k) => k.id === z.vorne()) ?? alle.at(-1) ?? null;
  };
  return {
    aktiveSitzung: () => {
      const k = vordere();
      return k ? info(k) : null;
    },
    sitzungen: () => z.konsolen().map(info),
    einfuegen: (text, sitzungId) => {
      const k = sitzungId === undefined ? vordere() : (z.konsolen().find((x) => x.id === sitzungId) ?? null);
      if (!k) return { ok: false, fehler: KEINE_SITZUNG() };
      const r = k.einfuegen(text, MEHRZEILIG);
      if (r.ok) z.zeigen(k);
      return r;
    },
    auswahl: () => vordere()?.auswahl() ?? '',
    serverOeffnen: (serverId) => z.serverOeffnen(serverId),
  };
}
