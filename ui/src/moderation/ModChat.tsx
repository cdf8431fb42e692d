// The moderators' chat: Enter sends, Shift+Enter starts a new line, own
// messages can be deleted. Messages are shown as text.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { useAktion } from '../lib/aktion';
import { datumZeit } from '../lib/format';
import { dienst } from './befehle';
import { Diensttext } from './Diensttext';
import type { ChatNachricht } from './logik';

interface Props {
  eigene: string;
  nachrichten: ChatNachricht[];
  gesendet: () => Promise<void>;
  geloescht: (id: number) => void;
}

export function ModChat({ eigene, nachrichten, gesendet, geloescht }: Props) {
  const { laeuft, fehler, ausfuehren: los } = useAktion();
  const [entwurf, setEntwurf] = useState('');
  const senden = () => {
    const t = entwurf.trim();
    if (!t || laeuft) return;
    void los(async () => {
      await dienst.senden('chat', { text: t });
      setEntwurf('');
      await gesendet();
    });
  };
  return (
    <div className="mod-chat">
      {nachrichten.length === 0 ? (
        <p className="leise">Noch keine Nachrichten. Nur Moderatoren sehen diesen Chat.</p>
      ) : (
        <ul className="mod-nachrichten">
          {nachrichten.map((n) => (
            <li key={n.id} className={n.benutzer === eigene ? 'eigen' : ''}>
              <b>{n.benutzer}</b> <span className="leise">{datumZeit(n.time)}</span>{' '}
              {n.benutzer === eigene && (
                <button title="Nachricht löschen" aria-label="Nachricht löschen" disabled={laeuft}
                  onClick={() => void los(async () => (await dienst.senden(`chat/${n.id}/loeschen`), geloescht(n.id)))}>
                  🗑
                </button>
              )}
              <div className="mod-text">
                <Diensttext text={n.text} />
              </div>
            </li>
          ))}
        </ul>
      )}
      <Fehlerzeile text={fehler} />
      <textarea
        aria-label="Nachricht"
        placeholder="Nachricht an alle Moderatoren … (Enter sendet, Shift+Enter neue Zeile)"
        value={entwurf}
        disabled={laeuft}
        onChange={(e) => setEntwurf(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            senden();
          }
        }}
      />
    </div>
  );
}
