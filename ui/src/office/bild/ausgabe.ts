// Running the editor component's export so that it neither fails while the
// component is still starting nor blurs the picture.
//
// The component hands out its export function before its drawing is set up;
// called then, it throws an engine error. It also draws the picture from a
// copy cached at the size shown on screen, scaled to the picture's own size,
// which blends every pixel with its neighbours. Here the export runs at the
// picture's own scale, so the cached copy has the picture's pixels, on
// canvases of whole pixels, so the copy lands one to one.
import Konva from 'konva';
import { t } from '../../lib/sprache';

export type Exportfunktion = (info: { name?: string; extension?: string; quality?: number }, pixelRatio?: number) => {
  imageData: { imageBase64?: string; imageCanvas?: HTMLCanvasElement };
};

// Node ids the component gives its drawing layer and the picture.
const EBENE = '#FIE_design-layer';
const BILD = '#FIE_original-image';

export const nichtBereit = () => t('Der Editor ist noch nicht bereit.', 'The editor is not ready yet.');
export const nichtErzeugt = () => t('Bild konnte nicht erzeugt werden.', 'The picture could not be made.');

interface Leinwand {
  ebene: Konva.Node;
  bild: Konva.Image;
}

/** The component's drawing inside `flaeche`, once it has drawn the picture. */
export function leinwand(flaeche: HTMLElement | null): Leinwand | null {
  const buehne = flaeche ? Konva.stages.find((s) => flaeche.contains(s.container())) : undefined;
  const ebene = buehne?.findOne(EBENE);
  const bild = buehne?.findOne<Konva.Image>(BILD);
  const quelle = bild?.image() as HTMLImageElement | undefined;
  // The layer learns its visible area when it is first drawn.
  return ebene?.getAttr('clipWidth') && bild && quelle?.width && bild.width() ? { ebene, bild } : null;
}

interface Zeichenflaeche {
  width: number;
  height: number;
  pixelRatio: number;
  _canvas: HTMLCanvasElement;
  getContext(): { _context: CanvasRenderingContext2D };
}
type Groesse = (this: Zeichenflaeche, n: number) => void;

// The library's canvases keep the size they were asked for, at their pixel
// ratio, while the canvas element rounds it down to whole pixels; copies
// drawn between them would be stretched by a fraction of a pixel. These keep
// both at the same whole number.
function breiteSetzen(this: Zeichenflaeche, b: number) {
  this.width = this._canvas.width = Math.round(b * this.pixelRatio);
  this._canvas.style.width = `${b}px`;
  this.getContext()._context.scale(this.pixelRatio, this.pixelRatio);
}
function hoeheSetzen(this: Zeichenflaeche, h: number) {
  this.height = this._canvas.height = Math.round(h * this.pixelRatio);
  this._canvas.style.height = `${h}px`;
  this.getContext()._context.scale(this.pixelRatio, this.pixelRatio);
}

/**
 * One export through the component: what it made, or null when it has not
 * set up its drawing yet. A failure after that is "Bild konnte nicht erzeugt
 * werden.".
 */
export function einmalExportieren(
  fn: Exportfunktion, stand: Leinwand, info: { name: string; extension: string; quality: number },
): ReturnType<Exportfunktion>['imageData'] | null {
  // The component scales its drawing by the picture's width over the shown
  // width; at that pixel ratio its copy of the picture has the picture's pixels.
  const massstab = (stand.bild.image() as HTMLImageElement).width / stand.bild.width();
  const flaeche = (Konva as unknown as { Canvas: { prototype: { setWidth: Groesse; setHeight: Groesse } } }).Canvas.prototype;
  const [breite, hoehe] = [flaeche.setWidth, flaeche.setHeight];
  const vorher = Konva.pixelRatio;
  flaeche.setWidth = breiteSetzen;
  flaeche.setHeight = hoeheSetzen;
  try {
    return fn(info, massstab).imageData;
  } catch {
    // The component marks its layer as saving once it has its drawing; a
    // throw before that means it was not set up yet.
    if (!stand.ebene.getAttr('isSaving')) return null;
    stand.ebene.setAttr('isSaving', false);
    throw nichtErzeugt();
  } finally {
    flaeche.setWidth = breite;
    flaeche.setHeight = hoehe;
    Konva.pixelRatio = vorher;
  }
}
