// Copying and pasting a suggested command: pasting goes through the console's
// own rules (controls dropped, multi-line refused), copying to the clipboard.
import { invoke } from '../bruecke';
import { t } from '../lib/sprache';
import type { SshSteuerung } from './steuerung';

export type Rueckmeldung = { ok: boolean; text: string };

export function inKonsoleEinfuegen(steuerung: SshSteuerung, befehl: string, sitzungId?: string): Rueckmeldung {
  if (!sitzungId && !steuerung.aktiveSitzung())
    return {
      ok: false,
      text: t(
        'Keine offene SSH-Sitzung – bitte zuerst verbinden oder „📋 Kopieren“ nutzen.',
        'No open SSH session – please connect first or use “📋 Copy”.',
      ),
    };
  const r = steuerung.einfuegen(befehl, sitzungId);
  if (!r.ok) return { ok: false, text: r.fehler };
  return {
    ok: true,
    text: t(`Eingefügt in „${r.titel}“ – mit Enter ausführen, wenn alles stimmt.`, `Pasted into “${r.titel}” – press Enter to run it if everything is right.`),
  };
}

export async function inZwischenablage(text: string): Promise<void> {
  await invoke('ssh_zwischenablage_schreiben', { text });
}
