// The integrations view's rules that need no window: reading the list,
// the tile groups with their collapsed state, the search and the texts that
// depend on a row.
import { ja, liste, satz, text, textOderNull, zahl } from '../lib/antwort';
import { jsonLesen, schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';

export type Treiber = 'oauth2' | 'apikey' | 'session';
export type Status = 'verbunden' | 'loginNoetig' | 'folgt' | 'nichtVerbunden';

export interface Integ {
  id: string;
  name: string;
  kategorie: string | null;
  treiber: Treiber;
  status: Status;
  offen: boolean;
  basisWaehlbar: boolean;
  basis: string | null;
  origin: string;
  hinweis: string | null;
  hatZugang: boolean;
  hatTotp: boolean;
  totp: boolean;
  fuellenMoeglich: boolean;
  apikeyHeader: string | null;
}

const TREIBER: readonly string[] = ['oauth2', 'apikey', 'session'];
const STATUS: readonly string[] = ['verbunden', 'loginNoetig', 'folgt'];

/** One row of `integ_liste`; rows without an id are dropped. */
export function integLesen(x: unknown): Integ | null {
  const s = satz(x);
  const id = text(s.id);
  if (!id) return null;
  const treiber = text(s.treiber);
  const status = text(s.status);
  return {
    id,
    name: text(s.name, id),
    kategorie: textOderNull(s.kategorie),
    treiber: (TREIBER.includes(treiber) ? treiber : 'session') as Treiber,
    status: (STATUS.includes(status) ? status : 'nichtVerbunden') as Status,
    offen: ja(s.offen),
    basisWaehlbar: ja(s.basisWaehlbar),
    basis: textOderNull(s.basis),
    origin: text(s.origin),
    hinweis: textOderNull(s.hinweis),
    hatZugang: ja(s.hatZugang),
    hatTotp: ja(s.hatTotp),
    totp: ja(s.totp),
    fuellenMoeglich: ja(s.fuellenMoeglich),
    apikeyHeader: textOderNull(s.apikeyHeader),
  };
}

export const listeLesen = (x: unknown): Integ[] => liste(x, integLesen);

/** Connected, waiting for a sign-in, or with an open window: the user's own services. */
export const istMeiner = (i: Integ): boolean => i.status === 'verbunden' || i.status === 'loginNoetig' || i.offen;

// Group keys stay the same in both languages, so the collapsed list survives a switch.
export const MEINE = 'Meine Dienste';
export const WEITERE = 'Weitere';
export const ZU_SCHLUESSEL = 'kv-integ-gruppen-zu';

export interface Gruppe {
  schluessel: string;
  titel: string;
  dienste: Integ[];
}

/**
 * The tile groups: "Meine Dienste" first, then one group per category in the
 * order the categories first appear, then the services without a category.
 * A service of the first group is not repeated in its category.
 */
export function gruppieren(alle: Integ[]): Gruppe[] {
  const meine = alle.filter(istMeiner);
  const kategorien = new Map<string, Integ[]>();
  const ohne: Integ[] = [];
  for (const i of alle) {
    if (istMeiner(i)) continue;
    if (i.kategorie === null) ohne.push(i);
    else kategorien.set(i.kategorie, [...(kategorien.get(i.kategorie) ?? []), i]);
  }
  const gruppen: Gruppe[] = [];
  if (meine.length) gruppen.push({ schluessel: MEINE, titel: t('Meine Dienste', 'My services'), dienste: meine });
  for (const [k, dienste] of kategorien) gruppen.push({ schluessel: k, titel: k, dienste });
  if (ohne.length) gruppen.push({ schluessel: WEITERE, titel: t('Weitere', 'Other'), dienste: ohne });
  return gruppen;
}

/** The search: the name contains the text, ignoring case; a blank text finds all. */
export function suchen(alle: Integ[], suche: string): Integ[] {
  const s = suche.trim().toLocaleLowerCase();
  return s ? alle.filter((i) => i.name.toLocaleLowerCase().includes(s)) : alle;
}

/** The stored collapsed groups; anything but a list of texts gives none. */
export function zuLesen(): string[] {
  const roh = jsonLesen<unknown>(ZU_SCHLUESSEL);
  return Array.isArray(roh) ? roh.filter((x): x is string => typeof x === 'string') : [];
}

/** Opens or collapses one group and stores the new list. */
export function zuUmschalten(zu: string[], schluessel: string): string[] {
  const neu = zu.includes(schluessel) ? zu.filter((k) => k !== schluessel) : [...zu, schluessel];
  schreiben(ZU_SCHLUESSEL, JSON.stringify(neu));
  return neu;
}

/** The example address of an own instance: the first https address after "z. B. " in the hint. */
export function beispielAdresse(hinweis: string | null): string {
  const ab = hinweis?.indexOf('z. B. ') ?? -1;
  if (!hinweis || ab < 0) return 'https://';
  const m = /https:\/\/[^\s,;)"“”„]+/.exec(hinweis.slice(ab + 6));
  return m ? m[0].replace(/[.:!?]+$/, '') : 'https://';
}

export function statusText(s: Status): string {
  switch (s) {
    case 'verbunden':
      return t('verbunden', 'connected');
    case 'loginNoetig':
      return t('Login nötig', 'sign-in needed');
    case 'folgt':
      return t('folgt', 'coming soon');
    default:
      return t('nicht verbunden', 'not connected');
  }
}

export function anmeldeArt(tr: Treiber): string {
  switch (tr) {
    case 'oauth2':
      return t('Anmeldung im Browser (OAuth2)', 'Sign-in in the browser (OAuth2)');
    case 'apikey':
      return t('API-Schlüssel', 'API key');
    default:
      return t('Anmeldung im Fenster', 'Sign-in in the window');
  }
}

/** The message after `integ_totp_einfuegen`. */
export function codeMeldung(antwort: unknown): string {
  const a = satz(antwort);
  const code = text(a.code);
  const rest = zahl(a.rest);
  return ja(a.eingefuegt)
    ? t(
        `2FA-Code ${code} eingefügt (noch ${rest} s gültig). Steht er nicht im Feld, bitte ins Code-Feld klicken und nochmals drücken – oder von Hand eintippen.`,
        `2FA code ${code} inserted (valid for ${rest} s more). If it isn't in the field, click into the code field and press again – or type it by hand.`,
      )
    : t(`2FA-Code: ${code} (noch ${rest} s gültig) – bitte im Fenster eintippen.`, `2FA code: ${code} (valid for ${rest} s more) – please type it in the window.`);
}

/** The first letter of the name for the tile's badge. */
export const anfangsbuchstabe = (name: string): string => (Array.from(name.trim())[0] ?? '?').toLocaleUpperCase();
