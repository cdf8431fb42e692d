// Loaded images as object URLs: at most four are held (the oldest is
// released), loads of the same image are shared. SVG pictures get the type
// image/svg+xml so they are drawn only as <img>, never navigated to. Once
// emptied the cache makes no more URLs: loads still under way end refused.
export const BILD_GRENZE = 52_428_800;
const PLAETZE = 4;

export class Bildcache {
  private urls = new Map<string, string>();
  private laufend = new Map<string, Promise<string>>();
  private zu = false;
  constructor(
    private laden: (pfad: string) => Promise<Uint8Array>,
    private freigeben: (url: string) => void = (u) => URL.revokeObjectURL(u),
    private erzeugen: (b: Blob) => string = (b) => URL.createObjectURL(b),
  ) {}

  holen(pfad: string): Promise<string> {
    if (this.zu) return Promise.reject(new Error('closed'));
    const da = this.urls.get(pfad);
    if (da) {
      this.urls.delete(pfad);
      this.urls.set(pfad, da);
      return Promise.resolve(da);
    }
    const unterwegs = this.laufend.get(pfad);
    if (unterwegs) return unterwegs;
    const p = this.laden(pfad).then(
      (bytes) => {
        this.laufend.delete(pfad);
        if (this.zu) throw new Error('closed');
        const typ = pfad.toLowerCase().endsWith('.svg') ? 'image/svg+xml' : '';
        const url = this.erzeugen(new Blob([bytes as BlobPart], typ ? { type: typ } : {}));
        this.urls.set(pfad, url);
        while (this.urls.size > PLAETZE) {
          const [aeltester, u] = this.urls.entries().next().value as [string, string];
          this.urls.delete(aeltester);
          this.freigeben(u);
        }
        return url;
      },
      (f) => {
        this.laufend.delete(pfad);
        throw f;
      },
    );
    this.laufend.set(pfad, p);
    return p;
  }

  get anzahl(): number {
    return this.urls.size;
  }

  /** Releases every held image and every one still loading (the viewer closed). */
  leeren(): void {
    this.zu = true;
    for (const u of this.urls.values()) this.freigeben(u);
    this.urls.clear();
  }
}

const STUFEN = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4];

/** The next zoom step from a scale, up or down; beyond the ends it stays. */
export function zoomStufe(jetzt: number, groesser: boolean): number {
  if (groesser) return STUFEN.find((s) => s > jetzt + 1e-9) ?? jetzt;
  return [...STUFEN].reverse().find((s) => s < jetzt - 1e-9) ?? jetzt;
}
