// The five steps of the sheet's form, one component each; the parent keeps
// the form, the PIN fields and the running actions.
import type { ReactNode } from 'react';
import { groesse as formatGroesse } from '../lib/format';
import { t } from '../lib/sprache';
import { BLATT_SPRACHEN } from '../pdf/beschriftung';
import {
  BLUTGRUPPEN,
  FREI_SCHLUESSEL,
  FREI_VORSCHLAG,
  leererKontakt,
  MAX_KONTAKTE,
  pinAktion,
  pinEingabe,
  WARN_KNOEPFE,
  warnungDazu,
  type Blatt,
  type FreiSchluessel,
  type PinArt,
} from './blatt';

export interface Dokument {
  id: string;
  titel: string;
  name: string;
  typ: string; // "pdf", "jpeg" or "png"
  groesse: number;
}
const FREI_TEXT: Record<FreiSchluessel, [string, string]> = {
  kontakte: ['Notfallkontakte', 'Emergency contacts'],
  allergien: ['Allergien', 'Allergies'],
  diagnosen: ['Krankheiten', 'Conditions'],
  medikamente: ['Medikamente', 'Medications'],
  implantate: ['Implantate & Hilfsmittel', 'Implants & aids'],
  warnhinweise: ['Warnhinweise', 'Warnings'],
  aerzte: ['Ärzte', 'Doctors'],
  versicherung: ['Versicherung', 'Insurance'],
  verfuegungen: ['Verfügungen', 'Directives'],
  sonstiges: ['Weitere Hinweise', 'Other notes'],
  foto: ['Foto', 'Photo'],
  dokumente: ['Dokumente', 'Documents'],
};

export type SetForm = (f: (b: Blatt) => Blatt) => void;
type ListenSchluessel = 'kontakte' | 'allergien' | 'diagnosen' | 'medikamente' | 'implantate' | 'aerzte';
interface ListenAenderung {
  dazu: () => void;
  weg: (i: number) => void;
  feld: (i: number, f: string, v: unknown) => void;
}

function listenAenderung<T>(setForm: SetForm, k: ListenSchluessel, leer: () => T): ListenAenderung {
  return {
    dazu: () => setForm((b) => ({ ...b, [k]: [...(b[k] as unknown as T[]), leer()] })),
    weg: (i: number) => setForm((b) => ({ ...b, [k]: (b[k] as unknown as T[]).filter((_, j) => j !== i) })),
    feld: (i: number, f: string, v: unknown) => setForm((b) => ({ ...b, [k]: (b[k] as unknown as T[]).map((x, j) => (j === i ? { ...x, [f]: v } : x)) })),
  };
}
const setzer = (setForm: SetForm) => <K extends keyof Blatt>(k: K, v: Blatt[K]) => setForm((b) => ({ ...b, [k]: v }));
export const personSetzer = (setForm: SetForm) => (k: keyof Blatt['person'], v: string) => setForm((b) => ({ ...b, person: { ...b.person, [k]: v } }));

function feld(id: string, beschriftung: string, wert: string, aendern: (v: string) => void, mehrzeilig = false) {
  return (
    <div className="nf-feld">
      <label htmlFor={id}>{beschriftung}</label>
      {mehrzeilig ? <textarea id={id} value={wert} onChange={(e) => aendern(e.target.value)} /> : <input id={id} value={wert} onChange={(e) => aendern(e.target.value)} />}
    </div>
  );
}

function zeilen<T extends object>(
  titel: string,
  name: string,
  eintraege: T[],
  l: ListenAenderung,
  felder: [string, string, string][],
  mehr?: (e: T, i: number) => ReactNode,
  max = Infinity,
) {
  return (
    <fieldset className="nf-liste" data-liste={name}>
      <legend>{titel}</legend>
      {eintraege.map((e, i) => (
        <div key={i} className="nf-zeile">
          {felder.map(([f, de, en]) => (
            <input key={f} aria-label={`${t(de, en)} ${i + 1}`} placeholder={t(de, en)} value={String((e as Record<string, unknown>)[f] ?? '')} onChange={(x) => l.feld(i, f, x.target.value)} />
          ))}
          {mehr?.(e, i)}
          <button type="button" onClick={() => l.weg(i)}>
            {t('Entfernen', 'Remove')}
          </button>
        </div>
      ))}
      <button type="button" disabled={eintraege.length >= max} onClick={l.dazu}>
        ＋ {titel}
      </button>
    </fieldset>
  );
}

