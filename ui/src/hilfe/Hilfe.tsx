// The section "🤝 Hilfe": availability, the people who can help, requests
// both ways, the event loop over the long poll, the running session, quick
// support, the connection test and the blocked people.
import { useEffect, useRef, useState } from 'react';
import { fehlerText, invoke, listen } from '../bruecke';
import { ja, liste, satz, text, zahl, zahlOderNull, type Satz } from '../lib/antwort';
import { konto } from '../lib/befehle';
import { t } from '../lib/sprache';
import { Extras, uhrzeit } from './Extras';
import { Sitzung, OhneEchtzeit, type SitzungSteuerung } from './Sitzung';
import type { SitzungDaten } from './verbindung';
import { beendetWarten, ereignisSitzung, wartenLesen, WIEDERHOLEN_MS } from './warten';
import './hilfe.css';

const LEUTE_MS = 15000;
const MINUTEN = [30, 60, 120, 240];

interface Status {
  erlaubt: boolean;
  zweiFaktorNoetig: boolean;
  erreichbarBis: number | null; // seconds since the epoch
  qsLinks: Satz[];
}
interface Person {
  name: string;
  rolle: string;
  notiz: string;
  inSitzung: boolean;
  letzte: number | null;
}
interface Anfrage {
  id: string;
  von: string;
  art: string;
  text: string;
  gast: boolean;
  bis: number; // ms
}

export const minutenText = (n: number) =>
  n < 60 ? t(`${n} Minuten`, `${n} minutes`) : n === 60 ? t('1 Stunde', '1 hour') : t(`${n / 60} Stunden`, `${n / 60} hours`);

function statusLesen(a: unknown): Status {
  const s = satz(a);
  return { erlaubt: ja(s.erlaubt), zweiFaktorNoetig: ja(s.zwei_faktor_noetig), erreichbarBis: zahlOderNull(s.erreichbar_bis), qsLinks: liste(s.qs_links, (l) => (satz(l).id ? satz(l) : null)) };
}
function personLesen(p: unknown): Person | null {
  const s = satz(p);
  if (!text(s.name)) return null;
  return { name: text(s.name), rolle: text(s.rolle), notiz: text(s.notiz), inSitzung: ja(s.in_sitzung), letzte: zahlOderNull(s.letzte) };
}
function sitzungLesen(x: unknown): SitzungDaten | null {
  const s = satz(x);
  const rolle = text(s.rolle);
  if (!text(s.id) || !text(s.partner) || (rolle !== 'teilend' && rolle !== 'zusehend')) return null;
  return { id: text(s.id), partner: text(s.partner), rolle };
}

/** The text of an ended session: "Sitzung beendet", " von <name>", " (<grund>)", ".". */
export function endeText(durch: string, grund: string): string {
  return t('Sitzung beendet', 'Session ended') + (durch ? t(` von ${durch}`, ` by ${durch}`) : '') + (grund && grund !== 'beendet' ? ` (${grund})` : '') + '.';
}

