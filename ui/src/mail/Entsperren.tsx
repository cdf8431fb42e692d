// The vault unlock form of the mail view: mail accounts live in the vault.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { useAktion } from '../lib/aktion';
import { gespeicherteSchluesseldatei, Schluesseldatei, schluesseldateiMerken } from '../tresor/Schluesseldatei';

export function Entsperren({ geoeffnet }: { geoeffnet: (roh: unknown) => void }) {
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const { laeuft, fehler, ausfuehren } = useAktion();
  const entsperren = () =>
    ausfuehren(async () => {
      const s = await tresor.oeffnen(master, keyfile);
      schluesseldateiMerken(keyfile);
      geoeffnet(s);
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