interface FormProps {
  form: Blatt;
  setForm: SetForm;
}

export function PersonSchritt({ form, setForm, foto }: FormProps & { foto: (f: File) => void }) {
  const person = personSetzer(setForm);
  return (
    <>
      {feld('nf-vorname', t('Vorname *', 'First name *'), form.person.vorname, (v) => person('vorname', v))}
      {feld('nf-nachname', t('Nachname *', 'Surname *'), form.person.nachname, (v) => person('nachname', v))}
      {feld('nf-geburt', t('Geburtsdatum', 'Date of birth'), form.person.geburtsdatum, (v) => person('geburtsdatum', v))}
      <div className="nf-feld">
        <label htmlFor="nf-blut">{t('Blutgruppe', 'Blood type')}</label>
        <select id="nf-blut" value={form.person.blutgruppe} onChange={(e) => person('blutgruppe', e.target.value)}>
          {BLUTGRUPPEN.map((g) => (
            <option key={g} value={g}>
              {g || t('unbekannt', 'unknown')}
            </option>
          ))}
        </select>
      </div>
      {feld('nf-gewicht', t('Gewicht', 'Weight'), form.person.gewicht, (v) => person('gewicht', v))}
      {feld('nf-groesse', t('Grösse', 'Height'), form.person.groesse, (v) => person('groesse', v))}
      {feld('nf-sprachen', t('Spricht (Sprachen)', 'Speaks (languages)'), form.person.sprachen, (v) => person('sprachen', v))}
      <div className="nf-feld">
        <label htmlFor="nf-foto">{t('Foto (hilft Rettenden, dich zu erkennen)', 'Photo (helps rescuers recognise you)')}</label>
        <input
          id="nf-foto"
          type="file"
          accept="image/jpeg,image/png,image/webp"
          onChange={(e) => {
            const f = e.target.files?.[0];
            e.target.value = '';
            if (f) foto(f);
          }}
        />
        {form.person.foto && (
          <span>
            <img className="nf-foto" src={form.person.foto} alt={t('Foto', 'Photo')} />
            <button type="button" onClick={() => person('foto', '')}>
              {t('Foto entfernen', 'Remove photo')}
            </button>
          </span>
        )}
      </div>
    </>
  );
}

export function KontakteSchritt({ form, setForm }: FormProps) {
  const kontakte = listenAenderung(setForm, 'kontakte', leererKontakt);
  return (
    <>
      <p className="leise">{t('Mindestens ein Kontakt mit Telefonnummer; der erste wird zuerst angerufen.', 'At least one contact with a phone number; the first is called first.')}</p>
      {zeilen(
        t('Kontakt', 'Contact'),
        'kontakte',
        form.kontakte,
        kontakte,
        [
          ['name', 'Name', 'Name'],
          ['beziehung', 'Beziehung', 'Relationship'],
          ['telefon', 'Telefon', 'Phone'],
          ['telefon2', 'Telefon 2', 'Phone 2'],
          ['hinweis', 'Hinweis', 'Note'],
        ],
        undefined,
        MAX_KONTAKTE,
      )}
    </>
  );
}

