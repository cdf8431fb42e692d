// The workbook the component holds now, or the editor's refusal without one.
import type { IWorkbookData } from '@univerjs/presets';
import { t } from '../../lib/sprache';

export function mappeHolen(k: { aktuell(): IWorkbookData | null } | null): IWorkbookData {
  const mappe = k?.aktuell() ?? null;
  if (!mappe) throw { code: 'other', message: t('Die Tabelle ist nicht bereit.', 'The spreadsheet is not ready.') };
  return mappe;
}
