// The button row under a printable sheet: print it, close it. The row itself
// stays off the paper.
import { t } from '../lib/sprache';

export function DruckKnoepfe({ schliessen }: { schliessen: () => void }) {
  return (
    <div className="knoepfe nicht-drucken">
      <button className="haupt" onClick={() => window.print()}>
        {t('Drucken', 'Print')}
      </button>
      <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
    </div>
  );
}
