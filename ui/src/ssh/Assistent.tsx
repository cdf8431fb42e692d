// The assistant panel of the SSH section: questions go to the account
// service's assistant, cleaned of secrets first; suggested commands can be
// pasted into the console in front (never run) or copied.
import { Fragment, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { satz, text, zahl } from '../lib/antwort';
import { konto } from '../lib/befehle';
import { gebietsschema } from '../lib/format';
import { lesen, schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';
import { Gedaechtnis, Koppeln } from './AssistentDialoge';
import { Codekasten } from './Codekasten';
import type { Rueckmeldung } from './einfuegen';
import { geheimnisseEntfernen } from './geheimnisse';
import {
  antwortZerlegen,
  auslastungLesen,
  inlineZerlegen,
  kiStatusLesen,
  nachrichtBauen,
  verbrauchLesen,
  verbrauchStufe,
  zeilenZahl,
  type KiStatus,
  type Nachricht,
} from './ki';
import { modellName, modellVorschlag, vorschlagText } from './modellwahl';
import type { SshSteuerung } from './steuerung';
import './begleiter.css';

const STATUS_TAKT_MS = 300_000;
const VERLAUF_GESENDET = 20;

// The conversation lives as long as the page: closing the panel keeps it.
let gespraech: Nachricht[] = [];

const zahlText = (n: number | null) => (n === null ? '–' : n.toLocaleString(gebietsschema()));

export function Assistent({ steuerung, schliessen }: { steuerung: SshSteuerung; schliessen: () => void }) {
  const [status, setStatus] = useState<KiStatus | null>(null);
  const [statusFehler, setStatusFehler] = useState('');
  const [verlauf, setVerlauf] = useState<Nachricht[]>(gespraech);
  const [eingabe, setEingabe] = useState('');
  const [anhang, setAnhang] = useState<{ titel: string; text: string } | null>(null);
  const [wartet, setWartet] = useState(false);
  const [rueckmeldung, setRueckmeldung] = useState<Rueckmeldung | null>(null);
  const [modell, setModell] = useState(lesen('kv-ki-modell') ?? '');
  const [zurueck, setZurueck] = useState('');
  const [abgelehnt, setAbgelehnt] = useState('');
  const [details, setDetails] = useState(false);
  const [dialog, setDialog] = useState<'gedaechtnis' | 'koppeln' | null>(null);
  const lebt = useRef(true);
  const ende = useRef<HTMLDivElement>(null);

  useEffect(() => {
    lebt.current = true;
    const laden = () =>
      konto('GET', 'konto/ki').then(
        (a) => {
          if (!lebt.current) return;
          setStatus(kiStatusLesen(a));
          setStatusFehler('');
        },
        (e) => lebt.current && setStatusFehler(fehlerText(e)),
      );
    void laden();
    const uhr = setInterval(laden, STATUS_TAKT_MS);
    return () => {
      lebt.current = false;
      clearInterval(uhr);
    };
  }, []);

  useEffect(() => {
    ende.current?.scrollIntoView?.({ block: 'end' });
  }, [verlauf, wartet]);

  const verlaufSetzen = (v: Nachricht[]) => {
    gespraech = v;
    if (lebt.current) setVerlauf(v);
  };
  const modellWaehlen = (id: string, vonHand: boolean) => {
    setModell(id);
    schreiben('kv-ki-modell', id);
    if (vonHand) setZurueck('');
  };

  const name = status?.name ?? 'KI';
  const melden = (r: Rueckmeldung) => setRueckmeldung(r);

  const anhaengen = () => {
    const auswahl = steuerung.auswahl();
    if (!auswahl) return melden({ ok: false, text: t('Bitte zuerst im Terminal Text markieren.', 'Please select text in the terminal first.') });
    setAnhang({ titel: steuerung.aktiveSitzung()?.titel ?? '', text: auswahl });
    setRueckmeldung(null);
  };

  const senden = async () => {
    if (wartet) return;
    const roh = nachrichtBauen(eingabe.trim(), anhang);
    if (!roh.trim()) return;
    const neu: Nachricht[] = [...gespraech, { rolle: 'nutzer', text: geheimnisseEntfernen(roh) }];
    verlaufSetzen(neu);
    setEingabe('');
    setAnhang(null);
    setRueckmeldung(null);
    setWartet(true);
    try {
      const a = satz(await konto('POST', 'konto/ki/chat', { verlauf: neu.slice(-VERLAUF_GESENDET), ...(modell ? { modell } : {}) }));
      verlaufSetzen([...gespraech, { rolle: 'ki', text: text(a.antwort) }]);
      if (lebt.current)
        setStatus((s) =>
          s && { ...s, verbrauch: verbrauchLesen(a.verbrauch), warnstufe: zahl(a.warnstufe, s.warnstufe), lage: { ...s.lage, auslastung: a.auslastung === undefined ? s.lage.auslastung : auslastungLesen(a.auslastung) } },
        );
    } catch (e) {
      if (lebt.current) melden({ ok: false, text: fehlerText(e) });
    }
    if (lebt.current) setWartet(false);
  };

  const neuesGespraech = () => {
    verlaufSetzen([]);
    setRueckmeldung(null);
  };

  const vorschlag = status && modellVorschlag(status.lage, modell, zurueck, abgelehnt);
  const stufe = status ? verbrauchStufe(status.warnstufe) : '';

  return (
    <aside className="assistent" aria-label={t('KI-Assistent', 'AI assistant')}>
      <div className="assistent-kopf">
        <strong>🤖 {t('KI-Assistent', 'AI assistant')}</strong>
        {status?.erlaubt && (
          <button
            type="button"
            className={`link verbrauch ${stufe}`}
            title={t('Nachrichten heute / Tageslimit', 'Messages today / daily limit')}
            onClick={() => setDetails((d) => !d)}
          >
            {zahlText(status.verbrauch.nachrichten)} / {zahlText(status.limitNachrichten)}
          </button>
        )}
        {status?.erlaubt && status.lage.modelle.length > 1 && (
          <select
            aria-label={t('KI-Modell', 'AI model')}
            title={t(
              'Welches KI-Modell antwortet – „automatisch“ wechselt selbst, wenn eines ausgelastet ist',
              'Which AI model answers – “automatic” switches by itself when one is busy',
            )}
            value={modell}
            onChange={(e) => modellWaehlen(e.target.value, true)}
          >
            <option value="">{t('automatisch', 'automatic')}</option>
            {status.lage.modelle.map((m) => (
              <option key={m.id} value={m.id}>
                {modellName(status.lage, m.id)}
              </option>
            ))}
          </select>
        )}
        <span className="fuellung" />
        {status?.erlaubt && (
          <>
            <button type="button" title={t('Was ich über dich weiss', 'What I know about you')} onClick={() => setDialog('gedaechtnis')}>
              🧠
            </button>
            <button type="button" title={t('KI als Agent auf deinem PC/Server einrichten', 'Set up the AI as an agent on your PC/server')} onClick={() => setDialog('koppeln')}>
              🔗
            </button>
            <button type="button" title={t('Neues Gespräch', 'New conversation')} onClick={neuesGespraech}>
              🗒
            </button>
          </>
        )}
        <button type="button" title={t('Schliessen', 'Close')} onClick={schliessen}>
          ✕
        </button>
      </div>
      {status && details && (
        <div className="verbrauch-details">
          <p>{t(`Chat-Nachrichten heute: ${zahlText(status.verbrauch.nachrichten)} von ${zahlText(status.limitNachrichten)}`, `Chat messages today: ${zahlText(status.verbrauch.nachrichten)} of ${zahlText(status.limitNachrichten)}`)}</p>
          <p>
            {t(
              `Tokens heute: ${zahlText(status.verbrauch.tokens)} von ${zahlText(status.limitTokens)} (Agenten-Anfragen: ${zahlText(status.verbrauch.anfragen)})`,
              `Tokens today: ${zahlText(status.verbrauch.tokens)} of ${zahlText(status.limitTokens)} (agent requests: ${zahlText(status.verbrauch.anfragen)})`,
            )}
          </p>
          <p>
            {t(
              `Diesen Monat: ${zahlText(status.verbrauch.monat.tokens)} Tokens, ${zahlText(status.verbrauch.monat.nachrichten)} Nachrichten, ${zahlText(status.verbrauch.monat.anfragen)} Agenten-Anfragen`,
              `This month: ${zahlText(status.verbrauch.monat.tokens)} tokens, ${zahlText(status.verbrauch.monat.nachrichten)} messages, ${zahlText(status.verbrauch.monat.anfragen)} agent requests`,
            )}
          </p>
          <p className="leise">
            {t(
              'Es zählen Eingabe, Ausgabe und der Aufbau des Zwischenspeichers; Treffer aus dem Zwischenspeicher zählen nicht. Bei 100 % pausiert der Assistent bis zum nächsten Tag.',
              'Input, output and building the cache count; cache hits do not. At 100 % the assistant pauses until the next day.',
            )}
          </p>
        </div>
      )}
      {status && vorschlag && (
        <div className="banner vorschlag" role="status">
          {vorschlagText(status.lage, vorschlag)}{' '}
          <button
            type="button"
            onClick={() => {
              if (vorschlag.art === 'zurueck') {
                modellWaehlen(vorschlag.zu, false);
                setZurueck('');
              } else {
                modellWaehlen(vorschlag.zu, false);
                setZurueck(vorschlag.von);
              }
            }}
          >
            {vorschlag.art === 'zurueck' ? t('Zurück', 'Back') : t('Wechseln', 'Switch')}
          </button>{' '}
          <button type="button" onClick={() => setAbgelehnt(vorschlag.schluessel)}>
            {t('Nein danke', 'No thanks')}
          </button>
        </div>
      )}
      {statusFehler && <p className="fehler" role="alert">{statusFehler}</p>}
      {status && !status.erlaubt ? (
        <p className="fehler" role="alert">
          {status.fehler || t('Der KI-Assistent ist für dein Konto nicht freigeschaltet.', 'The AI assistant is not enabled for your account.')}
        </p>
      ) : (
        <>
          <div className="ki-verlauf">
            {verlauf.length === 0 && (
              <div className="leise ki-leer">
                <p>
                  {t(
                    'Ich führe selbst nichts aus: Befehle kopierst du mit „📋“ und setzt sie im Reiter SSH über die Taste „Einfügen“ ins Terminal – ausführen mit Enter.',
                    'I run nothing myself: copy commands with “📋” and put them into the terminal of the SSH tab with the “Paste” button – run them with Enter.',
                  )}
                </p>
                <p>
                  {t(
                    'Gesendet wird nur, was du hier schreibst oder anhängst – Passwörter und Schlüssel werden vorher entfernt.',
                    'Only what you write or attach here is sent – passwords and keys are removed first.',
                  )}
                </p>
              </div>
            )}
            {verlauf.map((n, i) => (
              <div key={i} className={`ki-nachricht ${n.rolle}`}>
                {n.rolle === 'nutzer' ? <div className="ki-text">{n.text}</div> : <Antwort text={n.text} steuerung={steuerung} melden={melden} />}
              </div>
            ))}
            {wartet && <p className="leise">{t(`${name} denkt nach …`, `${name} is thinking …`)}</p>}
            <div ref={ende} />
          </div>
          {rueckmeldung && (
            <p className={rueckmeldung.ok ? 'leise' : 'fehler'} role={rueckmeldung.ok ? 'status' : 'alert'}>
              {rueckmeldung.text}
            </p>
          )}
          {anhang && (
            <p className="anhang">
              {t(`📎 Terminal-Auswahl (${zeilenZahl(anhang.text)} Zeilen)`, `📎 Terminal selection (${zeilenZahl(anhang.text)} lines)`)}{' '}
              <button type="button" className="link" title={t('Anhang entfernen', 'Remove attachment')} onClick={() => setAnhang(null)}>
                ✕
              </button>
            </p>
          )}
          <div className="ki-eingabe">
            <textarea
              aria-label={t('Nachricht an den Assistenten', 'Message to the assistant')}
              placeholder={t('Frag etwas … (Enter sendet, Umschalt+Enter neue Zeile)', 'Ask something … (Enter sends, Shift+Enter new line)')}
              rows={3}
              value={eingabe}
              onChange={(e) => setEingabe(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                  e.preventDefault();
                  void senden();
                }
              }}
            />
            <div className="knoepfe links">
              <button type="button" title={t('Im Terminal markierten Text anhängen', 'Attach the text selected in the terminal')} onClick={anhaengen}>
                📎
              </button>
              <button type="button" className="haupt" disabled={wartet || (!eingabe.trim() && !anhang)} onClick={() => void senden()}>
                {t('Senden', 'Send')}
              </button>
            </div>
          </div>
        </>
      )}
      {dialog === 'gedaechtnis' && <Gedaechtnis name={name} schliessen={() => setDialog(null)} />}
      {dialog === 'koppeln' && <Koppeln name={name} steuerung={steuerung} schliessen={() => setDialog(null)} />}
    </aside>
  );
}

/** An answer: text with inline code and bold, fenced code as boxes. */
function Antwort({ text: antwort, steuerung, melden }: { text: string; steuerung: SshSteuerung; melden: (r: Rueckmeldung) => void }) {
  return (
    <>
      {antwortZerlegen(antwort).map((a, i) =>
        a.art === 'code' ? (
          <Codekasten key={i} code={a.code} sprache={a.sprache} steuerung={steuerung} einfuegenText={t('⌨ Einfügen', '⌨ Paste')} kopierenText="📋" melden={melden} />
        ) : (
          <div key={i} className="ki-text">
            {inlineZerlegen(a.text).map((s, j) => (
              <Fragment key={j}>{s.art === 'code' ? <code>{s.text}</code> : s.art === 'fett' ? <strong>{s.text}</strong> : s.text}</Fragment>
            ))}
          </div>
        ),
      )}
    </>
  );
}
