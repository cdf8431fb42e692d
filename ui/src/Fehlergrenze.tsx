// The page's error boundary: a view that throws is replaced by an error page
// and the failure is kept as the last crash record of this device.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { kopieren } from './lib/kopieren';
import { schreiben } from './lib/speicher';
import { t } from './lib/sprache';

export interface Absturz {
  zeit: string;
  meldung: string;
  stack: string;
}

/** The crash record: the error's message and stack with the first 8 lines of the component stack. */
export function absturzAufzeichnen(fehler: unknown, komponenten: string, jetzt = new Date()): Absturz {
  const f = fehler instanceof Error ? fehler : new Error(String(fehler));
  const zeilen = komponenten
    .split('\n')
    .map((z) => z.trim())
    .filter((z) => z !== '')
    .slice(0, 8);
  return {
    zeit: jetzt.toISOString(),
    meldung: f.message,
    stack: `${f.stack ?? ''}\n${zeilen.join('\n')}`.slice(0, 4000),
  };
}

interface Zustand {
  fehler: Absturz | null;
  komponenten: string;
}

export class Fehlergrenze extends Component<{ children: ReactNode }, Zustand> {
  state: Zustand = { fehler: null, komponenten: '' };

  static getDerivedStateFromError(): Partial<Zustand> {
    return {};
  }

  componentDidCatch(fehler: unknown, info: ErrorInfo): void {
    const komponenten = info.componentStack ?? '';
    const aufzeichnung = absturzAufzeichnen(fehler, komponenten);
    schreiben('kv-letzter-absturz', JSON.stringify(aufzeichnung));
    this.setState({ fehler: aufzeichnung, komponenten });
  }

  render() {
    const { fehler, komponenten } = this.state;
    if (!fehler) return this.props.children;
    const text = `${fehler.meldung}\n${komponenten.trim()}`;
    return (
      <div className="absturzseite">
        <h1>{t('Da ist etwas schiefgelaufen', 'Something went wrong')}</h1>
        <p>
          {t(
            'Die Oberfläche hat einen Fehler gemeldet. Mit „Neu laden“ geht es weiter – laufende Übertragungen laufen im Hintergrund weiter. Bitte melde dem Support, was du zuletzt angeklickt hast, und die Meldung unten.',
            'The interface reported an error. “Reload” continues – running transfers carry on in the background. Please tell support what you clicked last, and the message below.',
          )}
        </p>
        <pre className="absturz">{text}</pre>
        <div className="knoepfe">
          <button className="haupt" onClick={() => location.reload()}>
            {t('Neu laden', 'Reload')}
          </button>
          <button
            onClick={() =>
              void kopieren(`${fehler.meldung}\n${fehler.stack}\n${komponenten}`)
            }
          >
            {t('Meldung kopieren', 'Copy message')}
          </button>
        </div>
      </div>
    );
  }
}
