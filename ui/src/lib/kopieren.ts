/** Puts text on the clipboard; the selection road where the clipboard API is missing. */
export async function kopieren(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    /* fall back below */
  }
  const feld = document.createElement('textarea');
  feld.value = text;
  feld.setAttribute('readonly', '');
  feld.style.position = 'fixed';
  feld.style.opacity = '0';
  document.body.appendChild(feld);
  feld.select();
  try {
    document.execCommand('copy');
  } finally {
    feld.remove();
  }
}