export function MedizinSchritt({ form, setForm }: FormProps) {
  const setzen = setzer(setForm);
  const allergien = listenAenderung(setForm, 'allergien', () => ({ stoff: '', reaktion: '', schwere: '' }));
  const medikamente = listenAenderung(setForm, 'medikamente', () => ({ name: '', wirkstoff: '', dosis: '', rhythmus: '', nichtAbsetzen: false }));
  const diagnosen = listenAenderung(setForm, 'diagnosen', () => ({ bezeichnung: '', seit: '', hinweis: '' }));
  const implantate = listenAenderung(setForm, 'implantate', () => ({ bezeichnung: '', hinweis: '' }));
  return (
    <>
      <div className="nf-feld">
        <label htmlFor="nf-warn">{t('Warnhinweise', 'Warnings')}</label>
        <textarea id="nf-warn" value={form.warnhinweise} onChange={(e) => setzen('warnhinweise', e.target.value)} />
        <div className="knoepfe links">
          {WARN_KNOEPFE.map((w) => (
            <button key={w} type="button" onClick={() => setzen('warnhinweise', warnungDazu(form.warnhinweise, w))}>
              {w}
            </button>
          ))}
        </div>
      </div>
      {zeilen(
        t('Allergie', 'Allergy'),
        'allergien',
        form.allergien,
        allergien,
        [
          ['stoff', 'Stoff', 'Substance'],
          ['reaktion', 'Reaktion', 'Reaction'],
        ],
        (a, i) => (
          <select aria-label={`${t('Schwere', 'Severity')} ${i + 1}`} value={a.schwere} onChange={(e) => allergien.feld(i, 'schwere', e.target.value)}>
            <option value="">–</option>
            <option value="leicht">{t('leicht', 'mild')}</option>
            <option value="mittel">{t('mittel', 'moderate')}</option>
            <option value="schwer">{t('schwer', 'severe')}</option>
          </select>
        ),
      )}
      {zeilen(
        t('Medikament', 'Medication'),
        'medikamente',
        form.medikamente,
        medikamente,
        [
          ['name', 'Name', 'Name'],
          ['wirkstoff', 'Wirkstoff', 'Active substance'],
          ['dosis', 'Dosis', 'Dose'],
          ['rhythmus', 'Rhythmus', 'Schedule'],
        ],
        (m, i) => (
          <label>
            <input type="checkbox" checked={m.nichtAbsetzen} onChange={(e) => medikamente.feld(i, 'nichtAbsetzen', e.target.checked)} /> {t('nicht absetzen', 'do not stop')}
          </label>
        ),
      )}
      {zeilen(t('Krankheit', 'Condition'), 'diagnosen', form.diagnosen, diagnosen, [
        ['bezeichnung', 'Bezeichnung', 'Name'],
        ['seit', 'Seit', 'Since'],
        ['hinweis', 'Hinweis', 'Note'],
      ])}
      {zeilen(t('Implantat / Hilfsmittel', 'Implant / aid'), 'implantate', form.implantate, implantate, [
        ['bezeichnung', 'Bezeichnung', 'Name'],
        ['hinweis', 'Hinweis', 'Note'],
      ])}
    </>
  );
}

interface WeitereProps extends FormProps {
  gespeichert: Blatt | null;
  dokumente: Dokument[];
  laeuft: boolean;
  docTitel: string;
  setDocTitel: (s: string) => void;
  ansehen: (d: Dokument) => void;
  entfernen: (d: Dokument) => void;
  dazu: (f: File) => void;
}

