// Which sections and sub-tabs the account's rights show.
import { t } from '../lib/sprache';

export interface Rechte {
  archivLeer: boolean;
  quota: number | null | undefined; // undefined: not known yet
  admin: boolean;
  moderator: boolean;
  ssh: boolean;
  mail: boolean;
  integrationen: boolean;
  hilfe: boolean;
  software: boolean;
  backup: boolean;
}

export type Abschnitt = 'archiv' | 'perso' | 'chat' | 'ssh' | 'mail' | 'integrationen' | 'notfall' | 'admin' | 'hilfe' | 'support' | 'guides';

export interface Reiter {
  id: Abschnitt;
  text: string;
  titel?: string;
}

export function sichtbareAbschnitte(r: Rechte): Reiter[] {
  const alle: (Reiter & { zeigen: boolean })[] = [
    { id: 'archiv', text: t('📁 Archiv', '📁 Archive'), zeigen: !r.archivLeer },
    { id: 'perso', text: t('🏠 Persönlicher Bereich', '🏠 Personal area'), zeigen: r.quota !== null && r.quota !== undefined },
    { id: 'chat', text: '💬 Chat', zeigen: true },
    { id: 'ssh', text: '🖥 SSH', zeigen: r.ssh },
    { id: 'mail', text: '📧 Mail', titel: t('Mail: eigene Konten per IMAP/SMTP', 'Mail: own accounts via IMAP/SMTP'), zeigen: r.admin || r.mail },
    { id: 'integrationen', text: t('🔗 Integrationen', '🔗 Integrations'), zeigen: r.admin || r.integrationen },
    { id: 'notfall', text: t('🆘 Notfallblatt', '🆘 Emergency sheet'), zeigen: true },
    { id: 'admin', text: '⚙ Admin', zeigen: r.admin },
    { id: 'hilfe', text: t('🤝 Hilfe', '🤝 Help'), zeigen: r.hilfe },
    { id: 'support', text: '🛟 Support', titel: t('Support: E-Mail, Chat oder Ticket', 'Support: e-mail, chat or ticket'), zeigen: true },
    {
      id: 'guides',
      text: '📖 Guides',
      titel: t('Anleitungen: Was ist das und wie richte ich es ein?', 'Guides: what is it and how do I set it up?'),
      zeigen: true,
    },
  ];
  return alle.filter((a) => a.zeigen).map(({ id, text, titel }) => ({ id, text, titel }));
}

export type Unterreiter = 'dateien' | 'sync' | 'passwoerter' | 'werkzeuge' | 'iso' | 'usb' | 'software' | 'backup' | 'moderation' | 'download' | 'hoster';

export function persoUnterreiter(r: Rechte): { id: Unterreiter; text: string; titel?: string }[] {
  return [
    { id: 'dateien' as const, text: t('Dateien', 'Files'), zeigen: true },
    { id: 'sync' as const, text: t('⇄ Synchronisation', '⇄ Synchronisation'), zeigen: true },
    { id: 'passwoerter' as const, text: t('🔐 Passwörter', '🔐 Passwords'), zeigen: true },
    { id: 'werkzeuge' as const, text: t('🧰 Werkzeuge', '🧰 Tools'), zeigen: true },
    { id: 'iso' as const, text: t('💿 ISO-Downloader', '💿 ISO downloader'), zeigen: true },
    { id: 'usb' as const, text: t('🔌 USB-Boot-Stick', '🔌 USB boot stick'), zeigen: true },
    { id: 'software' as const, text: '📦 Software', zeigen: r.software },
    { id: 'backup' as const, text: t('💻 Computer-Backup', '💻 Computer backup'), zeigen: r.backup },
  ]
    .filter((u) => u.zeigen)
    .map(({ id, text }) => ({ id, text }));
}

export function archivUnterreiter(r: Rechte): { id: Unterreiter; text: string; titel?: string }[] {
  if (!r.moderator) return [];
  return [
    { id: 'dateien', text: t('Dateien', 'Files') },
    { id: 'moderation', text: '🛡 Moderation' },
    { id: 'download', text: '⬇ Download' },
    { id: 'hoster', text: '📦 Hoster', titel: t('JDownloader wartet auf ein Rätsel', 'JDownloader is waiting for a captcha') },
  ];
}

/** The context line of a section in the toolbar. */
export function kontextZeile(a: Abschnitt, benutzer: string): string {
  const als = t(' – angemeldet als ', ' – signed in as ');
  switch (a) {
    case 'admin':
      return t('Verwaltung der Konten (wie „sudo nutzer“) – angemeldet als ', 'Account administration (like “sudo user”) – signed in as ') + benutzer;
    case 'hilfe':
      return t('Nutzer helfen Nutzern – angemeldet als ', 'Users helping users – signed in as ') + benutzer;
    case 'ssh':
      return t('SSH-Konsolen zu deinen Servern – angemeldet als ', 'SSH consoles to your servers – signed in as ') + benutzer;
    case 'support':
      return t('Support: E-Mail, Chat oder Ticket – angemeldet als ', 'Support: e-mail, chat or ticket – signed in as ') + benutzer;
    case 'guides':
      return t('Anleitungen zu allen Funktionen – angemeldet als ', 'Guides to every feature – signed in as ') + benutzer;
    case 'chat':
      return t('Chat des Korvane-Dienstes', 'Chat of the Korvane service') + als + benutzer;
    case 'mail':
      return t('Mail', 'Mail') + als + benutzer;
    case 'integrationen':
      return t('Integrationen', 'Integrations') + als + benutzer;
    case 'notfall':
      return t('Notfallblatt', 'Emergency sheet') + als + benutzer;
    default:
      return '';
  }
}
