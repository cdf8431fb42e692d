import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import * as bruecke from './bruecke';
import { Seitenwahl } from './App';
import { Fehlergrenze } from './Fehlergrenze';
import { anmeldung } from './lib/befehle';
import { backendSpracheSetzen, sprache } from './lib/sprache';
import { themaAnwenden, themaVerfolgen } from './lib/thema';
import { installieren as peerVerbindungenEinrichten } from './rtc/shim';
import './stil.css';

bruecke.seiteEinrichten();
// Reachable for automation and the end-to-end tests of the program.
Object.defineProperty(window, '__kvBruecke', { value: bruecke });
Object.defineProperty(window, '__kvDokumente', { value: () => import('./office/dokumente') });

themaAnwenden();
themaVerfolgen();
document.documentElement.lang = sprache();
backendSpracheSetzen((s) => void anmeldung.spracheSetzen(s).catch(() => undefined));

const fragment = location.hash;
// The engine may lack peer connections: the main window then gets the back end's.
if (!fragment) peerVerbindungenEinrichten(window as never);
if (!fragment) void anmeldung.spracheSetzen(sprache()).catch(() => undefined);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Fehlergrenze>
      <Seitenwahl fragment={fragment} />
    </Fehlergrenze>
  </StrictMode>,
);
