// A password the service made, shown this one time with a copy button. It
// lives only in the dialog's state and is gone when the dialog closes.
import { useState } from 'react';
import { kopieren } from '../lib/kopieren';

export function Einmalpasswort({ passwort }: { passwort: string }) {
  const [kopiert, setKopiert] = useState(false);
  return (
    <div className="einmalpasswort">
      <p>Nur jetzt sichtbar – bitte sicher an die Person weitergeben.</p>
      <div className="zeile-knoepfe">
        <code className="geheimnis" aria-label="Neues Passwort">
          {passwort}
        </code>
        <button onClick={() => void kopieren(passwort).then(() => setKopiert(true), () => undefined)}>Kopieren</button>
        {kopiert && <span className="leise">Kopiert.</span>}
      </div>
    </div>
  );
}
