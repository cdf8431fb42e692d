// The notes' saving rules: a save waits for 1200 ms of quiet after the last
// change, and it never overwrites a text that changed elsewhere since it was
// loaded.

export const NOTIZ_PAUSE_MS = 1200;
export const TRESOR_TITEL = '📝 Notizen (Korvane)';
export const TRESOR_MARKER = '🔐 Diese Notizen liegen im Passwort-Tresor (Eintrag „📝 Notizen (Korvane)“).';
export const TRENNLINIE = '\n\n----------\n\n';

/** Runs `fn` once `ms` after the last `anstossen`; `sofort` runs a waiting call now. */
export class Nachlauf {
  private uhr: ReturnType<typeof setTimeout> | null = null;
  constructor(
    private readonly ms: number,
    private readonly fn: () => void,
  ) {}
  anstossen(): void {
    if (this.uhr !== null) clearTimeout(this.uhr);
    this.uhr = setTimeout(() => {
      this.uhr = null;
      this.fn();
    }, this.ms);
  }
  wartet(): boolean {
    return this.uhr !== null;
  }
  sofort(): void {
    if (this.uhr === null) return;
    this.anhalten();
    this.fn();
  }
  anhalten(): void {
    if (this.uhr !== null) clearTimeout(this.uhr);
    this.uhr = null;
  }
}

export interface Ablage {
  lesen(): Promise<string>;
  schreiben(text: string): Promise<void>;
}

export type Speicherergebnis = { art: 'gespeichert' } | { art: 'unveraendert' } | { art: 'konflikt'; andere: string };

/**
 * Saves `text` when the stored text is still `geladen` (the text this editor
 * loaded or saved last); otherwise writes nothing and hands back the other text.
 */
export async function pruefendSpeichern(ablage: Ablage, geladen: string, text: string): Promise<Speicherergebnis> {
  const gespeichert = await ablage.lesen();
  if (gespeichert !== geladen) return gespeichert === text ? { art: 'unveraendert' } : { art: 'konflikt', andere: gespeichert };
  if (gespeichert === text) return { art: 'unveraendert' };
  await ablage.schreiben(text);
  return { art: 'gespeichert' };
}

/** "Keep both": the other text, a separator line, this one. */
export function beideBehalten(andere: string, diese: string): string {
  return andere + TRENNLINIE + diese;
}
