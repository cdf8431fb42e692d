// The key-file chooser of the vault forms, and the file pickers they share.
// Paths come only from our own dialogs, so the back end sees files the user chose.
import { dialog } from '../bruecke';
import { entfernen, lesen, schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';
import { dateiname } from './logik';

const SCHLUESSEL_SPEICHER = 'kv-tresor-schluesseldatei';

export const gespeicherteSchluesseldatei = (): string | null => lesen(SCHLUESSEL_SPEICHER) || null;

/** After a successful open: the key file used, or none. */
export function schluesseldateiMerken(pfad: string | null): void {
  if (pfad) schreiben(SCHLUESSEL_SPEICHER, pfad);
  else entfernen(SCHLUESSEL_SPEICHER);
}

const erster = (x: string | string[] | null): string | null => (Array.isArray(x) ? (x[0] ?? null) : x);

/** One KeePass file picked in the open dialog, or null. */
export async function keepassDateiWaehlen(titel: string): Promise<string | null> {
  return erster(await dialog.open({ title: titel, filters: [{ name: 'KeePass', extensions: ['kdbx'] }] }));
}

export function Schluesseldatei({
  pfad,
  setzen,
  neuErzeugen,
  gesperrt,
}: {
  pfad: string | null;
  setzen: (p: string | null) => void;
  /** Offers "Neue erzeugen …" when given: makes a key file at a path chosen in the save dialog. */
  neuErzeugen?: (ziel: string) => Promise<void>;
  gesperrt?: boolean;
}) {
  const waehlen = async () => {
    const p = erster(await dialog.open({ title: t('Schlüsseldatei wählen', 'Choose key file') }).catch(() => null));
    if (p) setzen(p);
  };
  const erzeugen = async () => {
    const ziel = await dialog
      .save({ title: t('Neue Schlüsseldatei speichern (nicht im Korvane-Ordner!)', 'Save new key file (not in the Korvane folder!)'), defaultPath: 'Korvane.keyx' })
      .catch(() => null);
    if (ziel && neuErzeugen) await neuErzeugen(ziel);
  };
  return (
    <div className="schluesseldatei">
      <span>{t('🔑 Schlüsseldatei:', '🔑 Key file:')} </span>
      <strong title={pfad ?? undefined}>{pfad ? dateiname(pfad) : t('keine', 'none')}</strong>{' '}
      <button type="button" disabled={gesperrt} onClick={() => void waehlen()}>
        {t('Wählen …', 'Choose …')}
      </button>{' '}
      {neuErzeugen && (
        <>
          <button type="button" disabled={gesperrt} onClick={() => void erzeugen()}>
            {t('Neue erzeugen …', 'Create new …')}
          </button>{' '}
        </>
      )}
      {pfad && (
        <button type="button" disabled={gesperrt} onClick={() => setzen(null)}>
          {t('Ohne Schlüsseldatei', 'Without key file')}
        </button>
      )}
    </div>
  );
}
