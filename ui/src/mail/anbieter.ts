// The provider presets of the account set-up, in the order of the tiles.
import type { Server } from './logik';

export type Auth = 'password' | 'app-password' | 'oauth2';
export interface Anbieter {
  id: string;
  name: string;
  imap: Server;
  smtp: Server;
  auth: Auth;
  howtoUrl: string;
  howtoMd: string;
  unbestaetigt: boolean;
}

const ssl = (host: string, port = 993): Server => ({ host, port, tls: 'ssl' });
const starttls = (host: string, port = 587): Server => ({ host, port, tls: 'starttls' });
const PASSWORT = 'Melde dich mit deiner **E-Mail-Adresse** und deinem **Passwort** an.\n- IMAP muss beim Anbieter eingeschaltet sein.';
const APP_PASSWORT =
  'Dieser Anbieter verlangt ein **App-Passwort**.\n- Schalte die Zwei-Faktor-Anmeldung ein.\n- Erzeuge in den Sicherheitseinstellungen ein App-Passwort.\n- Trage es hier statt deines normalen Passworts ein.';
const OAUTH = 'Die Anmeldung läuft im **Browser** bei Microsoft.\n- Adresse und Passwort gibst du hier nicht ein.';

function a(id: string, name: string, imap: Server, smtp: Server, auth: Auth, howtoUrl = '', unbestaetigt = false): Anbieter {
  return { id, name, imap, smtp, auth, howtoUrl, howtoMd: auth === 'oauth2' ? OAUTH : auth === 'app-password' ? APP_PASSWORT : PASSWORT, unbestaetigt };
}

export const ANBIETER: Anbieter[] = [
  a('gmail', 'Gmail / Google Workspace', ssl('imap.gmail.com'), ssl('smtp.gmail.com', 465), 'app-password', 'https://support.google.com/accounts/answer/185833'),
  a('outlook', 'Outlook.com / Hotmail / Live', ssl('outlook.office365.com'), starttls('smtp-mail.outlook.com'), 'oauth2'),
  a('m365', 'Microsoft 365 (Business)', ssl('outlook.office365.com'), starttls('smtp.office365.com'), 'oauth2'),
  a('icloud', 'iCloud Mail', ssl('imap.mail.me.com'), starttls('smtp.mail.me.com'), 'app-password', 'https://support.apple.com/102654'),
  a('yahoo', 'Yahoo Mail', ssl('imap.mail.yahoo.com'), ssl('smtp.mail.yahoo.com', 465), 'app-password'),
  a('gmx', 'GMX', ssl('imap.gmx.net'), ssl('mail.gmx.net', 465), 'password'),
  a('webde', 'WEB.DE', ssl('imap.web.de'), starttls('smtp.web.de'), 'password'),
  a('tonline', 'T-Online (Telekom)', ssl('secureimap.t-online.de'), ssl('securesmtp.t-online.de', 465), 'password'),
  a('posteo', 'Posteo', ssl('posteo.de'), ssl('posteo.de', 465), 'password'),
  a('mailboxorg', 'mailbox.org', ssl('imap.mailbox.org'), ssl('smtp.mailbox.org', 465), 'password'),
  a('freenet', 'freenet Mail', ssl('mx.freenet.de'), starttls('mx.freenet.de'), 'password'),
  a('1und1', '1&1', ssl('imap.1und1.de'), starttls('smtp.1und1.de'), 'password'),
  a('vodafone', 'Vodafone Mail (Arcor)', ssl('imap.vodafonemail.de'), starttls('smtp.vodafonemail.de'), 'password', '', true),
  a('bluewin', 'Bluewin (Swisscom)', ssl('imaps.bluewin.ch'), ssl('smtpauths.bluewin.ch', 465), 'password'),
  a('hostpoint', 'Hostpoint', ssl('imap.mail.hostpoint.ch'), ssl('smtp.mail.hostpoint.ch', 465), 'password'),
  a('infomaniak', 'Infomaniak', ssl('mail.infomaniak.com'), ssl('mail.infomaniak.com', 465), 'password'),
  a('mailch', 'mail.ch', ssl('mail.mail.ch'), ssl('mail.mail.ch', 465), 'password', '', true),
  a('ionos', 'IONOS', ssl('imap.ionos.de'), ssl('smtp.ionos.de', 465), 'password'),
  a('strato', 'Strato', ssl('imap.strato.de'), ssl('smtp.strato.de', 465), 'password'),
];

export const MANUELL: Anbieter = {
  ...a('manuell', 'Anderer Anbieter', ssl(''), ssl('', 465), 'password'),
  howtoMd:
    'Trage die IMAP- und SMTP-Daten deines Anbieters ein. IMAP meist Port 993 (SSL) oder 143 (STARTTLS), SMTP 465 (SSL) oder 587 (STARTTLS).',
};

export const NICHT_UNTERSTUETZT: { id: string; name: string; grund: string }[] = [
  { id: 'proton', name: 'Proton Mail', grund: 'Kein direkter IMAP-Zugang – nur über die Proton Mail Bridge.' },
  { id: 'tuta', name: 'Tuta (Tutanota)', grund: 'Kein IMAP/SMTP – eigene Ende-zu-Ende-Verschlüsselung ohne offenen Standardzugang.' },
];

export const anbieterNach = (id: string): Anbieter => ANBIETER.find((x) => x.id === id) ?? MANUELL;
