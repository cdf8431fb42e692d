// JDownloader's captchas: read every 5 s with a countdown per second; an
// image captcha answered here, others in the captcha window. The list is
// held by the shell, so that once the Hoster tab was shown it keeps being
// read while other tabs are shown and the tab's badge follows it.
import { useEffect, useState } from 'react';
import { listen } from '../bruecke';
import { useAktion } from '../lib/aktion';
import { liste, satz, text } from '../lib/antwort';
import { lesen, schreiben } from '../lib/speicher';
import { useAbfrage } from './abfrage';
import { dienst, lokal } from './befehle';
import { Diensttext, Rueckmeldung } from './Diensttext';
import { captchaLesen, countdown, listeIn, type Captcha } from './logik';

export type Wartend = Captcha & { bis: number };
export interface CaptchaListe {
  /** null until the first read answered */
  captchas: Wartend[] | null;
  neuLesen: () => Promise<void>;
}

/** The waiting captchas, read at once and every 5 s while `aktiv`. */
export function useCaptchas(aktiv: boolean): CaptchaListe {
  const [captchas, setCaptchas] = useState<Wartend[] | null>(null);
  const anwenden = (a: unknown) => setCaptchas(liste(listeIn(a), captchaLesen).map((c) => ({ ...c, bis: Date.now() + c.rest * 1000 })));
  useAbfrage(() => dienst.holen('hoster/captchas'), anwenden, 5000, aktiv);
  return { captchas, neuLesen: async () => anwenden(await dienst.holen('hoster/captchas')) };
}

export function Captchas({ liste: { captchas: gelesen, neuLesen } }: { liste: CaptchaListe }) {
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  const captchas = gelesen ?? [];
  const [jetzt, setJetzt] = useState(Date.now());
  const [bild, setBild] = useState<{ id: string; bild: string; erklaerung: string } | null>(null);
  const [antwort, setAntwort] = useState('');
  const [meldung, setMeldung] = useState('');
  const aktion = (fn: () => Promise<void>) => (setMeldung(''), ausfuehren(fn));
  const [hinweise, setHinweise] = useState(lesen('kv-raetsel-meldung') !== 'aus');

  useEffect(() => {
    const z = setInterval(() => setJetzt(Date.now()), 1000);
    return () => clearInterval(z);
  }, []);
  useEffect(() => {
    const weg = listen('jd-raetsel', (e) => {
      const p = satz(e.payload);
      if (p.ok === true) setMeldung(text(p.meldung) || 'Gelöst – der Download geht weiter.');
      else setFehler(text(p.meldung));
    });
    return () => void weg.then((f) => f(), () => undefined);
  }, []);

  const oeffnen = (c: Captcha) =>
    aktion(async () => {
      if (c.art === 'bild') {
        const d = satz(await dienst.holen(`hoster/captcha/${c.id}`));
        const b = text(d.bild);
        setAntwort('');
        setBild({ id: c.id, bild: b.startsWith('data:image/') ? b : '', erklaerung: text(d.erklaerung) });
      } else {
        await lokal.jdRaetselOeffnen(c.id);
        setMeldung('Rätsel-Fenster geöffnet – nach dem Lösen schliesst es sich von selbst.');
      }
    });
  return (
    <section className="mod-captchas">
      <h3>🔓 Rätsel von JDownloader</h3>
      <label>
        <input type="checkbox" checked={hinweise} onChange={(e) => (setHinweise(e.target.checked), schreiben('kv-raetsel-meldung', e.target.checked ? 'an' : 'aus'))} />
        Desktop-Hinweis, wenn ein Rätsel wartet
      </label>
      {captchas.length === 0 && <p className="leise">Kein Rätsel wartet.</p>}
      <ul>
        {captchas.map((c) => (
          <li key={c.id} className="captcha">
            <b>{c.hoster}</b>
            {c.datei && ` · ${c.datei}`} · <span className="countdown">{countdown((c.bis - jetzt) / 1000)}</span>{' '}
            <button disabled={laeuft} onClick={() => void oeffnen(c)}>
              Lösen
            </button>
            <button disabled={laeuft} onClick={() => void aktion(async () => {
              await dienst.senden(`hoster/captcha/${c.id}/ueberspringen`);
              setMeldung('Übersprungen – JDownloader versucht es später erneut oder mit einem anderen Konto.');
              await neuLesen();
            })}>
              Überspringen
            </button>
            {bild?.id === c.id && (
              <div className="captcha-bild">
                {bild.bild && <img src={bild.bild} alt="Rätsel" />}
                <p>
                  <Diensttext text={bild.erklaerung} />
                </p>
                <label>
                  Was steht im Bild?
                  <input value={antwort} onChange={(e) => setAntwort(e.target.value)} />
                </label>
                <button className="haupt" disabled={laeuft || !antwort.trim()} onClick={() => void aktion(async () => {
                  const a = satz(await dienst.senden(`hoster/captcha/${c.id}/loesen`, { antwort: antwort.trim() }));
                  setBild(null);
                  setMeldung(text(a.meldung) || 'Gelöst – der Download geht weiter.');
                  await neuLesen();
                })}>
                  Senden
                </button>
              </div>
            )}
          </li>
        ))}
      </ul>
      <Rueckmeldung meldung={meldung} fehler={fehler} />
    </section>
  );
}
