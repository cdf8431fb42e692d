// PDF output of text documents and spreadsheets with the standard PDF fonts
// only (nothing embedded): the flowing text layout and the sheet grid.
import type { JSONContent } from '@tiptap/core';

/** One sheet of a spreadsheet: its name and its rows of cell texts. */
export interface Blatt {
  name: string;
  zeilen: string[][];
}

/** The PDF of an editor document (A4 portrait). */
export async function textAlsPdf(_dokument: JSONContent): Promise<Uint8Array> {
  throw new Error('noch nicht gebaut');
}

/** The PDF of a spreadsheet's sheets. */
export async function blaetterAlsPdf(_blaetter: Blatt[]): Promise<Uint8Array> {
  throw new Error('noch nicht gebaut');
}
