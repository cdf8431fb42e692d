// The page the companion tests load: one companion of the SSH section, picked
// by the address fragment (#assistent, #container, #notizen), with a scripted
// console control in place of the SSH section. Its calls are recorded in
// window.__kvSteuerung; the open consoles and the selection come from the
// local storage keys "test-sitzungen" and "test-auswahl".
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/stil.css';
import { Assistent, MeinContainer, Notizen } from '../../src/ssh/Begleiter';
import type { Einfuegeergebnis, SshSitzungInfo, SshSteuerung } from '../../src/ssh/steuerung';

declare global {
  interface Window {
    __kvSteuerung: { art: string; text?: string; sitzungId?: string; serverId?: string }[];
    __kvGeschlossen: number;
  }
}
window.__kvSteuerung = [];
window.__kvGeschlossen = 0;

const sitzungen = (): SshSitzungInfo[] => JSON.parse(localStorage.getItem('test-sitzungen') ?? '[]');
const englisch = () => (navigator.language || 'de').toLowerCase().startsWith('en');

// The console's paste rules as the section promises them: controls other
// than TAB and LF dropped, multi-line text refused.
const steuerung: SshSteuerung = {
  aktiveSitzung: () => sitzungen()[0] ?? null,
  sitzungen,
  einfuegen(text: string, sitzungId?: string): Einfuegeergebnis {
    const ziel = sitzungen().find((s) => s.id === sitzungId) ?? sitzungen()[0];
    // eslint-disable-next-line no-control-regex
    const sauber = text.replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '');
    if (!ziel) return { ok: false, fehler: englisch() ? 'No open session.' : 'Keine offene Sitzung.' };
    if (sauber.replace(/\n+$/, '').includes('\n')) {
      window.__kvSteuerung.push({ art: 'abgelehnt', text, ...(sitzungId ? { sitzungId } : {}) });
      return {
        ok: false,
        fehler: englisch()
          ? 'Multi-line commands are pasted only when the shell does not run them at once. Please use “📋 Copy” and paste yourself.'
          : 'Mehrzeilige Befehle werden nur eingefügt, wenn die Shell sie nicht sofort ausführt. Bitte „📋 Kopieren“ und selbst einfügen.',
      };
    }
    window.__kvSteuerung.push({ art: 'eingefuegt', text: sauber, sitzungId: ziel.id });
    return { ok: true, titel: ziel.titel };
  },
  auswahl: () => localStorage.getItem('test-auswahl') ?? '',
  async serverOeffnen(serverId: string) {
    window.__kvSteuerung.push({ art: 'serverOeffnen', serverId });
  },
};

function Seite() {
  const [offen, setOffen] = useState(true);
  const zu = () => {
    window.__kvGeschlossen++;
    setOffen(false);
  };
  const was = location.hash.slice(1);
  if (!offen) return <button onClick={() => setOffen(true)}>{englisch() ? 'Open again' : 'Wieder öffnen'}</button>;
  if (was === 'assistent')
    return (
      <div style={{ height: '100vh', width: 460 }}>
        <Assistent steuerung={steuerung} schliessen={zu} />
      </div>
    );
  if (was === 'container') return <MeinContainer steuerung={steuerung} />;
  return <Notizen schliessen={zu} />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Seite />
  </StrictMode>,
);
