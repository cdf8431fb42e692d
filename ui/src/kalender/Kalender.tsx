// The tab "Kalender": month, week, day and agenda views of the cached events,
// the legend of the accounts and the event form.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { fehlerText, invoke, listen } from '../bruecke';
import { tresor } from '../lib/befehle';
import { gebietsschema } from '../lib/format';
import { satz } from '../lib/antwort';
import { t } from '../lib/sprache';
import { kalender, mail } from '../mail/befehle';
import { istMicrosoft } from '../mail/logik';
import {
  amTag,
  antwortLesen,
  bereich,
  bewegen,
  isoDatum,
  isoSekunde,
  kw,
  plusTage,
  sortieren,
  spalten,
  tagesAnfang,
  zeitLesen,
  type Ansicht,
  type Antwort,
  type Termin,
} from './logik';
import { TerminForm, type FormStart } from './TerminForm';

const STUNDE_PX = 44;

interface Props {
  /** For tests and the real window alike: today's date. */
  heute?: () => Date;
}

export function Kalender({ heute = () => new Date() }: Props) {
  const [ansicht, setAnsicht] = useState<Ansicht>('woche');
  const [datum, setDatum] = useState(() => tagesAnfang(heute()));
  const [antwort, setAntwort] = useState<Antwort | null>(null);
  const [laedt, setLaedt] = useState(false);
  const [gesperrt, setGesperrt] = useState(false);
  const [aus, setAus] = useState<Set<string>>(new Set());
  const [form, setForm] = useState<FormStart | null>(null);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const folge = useRef(0);
  const lebt = useRef(true);

  const { von, bis } = bereich(ansicht, datum, heute());
  const vonText = isoSekunde(von);
  const bisText = isoSekunde(bis);

  const laden = useCallback(
    async (neuLaden: boolean) => {
      const nummer = ++folge.current;
      setLaedt(true);
      setFehler('');
      const status = await tresor.status().catch(() => null);
      try {
        const a = antwortLesen(await kalender.termine(vonText, bisText, neuLaden));
        if (!lebt.current || nummer !== folge.current) return;
        setAntwort(a);
        setGesperrt(status !== null && satz(status).open !== true);
      } catch (e) {
        if (lebt.current && nummer === folge.current) setFehler(fehlerText(e));
      }
      if (lebt.current && nummer === folge.current) setLaedt(false);
    },
    [vonText, bisText],
  );

  // "Jetzt abgleichen": a full sync that also resumes paused accounts, then the range again.
  const abgleichen = async () => {
    setLaedt(true);
    let fehlschlag = '';
    try {
      await invoke<unknown>('kalender_abgleich');
    } catch (e) {
      fehlschlag = fehlerText(e);
    }
    if (!lebt.current) return;
    await laden(false);
    if (fehlschlag && lebt.current) setFehler(fehlschlag);
  };

  useEffect(() => {
    lebt.current = true;
    void laden(false);
    return () => {
      lebt.current = false;
    };
  }, [laden]);

  const ladenRef = useRef(laden);
  ladenRef.current = laden;
  useEffect(() => {
    let ab: (() => void) | null = null;
    let weg = false;
    void listen('kalender-aktualisiert', () => void ladenRef.current(false))
      .then((f) => (weg ? f() : (ab = f)))
      .catch(() => undefined);
    return () => {
      weg = true;
      ab?.();
    };
  }, []);

  const konten = antwort?.konten ?? [];
  const farbe = (kontoId: string) => konten.find((k) => k.kontoId === kontoId)?.farbe ?? '#6b7280';
  const sichtbar = sortieren((antwort?.termine ?? []).filter((x) => !x.abgesagt && !aus.has(x.kontoId)));

  const neu = () => {
    setMeldung('');
    setForm({ termin: null, tag: ansicht === 'tag' || ansicht === 'woche' ? datum : tagesAnfang(heute()) });
  };
  const titel = () => {
    const f = (o: Intl.DateTimeFormatOptions, d: Date) => d.toLocaleDateString(gebietsschema(), o);
    if (ansicht === 'monat') return f({ month: 'long', year: 'numeric' }, datum);
    if (ansicht === 'tag') return f({ weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }, datum);
    if (ansicht === 'woche') return `${t('KW', 'Wk')} ${kw(von)} · ${f({ day: 'numeric', month: 'short' }, von)} – ${f({ day: 'numeric', month: 'short', year: 'numeric' }, plusTage(bis, -1))}`;
    return t('Nächste 30 Tage', 'Next 30 days');
  };
  const eintrag = (x: Termin) => (
    <button type="button" key={x.id} className="termin" style={{ borderLeftColor: farbe(x.kontoId) }} onClick={() => setForm({ termin: x, tag: datum })}>
      {!x.ganztaegig && <span className="leise">{x.start.slice(11, 16)} </span>}
      {x.titel || t('(ohne Titel)', '(no title)')}
    </button>
  );

  return (
    <div className="kalender">
      <div className="kalender-leiste">
        <div role="tablist">
          {(
            [
              ['monat', t('Monat', 'Month')],
              ['woche', t('Woche', 'Week')],
              ['tag', t('Tag', 'Day')],
              ['agenda', t('Agenda', 'Agenda')],
            ] as const
          ).map(([id, name]) => (
            <button key={id} role="tab" aria-selected={ansicht === id} onClick={() => setAnsicht(id)}>
              {name}
            </button>
          ))}
        </div>
        <button type="button" onClick={() => setDatum((d) => bewegen(ansicht, d, -1))}>
          {t('Zurück', 'Back')}
        </button>
        <button type="button" onClick={() => setDatum(tagesAnfang(heute()))}>
          {t('Heute', 'Today')}
        </button>
        <button type="button" onClick={() => setDatum((d) => bewegen(ansicht, d, 1))}>
          {t('Weiter', 'Next')}
        </button>
        <strong className="kalender-titel">{titel()}</strong>
        <button type="button" title={t('Jetzt abgleichen', 'Sync now')} aria-label={t('Jetzt abgleichen', 'Sync now')} disabled={laedt || gesperrt} onClick={() => void abgleichen()}>
          ⟳
        </button>
        <button type="button" className="primaer" onClick={neu}>
          {t('＋ Termin', '＋ Event')}
        </button>
        <span className="leise">
          {antwort?.stand && `${t('Stand', 'As of')} ${new Date(antwort.stand).toLocaleString(gebietsschema(), { dateStyle: 'short', timeStyle: 'short' })}`}
          {gesperrt && ` · ${t('Tresor gesperrt – Anzeige aus dem Zwischenspeicher', 'Vault locked – showing the cached copy')}`}
        </span>
      </div>
      <ul className="kalender-legende">
        {konten.map((k) => (
          <li key={k.kontoId} className={k.unterstuetzt ? undefined : 'leise'} title={k.fehler ?? undefined}>
            <span className="farbpunkt" style={{ background: k.farbe }} /> {k.anzeigename}
            {!k.unterstuetzt ? (
              <>
                {' '}
                <span title={t('Kalender für diesen Anbieter folgt (Gmail: Google-Kalender) oder es fehlt das Mail-Passwort im Tresor.', 'Calendar for this provider is coming (Gmail: Google Calendar) or the mail password is missing in the vault.')}>
                  {t('(folgt)', '(coming)')}
                </span>
                {istMicrosoft(k.anbieterId) && (
                  <button type="button" className="klein" onClick={() => void mail.oauthLogin(k.anbieterId, k.kontoId, null).then(() => laden(true), (e: unknown) => setFehler(fehlerText(e)))}>
                    {t('🔄 Neu anmelden', '🔄 Sign in again')}
                  </button>
                )}
              </>
            ) : (
              <button
                type="button"
                className="klein"
                onClick={() =>
                  setAus((alt) => {
                    const n = new Set(alt);
                    if (n.has(k.kontoId)) n.delete(k.kontoId);
                    else n.add(k.kontoId);
                    return n;
                  })
                }
              >
                {aus.has(k.kontoId) ? t('Einblenden', 'Show') : t('Ausblenden', 'Hide')}
              </button>
            )}
            {k.fehler && <span className="fehler"> {k.fehler}</span>}
          </li>
        ))}
      </ul>
      {meldung && <p role="status">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      {ansicht === 'monat' && <Monat von={von} bis={bis} monat={datum.getMonth()} termine={sichtbar} eintrag={eintrag} />}
      {(ansicht === 'woche' || ansicht === 'tag') && <Raster tage={ansicht === 'tag' ? [datum] : Array.from({ length: 7 }, (_, i) => plusTage(von, i))} termine={sichtbar} farbe={farbe} waehlen={(x) => setForm({ termin: x, tag: datum })} />}
      {ansicht === 'agenda' && <Agenda von={von} termine={sichtbar} eintrag={eintrag} />}
      {form && (
        <TerminForm
          start={form}
          konten={konten}
          jetzt={heute()}
          schliessen={() => setForm(null)}
          fertig={(m) => {
            setForm(null);
            setMeldung(m);
            void laden(false);
          }}
        />
      )}
    </div>
  );
}

const tagName = (d: Date, lang: 'short' | 'long' = 'short') => d.toLocaleDateString(gebietsschema(), { weekday: lang, day: 'numeric', month: 'numeric' });

function Monat({ von, bis, monat, termine, eintrag }: { von: Date; bis: Date; monat: number; termine: Termin[]; eintrag: (x: Termin) => React.ReactNode }) {
  const wochen: Date[] = [];
  for (let w = von; w < bis; w = plusTage(w, 7)) wochen.push(w);
  return (
    <table className="kalender-monat">
      <thead>
        <tr>
          <th>{t('KW', 'Wk')}</th>
          {Array.from({ length: 7 }, (_, i) => (
            <th key={i}>{plusTage(von, i).toLocaleDateString(gebietsschema(), { weekday: 'short' })}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {wochen.map((w) => (
          <tr key={isoDatum(w)}>
            <td className="leise">{kw(w)}</td>
            {Array.from({ length: 7 }, (_, i) => {
              const tag = plusTage(w, i);
              return (
                <td key={i} className={tag.getMonth() === monat ? undefined : 'leise'} data-tag={isoDatum(tag)}>
                  <div className="tagnummer">{tag.getDate()}</div>
                  {termine.filter((x) => amTag(x, tag)).map(eintrag)}
                </td>
              );
            })}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Raster({ tage, termine, farbe, waehlen }: { tage: Date[]; termine: Termin[]; farbe: (k: string) => string; waehlen: (x: Termin) => void }) {
  const rolle = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (rolle.current) rolle.current.scrollTop = 7 * STUNDE_PX;
  }, []);
  return (
    <div className="kalender-raster">
      <div className="kalender-kopf" style={{ gridTemplateColumns: `48px repeat(${tage.length}, 1fr)` }}>
        <span className="leise">{t('KW', 'Wk')} {kw(tage[0])}</span>
        {tage.map((tag) => (
          <div key={isoDatum(tag)}>
            <div>{tagName(tag)}</div>
            <div className="ganztag" data-tag={isoDatum(tag)}>
              {termine
                .filter((x) => x.ganztaegig && amTag(x, tag))
                .map((x) => (
                  <button type="button" key={x.id} className="termin" style={{ background: farbe(x.kontoId) }} onClick={() => waehlen(x)}>
                    {x.titel}
                  </button>
                ))}
            </div>
          </div>
        ))}
      </div>
      <div className="kalender-stunden" ref={rolle}>
        <div style={{ display: 'grid', gridTemplateColumns: `48px repeat(${tage.length}, 1fr)`, height: 24 * STUNDE_PX }}>
          <div>
            {Array.from({ length: 24 }, (_, h) => (
              <div key={h} className="stunde leise" style={{ height: STUNDE_PX }}>
                {`${h}:00`}
              </div>
            ))}
          </div>
          {tage.map((tag) => {
            const anfang = tagesAnfang(tag).getTime();
            const amDiesemTag = termine.filter((x) => !x.ganztaegig && amTag(x, tag));
            return (
              <div key={isoDatum(tag)} className="tagspalte" data-tag={isoDatum(tag)}>
                {spalten(amDiesemTag).map(({ termin: x, spalte, von }) => {
                  const s = Math.max(anfang, zeitLesen(x.start)!.getTime());
                  const e = Math.min(anfang + 86_400_000, zeitLesen(x.ende)!.getTime());
                  const oben = ((s - anfang) / 3_600_000) * STUNDE_PX;
                  const hoehe = Math.max(18, ((e - s) / 3_600_000) * STUNDE_PX);
                  return (
                    <button
                      type="button"
                      key={x.id}
                      className="termin zeit"
                      data-spalte={`${spalte}/${von}`}
                      style={{ top: oben, height: hoehe, left: `${(spalte / von) * 100}%`, width: `${100 / von}%`, background: farbe(x.kontoId) }}
                      onClick={() => waehlen(x)}
                    >
                      {x.start.slice(11, 16)} {x.titel}
                    </button>
                  );
                })}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

function Agenda({ von, termine, eintrag }: { von: Date; termine: Termin[]; eintrag: (x: Termin) => React.ReactNode }) {
  const tage = Array.from({ length: 30 }, (_, i) => plusTage(von, i))
    .map((tag) => ({ tag, liste: termine.filter((x) => amTag(x, tag)) }))
    .filter((x) => x.liste.length);
  if (!tage.length) return <p className="leise">{t('Keine Termine in den nächsten 30 Tagen.', 'No events in the next 30 days.')}</p>;
  return (
    <dl className="kalender-agenda">
      {tage.map(({ tag, liste }) => (
        <div key={isoDatum(tag)}>
          <dt>{tagName(tag, 'long')}</dt>
          <dd>{liste.map(eintrag)}</dd>
        </div>
      ))}
    </dl>
  );
}
