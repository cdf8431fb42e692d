// Where the notes live: the personal area's notes file, or the notes field of
// the vault entry "📝 Notizen (Korvane)" when the file holds the marker.
import { invoke } from '../bruecke';
import { satz, text } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { baumLesen } from '../tresor/logik';
import { TRESOR_TITEL, type Ablage } from './notizspeicher';

export const notizLesen = async (): Promise<string> => text(await invoke('notiz_lesen'));
export const notizSchreiben = async (t: string): Promise<void> => void (await invoke('notiz_speichern', { text: t }));

export const persoAblage: Ablage = { lesen: notizLesen, schreiben: notizSchreiben };

/** The id of the vault's notes entry (outside the trash), or null. */
export async function tresorNotizFinden(): Promise<string | null> {
  const b = baumLesen(await tresor.baum());
  return b.entries.find((e) => e.title === TRESOR_TITEL && e.group !== b.papierkorb)?.id ?? null;
}

export async function tresorNotizLesen(id: string | null): Promise<string> {
  return id ? text(satz(await tresor.eintrag(id)).notes) : '';
}

/** Writes the notes into the entry, creating it in the root group when there is none; its id. */
export async function tresorNotizSchreiben(id: string | null, notes: string): Promise<string> {
  if (id) {
    const e = satz(await tresor.eintrag(id));
    await tresor.eintragSpeichern({
      id,
      group: text(e.group),
      title: text(e.title, TRESOR_TITEL),
      username: text(e.username),
      password: text(e.password),
      url: text(e.url),
      notes,
    });
    return id;
  }
  const wurzel = baumLesen(await tresor.baum()).groups.find((g) => g.depth === 0);
  if (!wurzel) throw t('Der Tresor hat keine Hauptgruppe.', 'The vault has no root group.');
  return text(await tresor.eintragSpeichern({ group: wurzel.id, title: TRESOR_TITEL, username: '', password: '', url: '', notes }));
}

/** The vault entry as a store; it follows the entry once a save created it. */
export function tresorAblage(idRef: { current: string | null }): Ablage {
  return {
    lesen: async () => tresorNotizLesen(idRef.current ?? (idRef.current = await tresorNotizFinden())),
    schreiben: async (notes) => void (idRef.current = await tresorNotizSchreiben(idRef.current, notes)),
  };
}
