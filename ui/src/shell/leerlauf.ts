// The vault's idle lock while signed in: activity touches the vault at most
// once a minute; after 20 minutes without activity an open vault is locked.
import { listen } from '../bruecke';
import { ja, satz } from '../lib/antwort';
import { tresor } from '../lib/befehle';

export const LEERLAUF_MS = 1_200_000;
const BERUEHREN_MS = 60_000;
const PRUEFEN_MS = 30_000;
const AKTIVITAET = ['mousemove', 'keydown', 'mousedown', 'wheel', 'touchstart'] as const;

const gesperrtMelden = () => window.dispatchEvent(new Event('korvane:tresor-gesperrt'));

export function leerlaufsperreStarten(): () => void {
  let letzteAktivitaet = Date.now();
  let letztesBeruehren = 0;
  let pruefungLaeuft = false;
  let geprueft = false; // once per idle period

  const aktiv = () => {
    letzteAktivitaet = Date.now();
    geprueft = false;
    if (letzteAktivitaet - letztesBeruehren >= BERUEHREN_MS) {
      letztesBeruehren = letzteAktivitaet;
      void tresor.beruehren().catch(() => undefined);
    }
  };
  const pruefen = async () => {
    if (pruefungLaeuft || geprueft || Date.now() - letzteAktivitaet < LEERLAUF_MS) return;
    pruefungLaeuft = true;
    geprueft = true;
    try {
      const status = await tresor.status().catch(() => null);
      if (ja(satz(status).open)) await tresor.sperren().catch(() => undefined);
      gesperrtMelden();
    } finally {
      pruefungLaeuft = false;
    }
  };
  const sichtbar = () => {
    if (document.visibilityState === 'visible') void pruefen();
  };

  for (const art of AKTIVITAET) window.addEventListener(art, aktiv, { passive: true });
  document.addEventListener('visibilitychange', sichtbar);
  const zeitgeber = setInterval(() => void pruefen(), PRUEFEN_MS);
  const weg = listen('tresor-gesperrt', gesperrtMelden);
  return () => {
    for (const art of AKTIVITAET) window.removeEventListener(art, aktiv);
    document.removeEventListener('visibilitychange', sichtbar);
    clearInterval(zeitgeber);
    void weg.then((f) => f(), () => undefined);
  };
}
