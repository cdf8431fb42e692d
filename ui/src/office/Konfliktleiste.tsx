// The bar an editor shows when the file changed elsewhere since it was opened:
// overwrite it anyway or keep both by saving a copy.
import { t } from '../lib/sprache';

export function Konfliktleiste({
  gesperrt,
  ueberschreiben,
  kopie,
}: {
  gesperrt: boolean;
  ueberschreiben: () => void;
  kopie: () => void;
}) {
  return (
    <div className="office-konflikt" role="alert">
      <span>{t('Die Datei wurde zwischenzeitlich (an anderer Stelle) geändert.', 'The file was changed elsewhere in the meantime.')}</span>
      <button disabled={gesperrt} onClick={ueberschreiben}>
        {t('Trotzdem überschreiben', 'Overwrite anyway')}
      </button>
      <button disabled={gesperrt} onClick={kopie}>
        {t('Als Kopie speichern', 'Save as copy')}
      </button>
    </div>
  );
}
