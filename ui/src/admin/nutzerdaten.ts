// A user record of the administration as the pages read it; every field is
// read with its type, so a partial answer shows less instead of failing.
import { ja, liste, satz, text, texte, zahlOderNull } from '../lib/antwort';

export interface NutzerSatz {
  name: string;
  quelle: string;
  aktiv: boolean;
  admin: boolean;
  moderator: boolean;
  archiv: boolean;
  zweiFaktor: boolean;
  geraete: number | null;
  grenze: number | null;
  eigeneGrenze: boolean;
  belegt: number | null;
  letzteAnmeldung: string;
  gruppen: string[];
}

export function nutzerLesen(x: unknown): NutzerSatz | null {
  const s = satz(x);
  const name = text(s.name);
  if (!name) return null;
  return {
    name,
    quelle: text(s.quelle),
    aktiv: s.aktiv !== false,
    admin: ja(s.admin),
    moderator: ja(s.moderator),
    archiv: ja(s.archiv),
    zweiFaktor: ja(s.zwei_faktor),
    geraete: zahlOderNull(s.geraete),
    grenze: zahlOderNull(s.grenze),
    eigeneGrenze: ja(s.eigene_grenze),
    belegt: zahlOderNull(s.belegt),
    letzteAnmeldung: text(s.letzte_anmeldung),
    gruppen: texte(s.gruppen),
  };
}

export const nutzerListe = (a: unknown[]): NutzerSatz[] => liste(a, nutzerLesen);

/** Whether a user matches the search: name or group, ignoring case. */
export function passtZurSuche(n: NutzerSatz, suche: string): boolean {
  const s = suche.trim().toLowerCase();
  return !s || n.name.toLowerCase().includes(s) || n.gruppen.some((g) => g.toLowerCase().includes(s));
}
