// What the diagnosis of the picture's transfer reads from the connection's
// statistics, and the warnings it gives after 10 s of a connected session.
import { t } from '../lib/sprache';

export interface Messung {
  teilend: boolean;
  verbundenMs: number; // how long the session has been connected
  bytesEmpfangen: number;
  framesDekodiert: number;
  bytesGesendet: number;
  framesGesendet: number;
  helligkeit: number | null; // of the shown (or, sharing, the own) picture, 0 to 255
  gezeigt: boolean; // the watching side's video element has a picture
}

export function diagnoseWarnungen(m: Messung): string[] {
  if (m.verbundenMs < 10000) return [];
  const aus: string[] = [];
  if (m.teilend) {
    if (m.helligkeit !== null && m.helligkeit < 2)
      aus.push(
        t(
          'Dein eigenes Bild ist schwarz. Teile ein einzelnes Fenster, stelle das Programm in den Windows-Grafikeinstellungen auf Energiesparen oder schliesse Programme, die den Bildschirm schützen.',
          'Your own picture is black. Share a single window, set the program to power saving in the Windows graphics settings, or close programs that protect the screen.',
        ),
      );
    if (m.framesGesendet === 0 || m.bytesGesendet === 0) aus.push(t('Es wird kein Bild gesendet.', 'No picture is being sent.'));
    return aus;
  }
  if (m.bytesEmpfangen === 0) aus.push(t('Es kommen keine Bilddaten an.', 'No video data arrives.'));
  else if (m.framesDekodiert === 0) aus.push(t('Bilddaten kommen an, werden aber nicht dekodiert.', 'Video data arrives but is not decoded.'));
  else if (m.framesDekodiert > 30 && m.helligkeit !== null && m.helligkeit < 2)
    aus.push(t('Das Bild kommt an, ist aber schwarz.', 'The picture arrives but is black.'));
  else if (m.framesDekodiert > 30 && !m.gezeigt) aus.push(t('Das Bild kommt an, wird aber nicht angezeigt.', 'The picture arrives but is not shown.'));
  return aus;
}

/** The mean brightness of RGBA pixels (0 to 255). */
export function helligkeit(daten: Uint8ClampedArray): number {
  let summe = 0;
  const n = daten.length / 4;
  for (let i = 0; i < daten.length; i += 4) summe += 0.299 * daten[i] + 0.587 * daten[i + 1] + 0.114 * daten[i + 2];
  return n ? summe / n : 0;
}
