// Cleans a message for the assistant of what must not leave this computer:
// private keys, bearer tokens, assigned passwords and secrets, and the
// well-known shapes of cloud, code-host and AI keys.
import { t } from '../lib/sprache';

// A private-key block up to its end line, or to the end of the text when the
// end line is missing.
const PRIVATER_SCHLUESSEL = /-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z0-9 ]*PRIVATE KEY-----|$)/g;
// "Bearer <token>", also after "Authorization:".
const BEARER = /\b((?:authorization:[ \t]*)?bearer[ \t]+)[A-Za-z0-9\-._~+/]{12,}=*/gi;
// A secret's name, ":" or "=", and its value (quoted, or up to the next blank).
const ZUWEISUNG =
  /(?<![A-Za-z])(passwort|password|pass|pwd|secret|token|api[ _-]?key|access[ _-]?key)([ \t]*[:=][ \t]*)("[^"\n]*"|'[^'\n]*'|[^\s"']+)/gi;
// Access-key ids of the large cloud, personal tokens of the code host, AI keys.
const SCHLUESSELFORMEN = [/\bAKIA[A-Z0-9]{16}\b/g, /\b(?:gh[pousr]|github_pat)_[A-Za-z0-9_]{30,}/g, /\bsk-[A-Za-z0-9_-]{20,}/g];

export function geheimnisseEntfernen(text: string): string {
  const entfernt = t('[entfernt]', '[removed]');
  let out = text.replace(PRIVATER_SCHLUESSEL, t('[privater Schlüssel entfernt]', '[private key removed]'));
  out = out.replace(BEARER, (_, vor: string) => vor + entfernt);
  out = out.replace(ZUWEISUNG, (ganz, name: string, trenner: string, wert: string) =>
    wert === entfernt ? ganz : name + trenner + entfernt,
  );
  for (const form of SCHLUESSELFORMEN) out = out.replace(form, t('[Token entfernt]', '[token removed]'));
  return out;
}
