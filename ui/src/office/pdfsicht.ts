// Which pages of a long PDF get a drawn canvas: those in or near the part of
// the view the user sees, the nearest first, never more than a bound. Pages
// outside give their canvas back, so a document of hundreds of pages holds
// only a handful of page bitmaps.

/** A vertical stretch in window pixels, top to bottom. */
export interface Spanne {
  oben: number;
  unten: number;
}

/** Gap between two stretches; 0 when they overlap. */
function abstand(a: Spanne, b: Spanne): number {
  return Math.max(0, a.oben - b.unten, b.oben - a.unten);
}

/**
 * The pages (indexes into `seiten`) to draw: those within `rand` pixels of
 * the seen stretch, ordered by their gap to it (then by the distance of their
 * middles), at most `grenze`. Nothing when nothing of the view is seen.
 */
export function zuZeichnen(seiten: readonly Spanne[], sicht: Spanne, rand: number, grenze: number): Set<number> {
  if (!(sicht.unten > sicht.oben) || grenze <= 0) return new Set();
  const mitte = (s: Spanne) => (s.oben + s.unten) / 2;
  const nahe: [number, number, number][] = [];
  seiten.forEach((s, i) => {
    const luecke = abstand(s, sicht);
    if (luecke <= rand && s.unten > s.oben) nahe.push([luecke, Math.abs(mitte(s) - mitte(sicht)), i]);
  });
  nahe.sort((a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2]);
  return new Set(nahe.slice(0, grenze).map(([, , i]) => i));
}

export const gleicheMenge = (a: ReadonlySet<number>, b: ReadonlySet<number>) => a.size === b.size && [...a].every((x) => b.has(x));