export function WeitereSchritt({ form, setForm, gespeichert, dokumente, laeuft, docTitel, setDocTitel, ansehen, entfernen, dazu }: WeitereProps) {
  const setzen = setzer(setForm);
  const aerzte = listenAenderung(setForm, 'aerzte', () => ({ name: '', fach: '', telefon: '' }));
  return (
    <>
      {zeilen(t('Arzt', 'Doctor'), 'aerzte', form.aerzte, aerzte, [
        ['name', 'Name', 'Name'],
        ['fach', 'Fach', 'Speciality'],
        ['telefon', 'Telefon', 'Phone'],
      ])}
      <fieldset>
        <legend>{t('Versicherung', 'Insurance')}</legend>
        {feld('nf-kasse', t('Krankenkasse', 'Health insurer'), form.versicherung.krankenkasse, (v) => setzen('versicherung', { ...form.versicherung, krankenkasse: v }))}
        {feld('nf-nummer', t('Versicherten-Nr.', 'Insurance no.'), form.versicherung.nummer, (v) => setzen('versicherung', { ...form.versicherung, nummer: v }))}
        {feld('nf-unfall', t('Unfallversicherung', 'Accident insurance'), form.versicherung.unfall, (v) => setzen('versicherung', { ...form.versicherung, unfall: v }))}
      </fieldset>
      <fieldset>
        <legend>{t('Verfügungen', 'Directives')}</legend>
        <label>
          <input
            type="checkbox"
            checked={form.verfuegungen.patientenverfuegung}
            onChange={(e) => setzen('verfuegungen', { ...form.verfuegungen, patientenverfuegung: e.target.checked })}
          />{' '}
          {t('Patientenverfügung vorhanden', 'Advance directive exists')}
        </label>
        {feld('nf-ort', t('Aufbewahrt', 'Kept at'), form.verfuegungen.ort, (v) => setzen('verfuegungen', { ...form.verfuegungen, ort: v }))}
        {feld('nf-organ', t('Organspende', 'Organ donation'), form.verfuegungen.organspende, (v) => setzen('verfuegungen', { ...form.verfuegungen, organspende: v }))}
        {feld('nf-vertretung', t('Vertretungsperson', 'Representative'), form.verfuegungen.vertretung, (v) => setzen('verfuegungen', { ...form.verfuegungen, vertretung: v }))}
      </fieldset>
      {feld('nf-sonstiges', t('Weitere Hinweise', 'Other notes'), form.sonstiges, (v) => setzen('sonstiges', v), true)}
      {gespeichert && (
        <fieldset>
          <legend>{t('Dokumente – z. B. Patientenverfügung, Vorsorgeauftrag', 'Documents – e.g. advance directive, power of attorney')}</legend>
          {dokumente.map((d) => (
            <div key={d.id} className="nf-zeile" data-dokument={d.titel}>
              <span>
                {d.titel} <span className="leise">({d.name}, {formatGroesse(d.groesse)})</span>
              </span>
              <button type="button" onClick={() => ansehen(d)}>
                {t('Ansehen', 'View')}
              </button>
              <button type="button" onClick={() => entfernen(d)}>
                {t('Entfernen', 'Remove')}
              </button>
            </div>
          ))}
          <div className="nf-zeile">
            <input aria-label={t('Titel des Dokuments', 'Title of the document')} value={docTitel} onChange={(e) => setDocTitel(e.target.value)} />
            <input
              type="file"
              aria-label={t('PDF oder Bild', 'PDF or picture')}
              accept="application/pdf,image/*"
              disabled={laeuft}
              onChange={(e) => {
                const f = e.target.files?.[0];
                e.target.value = '';
                if (f) dazu(f);
              }}
            />
          </div>
        </fieldset>
      )}
    </>
  );
}

interface ZugriffProps extends FormProps {
  gespeichert: Blatt | null;
  pin: { art: PinArt; setArt: (a: PinArt) => void; pin: string; setPin: (s: string) => void; pin2: string; setPin2: (s: string) => void };
  aktion: ReturnType<typeof pinAktion>;
  geaendert: boolean;
  laeuft: boolean;
  readonly: boolean;
  speichern: () => void;
  drucken: (art: 'alle' | 'ohne' | 'karte') => void;
  loeschen: () => void;
}

