// The tab "🔢 2FA-Codes" of the open vault: codes counting down, copy, search,
// order, removal, adding by key or QR picture, import and the printable list.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { t } from '../lib/sprache';
import { auth } from './befehle';
import { Hinzufuegen } from './Hinzufuegen';
import { Import } from './Import';
import { AUTHENTICATOR, codesLesen, codeTeilen, passtZurSuche, uhrAbweichung, verschieben, type Code } from './logik';
import { NotfallListe } from './NotfallListe';
import './zweifa.css';

const RAND_PX = 56;

export function ZweiFaktor({ nurLesen }: { nurLesen: boolean }) {
  const [codes, setCodes] = useState<Code[] | null>(null);
  const [vergangen, setVergangen] = useState(0);
  const [uhr, setUhr] = useState<unknown>(null);
  const [suche, setSuche] = useState('');
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  // A failed read stops the reload at expiry until the user asks again.
  const [lesenGescheitert, setLesenGescheitert] = useState(false);
  const [dialog, setDialog] = useState<'hinzufuegen' | 'import' | 'liste' | null>(null);
  const [importText, setImportText] = useState<string | null>(null);
  const [auswahl, setAuswahl] = useState<Set<string> | null>(null);
  const [ziehen, setZiehen] = useState<{ id: string; ueber: number } | null>(null);
  const lebt = useRef(true);
  const laedt = useRef(false);
  const ordnet = useRef(false);
  const flaeche = useRef<HTMLDivElement>(null);

  const lesen = useCallback(async () => {
    laedt.current = true;
    try {
      const neu = codesLesen(await auth.liste());
      if (!lebt.current) return;
      setCodes(neu);
      setVergangen(0);
      setLesenGescheitert(false);
    } catch (e) {
      if (!lebt.current) return;
      setFehler(fehlerText(e));
      setLesenGescheitert(true);
    } finally {
      laedt.current = false;
    }
  }, []);

  useEffect(() => {
    lebt.current = true;
    void lesen();
    auth.uhr().then((u) => lebt.current && setUhr(u), () => undefined);
    const tick = window.setInterval(() => setVergangen((v) => v + 1), 1000);
    return () => {
      lebt.current = false;
      window.clearInterval(tick);
    };
  }, [lesen]);

  // An expired code brings the list once; a reload in flight, a new order being saved or a failed read holds it back.
  const abgelaufen = codes?.some((c) => !c.fehler && c.rest - vergangen <= 0) ?? false;
  useEffect(() => {
    if (abgelaufen && !laedt.current && !ordnet.current && !lesenGescheitert) void lesen();
  }, [abgelaufen, vergangen, lesen, lesenGescheitert]);

  const kopieren = async (c: Code) => {
    setFehler('');
    try {
      await auth.kopieren(c.id);
      setMeldung(t(`Code von „${c.titel}“ kopiert – wird nach 30 s gelöscht.`, `Code of “${c.titel}” copied – will be cleared after 30 s.`));
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };
  const entfernen = async (c: Code) => {
    const frage =
      c.gruppe === AUTHENTICATOR
        ? t(`„${c.titel}“ in den Papierkorb des Tresors legen?`, `Move “${c.titel}” to the vault's trash?`)
        : t(
            `Nur den 2FA-Schlüssel von „${c.titel}“ entfernen? Benutzername und Passwort des Eintrags bleiben.`,
            `Remove only the 2FA key of “${c.titel}”? The entry's user name and password stay.`,
          );
    if (!window.confirm(frage)) return;
    setFehler('');
    try {
      await auth.entfernen(c.id);
      setMeldung(t('Entfernt.', 'Removed.'));
      await lesen();
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };
  const vieleEntfernen = async () => {
    if (!auswahl || !codes) return;
    const weg = codes.filter((c) => auswahl.has(c.id));
    const korb = weg.filter((c) => c.gruppe === AUTHENTICATOR).length;
    const nurSchluessel = weg.length - korb;
    const frage = t(
      `${weg.length} 2FA-Code(s) entfernen?\n${korb} in den Papierkorb des Tresors, bei ${nurSchluessel} Passwort-Einträgen nur den 2FA-Schlüssel.`,
      `Remove ${weg.length} 2FA code(s)?\n${korb} to the vault's trash, ${nurSchluessel} password entries lose only their 2FA key.`,
    );
    if (!window.confirm(frage)) return;
    setFehler('');
    try {
      await auth.entfernenViele(weg.map((c) => c.id));
      setMeldung(t(`${weg.length} 2FA-Code(s) entfernt.`, `${weg.length} 2FA code(s) removed.`));
      setAuswahl(null);
      await lesen();
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };
  const ordnen = async (neu: Code[]) => {
    if (!codes || neu.every((c, i) => c.id === codes[i].id)) return;
    setCodes(neu);
    ordnet.current = true;
    setFehler('');
    try {
      await auth.reihenfolge(neu.map((c) => c.id));
    } catch (e) {
      setFehler(fehlerText(e));
    }
    ordnet.current = false;
    await lesen();
  };

  const sichtbar = (codes ?? []).filter((c) => passtZurSuche(c, suche));
  const kannOrdnen = (codes?.length ?? 0) > 1 && !suche.trim() && !nurLesen && !auswahl && !dialog;

  // Dragging by the handle: the row under the pointer is the new place; near the edges the list scrolls.
  useEffect(() => {
    if (!ziehen) return;
    let rollen = 0;
    const rolle = window.setInterval(() => rollen && flaeche.current?.scrollBy(0, rollen), 30);
    // The place under the pointer, or null when the list is gone.
    const stelle = (y: number): number | null => {
      const el = flaeche.current;
      if (!el) return null;
      const zeilen = Array.from(el.querySelectorAll<HTMLElement>('.code-zeile'));
      for (let i = 0; i < zeilen.length; i++) {
        const z = zeilen[i].getBoundingClientRect();
        if (y < z.top + z.height / 2) return i;
      }
      return zeilen.length - 1;
    };
    const bewegen = (e: PointerEvent) => {
      const el = flaeche.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      rollen = e.clientY < r.top + RAND_PX ? -10 : e.clientY > r.bottom - RAND_PX ? 10 : 0;
      const ueber = stelle(e.clientY);
      if (ueber === null) return;
      setZiehen((z) => (z && z.ueber !== ueber ? { ...z, ueber } : z));
    };
    // The place where the button is released counts, even when the last
    // move has not been drawn yet.
    const loslassen = (e: PointerEvent) => {
      setZiehen(null);
      if (!codes) return;
      const von = codes.findIndex((c) => c.id === ziehen.id);
      if (von >= 0) void ordnen(verschieben(codes, von, stelle(e.clientY) ?? ziehen.ueber));
    };
    window.addEventListener('pointermove', bewegen);
    window.addEventListener('pointerup', loslassen, { once: true });
    return () => {
      window.clearInterval(rolle);
      window.removeEventListener('pointermove', bewegen);
      window.removeEventListener('pointerup', loslassen);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ziehen?.id, ziehen?.ueber]);

  const abweichung = uhrAbweichung(uhr);
  const anzeige = ziehen && codes ? verschieben(sichtbar, sichtbar.findIndex((c) => c.id === ziehen.id), ziehen.ueber) : sichtbar;

  return (
    <section className="zweifa">
      <div className="tresor-kopf">
        <input type="search" aria-label={t('Suchen …', 'Search …')} placeholder={t('Suchen …', 'Search …')} value={suche} onChange={(e) => setSuche(e.target.value)} />
        <span className="fuell" />
        <button onClick={() => setDialog('hinzufuegen')}>{t('＋ 2FA-Code hinzufügen', '＋ Add 2FA code')}</button>
        <button title={t('2FA-Codes aus anderer App übernehmen', 'Take over 2FA codes from another app')} onClick={() => setDialog('import')}>
          {t('⤓ Importieren', '⤓ Import')}
        </button>
        <button title={t('Mehrere auf einmal entfernen', 'Remove several at once')} onClick={() => setAuswahl((a) => (a ? null : new Set()))}>
          {t('☑ Auswählen', '☑ Select')}
        </button>
        <button title={t('Alle 2FA-Schlüssel zum Ausdrucken', 'All 2FA keys for printing')} onClick={() => setDialog('liste')}>
          {t('🖨 Notfallliste', '🖨 Emergency list')}
        </button>
      </div>
      {abweichung && (
        <div className="warnung banner" role="alert">
          {t(
            `Die Uhr dieses Geräts geht ${abweichung.sekunden} Sekunden ${abweichung.nach ? 'nach' : 'vor'}. Die Codes werden mit der Zeit des Servers berechnet und stimmen trotzdem. Stelle die Uhr auf automatische Zeit (NTP) ein, damit sie wieder genau geht.`,
            `This device's clock is ${abweichung.sekunden} seconds ${abweichung.nach ? 'behind' : 'ahead'}. The codes are computed with the server's time and are still right. Set the clock to automatic time (NTP) so that it is exact again.`,
          )}
        </div>
      )}
      {auswahl && (
        <div className="knoepfe links">
          <button onClick={() => setAuswahl(new Set(sichtbar.map((c) => c.id)))}>{suche.trim() ? t('Alle gefundenen', 'All found') : t('Alle', 'All')}</button>
          <button className="gefahr" disabled={auswahl.size === 0} onClick={() => void vieleEntfernen()}>
            {t(`🗑 ${auswahl.size} entfernen`, `🗑 Remove ${auswahl.size}`)}
          </button>
          <button onClick={() => setAuswahl(null)}>{t('Abbrechen', 'Cancel')}</button>
        </div>
      )}
      {fehler && (
        <div onClick={() => setFehler('')}>
          <Fehlerzeile text={fehler} />
        </div>
      )}
      {lesenGescheitert && (
        <div className="knoepfe links">
          <button
            onClick={() => {
              setFehler('');
              void lesen();
            }}
          >
            {t('Neu laden', 'Reload')}
          </button>
        </div>
      )}
      {meldung && (
        <p className="leise" role="status">
          {meldung}
        </p>
      )}
      <div className="code-liste" ref={flaeche}>
        {codes === null ? (
          <p className="leise">{t('Lade …', 'Loading …')}</p>
        ) : codes.length === 0 ? (
          <p className="leise">{t('Noch keine 2FA-Codes.', 'No 2FA codes yet.')}</p>
        ) : (
          anzeige.map((c, i) => {
            const rest = Math.max(0, c.rest - vergangen);
            return (
              <div key={c.id} className={ziehen?.id === c.id ? 'code-zeile gezogen' : 'code-zeile'} data-id={c.id} data-titel={c.titel}>
                {kannOrdnen && (
                  <span
                    className="griff"
                    role="button"
                    tabIndex={0}
                    title={t('Ziehen zum Sortieren', 'Drag to sort')}
                    aria-label={t('Ziehen zum Sortieren', 'Drag to sort')}
                    onPointerDown={(e) => {
                      e.preventDefault();
                      setZiehen({ id: c.id, ueber: i });
                    }}
                    onKeyDown={(e) => {
                      if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
                      e.preventDefault();
                      const nach = i + (e.key === 'ArrowUp' ? -1 : 1);
                      if (nach >= 0 && nach < sichtbar.length) void ordnen(verschieben(sichtbar, i, nach));
                    }}
                  >
                    ⠿
                  </span>
                )}
                {auswahl && (
                  <input
                    type="checkbox"
                    aria-label={c.titel}
                    checked={auswahl.has(c.id)}
                    onChange={(e) =>
                      setAuswahl((a) => {
                        const n = new Set(a);
                        if (e.target.checked) n.add(c.id);
                        else n.delete(c.id);
                        return n;
                      })
                    }
                  />
                )}
                <button className="code-knopf" disabled={!!c.fehler} title={t('Code kopieren', 'Copy code')} onClick={() => void kopieren(c)}>
                  <span className="code-text">
                    <strong>{c.titel}</strong>
                    <span className="leise">{c.konto}</span>
                  </span>
                  {c.fehler ? <span className="fehler">{c.fehler}</span> : <span className="code">{codeTeilen(c.code)}</span>}
                  {!c.fehler && <Ring rest={rest} periode={c.periode} />}
                </button>
                <button onClick={() => void entfernen(c)}>{t('Entfernen', 'Remove')}</button>
              </div>
            );
          })
        )}
      </div>
      {dialog === 'hinzufuegen' && (
        <Hinzufuegen
          schliessen={(hinzugefuegt) => {
            setDialog(null);
            if (hinzugefuegt) {
              setMeldung(t('2FA-Code hinzugefügt.', '2FA code added.'));
              void lesen();
            }
          }}
          importStarten={(text) => {
            setImportText(text);
            setDialog('import');
          }}
        />
      )}
      {dialog === 'import' && (
        <Import
          anfang={importText}
          schliessen={() => {
            setDialog(null);
            setImportText(null);
            void lesen();
          }}
        />
      )}
      {dialog === 'liste' && <NotfallListe schliessen={() => setDialog(null)} />}
    </section>
  );
}

/** The ring of the time left. */
function Ring({ rest, periode }: { rest: number; periode: number }) {
  const anteil = Math.max(0, Math.min(1, rest / periode));
  const u = 2 * Math.PI * 9;
  return (
    <svg className="ring" width="24" height="24" viewBox="0 0 24 24" role="img" aria-label={`${rest} s`} data-rest={rest}>
      <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeOpacity="0.2" strokeWidth="3" />
      <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeWidth="3" strokeDasharray={`${u * anteil} ${u}`} transform="rotate(-90 12 12)" />
    </svg>
  );
}
