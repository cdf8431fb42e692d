// The mail view's own rules: replies and forwards, address lists, attachment
// names and the reading of the back end's answers.
import { ja, liste, satz, text, textOderNull, texte, zahl } from '../lib/antwort';
import { t } from '../lib/sprache';

export type Tls = 'ssl' | 'starttls';
export interface Server {
  host: string;
  port: number;
  tls: Tls;
}
export interface Konto {
  id: string;
  anbieterId: string;
  anzeigename: string;
  adresse: string;
  imap: Server;
  smtp: Server;
  auth: 'password' | 'app-password' | 'oauth2';
  signatur: string;
  hatPasswort: boolean;
  hatOauth: boolean;
  shared: string[];
}
export interface Ordner {
  pfad: string;
  name: string;
  rolle: string | null;
}
export interface Kopf {
  kennung: string;
  von: string;
  betreff: string;
  datum: string;
  gelesen: boolean;
}
export interface Einladung {
  eventId: string;
  art: string;
  /** The user's part: "organisator", "angenommen", "vorlaeufig", "abgelehnt", "offen" or "keiner". */
  meinStatus: string;
}

/** Whether the invitation can be answered: a request the user did not send. */
export const einladungBeantwortbar = (e: Einladung): boolean => e.art === 'anfrage' && e.meinStatus !== 'organisator';
export interface Nachricht {
  kennung: string;
  von: string;
  an: string;
  cc: string;
  datum: string;
  betreff: string;
  text: string;
  html: string | null;
  anhaenge: { name: string; groesse: number }[];
  einladung: Einladung | null;
  /** The Message-ID with its angle brackets ("" when unknown), and the References identifiers. */
  messageId: string;
  referenzen: string;
  /** The window's id for showing the HTML body in a frame of its own origin ("" without one). */
  rahmen: string;
}

const serverLesen = (x: unknown): Server => {
  const s = satz(x);
  return { host: text(s.host), port: zahl(s.port), tls: s.tls === 'starttls' ? 'starttls' : 'ssl' };
};

export const kontenLesen = (x: unknown): Konto[] =>
  liste(x, (e) => {
    const s = satz(e);
    const id = text(s.id);
    if (!id) return null;
    const auth = s.auth === 'app-password' || s.auth === 'oauth2' ? s.auth : 'password';
    return {
      id,
      anbieterId: text(s.anbieterId),
      anzeigename: text(s.anzeigename),
      adresse: text(s.adresse),
      imap: serverLesen(s.imap),
      smtp: serverLesen(s.smtp),
      auth,
      signatur: text(s.signatur),
      hatPasswort: ja(s.hatPasswort),
      hatOauth: ja(s.hatOauth),
      shared: texte(s.shared),
    };
  });

export const ordnerLesen = (x: unknown): Ordner[] =>
  liste(x, (e) => {
    const s = satz(e);
    const pfad = text(s.pfad);
    return pfad ? { pfad, name: text(s.name, pfad), rolle: textOderNull(s.rolle) } : null;
  });

export const koepfeLesen = (x: unknown): Kopf[] =>
  liste(x, (e) => {
    const s = satz(e);
    const kennung = text(s.kennung);
    return kennung ? { kennung, von: text(s.von), betreff: text(s.betreff), datum: text(s.datum), gelesen: ja(s.gelesen) } : null;
  });

export function nachrichtLesen(x: unknown): Nachricht {
  const s = satz(x);
  const e = satz(s.einladung);
  return {
    kennung: text(s.kennung),
    von: text(s.von),
    an: text(s.an),
    cc: text(s.cc),
    datum: text(s.datum),
    betreff: text(s.betreff),
    text: text(s.text),
    html: textOderNull(s.html),
    anhaenge: liste(s.anhaenge, (a) => ({ name: text(satz(a).name), groesse: zahl(satz(a).groesse) })),
    einladung: text(e.eventId) ? { eventId: text(e.eventId), art: text(e.art), meinStatus: text(e.meinStatus) } : null,
    messageId: text(s.messageId),
    referenzen: text(s.referenzen),
    rahmen: /^[0-9a-f]{32}$/.test(text(s.rahmen)) ? text(s.rahmen) : '',
  };
}

