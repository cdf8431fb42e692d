// Input rules of the account dialogs and the second-factor prompt.
import { t } from './sprache';

export const istAppCode = (s: string): boolean => /^\d{6}$/.test(s.trim());
export const istWiederherstellungscode = (s: string): boolean => /^[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}$/i.test(s.trim());

/** What is wrong with a new password, or null. */
export function neuesPasswortPruefen(neu: string, benutzer: string): string | null {
  if (neu.length < 10) return t('Mindestens 10 Zeichen.', 'At least 10 characters.');
  if (neu.length > 128) return t('Höchstens 128 Zeichen.', 'At most 128 characters.');
  if (benutzer && neu.toLowerCase().includes(benutzer.toLowerCase()))
    return t('Der Benutzername darf nicht im Passwort stehen.', 'The user name must not appear in the password.');
  if (new Set(neu).size < 5)
    return t('Zu einfach – bitte verschiedene Zeichen verwenden.', 'Too simple – please use different characters.');
  return null;
}

/** The message under the password fields, or null when the form may be sent. */
export function kennwortFormPruefen(neu: string, wiederholung: string, benutzer: string): string | null {
  if (!neu) return null;
  const fehler = neuesPasswortPruefen(neu, benutzer);
  if (fehler) return fehler;
  if (wiederholung && wiederholung !== neu)
    return t('Die beiden neuen Passwörter stimmen nicht überein.', 'The two new passwords do not match.');
  return null;
}

/** Empty (remove the address) or local part @ domain . at least two letters, no blanks. */
export function emailGueltig(s: string): boolean {
  const v = s.trim();
  return v === '' || /^[^\s@]+@[^\s@]+\.[A-Za-z]{2,}$/.test(v);
}
