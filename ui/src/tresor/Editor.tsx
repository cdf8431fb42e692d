// The entry editor with the password generator. The stored password is shown
// only when the user asks for it.
import { useEffect, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { satz, text } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import type { Gruppe } from './logik';

interface Eintrag {
  id?: string;
  title: string;
  username: string;
  password: string;
  url: string;
  notes: string;
  group: string;
}

export function Editor({
  id,
  gruppe,
  gruppen,
  nurLesen,
  imPapierkorb,
  schliessen,
}: {
  id: string | null;
  gruppe: string | null;
  gruppen: Gruppe[];
  nurLesen: boolean;
  imPapierkorb: (gruppe: string) => boolean;
  schliessen: (geaendert: boolean) => void;
}) {
  const [e, setE] = useState<Eintrag | null>(id ? null : { title: '', username: '', password: '', url: '', notes: '', group: gruppe ?? '' });
  const [zeigen, setZeigen] = useState(false);
  const [generator, setGenerator] = useState(false);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [loeschFrage, setLoeschFrage] = useState(false);

  useEffect(() => {
    if (!id) return;
    let lebt = true;
    tresor.eintrag(id).then(
      (roh) => {
        const s = satz(roh);
        if (lebt)
          setE({ id, title: text(s.title), username: text(s.username), password: text(s.password), url: text(s.url), notes: text(s.notes), group: text(s.group) });
      },
      (x) => lebt && setFehler(fehlerText(x)),
    );
    return () => void (lebt = false);
  }, [id]);

  const feld = (k: keyof Eintrag) => (ev: { target: { value: string } }) => setE((x) => (x ? { ...x, [k]: ev.target.value } : x));
  const aktion = async (fn: () => Promise<void>) => {
    setLaeuft(true);
    setFehler('');
    try {
      await fn();
    } catch (x) {
      setFehler(fehlerText(x));
      setLaeuft(false);
    }
  };
  const kopieren = (field: 'username' | 'password') =>
    id &&
    void tresor.kopieren(id, field).then(
      () =>
        setMeldung(
          field === 'password'
            ? t('Kennwort kopiert – wird nach 30 s aus der Zwischenablage gelöscht.', 'Password copied – will be cleared from the clipboard after 30 s.')
            : t('Benutzername kopiert.', 'User name copied.'),
        ),
      (x) => setFehler(fehlerText(x)),
    );
  const endgueltig = !!e?.group && imPapierkorb(e.group);

  return (
    <Dialog titel={id ? t('Eintrag', 'Entry') : t('Neuer Eintrag', 'New entry')} breit>
      {!e ? (
        <>
          <p className="leise">{t('Lade …', 'Loading …')}</p>
          <Fehlerzeile text={fehler} />
          <div className="knoepfe">
            <button onClick={() => schliessen(false)}>{t('Schliessen', 'Close')}</button>
          </div>
        </>
      ) : (
        <form
          className="tresor-editor"
          onSubmit={(ev) => {
            ev.preventDefault();
            if (nurLesen || laeuft) return;
            void aktion(async () => {
              const { id: _weg, ...rest } = e;
              await tresor.eintragSpeichern(id ? { id, ...rest } : rest);
              schliessen(true);
            });
          }}
        >
          <label htmlFor="te-titel">{t('Titel', 'Title')}</label>
          <input id="te-titel" autoFocus readOnly={nurLesen} value={e.title} onChange={feld('title')} />
          <label htmlFor="te-benutzer">{t('Benutzername', 'User name')}</label>
          <div className="zeile-mit-knopf">
            <input id="te-benutzer" readOnly={nurLesen} value={e.username} onChange={feld('username')} />
            <button type="button" disabled={!id} title={t('Benutzername kopieren', 'Copy user name')} onClick={() => kopieren('username')}>
              📋
            </button>
          </div>
          <label htmlFor="te-passwort">{t('Passwort', 'Password')}</label>
          <div className="zeile-mit-knopf">
            <input id="te-passwort" type={zeigen ? 'text' : 'password'} autoComplete="new-password" readOnly={nurLesen} value={e.password} onChange={feld('password')} />
            <button type="button" onClick={() => setZeigen((z) => !z)}>
              {t('anzeigen/verbergen', 'show/hide')}
            </button>
            <button type="button" disabled={!id} onClick={() => kopieren('password')}>
              {t('Kennwort kopieren', 'Copy password')}
            </button>
            {!nurLesen && (
              <button type="button" onClick={() => setGenerator((g) => !g)}>
                {t('Passwort erzeugen', 'Generate password')}
              </button>
            )}
          </div>
          {generator && (
            <Generator
              uebernehmen={(pw) => {
                setE((x) => (x ? { ...x, password: pw } : x));
                setGenerator(false);
              }}
            />
          )}
          <label htmlFor="te-url">{t('Adresse (URL)', 'Address (URL)')}</label>
          <input id="te-url" readOnly={nurLesen} value={e.url} onChange={feld('url')} />
          <label htmlFor="te-notizen">{t('Notizen', 'Notes')}</label>
          <textarea id="te-notizen" rows={4} readOnly={nurLesen} value={e.notes} onChange={feld('notes')} />
          <label htmlFor="te-gruppe">{t('Gruppe', 'Group')}</label>
          <select id="te-gruppe" disabled={nurLesen} value={e.group} onChange={feld('group')}>
            {gruppen.map((g) => (
              <option key={g.id} value={g.id}>
                {'\u00a0'.repeat(2 * g.depth)}
                {g.name}
              </option>
            ))}
          </select>
          {meldung && (
            <p className="leise" role="status">
              {meldung}
            </p>
          )}
          <Fehlerzeile text={fehler} />
          {loeschFrage && id ? (
            <div className="frage" role="alertdialog">
              <p>
                {endgueltig
                  ? t('Diesen Eintrag endgültig löschen?', 'Delete this entry for good?')
                  : t('Diesen Eintrag in den Papierkorb legen?', 'Move this entry to the trash?')}
              </p>
              <div className="knoepfe">
                <button
                  type="button"
                  className="haupt"
                  disabled={laeuft}
                  onClick={() =>
                    void aktion(async () => {
                      await tresor.eintragLoeschen(id);
                      schliessen(true);
                    })
                  }
                >
                  {t('Ja', 'Yes')}
                </button>
                <button type="button" onClick={() => setLoeschFrage(false)}>
                  {t('Nein', 'No')}
                </button>
              </div>
            </div>
          ) : (
            <div className="knoepfe">
              {id && !nurLesen && (
                <button type="button" disabled={laeuft} onClick={() => setLoeschFrage(true)}>
                  {endgueltig ? t('Endgültig löschen', 'Delete for good') : t('In den Papierkorb', 'Move to trash')}
                </button>
              )}
              <span className="fuell" />
              {!nurLesen && (
                <button type="submit" className="haupt" disabled={laeuft}>
                  {laeuft ? t('Speichere …', 'Saving …') : t('Speichern', 'Save')}
                </button>
              )}
              <button type="button" onClick={() => schliessen(false)}>
                {t('Schliessen', 'Close')}
              </button>
            </div>
          )}
        </form>
      )}
    </Dialog>
  );
}

function Generator({ uebernehmen }: { uebernehmen: (pw: string) => void }) {
  const [laenge, setLaenge] = useState(20);
  const [upper, setUpper] = useState(true);
  const [lower, setLower] = useState(true);
  const [digits, setDigits] = useState(true);
  const [symbols, setSymbols] = useState(true);
  const [ergebnis, setErgebnis] = useState('');
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    let lebt = true;
    tresor.erzeugen(laenge, upper, lower, digits, symbols).then(
      (pw) => {
        if (!lebt) return;
        setErgebnis(text(pw));
        setFehler('');
      },
      (x) => lebt && setFehler(fehlerText(x)),
    );
    return () => void (lebt = false);
  }, [laenge, upper, lower, digits, symbols]);
  const haken = (wert: boolean, setzen: (b: boolean) => void, beschriftung: string) => (
    <label className="haken">
      <input type="checkbox" checked={wert} onChange={(ev) => setzen(ev.target.checked)} /> {beschriftung}
    </label>
  );
  return (
    <div className="generator">
      <label>
        {t('Länge', 'Length')} {laenge}{' '}
        <input type="range" min={8} max={64} value={laenge} aria-label={t('Länge', 'Length')} onChange={(ev) => setLaenge(Number(ev.target.value))} />
      </label>
      {haken(upper, setUpper, t('Grossbuchstaben', 'Upper case'))}
      {haken(lower, setLower, t('Kleinbuchstaben', 'Lower case'))}
      {haken(digits, setDigits, t('Ziffern', 'Digits'))}
      {haken(symbols, setSymbols, t('Sonderzeichen', 'Symbols'))}
      <div className="zeile-mit-knopf">
        <code className="geheimnis" data-erzeugt>
          {ergebnis}
        </code>
        <button type="button" className="haupt" disabled={!ergebnis} onClick={() => uebernehmen(ergebnis)}>
          {t('Übernehmen', 'Apply')}
        </button>
      </div>
      <Fehlerzeile text={fehler} />
    </div>
  );
}
