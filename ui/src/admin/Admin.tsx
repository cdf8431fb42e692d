// The section "⚙ Admin": users and their rights, password-reset requests,
// logs, the download service's accounts and one switch per feature. German
// only; everything is stored by the service.
import { useState } from 'react';
import { useAbfrage } from './abfrage';
import { admin } from './befehle';
import { SCHALTER, listeAus } from './logik';
import { Nutzerseite } from './Nutzer';
import { Supportseite, anfragenLesen } from './Support';
import { Protokollseite } from './Protokoll';
import { DownloadKonten } from './DownloadKonten';
import { Funktionsseite } from './Funktion';
import './admin.css';

const SUPPORT_MS = 60_000;

type Reiter = 'nutzer' | 'support' | 'protokoll' | 'konten' | string;

const REITER: { id: Reiter; text: string }[] = [
  { id: 'nutzer', text: '👥 Nutzer' },
  { id: 'support', text: '🆘 Support' },
  { id: 'protokoll', text: '📜 Protokoll' },
  { id: 'konten', text: '🔑 Download-Konten' },
  ...SCHALTER.map((s) => ({ id: s.id, text: s.reiter })),
];

export function Admin({ benutzer }: { benutzer: string }) {
  const [reiter, setReiter] = useState<Reiter>('nutzer');
  const [oeffnen, setOeffnen] = useState<string | null>(null);
  // The open requests: the badge on every tab, the list on the support tab.
  const support = useAbfrage(() => admin.lesen('support').then(listeAus), SUPPORT_MS);
  const offen = anfragenLesen(support.wert).length;
  const schalter = SCHALTER.find((s) => s.id === reiter);

  return (
    <div className="admin">
      <div className="unterreiter admin-reiter" role="tablist">
        {REITER.map((r) => (
          <button key={r.id} role="tab" aria-selected={reiter === r.id} onClick={() => setReiter(r.id)}>
            {r.text}
            {r.id === 'support' && offen > 0 && <span className="abzeichen">{offen}</span>}
          </button>
        ))}
      </div>
      <div className="admin-inhalt">
        {reiter === 'nutzer' && <Nutzerseite benutzer={benutzer} oeffnen={oeffnen} geoeffnet={() => setOeffnen(null)} />}
        {reiter === 'support' && (
          <Supportseite
            abfrage={support}
            kontoOeffnen={(name) => {
              setOeffnen(name);
              setReiter('nutzer');
            }}
          />
        )}
        {reiter === 'protokoll' && <Protokollseite />}
        {reiter === 'konten' && <DownloadKonten />}
        {schalter && <Funktionsseite key={schalter.id} schalter={schalter} />}
      </div>
    </div>
  );
}
