// The accounts of the mail view with the open account's folders, its
// buttons (edit, sign in again, shared mailboxes, remove) and the form of
// its shared mailboxes.
import { t } from '../lib/sprache';
import { istMicrosoft, ordnerName, type Konto, type Ordner } from './logik';

interface Props {
  konten: Konto[];
  kontoId: string | null;
  ordner: Ordner[];
  offenerOrdner: string;
  kontoWaehlen: (id: string) => void;
  ordnerWaehlen: (id: string, pfad: string) => void;
  bearbeiten: (k: Konto) => void;
  neu: () => void;
  entfernen: (k: Konto) => void;
  /** The shared-mailbox form's text, null while it is closed. */
  sharedForm: string | null;
  setSharedForm: (text: string | null) => void;
  sharedSpeichern: (k: Konto, roh: string) => void;
}

export function Kontenleiste({
  konten,
  kontoId,
  ordner,
  offenerOrdner,
  kontoWaehlen,
  ordnerWaehlen,
  bearbeiten,
  neu,
  entfernen,
  sharedForm,
  setSharedForm,
  sharedSpeichern,
}: Props) {
  return (
    <aside className="mail-konten" aria-label={t('Konten & Ordner', 'Accounts & folders')}>
      <h3>{t('Konten & Ordner', 'Accounts & folders')}</h3>
      {konten.map((k) => (
        <div key={k.id} className="mail-konto">
          <button type="button" className={k.id === kontoId ? 'aktiv' : undefined} onClick={() => kontoWaehlen(k.id)}>
            {k.anzeigename || k.adresse}
          </button>
          {k.id === kontoId && (
            <>
              <ul className="mail-ordner">
                {ordner.map((o) => (
                  <li key={o.pfad}>
                    <button type="button" className={o.pfad === offenerOrdner ? 'aktiv' : undefined} onClick={() => ordnerWaehlen(k.id, o.pfad)}>
                      {ordnerName(o)}
                    </button>
                  </li>
                ))}
              </ul>
              <div className="knopfzeile klein">
                <button type="button" onClick={() => bearbeiten(k)}>
                  {t('Bearbeiten', 'Edit')}
                </button>
                {k.auth === 'oauth2' && (
                  <button type="button" onClick={() => bearbeiten(k)}>
                    {t('🔄 Neu anmelden', '🔄 Sign in again')}
                  </button>
                )}
                {istMicrosoft(k.anbieterId) && (
                  <button type="button" onClick={() => setSharedForm(k.shared.join('\n'))}>
                    {t('Freigegebene Postfächer', 'Shared mailboxes')}
                  </button>
                )}
                <button type="button" onClick={() => entfernen(k)}>
                  {t('Konto entfernen', 'Remove account')}
                </button>
              </div>
              {sharedForm !== null && (
                <div className="mail-shared">
                  <label>
                    {t('Freigegebene Postfächer (eine Adresse je Zeile)', 'Shared mailboxes (one address per line)')}
                    <textarea rows={3} value={sharedForm} onChange={(e) => setSharedForm(e.target.value)} />
                  </label>
                  <button type="button" onClick={() => sharedSpeichern(k, sharedForm)}>
                    {t('Speichern', 'Save')}
                  </button>
                </div>
              )}
            </>
          )}
        </div>
      ))}
      <button type="button" onClick={neu}>
        {t('＋ Mailkonto hinzufügen', '＋ Add mail account')}
      </button>
    </aside>
  );
}
