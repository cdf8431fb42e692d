// The vault unlock form of the integrations view: sign-in data and sessions live in the vault.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { useAktion } from '../lib/aktion';
import { gespeicherteSchluesseldatei, Schluesseldatei, schluesseldateiMerken } from '../tresor/Schluesseldatei';

export function Entsperren({ geoeffnet }: { geoeffnet: () => void }) {
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const { laeuft, fehler, ausfuehren } = useAktion();
  const entsperren = () =>
    ausfuehren(async () => {
      await tresor.oeffnen(master, keyfile);
      schluesseldateiMerken(keyfile);
      geoeffnet();
    });
  return (
    <form
      className="tresor-form"
      onSubmit={(e) => {
        e.preventDefault();
        void entsperren();
      }}
    >
      <h2>{t('🔐 Passwort-Tresor gesperrt', '🔐 Password vault locked')}</h2>
      <p className="integ-hinweis">
        {t(
          'Zugangsdaten und Sitzungen deiner Integrationen liegen im Passwort-Tresor. Entsperre ihn, um deine Dienste zu sehen. Wird der Tresor gesperrt, schliessen sich offene Integrationsfenster – ihre Sitzung bleibt gesichert.',
          'The credentials and sessions of your integrations are kept in the password vault. Unlock it to see your services. When the vault is locked, open integration windows close – their session stays saved.',
        )}
      </p>
      <label>
        {t('Master-Passwort', 'Master password')}
        <input type="password" autoFocus value={master} onChange={(e) => setMaster(e.target.value)} />
      </label>
      <Schluesseldatei pfad={keyfile} setzen={setKeyfile} />
      <Fehlerzeile text={fehler} />
      <button type="submit" className="primaer" disabled={laeuft || !master}>
        {t('Entsperren', 'Unlock')}
      </button>
    </form>
  );
}
