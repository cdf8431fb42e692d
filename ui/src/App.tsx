// The page's entry: picks the page by the address fragment, and in the main
// window signs the user in and hands over to the main shell.
import { lazy, Suspense, useEffect, useState } from 'react';
import { fehlerText } from './bruecke';
import { Anmeldung } from './Anmeldung';
import { BeendenFrageWaechter } from './shell/BeendenFrage';
import { HinweisLeiste } from './hilfe/HinweisLeiste';
import { Schale } from './shell/Schale';
import { text } from './lib/antwort';
import { anmeldung, konto } from './lib/befehle';
import { fensterFuerAnmeldung, fensterFuerSitzung, platzMerken } from './lib/fensterplatz';
import { beiSprachwechsel, mitKontoAbgleichen, sprache, t } from './lib/sprache';
import { UpdateHinweis } from './update/UpdateHinweis';

const Dokumentfenster = lazy(() => import('./office/Dokumentfenster').then((m) => ({ default: m.Dokumentfenster })));
const Player = lazy(() => import('./player/Player').then((m) => ({ default: m.Player })));
const BildschirmfotoAuswahl = lazy(() =>
  import('./bildschirmfoto/Auswahl').then((m) => ({ default: m.BildschirmfotoAuswahl })),
);

export type Seite = 'hilfe-hinweis' | 'player' | 'bildschirmfoto' | 'office' | 'haupt';

export function seiteNachFragment(fragment: string): Seite {
  if (fragment.startsWith('#hilfe-hinweis=')) return 'hilfe-hinweis';
  if (fragment.startsWith('#player=')) return 'player';
  if (fragment.startsWith('#bildschirmfoto=')) return 'bildschirmfoto';
  if (fragment.startsWith('#office=')) return 'office';
  return 'haupt';
}

/** The pages of the other windows arrive with their views. */
function NochNichtVerfuegbar() {
  return (
    <p className="mitte platzhalter">
      {t('Diese Seite ist in dieser Version noch nicht verfügbar.', 'This page is not available in this version yet.')}
    </p>
  );
}

export function Seitenwahl({ fragment }: { fragment: string }) {
  const seite = seiteNachFragment(fragment);
  const [, setSprache] = useState(sprache());
  const [angemeldet, setAngemeldet] = useState(letzterStand.art === 'angemeldet');
  useEffect(() => beiSprachwechsel(setSprache), []);
  if (seite === 'haupt')
    return (
      <>
        <Hauptanwendung key={sprache()} sitzung={setAngemeldet} />
        <BeendenFrageWaechter />
        <UpdateHinweis anmeldeseite={!angemeldet} />
      </>
    );
  if (seite === 'bildschirmfoto')
    return (
      <Suspense fallback={null}>
        <BildschirmfotoAuswahl key={sprache()} />
      </Suspense>
    );
  if (seite === 'player')
    return (
      <Suspense fallback={null}>
        <Player key={sprache()} />
      </Suspense>
    );
  if (seite === 'hilfe-hinweis') return <HinweisLeiste key={sprache()} />;
  if (seite === 'office')
    return (
      <Suspense fallback={<p className="mitte">…</p>}>
        <Dokumentfenster key={sprache()} />
      </Suspense>
    );
  return <NochNichtVerfuegbar key={sprache()} />;
}

type Stand = { art: 'verbinde' } | { art: 'formular'; meldung: string } | { art: 'angemeldet'; benutzer: string };

// Survives the re-render after a language change: the tree is built anew.
let letzterStand: Stand = { art: 'verbinde' };
let autoLoginGelaufen = false;

function Hauptanwendung({ sitzung }: { sitzung: (angemeldet: boolean) => void }) {
  const [stand, setStandRoh] = useState<Stand>(letzterStand);
  const [neuAufbau, setNeuAufbau] = useState(0);
  const setStand = (s: Stand) => {
    letzterStand = s;
    setStandRoh(s);
    // Once per sign-in: the language is reconciled with the account.
    if (s.art === 'angemeldet') void mitKontoAbgleichen(konto);
  };

  useEffect(() => {
    if (autoLoginGelaufen) return;
    autoLoginGelaufen = true;
    anmeldung
      .autoLogin()
      .then((antwort) => {
        const name = text(antwort);
        setStand(name ? { art: 'angemeldet', benutzer: name } : { art: 'formular', meldung: '' });
      })
      .catch((e) => setStand({ art: 'formular', meldung: fehlerText(e) }));
  }, []);

  const angemeldet = stand.art === 'angemeldet';
  useEffect(() => sitzung(angemeldet), [angemeldet, sitzung]);
  useEffect(() => {
    if (!angemeldet) {
      void fensterFuerAnmeldung();
      return;
    }
    void fensterFuerSitzung();
    return platzMerken();
  }, [angemeldet]);

  if (stand.art === 'verbinde') return <p className="mitte">{t('Verbinde …', 'Connecting …')}</p>;
  if (stand.art === 'formular')
    return <Anmeldung meldung={stand.meldung} angemeldet={(benutzer) => setStand({ art: 'angemeldet', benutzer })} />;
  return (
    <Schale
      key={neuAufbau}
      benutzer={stand.benutzer}
      neuAufbauen={() => setNeuAufbau((n) => n + 1)}
      abgemeldet={(meldung) => setStand({ art: 'formular', meldung })}
    />
  );
}
