// The question an editor asks before its first overwrite of a file holding
// what it does not keep: save a copy, save anyway, or cancel.
import { t } from '../lib/sprache';

export function Verlustfrage({
  text,
  kopieText,
  gesperrt,
  kopie,
  trotzdem,
  abbrechen,
}: {
  text: string;
  kopieText: string;
  gesperrt: boolean;
  kopie: () => void;
  trotzdem: () => void;
  abbrechen: () => void;
}) {
  return (
    <div className="office-konflikt" role="alert">
      <span>{text}</span>
      <button disabled={gesperrt} onClick={kopie}>
        {kopieText}
      </button>
      <button disabled={gesperrt} onClick={trotzdem}>
        {t('Trotzdem speichern', 'Save anyway')}
      </button>
      <button disabled={gesperrt} onClick={abbrechen}>
        {t('Abbrechen', 'Cancel')}
      </button>
    </div>
  );
}
