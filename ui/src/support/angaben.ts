// What the support section hands to the support: the information block and
// the prepared mail.
import { t } from '../lib/sprache';
import { SUPPORT_MAIL } from './bauwerte';

export interface Angaben {
  benutzer: string;
  version: string;
  system: string;
}

/** The system as the browser engine names it: the first parenthesised part of its user agent. */
export function systemAusKennung(kennung: string, plattform = ''): string {
  const teil = /\(([^)]+)\)/.exec(kennung)?.[1]?.trim();
  return teil || plattform || '?';
}

export const angabenZeilen = (a: Angaben): string[] => [
  `${t('Benutzer', 'User')}: ${a.benutzer}`,
  `${t('Programm', 'Program')}: Korvane ${a.version}`,
  `System: ${a.system}`,
];

/** A mailto address to the support: a greeting, a line to fill in, then "---" and the information block. */
export function supportMail(a: Angaben): string {
  const zeilen = [
    t('Hallo Support-Team,', 'Hello support team,'),
    '',
    t('[Beschreibe hier kurz, was passiert ist und was du erwartet hast.]', '[Describe briefly here what happened and what you expected.]'),
    '',
    '---',
    ...angabenZeilen(a),
  ];
  const betreff = t(`Support-Anfrage von ${a.benutzer}`, `Support request from ${a.benutzer}`);
  return `mailto:${SUPPORT_MAIL}?subject=${encodeURIComponent(betreff)}&body=${encodeURIComponent(zeilen.join('\r\n'))}`;
}