export function Hilfe({ sichtbar, abzeichen }: { sichtbar: boolean; abzeichen: (n: number) => void }) {
  const [status, setStatus] = useState<Status | null>(null);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [leute, setLeute] = useState<Person[]>([]);
  const [eingang, setEingang] = useState<Anfrage[]>([]);
  const [gesendet, setGesendet] = useState<{ id: string; an: string; bis: number } | null>(null);
  const [sitzung, setSitzung] = useState<SitzungDaten | null>(null);
  const [minuten, setMinuten] = useState(60);
  const [notiz, setNotiz] = useState('');
  const [frage, setFrage] = useState<{ an: string; art: string; text: string } | null>(null);
  const [jetzt, setJetzt] = useState(Date.now());
  const steuerung = useRef<SitzungSteuerung | null>(null);
  const letzteNr = useRef(0);
  const sitzungRef = useRef(sitzung);
  sitzungRef.current = sitzung;
  const gesendetRef = useRef(gesendet);
  gesendetRef.current = gesendet;

  const statusHolen = () =>
    konto('GET', 'konto/hilfe').then(
      (a) => {
        setStatus(statusLesen(a));
        setFehler('');
      },
      (e) => setFehler(fehlerText(e)),
    );
  useEffect(() => void statusHolen(), []);

  // A one-second tick: countdowns, the end of the availability.
  useEffect(() => {
    const zeit = setInterval(() => setJetzt(Date.now()), 1000);
    return () => clearInterval(zeit);
  }, []);
  const bisAbgelaufen = status?.erreichbarBis != null && status.erreichbarBis * 1000 <= jetzt;
  useEffect(() => {
    if (bisAbgelaufen) void statusHolen();
  }, [bisAbgelaufen]);
  useEffect(() => {
    if (gesendet && gesendet.bis <= jetzt) {
      setGesendet(null);
      setMeldung(t(`${gesendet.an} hat nicht geantwortet.`, `${gesendet.an} did not answer.`));
    }
    if (eingang.some((a) => a.bis <= jetzt)) setEingang((l) => l.filter((a) => a.bis > jetzt));
  }, [jetzt, gesendet, eingang]);

  const erlaubt = status?.erlaubt === true && !status.zweiFaktorNoetig;
  const erreichbar = status?.erreichbarBis != null && status.erreichbarBis * 1000 > jetzt;

  // The people, every 15 s while the section is shown and no session runs.
  useEffect(() => {
    if (!erlaubt || !sichtbar || sitzung) return;
    const lesen = () => konto('GET', 'konto/hilfe/liste').then((a) => setLeute(liste(a, personLesen)), (e) => setFehler(fehlerText(e)));
    void lesen();
    const zeit = setInterval(lesen, LEUTE_MS);
    return () => clearInterval(zeit);
  }, [erlaubt, sichtbar, sitzung]);

  useEffect(() => abzeichen(eingang.length + (sitzung ? 1 : 0)), [eingang.length, sitzung, abzeichen]);

  const sitzungBeenden = (grund: string, text: string) => {
    const s = sitzungRef.current;
    if (!s) return;
    setSitzung(null);
    setMeldung(text);
    void konto('POST', `konto/hilfe/sitzung/${s.id}/ende`, { grund }).catch(() => undefined);
  };

  // Leaving the section ends a running session.
  useEffect(() => {
    if (!sichtbar && sitzungRef.current) sitzungBeenden('abgemeldet', t('Sitzung beendet.', 'Session ended.'));
  }, [sichtbar]);
  useEffect(() => () => void (sitzungRef.current && konto('POST', `konto/hilfe/sitzung/${sitzungRef.current.id}/ende`, { grund: 'abgemeldet' }).catch(() => undefined)), []);
  useEffect(() => {
    const aus = listen('hilfe-not-aus', () => sitzungBeenden('Not-Aus', t('Sitzung beendet (Not-Aus).', 'Session ended (emergency off).')));
    return () => void aus.then((f) => f());
  }, []);

  const behandeln = (e: Satz) => {
    const typ = text(e.typ);
    const aktuelle = sitzungRef.current;
    if (typ === 'anfrage') {
      const a = satz(e.anfrage);
      if (!text(a.id) || (!text(a.von) && !ja(a.gast))) return;
      const neu: Anfrage = { id: text(a.id), von: text(a.von), art: text(a.art), text: text(a.text), gast: ja(a.gast), bis: Date.now() + zahl(a.gueltig_s, 60) * 1000 };
      setEingang((l) => (l.some((x) => x.id === neu.id) ? l : [...l, neu]));
      void invoke('hilfe_aufmerksamkeit').catch(() => undefined);
    } else if (typ === 'anfrage_weg') {
      setEingang((l) => l.filter((x) => x.id !== text(e.anfrage)));
    } else if (typ === 'antwort') {
      const g = gesendetRef.current;
      if (!g || text(e.anfrage) !== g.id) return;
      setGesendet(null);
      if (ja(e.angenommen)) return;
      const grund = text(e.grund);
      setMeldung(
        grund === 'abgelaufen'
          ? t(`${g.an} hat nicht geantwortet.`, `${g.an} did not answer.`)
          : grund === 'beschäftigt'
            ? t(`${g.an} ist gerade in einer anderen Sitzung.`, `${g.an} is in another session right now.`)
            : t(`${g.an} hat abgelehnt.`, `${g.an} declined.`),
      );
    } else if (typ === 'sitzung') {
      const s = sitzungLesen(e.sitzung);
      if (!s) return;
      if (aktuelle && aktuelle.id !== s.id) void konto('POST', `konto/hilfe/sitzung/${aktuelle.id}/ende`, { grund: 'neue Sitzung' }).catch(() => undefined);
      setGesendet(null);
      setMeldung('');
      setSitzung(s);
    } else if (typ === 'signal' || typ === 'steuerung') {
      // Signals of another session are dropped.
      if (aktuelle && ereignisSitzung(e) === aktuelle.id) steuerung.current?.ereignis(e);
    } else if (typ === 'ende') {
      if (!aktuelle || ereignisSitzung(e) !== aktuelle.id) return;
      setSitzung(null);
      setMeldung(endeText(text(e.durch), text(e.grund)));
    }
  };
  const behandelnRef = useRef(behandeln);
  behandelnRef.current = behandeln;

  // The event loop while anything is pending.
  const wartet = erlaubt && (erreichbar || !!gesendet || !!sitzung || eingang.length > 0 || (status?.qsLinks.length ?? 0) > 0);
  useEffect(() => {
    if (!wartet) return;
    let aus = false;
    let zeit: ReturnType<typeof setTimeout> | undefined;
    const runde = async () => {
      try {
        const a = await konto('POST', 'konto/hilfe/warten', { nach: letzteNr.current });
        if (aus) return;
        const w = wartenLesen(a, letzteNr.current);
        if (!w) {
          zeit = setTimeout(runde, WIEDERHOLEN_MS);
          return;
        }
        letzteNr.current = w.nr;
        for (const e of w.ereignisse) behandelnRef.current(e);
        zeit = setTimeout(runde, w.nochmalMs);
      } catch (e) {
        if (aus) return;
        const f = fehlerText(e);
        setFehler(f);
        if (beendetWarten(f)) void statusHolen();
        else zeit = setTimeout(runde, WIEDERHOLEN_MS);
      }
    };
    void runde();
    return () => {
      aus = true;
      clearTimeout(zeit);
    };
  }, [wartet]);

  const erreichbarSetzen = (an: boolean, min = minuten) =>
    konto('POST', 'konto/hilfe/erreichbar', an ? { an, minuten: min, notiz } : { an: false }).then(statusHolen, (e) => setFehler(fehlerText(e)));
  const anfrageSenden = async () => {
    if (!frage) return;
    try {
      const a = satz(await konto('POST', 'konto/hilfe/anfrage', { an: frage.an, art: frage.art, text: frage.text }));
      setGesendet({ id: text(a.id), an: frage.an, bis: Date.now() + zahl(a.gueltig_s, 60) * 1000 });
      setFrage(null);
      setMeldung('');
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };
  const antworten = (a: Anfrage, annehmen: boolean) => {
    setEingang((l) => l.filter((x) => x.id !== a.id));
    void konto('POST', `konto/hilfe/anfrage/${a.id}/antwort`, { annehmen }).catch((e) => setFehler(fehlerText(e)));
  };
  const sperren = (a: Anfrage) => {
    setEingang((l) => l.filter((x) => x.id !== a.id));
    void konto('POST', 'konto/hilfe/sperren', { name: a.von, an: true }).then(
      () => setMeldung(t(`${a.von} kann dir keine Anfragen mehr schicken`, `${a.von} can no longer send you requests`)),
      (e) => setFehler(fehlerText(e)),
    );
  };

  if (!status) return <section className="hilfe">{fehler ? <p className="fehler">{fehler}</p> : <p className="leise">…</p>}</section>;
  if (status.zweiFaktorNoetig)
    return (
      <section className="hilfe">
        <p>{t('Für die Hilfe ist die 2-Faktor-Anmeldung nötig – bitte oben unter 🔑 Konto einrichten.', 'Help needs two-factor sign-in – please set it up above under 🔑 Account.')}</p>
      </section>
    );
  if (!status.erlaubt) return <section className="hilfe"><p>{t('Die Hilfe ist für dein Konto noch nicht freigeschaltet.', 'Help is not enabled for your account yet.')}</p></section>;

  const ohneEchtzeit = typeof window.RTCPeerConnection !== 'function' ? t('RTCPeerConnection fehlt', 'RTCPeerConnection is missing') : '';
  return (
    <section className="hilfe">
      {fehler && <p className="fehler" role="alert">{fehler}</p>}
      {meldung && <p className="meldung" role="status">{meldung}</p>}
      {ohneEchtzeit && !sitzung && <OhneEchtzeit grund={ohneEchtzeit} />}
      {eingang.map((a) => (
        <div key={a.id} className="hilfe-anfrage" role="dialog" aria-label={t('Hilfe-Anfrage', 'Help request')}>
          <h3>{a.gast ? t('⚡ Quick Support – ein Gast ist bereit', '⚡ Quick Support – a guest is ready') : t(`🤝 Hilfe-Anfrage von ${a.von}`, `🤝 Help request from ${a.von}`)}</h3>
          <p>
            {a.gast
              ? t('Ein Gast möchte dir über deinen Quick-Support-Link den Bildschirm zeigen.', 'A guest would like to show you their screen through your quick-support link.')
              : a.art === 'ansehen'
                ? t(`${a.von} möchte deinen Bildschirm sehen, um dir zu helfen.`, `${a.von} would like to see your screen to help you.`)
                : t(`${a.von} möchte dir den eigenen Bildschirm zeigen und braucht Hilfe.`, `${a.von} would like to show you their own screen and needs help.`)}
          </p>
          {a.text && <p className="leise">„{a.text}“</p>}
          {a.art === 'ansehen' && !a.gast && (
            <p className="leise">{t('Schliesse vorher private Fenster.', 'Close private windows first.')}</p>
          )}
          <p>{t(`Verfällt in ${Math.max(0, Math.ceil((a.bis - jetzt) / 1000))} s.`, `Expires in ${Math.max(0, Math.ceil((a.bis - jetzt) / 1000))} s.`)}</p>
          {!a.gast && <button onClick={() => sperren(a)}>{t('Sperren', 'Block')}</button>}
          <button onClick={() => antworten(a, false)}>{t('Ablehnen', 'Decline')}</button>
          <button onClick={() => antworten(a, true)}>{t('Annehmen', 'Accept')}</button>
        </div>
      ))}
      {sitzung ? (
        <Sitzung key={sitzung.id} sitzung={sitzung} steuerungRef={steuerung} beenden={sitzungBeenden} />
      ) : (
        <>
          <div className="hilfe-erreichbar">
            {erreichbar ? (
              <>
                <p>{t(`✓ Du bist erreichbar bis ${uhrzeit(status.erreichbarBis ?? 0)}`, `✓ You are available until ${uhrzeit(status.erreichbarBis ?? 0)}`)}</p>
                <button onClick={() => void erreichbarSetzen(true)}>{t('Zeit neu starten', 'Restart the time')}</button>
                <button
                  onClick={() => void erreichbarSetzen(true, Math.min(480, Math.ceil(((status.erreichbarBis ?? 0) * 1000 - Date.now()) / 60000) + minuten))}
                >
                  {t('Verlängern', 'Extend')}
                </button>
                <button onClick={() => void erreichbarSetzen(false)}>{t('Nicht mehr erreichbar', 'No longer available')}</button>
              </>
            ) : (
              <>
                <select aria-label={t('Dauer', 'Duration')} value={minuten} onChange={(e) => setMinuten(Number(e.target.value))}>
                  {MINUTEN.map((m) => (
                    <option key={m} value={m}>
                      {minutenText(m)}
                    </option>
                  ))}
                </select>
                <input
                  aria-label={t('Notiz', 'Note')}
                  placeholder={t('Notiz, z. B. „kenne mich mit Windows aus“', 'Note, e.g. “know my way around Windows”')}
                  value={notiz}
                  onChange={(e) => setNotiz(e.target.value)}
                />
                <button onClick={() => void erreichbarSetzen(true)}>{t('Ich bin erreichbar', 'I am available')}</button>
              </>
            )}
          </div>
          <h3>{t('Gerade erreichbar', 'Available now')}</h3>
          {leute.length === 0 && <p className="leise">{t('Im Moment ist niemand erreichbar.', 'Nobody is available at the moment.')}</p>}
          <ul className="hilfe-leute">
            {leute.map((p) => (
              <li key={p.name}>
                <b>{p.name}</b> <span className="leise">{p.rolle === 'admin' ? 'Admin' : t('Moderator', 'Moderator')}</span> {p.notiz && <span>„{p.notiz}“</span>}{' '}
                {p.inSitzung && <span className="leise">{t('in einer Sitzung', 'in a session')}</span>}{' '}
                {p.letzte !== null && <span className="leise">{t(`Letzte Sitzung: ${uhrzeit(p.letzte)}`, `Last session: ${uhrzeit(p.letzte)}`)}</span>}{' '}
                {!gesendet && <button onClick={() => setFrage({ an: p.name, art: 'ansehen', text: '' })}>{t('Anfragen …', 'Request …')}</button>}
              </li>
            ))}
          </ul>
          {frage && (
            <div role="dialog" aria-label={t(`Anfrage an ${frage.an}`, `Request to ${frage.an}`)} className="hilfe-frage">
              <p>{t(`Anfrage an ${frage.an}`, `Request to ${frage.an}`)}</p>
              <label>
                <input type="radio" checked={frage.art === 'ansehen'} onChange={() => setFrage({ ...frage, art: 'ansehen' })} />
                {t(`Bildschirm von ${frage.an} ansehen`, `See the screen of ${frage.an}`)}
              </label>
              <label>
                <input type="radio" checked={frage.art === 'zeigen'} onChange={() => setFrage({ ...frage, art: 'zeigen' })} />
                {t('Meinen Bildschirm zeigen', 'Show my screen')}
              </label>
              <textarea aria-label={t('Worum geht es? (optional)', 'What is it about? (optional)')} value={frage.text} onChange={(e) => setFrage({ ...frage, text: e.target.value })} />
              <button onClick={() => void anfrageSenden()}>{t('Anfrage senden', 'Send request')}</button>
              <button onClick={() => setFrage(null)}>{t('Abbrechen', 'Cancel')}</button>
            </div>
          )}
          {gesendet && (
            <p>
              {t(`Warte auf Antwort … (${Math.max(0, Math.ceil((gesendet.bis - jetzt) / 1000))} s)`, `Waiting for an answer … (${Math.max(0, Math.ceil((gesendet.bis - jetzt) / 1000))} s)`)}{' '}
              <button
                onClick={() => {
                  void konto('POST', `konto/hilfe/anfrage/${gesendet.id}/zurueckziehen`).catch(() => undefined);
                  setGesendet(null);
                }}
              >
                {t('Zurückziehen', 'Withdraw')}
              </button>
            </p>
          )}
          <Extras status={status} neuLesen={statusHolen} />
        </>
      )}
    </section>
  );
}
