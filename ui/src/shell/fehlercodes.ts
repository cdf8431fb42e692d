// What the main shell does with a failure reported by a file view.
import { fehlerText } from '../bruecke';
import { t } from '../lib/sprache';

export type Reaktion =
  | { art: 'zwei-faktor-abfrage' }
  | { art: 'zwei-faktor-einrichten'; meldung: string }
  | { art: 'abmelden'; meldung: string }
  | { art: 'status'; meldung: string };

export function reaktionAufFehler(e: unknown): Reaktion {
  const code = e && typeof e === 'object' && 'code' in e ? String((e as { code: unknown }).code) : '';
  switch (code) {
    case '2fa_erforderlich':
      return { art: 'zwei-faktor-abfrage' };
    case '2fa_einrichten':
      return {
        art: 'zwei-faktor-einrichten',
        meldung: t(
          'Für Moderatoren und Admins ist 2FA Pflicht – bitte einrichten.',
          'Two-factor sign-in is mandatory for moderators and admins – please set it up.',
        ),
      };
    case 'not_logged_in':
      return { art: 'abmelden', meldung: t('Sitzung abgelaufen, bitte neu anmelden.', 'Session expired, please sign in again.') };
    case 'invalid_credentials':
      return {
        art: 'abmelden',
        meldung: t(
          'Der Server hat die Anmeldung abgelehnt (Passwort geändert oder Anmeldeprüfung kurz gestört). Bitte neu anmelden.',
          'The server refused the sign-in (password changed or sign-in check briefly disturbed). Please sign in again.',
        ),
      };
    case 'banned':
      return { art: 'abmelden', meldung: fehlerText(e) };
    default:
      return { art: 'status', meldung: fehlerText(e) };
  }
}
