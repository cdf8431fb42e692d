// The vault's printable emergency sheet: lines to fill in by hand. The program
// writes only the service and the vault's place on it, never a secret.
import { Dialog } from '../Dialog';
import { DruckKnoepfe } from '../notfall/DruckKnoepfe';
import { t } from '../lib/sprache';

const DIENST = 'Korvane – https://korvane.ch';

export function Notfallblatt({ pfad, schliessen }: { pfad: string; schliessen: () => void }) {
  const zeilen: [string, string][] = [
    [t('Dienst', 'Service'), DIENST],
    [t('Tresor-Datei', 'Vault file'), pfad],
    [t('Benutzername', 'User name'), ''],
    [t('Master-Passwort', 'Master password'), ''],
    [t('Schlüsseldatei (falls genutzt): Ort der Kopie', 'Key file (if used): where the copy is'), ''],
    [t('Wiederherstellungscodes des Korvane-Kontos (2FA)', 'Recovery codes of the Korvane account (2FA)'), ''],
  ];
  return (
    <Dialog titel={t('Tresor-Notfallblatt – Korvane Passwort-Tresor', 'Vault emergency sheet – Korvane password vault')} breit>
      <div className="notfallblatt">
        {zeilen.map(([titel, wert]) => (
          <div key={titel} className="blattzeile">
            <div className="blatt-titel">{titel}</div>
            <div className="blatt-wert">{wert || '\u00a0'}</div>
          </div>
        ))}
        <div className="blattzeile">
          <div className="blatt-titel">{t('Öffnen ohne Korvane', 'Opening without Korvane')}</div>
          <div>
            {t(
              'Datei herunterladen und mit KeePassXC (PC) oder Keepass2Android/Strongbox (Handy) öffnen.',
              'Download the file and open it with KeePassXC (PC) or Keepass2Android/Strongbox (phone).',
            )}
          </div>
        </div>
      </div>
      <DruckKnoepfe schliessen={schliessen} />
    </Dialog>
  );
}
