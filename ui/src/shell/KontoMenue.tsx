import { Dialog } from '../Dialog';
import { t } from '../lib/sprache';

export type KontoDialog = 'kennwort' | 'email' | 'zwei-faktor';

export function KontoMenue({ benutzer, waehlen, schliessen }: { benutzer: string; waehlen: (d: KontoDialog) => void; schliessen: () => void }) {
  return (
    <Dialog titel={`${t('Konto', 'Account')} ${benutzer}`}>
      <div className="knoepfe" style={{ flexDirection: 'column', alignItems: 'stretch' }}>
        <button onClick={() => waehlen('kennwort')}>{t('🔑 Kennwort ändern', '🔑 Change password')}</button>
        <button onClick={() => waehlen('email')}>
          {t('✉ E-Mail-Adresse (für „Passwort vergessen“)', '✉ E-mail address (for “Forgot password”)')}
        </button>
        <button onClick={() => waehlen('zwei-faktor')}>{t('🔐 2-Faktor-Anmeldung', '🔐 Two-factor sign-in')}</button>
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}
