// Polls of the moderation views: one request at a time per poll (a slow
// answer never stacks a second), every tick while the view is shown,
// answers of a superseded poll dropped.
import { useEffect, useRef } from 'react';

/**
 * Calls `lesen` at once and then every `ms` while `aktiv`; a tick while the
 * previous call still runs is skipped. `anwenden` gets the answer only while
 * this poll is current (same deps, still mounted). The tick counter starts at 0.
 */
export function useAbfrage<T>(
  lesen: (runde: number) => Promise<T>,
  anwenden: (wert: T, runde: number) => void,
  ms: number,
  aktiv: boolean,
  deps: unknown[] = [],
) {
  const fn = useRef({ lesen, anwenden });
  fn.current = { lesen, anwenden };
  useEffect(() => {
    if (!aktiv) return;
    let lebt = true;
    let laeuft = false;
    let runde = 0;
    const tick = () => {
      if (laeuft) return;
      laeuft = true;
      const r = runde++;
      fn.current.lesen(r).then(
        (w) => {
          laeuft = false;
          if (lebt) fn.current.anwenden(w, r);
        },
        () => {
          laeuft = false;
        },
      );
    };
    tick();
    const zeit = setInterval(tick, ms);
    return () => {
      lebt = false;
      clearInterval(zeit);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [aktiv, ms, ...deps]);
}

/** A counter whose value is the current generation; a result of an older one is dropped. */
export function useFolge() {
  const n = useRef(0);
  return { neu: () => ++n.current, gilt: (k: number) => k === n.current };
}
