// "🔗 Konten verknüpfen": the chat's bridges to Signal and Telegram, their
// states, disconnecting, and the linking dialog (Verknuepfen.tsx).
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { t } from '../lib/sprache';
import { bruecke } from './befehle';
import { brueckenLesen, dienstName, zustandText, type Bruecke, type Bruecken as BrueckenStand } from './formen';
import { Verknuepfen } from './Verknuepfen';

export function Bruecken() {
  const [stand, setStand] = useState<BrueckenStand | null>(null);
  const [meldung, setMeldung] = useState('');
  const [offen, setOffen] = useState<Bruecke | null>(null);
  const folge = useRef(0);
  const laden = useCallback(() => {
    const nummer = ++folge.current;
    bruecke.liste().then(
      (a) => nummer === folge.current && setStand(brueckenLesen(a)),
      (e) => nummer === folge.current && setMeldung(fehlerText(e)),
    );
  }, []);
  useEffect(() => {
    laden();
    return () => void folge.current++;
  }, [laden]);

  const ausfuehren = async (aufruf: () => Promise<unknown>) => {
    setMeldung('');
    try {
      await aufruf();
    } catch (e) {
      setMeldung(fehlerText(e));
    }
    laden();
  };
  const trennen = (b: Bruecke) => {
    if (window.confirm(t(`${dienstName(b.dienst)} trennen?`, `Disconnect ${dienstName(b.dienst)}?`))) void ausfuehren(() => bruecke.trennen(b.dienst));
  };

  return (
    <section className="karte chat-bruecken">
      <h3>{t('🔗 Konten verknüpfen', '🔗 Link accounts')}</h3>
      <p className="leise">
        {t(
          'Verknüpfe Signal oder Telegram mit dem Chat: deine Unterhaltungen von dort erscheinen dann im Chat-Fenster.',
          'Link Signal or Telegram with the chat: your conversations there then appear in the chat window.',
        )}
      </p>
      {stand?.zweiFaktorFehlt && (
        <p className="warnung">
          {t(
            'Zum Verknüpfen ist die 2-Faktor-Anmeldung nötig – bitte unter „Konto“ einrichten.',
            'Linking needs the two-factor sign-in – please set it up under “Account”.',
          )}
        </p>
      )}
      {stand && (
        <ul className="chat-dienste">
          {stand.dienste.map((b) => (
            <li key={b.dienst} data-dienst={b.dienst}>
              <strong>{dienstName(b.dienst)}</strong> <span className="zustand">{zustandText(b.zustand)}</span>
              {b.zustand === 'verknuepft' ? (
                <button onClick={() => trennen(b)}>{t('Trennen', 'Disconnect')}</button>
              ) : b.zustand === 'verbindet' && b.vorgang ? (
                <button onClick={() => void ausfuehren(() => bruecke.abbrechen(b.dienst, b.vorgang ?? ''))}>{t('Abbrechen', 'Cancel')}</button>
              ) : b.zustand === 'getrennt' ? (
                <button
                  disabled={stand.zweiFaktorFehlt}
                  onClick={() => {
                    setMeldung('');
                    setOffen(b);
                  }}
                >
                  {t('Verknüpfen', 'Link')}
                </button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      {meldung && (
        <p className="fehler" role="alert">
          {meldung}
        </p>
      )}
      {offen && (
        <Verknuepfen
          bruecke={offen}
          beendet={(fehler) => {
            setOffen(null);
            if (fehler) setMeldung(fehler);
            laden();
          }}
        />
      )}
    </section>
  );
}