export const ROLLEN: Record<string, [string, string]> = {
  inbox: ['Posteingang', 'Inbox'],
  sent: ['Gesendet', 'Sent'],
  drafts: ['Entwürfe', 'Drafts'],
  junk: ['Spam', 'Junk'],
  trash: ['Papierkorb', 'Trash'],
};
export function ordnerName(o: Ordner): string {
  const r = o.rolle ? ROLLEN[o.rolle] : undefined;
  return r ? t(r[0], r[1]) : o.name;
}

/** The folder an account opens with: the inbox by role, else the first, else "INBOX". */
export function startOrdner(ordner: Ordner[]): string {
  return (ordner.find((o) => o.rolle === 'inbox') ?? ordner[0])?.pfad ?? 'INBOX';
}

export const istMicrosoft = (anbieterId: string): boolean => anbieterId === 'm365' || anbieterId === 'outlook';

// Replies and forwards.

const ANTWORT_VORSILBE = /^\s*(re|aw|antw)\s*:/i;
const WEITER_VORSILBE = /^\s*(fw|fwd|wg)\s*:/i;

export const antwortBetreff = (betreff: string): string => (ANTWORT_VORSILBE.test(betreff) ? betreff : `Re: ${betreff}`);
export const weiterBetreff = (betreff: string): string => (WEITER_VORSILBE.test(betreff) ? betreff : `Fwd: ${betreff}`);

/** The address inside angle brackets, else the whole text; lower-cased, for comparing. */
export function adresseVon(eintrag: string): string {
  const m = /<([^>]*)>/.exec(eintrag);
  return (m ? m[1] : eintrag).trim().toLowerCase();
}

/** An address list cut at "," and ";" outside quoted strings and angle brackets. */
export function adressStuecke(liste: string): string[] {
  const out: string[] = [];
  let anfang = 0;
  let zitat = false;
  let klammer = false;
  for (let i = 0; i < liste.length; i++) {
    const c = liste[i];
    if (zitat) {
      if (c === '\\') i++;
      else if (c === '"') zitat = false;
      continue;
    }
    if (c === '"' && !klammer) zitat = true;
    else if (c === '<') klammer = true;
    else if (c === '>') klammer = false;
    else if (!klammer && (c === ',' || c === ';')) {
      out.push(liste.slice(anfang, i));
      anfang = i + 1;
    }
  }
  out.push(liste.slice(anfang));
  return out.map((a) => a.trim());
}

/** The parts of an address list that contain "@". */
export const adressTeile = (liste: string): string[] => adressStuecke(liste).filter((a) => a.includes('@'));

/**
 * CC of a reply to all: every address of To and CC except the own address,
 * the shared mailboxes and the sender, each once.
 */
export function allenCc(n: Pick<Nachricht, 'von' | 'an' | 'cc'>, eigene: string, shared: string[]): string {
  const gesehen = new Set([eigene, ...shared, n.von].map(adresseVon));
  const out: string[] = [];
  for (const a of [...adressTeile(n.an), ...adressTeile(n.cc)]) {
    const schluessel = adresseVon(a);
    if (gesehen.has(schluessel)) continue;
    gesehen.add(schluessel);
    out.push(a);
  }
  return out.join(', ');
}

export const signaturBlock = (signatur: string): string => (signatur ? `\n\n-- \n${signatur}` : '');

