// Rules of the administration pages that need no screen: the storage limit's
// form, large numbers, the feature switches' texts, the log kinds and the
// reading of list answers.

/** A storage limit as the service takes it: a number, optionally signed and with decimals, directly followed by M, G or T. */
const GRENZE = /^[+-]?\d+(\.\d+)?[MGT]$/;

/** The limit to send, or null when the input is no limit. Blanks around it are dropped, none inside. */
export function grenzeLesen(eingabe: string): string | null {
  const wert = eingabe.trim();
  return GRENZE.test(wert) ? wert : null;
}

const ZAHL = new Intl.NumberFormat('de-CH', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
const GANZ = new Intl.NumberFormat('de-CH', { maximumFractionDigits: 0 });

/** "<n> Mio." from one million (one decimal below ten million), "<n> Tsd." from ten thousand, else the number; never rounded up past its unit. */
export function grosseZahl(n: number): string {
  if (!Number.isFinite(n)) return '';
  const betrag = Math.abs(n);
  const vz = n < 0 ? '-' : '';
  if (betrag >= 10_000_000) return `${vz}${GANZ.format(Math.floor(betrag / 1_000_000))} Mio.`;
  if (betrag >= 1_000_000) return `${vz}${ZAHL.format(Math.floor(betrag / 100_000) / 10)} Mio.`;
  if (betrag >= 10_000) return `${vz}${GANZ.format(Math.floor(betrag / 1000))} Tsd.`;
  return `${vz}${GANZ.format(Math.trunc(betrag))}`;
}

/** A list answer: the array itself, or the first array-valued member of an object. */
export function listeAus(a: unknown): unknown[] {
  if (Array.isArray(a)) return a;
  if (a && typeof a === 'object') for (const v of Object.values(a)) if (Array.isArray(v)) return v;
  return [];
}

export type Modus = 'aus' | 'moderatoren' | 'alle';
export const MODI: Modus[] = ['aus', 'moderatoren', 'alle'];

export interface Schalter {
  id: string; // the route below "admin/"
  reiter: string;
  texte: Record<Modus, string>;
  /** The switch sends its whole record, not only the mode. */
  ganz?: boolean;
}

export const SCHALTER: Schalter[] = [
  {
    id: 'hilfe',
    reiter: '🤝 Hilfe',
    ganz: true,
    texte: {
      aus: 'Niemand sieht den Tab „Hilfe“; laufende Sitzungen werden beendet.',
      moderatoren: 'Moderatoren und Admins können sich gegenseitig helfen (Testphase).',
      alle: 'Alle angemeldeten Nutzer sehen den Tab „Hilfe“ und können sich gegenseitig helfen.',
    },
  },
  {
    id: 'ssh',
    reiter: '🖥 SSH',
    texte: { aus: 'Niemand sieht den Tab „SSH“.', moderatoren: 'Moderatoren und Admins (Testphase).', alle: 'Alle angemeldeten Nutzer mit aktiver 2-Faktor-Anmeldung.' },
  },
  {
    id: 'player',
    reiter: '🎬 Player',
    ganz: true,
    texte: { aus: 'Niemand sieht „▶ Abspielen“.', moderatoren: 'Moderatoren, Admins und Beta-Tester (Testphase).', alle: 'Alle angemeldeten Nutzer.' },
  },
  {
    id: 'software',
    reiter: '📦 Software',
    texte: { aus: 'Niemand sieht den Reiter „📦 Software“.', moderatoren: 'Moderatoren, Admins und Beta-Tester (Testphase).', alle: 'Alle angemeldeten Nutzer.' },
  },
  {
    id: 'backup',
    reiter: '💻 Computer-Backup',
    texte: { aus: 'Niemand sieht den Reiter „💻 Computer-Backup“.', moderatoren: 'Moderatoren, Admins und Beta-Tester (Testphase).', alle: 'Alle angemeldeten Nutzer.' },
  },
  {
    id: 'integrationen',
    reiter: '🔗 Integrationen',
    texte: { aus: 'Nur der Admin sieht den Reiter „🔗 Integrationen“ (Testphase).', moderatoren: 'Moderatoren, Admins und Beta-Tester.', alle: 'Alle angemeldeten Nutzer.' },
  },
  {
    id: 'mail',
    reiter: '📧 Mail',
    texte: { aus: 'Nur der Admin sieht den Reiter „📧 Mail“.', moderatoren: 'Moderatoren, Admins und Beta-Tester.', alle: 'Alle angemeldeten Nutzer (Standard seit 23.10.).' },
  },
  {
    id: 'bruecke',
    reiter: '💬 Chat',
    texte: { aus: 'Niemand kann Signal oder Telegram verknüpfen.', moderatoren: 'Moderatoren und Admins (Testphase).', alle: 'Alle Nutzer mit Chat-Konto und aktiver 2-Faktor-Anmeldung.' },
  },
  {
    id: 'ct',
    reiter: '☁ Container',
    texte: { aus: 'Niemand sieht „Mein Container“.', moderatoren: 'Moderatoren und Admins (Testphase).', alle: 'Alle Nutzer mit aktiver 2-Faktor-Anmeldung.' },
  },
  {
    id: 'ki',
    reiter: '🤖 KI',
    ganz: true,
    texte: { aus: 'Aus', moderatoren: 'Nur Moderatoren', alle: 'Für alle (mit 2FA)' },
  },
];

export const PROTOKOLL_ARTEN: [string, string][] = [
  ['admin', 'Admin-Aktionen'],
  ['konten', 'Konten & Speicher'],
  ['anmeldung', 'Anmeldungen (Jellyfin)'],
  ['uploads', 'Uploads'],
  ['viren', 'Virenfunde'],
  ['moderation', 'Moderation'],
  ['hilfe', 'Remote-Hilfe'],
  ['ssh', 'SSH-Konsole'],
  ['ki', 'KI-Assistent'],
  ['bruecke', 'Chat: Signal/Telegram'],
  ['ct', 'Entwickler-Container'],
  ['shared', 'Shared (geteilte Links)'],
  ['software', 'Software-Katalog'],
  ['backup', 'Computer-Backup'],
];

/** A month for the usage export: empty (everything) or YYYY-MM. */
export function monatGueltig(eingabe: string): boolean {
  const m = eingabe.trim();
  return m === '' || /^\d{4}-\d{2}$/.test(m);
}

/** The export route of a month (blank: everything). */
export const exportPfad = (monat: string): string => (monat.trim() ? `admin/ki/export/${monat.trim()}` : 'admin/ki/export');

/** A whole number of at least 0 typed into a limit field, or null. */
export function ganzeZahl(eingabe: string): number | null {
  const s = eingabe.trim();
  return /^\d{1,12}$/.test(s) ? Number(s) : null;
}
