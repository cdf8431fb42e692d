import { useEffect, useState } from 'react';
import { fehlerText, invoke, listen } from './bruecke';

const englisch = () => !(localStorage.getItem('kv-sprache') ?? navigator.language).startsWith('de');
const t = (de: string, en: string) => (englisch() ? en : de);

/** The start page until the views arrive: shows that the back end answers. */
export function Start() {
  const [status, setStatus] = useState(t('Verbinde …', 'Connecting …'));
  const [frage, setFrage] = useState(false);

  useEffect(() => {
    invoke<{ parallel: number }>('get_settings')
      .then(() => setStatus(t('Bereit', 'Ready')))
      .catch((e) => setStatus(fehlerText(e)));
    const weg = listen('container-beenden-frage', () => setFrage(true));
    return () => {
      void weg.then((f) => f());
    };
  }, []);

  return (
    <main style={{ fontFamily: 'sans-serif', padding: '1.5rem' }}>
      <h1 style={{ fontSize: '1.4rem' }}>Korvane Download</h1>
      <p id="status">{status}</p>
      {frage && (
        <div role="alertdialog">
          <p>{t('Es sind noch Container geöffnet. Trotzdem beenden?', 'Containers are still open. Quit anyway?')}</p>
          <button onClick={() => void invoke('app_beenden')}>{t('Beenden', 'Quit')}</button>
          <button onClick={() => setFrage(false)}>{t('Abbrechen', 'Cancel')}</button>
        </div>
      )}
    </main>
  );
}