export function ZugriffSchritt({ form, setForm, gespeichert, pin: p, aktion, geaendert, laeuft, readonly, speichern, drucken, loeschen }: ZugriffProps) {
  const setzen = setzer(setForm);
  const { art: pinArt, setArt: setPinArt, pin, setPin, pin2, setPin2 } = p;
  return (
    <>
      <fieldset>
        <legend>{t('PIN für die Notfallansicht', 'PIN for the emergency view')}</legend>
        {gespeichert?.pinGesetzt && (
          <label>
            <input type="radio" name="nf-pin" checked={pinArt === 'behalten'} onChange={() => setPinArt('behalten')} /> {t('PIN behalten', 'Keep PIN')}
          </label>
        )}
        <label>
          <input type="radio" name="nf-pin" checked={pinArt === 'neu'} onChange={() => setPinArt('neu')} />{' '}
          {gespeichert?.pinGesetzt ? t('Neuen PIN setzen', 'Set a new PIN') : t('PIN setzen (empfohlen)', 'Set a PIN (recommended)')}
        </label>
        <label>
          <input type="radio" name="nf-pin" checked={pinArt === 'kein'} onChange={() => setPinArt('kein')} /> {t('Kein PIN – alles ist sofort sichtbar', 'No PIN – everything is visible at once')}
        </label>
        {pinArt === 'neu' && (
          <div className="nf-zeile">
            <input aria-label="PIN" type="password" inputMode="numeric" placeholder="PIN" value={pin} onChange={(e) => setPin(pinEingabe(e.target.value))} />
            <input
              aria-label={t('PIN wiederholen', 'Repeat PIN')}
              type="password"
              inputMode="numeric"
              placeholder={t('PIN wiederholen', 'Repeat PIN')}
              value={pin2}
              onChange={(e) => setPin2(pinEingabe(e.target.value))}
            />
          </div>
        )}
        {'fehler' in aktion && pin.length > 0 && <p className="warnung">{t(...aktion.fehler)}</p>}
      </fieldset>
      <fieldset>
        <legend>{t('Ohne PIN sichtbar', 'Visible without PIN')}</legend>
        {FREI_SCHLUESSEL.map((k) => (
          <label key={k} className="nf-frei">
            <input type="checkbox" checked={form.frei[k]} onChange={(e) => setzen('frei', { ...form.frei, [k]: e.target.checked })} /> {t(...FREI_TEXT[k])}
          </label>
        ))}
        <button type="button" onClick={() => setzen('frei', { ...FREI_VORSCHLAG })}>
          {t('Vorschlag', 'Suggestion')}
        </button>
      </fieldset>
      <div className="nf-feld">
        <label htmlFor="nf-sprache">{t('Sprache beim Öffnen', 'Language when opened')}</label>
        <select id="nf-sprache" value={form.sprache} onChange={(e) => setzen('sprache', e.target.value)}>
          {BLATT_SPRACHEN.map(([k, n]) => (
            <option key={k} value={k}>
              {n}
            </option>
          ))}
        </select>
      </div>
      <div className="knoepfe links">
        <button className="haupt" disabled={!geaendert || laeuft || readonly} onClick={speichern}>
          {t('💾 Speichern', '💾 Save')}
        </button>
        {readonly && <span className="warnung">{t('Tresor ist offline geöffnet – nur lesen.', 'Vault is opened offline – read only.')}</span>}
      </div>
      <fieldset>
        <legend>{t('Drucken – für Brieftasche, Kühlschrank, Auto', 'Print – for wallet, fridge, car')}</legend>
        <div className="knoepfe links">
          <button disabled={laeuft} onClick={() => drucken('alle')}>
            {t('A4 – alle Angaben', 'A4 – all details')}
          </button>
          <button disabled={laeuft} onClick={() => drucken('ohne')}>
            {t('A4 – nur ohne-PIN-Angaben', 'A4 – only details without PIN')}
          </button>
          <button disabled={laeuft} onClick={() => drucken('karte')}>
            {t('Scheckkarte (vorne/hinten)', 'Wallet card (front/back)')}
          </button>
        </div>
        <p className="leise">
          {t(
            'Das PDF wird nur auf diesem Computer gespeichert, nicht in der Cloud. Es enthält Gesundheitsdaten – sorgsam aufbewahren.',
            'The PDF is saved only on this computer, not in the cloud. It contains health data – keep it safe.',
          )}
        </p>
      </fieldset>
      {gespeichert && (
        <button className="gefahr" disabled={laeuft || readonly} onClick={loeschen}>
          {t('Notfallblatt löschen', 'Delete emergency sheet')}
        </button>
      )}
    </>
  );
}
