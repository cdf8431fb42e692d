// The account service's answers about the chat account and its bridges to
// other messengers, read into the shapes the chat section shows. Every field
// the service sends is read here and nowhere else.
import { ja, liste, satz, text, texte } from '../lib/antwort';
import { t } from '../lib/sprache';

/** GET "konto/matrix". */
export interface ChatKonto {
  vorhanden: boolean;
  gesperrt: boolean;
  /** The account's user name. */
  name: string;
  /** The chat user id, "@name:server", when the account exists. */
  kennung: string;
  /** False when the user name cannot become a chat name. */
  nameGueltig: boolean;
}

export function chatKontoLesen(antwort: unknown, benutzer: string): ChatKonto {
  const a = satz(antwort);
  return {
    vorhanden: ja(a.vorhanden),
    gesperrt: ja(a.gesperrt),
    name: text(a.name) || benutzer,
    kennung: text(a.matrix_id),
    nameGueltig: a.name_gueltig !== false,
  };
}

export type Dienst = 'signal' | 'telegram';
export const DIENSTE: Dienst[] = ['signal', 'telegram'];
export const dienstName = (d: Dienst): string => (d === 'signal' ? 'Signal' : 'Telegram');

export type BrueckenZustand = 'verknuepft' | 'verbindet' | 'getrennt' | 'nicht_verfuegbar';
/** How the user signs in at the messenger: a QR code scanned in its app, or the phone number. */
export type Weg = 'qr' | 'telefon';

export interface Bruecke {
  dienst: Dienst;
  zustand: BrueckenZustand;
  /** The ways to offer, in their order. */
  wege: Weg[];
  /** The id of a linking under way. */
  vorgang: string | null;
}
/** GET "konto/bruecke". */
export interface Bruecken {
  /** Linking needs the second factor and the account has none. */
  zweiFaktorFehlt: boolean;
  dienste: Bruecke[];
}

const ZUSTAENDE: BrueckenZustand[] = ['verknuepft', 'verbindet', 'getrennt', 'nicht_verfuegbar'];

/** The bridges in the page's order; a messenger the answer leaves out is not available. */
export function brueckenLesen(antwort: unknown): Bruecken {
  const a = satz(antwort);
  const gemeldet = liste(a.dienste, (e) => (DIENSTE.includes(text(satz(e).dienst) as Dienst) ? satz(e) : null));
  return {
    zweiFaktorFehlt: a.zwei_faktor === false,
    dienste: DIENSTE.map((dienst) => {
      const d = gemeldet.find((e) => e.dienst === dienst);
      if (!d) return { dienst, zustand: 'nicht_verfuegbar', wege: [], vorgang: null };
      const z = text(d.status) as BrueckenZustand;
      const wege = texte(d.wege).filter((w): w is Weg => w === 'qr' || w === 'telefon');
      return { dienst, zustand: ZUSTAENDE.includes(z) ? z : 'getrennt', wege: wege.length ? wege : ['qr'], vorgang: text(d.vorgang) || null };
    }),
  };
}

export function zustandText(z: BrueckenZustand): string {
  switch (z) {
    case 'verknuepft':
      return t('✓ verknüpft', '✓ linked');
    case 'verbindet':
      return t('(Verbindung wird aufgebaut …)', '(connecting …)');
    case 'getrennt':
      return t('nicht verknüpft', 'not linked');
    default:
      return t('nicht verfügbar', 'not available');
  }
}

/** One step of a linking, as the service answers start and every poll. */
export type Schritt =
  | { art: 'qr'; qr: string }
  | { art: 'telefon' }
  | { art: 'code' }
  | { art: 'passwort' }
  | { art: 'warten' }
  | { art: 'fertig' }
  | { art: 'fehler'; meldung: string };

/** The inputs a step asks for, by the key they are sent under in `eingaben`. */
export type Eingabe = 'telefon' | 'code' | 'passwort';
export const istEingabe = (s: Schritt): s is Extract<Schritt, { art: Eingabe }> => s.art === 'telefon' || s.art === 'code' || s.art === 'passwort';

/** A step with the linking's id; a step of an unknown kind (or a QR step without a code) is a failed one. */
export function schrittLesen(antwort: unknown): { id: string; schritt: Schritt } {
  const s = satz(antwort);
  const id = text(s.id);
  const art = text(s.art);
  if (art === 'qr' && text(s.qr)) return { id, schritt: { art, qr: text(s.qr) } };
  if (art === 'telefon' || art === 'code' || art === 'passwort' || art === 'warten' || art === 'fertig') return { id, schritt: { art } };
  if (art === 'fehler') return { id, schritt: { art, meldung: text(s.fehler) || t('Das Verknüpfen ist fehlgeschlagen.', 'Linking failed.') } };
  return { id, schritt: { art: 'fehler', meldung: t('Der Dienst hat einen unbekannten Schritt geschickt.', 'The service sent an unknown step.') } };
}
