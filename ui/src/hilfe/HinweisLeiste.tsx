// The red bar at the top of the screen while the screen is shared: the
// notice's text, the emergency-off shortcut, and the buttons that withdraw
// control and end the session.
import { useEffect, useState } from 'react';
import { invoke } from '../bruecke';
import { t } from '../lib/sprache';
import { hinweisLesen } from './hinweis';
import './hinweis.css';

export function HinweisLeiste() {
  const [hinweis, setHinweis] = useState(() => hinweisLesen(window.location.hash));
  useEffect(() => {
    const neu = () => setHinweis(hinweisLesen(window.location.hash));
    window.addEventListener('hashchange', neu);
    return () => window.removeEventListener('hashchange', neu);
  }, []);
  const rufen = (befehl: string) => () => void invoke(befehl).catch(() => undefined);
  return (
    <div className="hinweisleiste" role="status">
      <span className="hinweistext">{hinweis.text}</span>
      <span className="taste">{t('Strg+Umschalt+F12', 'Ctrl+Shift+F12')}</span>
      {hinweis.entziehen && (
        <button type="button" className="entziehen" onClick={rufen('hilfe_steuerung_entziehen')}>
          {t('Steuerung entziehen', 'Withdraw control')}
        </button>
      )}
      <button type="button" className="beenden" onClick={rufen('hilfe_not_aus')}>
        {t('Beenden', 'Stop')}
      </button>
    </div>
  );
}
