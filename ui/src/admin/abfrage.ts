// Reading a list again and again while a view is shown: at once, then every
// interval; a tick is skipped while the last read still runs or the window is
// hidden, and an answer that a later read overtook is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';

export interface Abfrage<T> {
  wert: T | null;
  fehler: string;
  /** Reads at once; the answer of any read still running is dropped. */
  neuLaden: () => Promise<void>;
}

export function useAbfrage<T>(lesen: () => Promise<T>, intervallMs: number | null, schluessel: unknown = null): Abfrage<T> {
  const [wert, setWert] = useState<T | null>(null);
  const [fehler, setFehler] = useState('');
  const nummer = useRef(0);
  const laeuft = useRef(false);
  const lebt = useRef(true);
  const leser = useRef(lesen);
  leser.current = lesen;

  const neuLaden = useCallback(async () => {
    const meine = ++nummer.current;
    laeuft.current = true;
    try {
      const a = await leser.current();
      if (lebt.current && meine === nummer.current) {
        setWert(a);
        setFehler('');
      }
    } catch (e) {
      if (lebt.current && meine === nummer.current) setFehler(fehlerText(e));
    } finally {
      if (meine === nummer.current) laeuft.current = false;
    }
  }, []);

  useEffect(() => {
    lebt.current = true;
    setWert(null);
    void neuLaden();
    if (intervallMs === null) return () => {
      lebt.current = false;
      nummer.current++;
    };
    const zeitgeber = setInterval(() => {
      if (laeuft.current || document.visibilityState === 'hidden') return;
      void neuLaden();
    }, intervallMs);
    return () => {
      lebt.current = false;
      nummer.current++;
      clearInterval(zeitgeber);
    };
  }, [intervallMs, neuLaden, schluessel]);

  return { wert, fehler, neuLaden };
}
