// Creating and changing an event; all-day ends are shown inclusive and stored exclusive.
import { useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { t } from '../lib/sprache';
import { useAktion } from '../lib/aktion';
import { kalender } from '../mail/befehle';
import { istMicrosoft } from '../mail/logik';
import {
  erinnerungsWahl,
  ganztagEndeSpeichern,
  ganztagEndeZeigen,
  isoDatum,
  isoMinute,
  naechsteHalbeStunde,
  tagesAnfang,
  zeitLesen,
  type KalenderKonto,
  type Termin,
} from './logik';

export interface FormStart {
  termin: Termin | null;
  /** The day a new event is placed on. */
  tag: Date;
}

function erinnerungText(m: number | null): string {
  if (m === null) return t('keine', 'none');
  if (m === 0) return t('zum Beginn', 'at start');
  if (m === 1440) return t('1 Tag vorher', '1 day before');
  if (m % 1440 === 0) return t(`${m / 1440} Tage vorher`, `${m / 1440} days before`);
  if (m >= 60 && m % 60 === 0) return t(`${m / 60} Stunden vorher`, `${m / 60} hours before`);
  return t(`${m} Minuten vorher`, `${m} minutes before`);
}

interface Props {
  start: FormStart;
  konten: KalenderKonto[];
  jetzt: Date;
  schliessen: () => void;
  fertig: (meldung: string) => void;
}

export function TerminForm({ start, konten, jetzt, schliessen, fertig }: Props) {
  const alt = start.termin;
  const schreibbare = konten.filter((k) => k.unterstuetzt).flatMap((k) => k.kalender.filter((c) => c.schreibbar).map((c) => ({ konto: k, kalender: c })));
  const anfang = (() => {
    if (alt) return { s: alt.ganztaegig ? alt.start.slice(0, 10) : alt.start.slice(0, 16), e: alt.ganztaegig ? ganztagEndeZeigen(alt.start, alt.ende) : alt.ende.slice(0, 16) };
    const heute = isoDatum(jetzt) === isoDatum(start.tag);
    const s = heute ? naechsteHalbeStunde(jetzt) : new Date(start.tag.getFullYear(), start.tag.getMonth(), start.tag.getDate(), 9, 0);
    return { s: isoMinute(s), e: isoMinute(new Date(s.getTime() + 3_600_000)) };
  })();
  const [wahl, setWahl] = useState(() => (alt ? `${alt.kontoId}\n${alt.kalenderId}` : schreibbare[0] ? `${schreibbare[0].konto.kontoId}\n${schreibbare[0].kalender.id}` : ''));
  const [titel, setTitel] = useState(alt?.titel ?? '');
  const [ganz, setGanz] = useState(alt?.ganztaegig ?? false);
  const [beginn, setBeginn] = useState(anfang.s);
  const [ende, setEnde] = useState(anfang.e);
  const [ort, setOrt] = useState(alt?.ort ?? '');
  const [teilnehmer, setTeilnehmer] = useState(alt?.teilnehmer.join(', ') ?? '');
  const [erinnerung, setErinnerung] = useState<number | null>(alt ? alt.erinnerungMin : 15);
  const [beschreibung, setBeschreibung] = useState(alt?.beschreibung ?? '');
  const [loeschenFrage, setLoeschenFrage] = useState(false);
  const { laeuft, fehler, ausfuehren } = useAktion();
  const [kontoId, kalenderId] = wahl.split('\n');
  const konto = konten.find((k) => k.kontoId === kontoId);

  const ganzUmschalten = (an: boolean) => {
    setGanz(an);
    const s = zeitLesen(beginn) ?? tagesAnfang(jetzt);
    const e = zeitLesen(ende) ?? s;
    if (an) {
      setBeginn(isoDatum(s));
      setEnde(isoDatum(e < s ? s : e));
    } else {
      const tagS = tagesAnfang(s);
      const tagE = tagesAnfang(e < s ? s : e);
      setBeginn(isoMinute(new Date(tagS.getFullYear(), tagS.getMonth(), tagS.getDate(), 9)));
      setEnde(isoMinute(new Date(tagE.getFullYear(), tagE.getMonth(), tagE.getDate(), 10)));
    }
  };

  const speichern = () =>
    ausfuehren(async () => {
      await kalender.speichern({
        id: alt?.id ?? null,
        etag: alt?.etag ?? null,
        kontoId,
        kalenderId,
        titel,
        start: beginn,
        ende: ganz ? ganztagEndeSpeichern(ende) : ende,
        ganztaegig: ganz,
        ort,
        beschreibung,
        teilnehmer: teilnehmer
          .split(',')
          .map((x) => x.trim())
          .filter(Boolean),
        erinnerungMin: erinnerung,
      });
      fertig(alt ? t('Termin geändert.', 'Event changed.') : t('Termin angelegt.', 'Event created.'));
    });
  const loeschen = () =>
    ausfuehren(async () => {
      if (!alt) return;
      await kalender.loeschen(alt.kontoId, alt.id);
      fertig(t('Termin gelöscht.', 'Event deleted.'));
    });
  const antworten = (antwort: 'annehmen' | 'vorlaeufig' | 'ablehnen') =>
    ausfuehren(async () => {
      if (!alt) return;
      await kalender.antworten(alt.kontoId, alt.id, antwort);
      fertig(t('Antwort gesendet.', 'Reply sent.'));
    });

  if (!alt && schreibbare.length === 0)
    return (
      <Dialog titel={t('Termin', 'Event')}>
        <p>
          {konten.some((k) => k.unterstuetzt)
            ? t('Kein schreibbarer Kalender – bei fehlender Zustimmung das Konto neu anmelden (🔄).', 'No writable calendar – if consent is missing, sign in to the account again (🔄).')
            : t(
                'Termine anlegen geht mit Microsoft 365 / Outlook.com und CalDAV-Anbietern (GMX, web.de, mailbox.org, Posteo, iCloud).',
                'Creating events works with Microsoft 365 / Outlook.com and CalDAV providers (GMX, web.de, mailbox.org, Posteo, iCloud).',
              )}
        </p>
        <button type="button" onClick={schliessen}>
          {t('Schliessen', 'Close')}
        </button>
      </Dialog>
    );

  const fremd = !!alt && !alt.istOrganisator && (alt.meinStatus !== 'keiner' || alt.teilnehmer.length > 0);
  // Answers go out through Microsoft Graph only; elsewhere the buttons could only fail.
  const einladung = fremd && alt.meinStatus !== 'keiner' && alt.meinStatus !== 'organisator' && !!konto && istMicrosoft(konto.anbieterId);
  const typ = ganz ? 'date' : 'datetime-local';
  return (
    <Dialog titel={alt ? t('Termin bearbeiten', 'Edit event') : t('Neuer Termin', 'New event')}>
      <form
        className="termin-form"
        onSubmit={(e) => {
          e.preventDefault();
          void speichern();
        }}
      >
        <label>
          {t('Kalender', 'Calendar')}
          <select value={wahl} disabled={!!alt} onChange={(e) => setWahl(e.target.value)}>
            {(alt ? konten.flatMap((k) => k.kalender.filter((c) => k.kontoId === alt.kontoId && c.id === alt.kalenderId).map((c) => ({ konto: k, kalender: c }))) : schreibbare).map(
              ({ konto: k, kalender: c }) => (
                <option key={`${k.kontoId}\n${c.id}`} value={`${k.kontoId}\n${c.id}`}>
                  {k.anzeigename} – {c.name}
                </option>
              ),
            )}
          </select>
        </label>
        <label>
          {t('Titel', 'Title')}
          <input value={titel} autoFocus onChange={(e) => setTitel(e.target.value)} />
        </label>
        <label className="haken">
          <input type="checkbox" checked={ganz} onChange={(e) => ganzUmschalten(e.target.checked)} />
          {t('Ganztägig', 'All day')}
        </label>
        <label>
          {t('Beginn', 'Start')}
          <input type={typ} value={beginn} onChange={(e) => setBeginn(e.target.value)} />
        </label>
        <label>
          {t('Ende', 'End')}
          <input type={typ} value={ende} onChange={(e) => setEnde(e.target.value)} />
        </label>
        <label>
          {t('Ort', 'Location')}
          <input value={ort} onChange={(e) => setOrt(e.target.value)} />
        </label>
        <label>
          {t('Teilnehmer (E-Mail-Adressen, mit Komma)', 'Attendees (e-mail addresses, comma-separated)')}
          <input value={teilnehmer} onChange={(e) => setTeilnehmer(e.target.value)} />
        </label>
        <label>
          {t('Erinnerung', 'Reminder')}
          <select value={erinnerung === null ? '' : String(erinnerung)} onChange={(e) => setErinnerung(e.target.value === '' ? null : Number(e.target.value))}>
            {erinnerungsWahl(erinnerung).map((m) => (
              <option key={String(m)} value={m === null ? '' : String(m)}>
                {erinnerungText(m)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('Beschreibung', 'Description')}
          <textarea rows={3} value={beschreibung} onChange={(e) => setBeschreibung(e.target.value)} />
        </label>
        {alt?.serie && (
          <p className="leise">
            {konto && istMicrosoft(konto.anbieterId)
              ? t(
                  'Teil einer Serie – Änderungen gelten nur für diesen Termin. Die ganze Serie bearbeitest du in Outlook.',
                  'Part of a series – changes apply to this event only. Edit the whole series in Outlook.',
                )
              : t('Teil einer Serie – Serien bearbeitest du bei diesem Anbieter im Web-Kalender.', "Part of a series – edit series in this provider's web calendar.")}
          </p>
        )}
        {fremd && (
          <p className="leise">
            {t(
              'Du bist nicht der Organisator – deine Änderungen gelten nur für deinen Kalender, die anderen Teilnehmer sehen sie nicht.',
              "You are not the organiser – your changes apply to your calendar only; the other attendees don't see them.",
            )}
          </p>
        )}
        {einladung && (
          <div>
            {t('Deine Antwort', 'Your reply')}{' '}
            <button type="button" disabled={laeuft} onClick={() => void antworten('annehmen')}>
              {t('Annehmen', 'Accept')}
            </button>
            <button type="button" disabled={laeuft} onClick={() => void antworten('vorlaeufig')}>
              {t('Vorläufig', 'Tentative')}
            </button>
            <button type="button" disabled={laeuft} onClick={() => void antworten('ablehnen')}>
              {t('Ablehnen', 'Decline')}
            </button>
          </div>
        )}
        <Fehlerzeile text={fehler} />
        <div className="knopfzeile">
          <button type="submit" className="primaer" disabled={laeuft || !wahl}>
            {t('Speichern', 'Save')}
          </button>
          {alt &&
            (loeschenFrage ? (
              <button type="button" className="gefahr" disabled={laeuft} onClick={() => void loeschen()}>
                {t('Wirklich löschen', 'Really delete')}
              </button>
            ) : (
              <button type="button" disabled={laeuft} onClick={() => setLoeschenFrage(true)}>
                {t('Löschen …', 'Delete …')}
              </button>
            ))}
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

