// The containers card's data: the tool state, the list, the earlier versions
// kept by the service, and the running phase of each container from
// `container-changed`. Everything is read again after each action.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText, listen } from '../../bruecke';
import { container, konto } from '../../lib/befehle';
import { containerLesen, fortschrittLesen, vorfassungenLesen, werkzeugLesen, type ContainerZeile, type Fortschritt, type Vorfassung, type WerkzeugStand } from './logik';

export function useContainer() {
  const [werkzeug, setWerkzeug] = useState<WerkzeugStand | null>(null);
  const [zeilen, setZeilen] = useState<ContainerZeile[] | null>(null);
  const [vorfassungen, setVorfassungen] = useState<Vorfassung[]>([]);
  const [fortschritt, setFortschritt] = useState<Record<string, Fortschritt>>({});
  const [fehler, setFehler] = useState('');
  const lebt = useRef(true);

  const neuLaden = useCallback(async () => {
    const [w, l, v] = await Promise.allSettled([container.werkzeug(), container.liste(), konto('GET', 'konto/container/vortag')]);
    if (!lebt.current) return;
    if (w.status === 'fulfilled') setWerkzeug(werkzeugLesen(w.value));
    if (l.status === 'fulfilled') setZeilen(containerLesen(l.value));
    else {
      setZeilen((alt) => alt ?? []);
      setFehler(fehlerText(l.reason));
    }
    setVorfassungen(v.status === 'fulfilled' ? vorfassungenLesen(v.value) : []);
  }, []);

  useEffect(() => {
    lebt.current = true;
    void neuLaden();
    const weg = listen('container-changed', (e) => {
      const f = fortschrittLesen(e.payload);
      if (f && lebt.current) setFortschritt((alt) => ({ ...alt, [f.name]: f }));
    });
    return () => {
      lebt.current = false;
      void weg.then((fn) => fn());
    };
  }, [neuLaden]);

  /** Forgets the phase of a container whose action ended. */
  const fertig = useCallback((name: string) => setFortschritt(({ [name]: _, ...rest }) => rest), []);

  return { werkzeug, zeilen, vorfassungen, fortschritt, fehler, setFehler, neuLaden, fertig };
}
