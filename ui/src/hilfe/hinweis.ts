// The sharing notice's address: "#hilfe-hinweis=" + the form-encoded text,
// and "&s=1" when the bar offers to withdraw control.

export interface Hinweis {
  text: string;
  entziehen: boolean;
}

export const HINWEIS_STANDARD = '🔴 Dein Bildschirm wird geteilt';

function entschluesseln(teil: string): string {
  try {
    return decodeURIComponent(teil.replace(/\+/g, ' '));
  } catch {
    return teil.replace(/\+/g, ' ');
  }
}

/** Reads the fragment after its 15 characters "#hilfe-hinweis=". */
export function hinweisLesen(fragment: string): Hinweis {
  const rest = fragment.slice('#hilfe-hinweis='.length);
  const trenner = rest.indexOf('&s=');
  const text = entschluesseln(trenner < 0 ? rest : rest.slice(0, trenner));
  const schalter = trenner < 0 ? '' : rest.slice(trenner + 3);
  return { text: text || HINWEIS_STANDARD, entziehen: schalter === '1' };
}
