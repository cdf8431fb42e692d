// The backups dialog: the list, missing entries brought back, a backup put in
// place of the vault, and the search for an entry or 2FA key in all backups.
import { useEffect, useRef, useState } from 'react';
import { fehlerText, listen } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja, liste, satz, text, zahl } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { anlassText, restMinuten } from './logik';

interface Sicherung {
  name: string;
  zeit: string;
  anlass: string;
}
interface Fehlend {
  id: string;
  titel: string;
  konto: string;
  gruppe: string;
  nur2fa: boolean;
}
interface Treffer {
  quelle: string;
  quelleZeit: string;
  id: string;
  titel: string;
  gruppe: string;
  otpDa: boolean;
  verlaufOtp: number;
}

const trefferLesen = (x: unknown): Treffer[] =>
  liste(x, (e) => {
    const s = satz(e);
    return { quelle: text(s.quelle), quelleZeit: text(s.quelleZeit), id: text(s.id), titel: text(s.titel), gruppe: text(s.gruppe), otpDa: ja(s.otpDa), verlaufOtp: zahl(s.verlaufOtp) };
  });

export function Sicherungen({
  gesperrt,
  master,
  keyfile,
  statusSetzen,
  schliessen,
}: {
  gesperrt: boolean;
  master: string | null;
  keyfile: string | null;
  statusSetzen: (roh: unknown) => void;
  schliessen: () => void;
}) {
  const [liste_, setListe] = useState<Sicherung[] | null>(null);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [vergleich, setVergleich] = useState<{ name: string; fehlend: Fehlend[]; gewaehlt: Set<string> } | null>(null);
  const [ersetzen, setErsetzen] = useState<Sicherung | null>(null);

  useEffect(() => {
    let lebt = true;
    tresor.sicherungen().then(
      (x) =>
        lebt &&
        setListe(
          liste(x, (e) => {
            const s = satz(e);
            return s.name ? { name: text(s.name), zeit: text(s.zeit), anlass: text(s.anlass) } : null;
          }),
        ),
      (e) => {
        if (!lebt) return;
        setListe([]);
        setFehler(fehlerText(e));
      },
    );
    return () => void (lebt = false);
  }, []);

  const aktion = async (fn: () => Promise<void>) => {
    setLaeuft(true);
    setFehler('');
    setMeldung('');
    try {
      await fn();
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  const vergleichen = (name: string) =>
    aktion(async () => {
      const fehlend = liste(await tresor.sicherungVergleichen(name), (e) => {
        const s = satz(e);
        return s.id ? { id: text(s.id), titel: text(s.titel), konto: text(s.konto), gruppe: text(s.gruppe), nur2fa: ja(s.nur2fa) } : null;
      });
      setVergleich({ name, fehlend, gewaehlt: new Set(fehlend.map((f) => f.id)) });
    });
  const zurueckholen = () =>
    vergleich &&
    aktion(async () => {
      const n = zahl(await tresor.zurueckholen(vergleich.name, [...vergleich.gewaehlt]), vergleich.gewaehlt.size);
      setVergleich(null);
      setMeldung(t(`${n} Einträge zurückgeholt.`, `${n} entries brought back.`));
    });
  const einsetzen = (s: Sicherung) => {
    // A locked vault is restored with the key typed in the unlock form.
    if (gesperrt && !master && !keyfile) return setFehler(t('Zum Wiederherstellen oben zuerst das Master-Passwort eingeben.', 'To restore, first enter the master password above.'));
    void aktion(async () => {
      statusSetzen(await tresor.sicherungEinsetzen(s.name, gesperrt ? (master ?? '') : null, gesperrt ? keyfile : null));
      schliessen();
    });
  };

  return (
    <Dialog titel={t('🕘 Sicherungen des Tresors', '🕘 Backups of the vault')} breit>
      <p className="leise">
        {t(
          'Sicherungen entstehen täglich beim ersten Speichern und vor jedem Abgleich, Wiederherstellen oder Passwortwechsel. Aufbewahrt werden die 10 neuesten, eine pro Tag für 30 Tage und eine pro Monat für 12 Monate.',
          'Backups are made daily at the first save and before every merge, restore or password change. The 10 newest, one per day for 30 days and one per month for 12 months are kept.',
        )}
      </p>
      {liste_ === null ? (
        <p className="leise">{t('Lade …', 'Loading …')}</p>
      ) : liste_.length === 0 ? (
        <p className="leise">{t('Noch keine Sicherungen vorhanden.', 'No backups yet.')}</p>
      ) : (
        <div className="sicherungsliste">
          {liste_.map((s) => (
            <div key={s.name} className="sicherung" data-name={s.name}>
              <span>
                {s.zeit} · {anlassText(s.anlass)}
              </span>
              <span className="fuell" />
              {!gesperrt && (
                <button disabled={laeuft} onClick={() => void vergleichen(s.name)}>
                  {t('Fehlende Einträge …', 'Missing entries …')}
                </button>
              )}
              <button disabled={laeuft} onClick={() => setErsetzen(s)}>
                {t('Tresor ersetzen …', 'Replace vault …')}
              </button>
            </div>
          ))}
        </div>
      )}
      {vergleich && (
        <div className="frage">
          {vergleich.fehlend.length === 0 ? (
            <p>{t('In dieser Sicherung fehlt nichts – alle Einträge und 2FA-Schlüssel sind im Tresor.', 'Nothing is missing in this backup – all entries and 2FA keys are in the vault.')}</p>
          ) : (
            <>
              {vergleich.fehlend.map((f) => (
                <label key={f.id} className="haken">
                  <input
                    type="checkbox"
                    checked={vergleich.gewaehlt.has(f.id)}
                    onChange={(e) => {
                      const g = new Set(vergleich.gewaehlt);
                      if (e.target.checked) g.add(f.id);
                      else g.delete(f.id);
                      setVergleich({ ...vergleich, gewaehlt: g });
                    }}
                  />{' '}
                  {f.titel} {f.konto && <span className="leise">({f.konto})</span>} <span className="leise">{f.gruppe}</span>
                  {f.nur2fa ? t(' · nur 2FA-Schlüssel', ' · 2FA key only') : ''}
                </label>
              ))}
              <div className="knoepfe links">
                <button className="haupt" disabled={laeuft || vergleich.gewaehlt.size === 0} onClick={() => void zurueckholen()}>
                  {t('Zurückholen', 'Bring back')}
                </button>
              </div>
            </>
          )}
        </div>
      )}
      {ersetzen && (
        <div className="frage" role="alertdialog">
          <strong>{t('Tresor durch Sicherung ersetzen?', 'Replace vault by backup?')}</strong>
          <p>
            {t(
              `Der Tresor bekommt den Stand vom ${ersetzen.zeit}. Der bisherige Stand wird vorher als Sicherung aufgehoben – es geht nichts verloren. Andere Geräte gleichen ihre neueren Einträge beim nächsten Speichern wieder ab.`,
              `The vault gets the state of ${ersetzen.zeit}. The current state is kept as a backup first – nothing is lost. Other devices merge their newer entries again at their next save.`,
            )}
          </p>
          <div className="knoepfe links">
            <button className="haupt" disabled={laeuft} onClick={() => einsetzen(ersetzen)}>
              {t('Ersetzen', 'Replace')}
            </button>
            <button onClick={() => setErsetzen(null)}>{t('Abbrechen', 'Cancel')}</button>
          </div>
        </div>
      )}
      {!gesperrt && <PruefSuche />}
      {meldung && (
        <p className="leise" role="status">
          {meldung}
        </p>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Schliessen', 'Close')}</button>
      </div>
    </Dialog>
  );
}

/** "🔎 Eintrag oder 2FA-Code suchen": the vault and every backup. */
function PruefSuche() {
  const [suche, setSuche] = useState('');
  const [stand, setStand] = useState<{ geprueft: number; gesamt: number } | null>(null);
  const [treffer, setTreffer] = useState<Treffer[] | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const weg = useRef<(() => void) | null>(null);
  useEffect(() => () => weg.current?.(), []);

  const suchen = async () => {
    if ([...suche.trim()].length < 2) return setFehler(t('Bitte mindestens 2 Zeichen eingeben.', 'Please enter at least 2 characters.'));
    setLaeuft(true);
    setFehler('');
    setMeldung('');
    setTreffer([]);
    setStand(null);
    weg.current = await listen('tresor-pruefung', (e) => {
      const p = satz(e.payload);
      setStand({ geprueft: zahl(p.geprueft), gesamt: zahl(p.gesamt) });
      setTreffer(trefferLesen(p.treffer));
    }).catch(() => null);
    try {
      setTreffer(trefferLesen(await tresor.pruefen(suche)));
    } catch (e) {
      setFehler(fehlerText(e));
    }
    weg.current?.();
    weg.current = null;
    setLaeuft(false);
  };
  const otpHolen = async (h: Treffer) => {
    setFehler('');
    try {
      await tresor.otpAusQuelle(h.quelle, h.id);
      setMeldung(
        t(
          `2FA-Schlüssel von „${h.titel}“ zurückgeholt – er steht wieder unter 🔢 2FA-Codes. Bitte einmal ausprobieren.`,
          `2FA key of “${h.titel}” brought back – it is under 🔢 2FA codes again. Please try it once.`,
        ),
      );
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };

  return (
    <div className="pruefsuche">
      <h3>{t('🔎 Eintrag oder 2FA-Code suchen', '🔎 Search entry or 2FA code')}</h3>
      <form
        className="knoepfe links"
        onSubmit={(e) => {
          e.preventDefault();
          if (!laeuft) void suchen();
        }}
      >
        <input aria-label={t('Suchtext', 'Search text')} value={suche} onChange={(e) => setSuche(e.target.value)} />
        <button type="submit" disabled={laeuft}>
          {t('Suchen', 'Search')}
        </button>
        {laeuft && (
          <button type="button" onClick={() => void tresor.sucheAbbrechen().catch(() => undefined)}>
            {t('Abbrechen', 'Cancel')}
          </button>
        )}
      </form>
      {laeuft && stand && (
        <p className="leise" role="status">
          {t(
            `${stand.geprueft} von ${stand.gesamt} Sicherungen geprüft · noch ca. ${restMinuten(stand.geprueft, stand.gesamt)} min`,
            `${stand.geprueft} of ${stand.gesamt} backups checked · about ${restMinuten(stand.geprueft, stand.gesamt)} min left`,
          )}
        </p>
      )}
      {treffer && !laeuft && !fehler && treffer.length === 0 && (
        <p>{t('Nirgends gefunden – weder im Tresor noch in einer Sicherung.', 'Found nowhere – neither in the vault nor in any backup.')}</p>
      )}
      {treffer?.map((h, i) => (
        <div key={`${h.quelle}/${h.id}/${i}`} className="treffer">
          <span>
            <strong>{h.quelle ? h.quelleZeit || h.quelle : t('Jetziger Tresor', 'Current vault')}</strong>: {h.titel}
            {h.id && <span className="leise"> {h.gruppe}</span>}
            {h.id &&
              (h.otpDa
                ? t(' · 2FA-Schlüssel da', ' · 2FA key present')
                : h.verlaufOtp > 0
                  ? t(` · im Verlauf ${h.verlaufOtp}× mit 2FA-Schlüssel`, ` · ${h.verlaufOtp}× with 2FA key in the history`)
                  : t(' · 2FA-Schlüssel fehlt', ' · 2FA key missing'))}
          </span>{' '}
          {h.id && (h.otpDa || h.verlaufOtp > 0) && (
            <button onClick={() => void otpHolen(h)}>{t('2FA-Schlüssel hieraus zurückholen', 'Bring back the 2FA key from here')}</button>
          )}
        </div>
      ))}
      {meldung && (
        <p className="leise" role="status">
          {meldung}
        </p>
      )}
      <Fehlerzeile text={fehler} />
    </div>
  );
}