export function escapeHtml(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** Plain text as paragraphs, HTML escaped. */
export function textAlsHtml(s: string): string {
  return s
    .split(/\r?\n/)
    .map((z) => `<p>${escapeHtml(z)}</p>`)
    .join('');
}

export interface Vorlage {
  an: string;
  cc: string;
  betreff: string;
  text: string;
  /** Start HTML of the composer. */
  html: string;
  weiter: { ordner: string; kennung: string; anhaenge: { index: number; name: string; groesse: number }[] } | null;
  /** The answered message, for the reply's In-Reply-To and References. */
  antwortAuf: { messageId: string; referenzen: string } | null;
}

/** `saeubern`: the sanitiser that quoted HTML passes. */
export function antwortVorlage(n: Nachricht, konto: Pick<Konto, 'adresse' | 'shared' | 'signatur'>, alle: boolean, saeubern: (html: string) => string): Vorlage {
  const kopf = t(`Am ${n.datum} schrieb ${n.von}:`, `On ${n.datum}, ${n.von} wrote:`);
  const zitat = n.text
    .split(/\r?\n/)
    .map((z) => `> ${z}`)
    .join('\n');
  const sig = signaturBlock(konto.signatur);
  const text = `${sig}\n\n${kopf}\n${zitat}`;
  const sigHtml = konto.signatur ? `<p></p><p>-- </p>${textAlsHtml(konto.signatur)}` : '<p></p>';
  const zitatHtml = n.html ? saeubern(n.html) : textAlsHtml(n.text);
  return {
    an: n.von,
    cc: alle ? allenCc(n, konto.adresse, konto.shared) : '',
    betreff: antwortBetreff(n.betreff),
    text,
    html: `${sigHtml}<p>${escapeHtml(kopf)}</p><blockquote>${zitatHtml}</blockquote>`,
    weiter: null,
    antwortAuf: n.messageId ? { messageId: n.messageId, referenzen: n.referenzen } : null,
  };
}

export function weiterVorlage(n: Nachricht, ordner: string, konto: Pick<Konto, 'signatur'>, saeubern: (html: string) => string): Vorlage {
  const zeilen = [
    t('---------- Weitergeleitete Nachricht ----------', '---------- Forwarded message ----------'),
    `${t('Von', 'From')}: ${n.von}`,
    `${t('Datum', 'Date')}: ${n.datum}`,
    `${t('Betreff', 'Subject')}: ${n.betreff}`,
    `${t('An', 'To')}: ${n.an}`,
    ...(n.cc ? [`CC: ${n.cc}`] : []),
  ];
  const sig = signaturBlock(konto.signatur);
  const sigHtml = konto.signatur ? `<p></p><p>-- </p>${textAlsHtml(konto.signatur)}` : '<p></p>';
  return {
    an: '',
    cc: '',
    betreff: weiterBetreff(n.betreff),
    text: `${sig}\n\n${zeilen.join('\n')}\n\n${n.text}`,
    html: `${sigHtml}${zeilen.map((z) => `<p>${escapeHtml(z)}</p>`).join('')}${n.html ? saeubern(n.html) : textAlsHtml(n.text)}`,
    weiter: { ordner, kennung: n.kennung, anhaenge: n.anhaenge.map((a, index) => ({ index, ...a })) },
    antwortAuf: null,
  };
}

export function neueVorlage(konto: Pick<Konto, 'signatur'>): Vorlage {
  return {
    an: '',
    cc: '',
    betreff: '',
    text: signaturBlock(konto.signatur),
    html: konto.signatur ? `<p></p><p>-- </p>${textAlsHtml(konto.signatur)}` : '<p></p>',
    weiter: null,
    antwortAuf: null,
  };
}

/** An attachment's name as it may be saved. */
export function anhangName(name: string): string {
  const sauber = name
    // control, format (invisible) and separator characters
    .replace(/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu, '')
    .replace(/[\\/:*?"<>|]/g, '')
    .trim();
  const kurz = Array.from(sauber).slice(0, 120).join('');
  return kurz === '' || kurz === '.' || kurz === '..' ? 'Anhang' : kurz;
}

/** Only addresses beginning with these are set as links in the composer. */
export function linkErlaubt(adresse: string): boolean {
  return /^(https?|mailto):/i.test(adresse.trim());
}

export const KB = (bytes: number): string => `${Math.max(1, Math.round(bytes / 1024))} KB`;
export const MB = (bytes: number): string => `${(bytes / 1048576).toFixed(1)} MB`;

interface Knoten {
  type?: string;
  text?: string;
  content?: Knoten[];
}
/** The plain text of the composer's document: blocks separated by a line feed, quoted lines prefixed "> ". */
export function klartext(doc: Knoten): string {
  const zeilen: string[] = [];
  const inline = (k: Knoten): string => (k.type === 'text' ? (k.text ?? '') : k.type === 'hardBreak' ? '\n' : (k.content ?? []).map(inline).join(''));
  const block = (k: Knoten, vorsilbe: string) => {
    if (k.type === 'blockquote') {
      for (const c of k.content ?? []) block(c, `${vorsilbe}> `);
      return;
    }
    if (k.type === 'bulletList' || k.type === 'orderedList' || k.type === 'listItem' || k.type === 'doc') {
      for (const c of k.content ?? []) block(c, vorsilbe);
      return;
    }
    for (const z of inline(k).split('\n')) zeilen.push(vorsilbe + z);
  };
  block(doc, '');
  return zeilen.join('\n');
}
