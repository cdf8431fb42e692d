// The built-in guides: records, groups, and which guide is shown.
import type { Sprache } from '../lib/sprache';

export interface Guide {
  id: string;
  /** The group's name in the guide's language (one of `GRUPPEN`). */
  gruppe: string;
  icon: string;
  titel: string;
  kurz: string;
  /** What the feature brings the user, one point each. */
  wozu: string[];
  fuerWen?: string;
  brauchst?: string;
  /** The body in the guides' markup (auszeichnung.tsx). */
  text: string;
}

/** The groups in the order of the list, with their German and English names. */
export const GRUPPEN: readonly { de: string; en: string }[] = [
  { de: 'Grundlagen', en: 'Basics' },
  { de: 'Deine Daten', en: 'Your data' },
  { de: 'Schutz', en: 'Protection' },
  { de: 'Werkzeuge', en: 'Tools' },
  { de: 'Server & Entwickeln', en: 'Servers & development' },
  { de: 'Gemeinsam', en: 'Together' },
];

/** The texts of one language, loaded when the guides are first shown. */
export function guidesLaden(s: Sprache): Promise<Guide[]> {
  return s === 'en' ? import('./texte_en').then((m) => m.GUIDES) : import('./texte_de').then((m) => m.GUIDES);
}

/** The guide with this id; an unknown or missing id gives the first guide. */
export function guideWaehlen(guides: readonly Guide[], id: string | null): Guide | undefined {
  return guides.find((g) => g.id === id) ?? guides[0];
}

/** The guides grouped by `gruppe`, groups in the order they first appear. */
export function nachGruppen(guides: readonly Guide[]): { gruppe: string; guides: Guide[] }[] {
  const gruppen: { gruppe: string; guides: Guide[] }[] = [];
  for (const g of guides) {
    const da = gruppen.find((x) => x.gruppe === g.gruppe);
    if (da) da.guides.push(g);
    else gruppen.push({ gruppe: g.gruppe, guides: [g] });
  }
  return gruppen;
}
