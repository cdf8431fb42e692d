// The spreadsheet component, loaded on demand in a bundle of its own: started
// inside the editor's area with one workbook, asked for its current workbook,
// and disposed with everything it put into the page. Formulas are computed on
// the page's own thread (no worker is configured).
import { createUniver, LifecycleStages, LocaleType, mergeLocales, type ICellData, type IWorkbookData } from '@univerjs/presets';
import { UniverSheetsCorePreset } from '@univerjs/preset-sheets-core';
import deDE from '@univerjs/preset-sheets-core/locales/de-DE';
import enUS from '@univerjs/preset-sheets-core/locales/en-US';
import '@univerjs/preset-sheets-core/lib/index.css';

export interface Tabellenkomponente {
  /** The workbook as the component holds it now; null without an active workbook. */
  aktuell(): IWorkbookData | null;
  schliessen(): void;
}

const START_GRENZE_MS = 60_000;

/** Resolves once the component has drawn the workbook for the first time. */
export async function komponenteStarten(ziel: HTMLElement, englisch: boolean, mappe: IWorkbookData): Promise<Tabellenkomponente> {
  const { univer, univerAPI } = createUniver({
    locale: englisch ? LocaleType.EN_US : LocaleType.DE_DE,
    locales: { [LocaleType.DE_DE]: mergeLocales(deDE), [LocaleType.EN_US]: mergeLocales(enUS) },
    presets: [UniverSheetsCorePreset({ container: ziel })],
  });
  let offen = true;
  let abmelden = () => {};
  try {
    await new Promise<void>((fertig, fehler) => {
      const uhr = setTimeout(() => fehler(new Error('timeout')), START_GRENZE_MS);
      const anmeldung = univerAPI.addEvent(univerAPI.Event.LifeCycleChanged, ({ stage }) => {
        if (stage < LifecycleStages.Rendered) return;
        clearTimeout(uhr);
        fertig();
      });
      abmelden = () => anmeldung.dispose();
      univerAPI.createWorkbook(mappe);
    });
  } catch (e) {
    univer.dispose();
    throw e;
  } finally {
    abmelden();
  }
  return {
    aktuell: () => {
      const buch = offen ? univerAPI.getActiveWorkbook() : null;
      if (!buch) return null;
      const mappe = buch.save();
      // Cells that share another cell's formula carry only its reference; the
      // component gives each its own formula text.
      for (const [id, blatt] of Object.entries(mappe.sheets))
        for (const [r, zeile] of Object.entries(blatt.cellData ?? {}))
          for (const [c, roh] of Object.entries(zeile ?? {})) {
            const zelle = roh as ICellData | null;
            if (!zelle || zelle.f || !zelle.si) continue;
            const f = buch.getSheetBySheetId(id)?.getRange(Number(r), Number(c)).getFormula();
            if (f) zelle.f = f;
          }
      return mappe;
    },
    schliessen: () => {
      if (!offen) return;
      offen = false;
      univer.dispose();
    },
  };
}
