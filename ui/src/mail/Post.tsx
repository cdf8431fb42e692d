// The tab "Post": accounts with their folders, the message list, the shown
// message and the composer. Mail accounts live in the vault, so it opens first.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { dialog, fehlerText } from '../bruecke';
import { text } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { gespeicherteSchluesseldatei, Schluesseldatei, schluesseldateiMerken } from '../tresor/Schluesseldatei';
import { statusLesen, type TresorStatus } from '../tresor/logik';
import { useAktion } from '../lib/aktion';
import { kalender, mail } from './befehle';
import { KontoForm } from './KontoForm';
import {
  anhangName,
  antwortVorlage,
  istMicrosoft,
  einladungBeantwortbar,
  KB,
  koepfeLesen,
  kontenLesen,
  nachrichtLesen,
  neueVorlage,
  ordnerLesen,
  ordnerName,
  startOrdner,
  textAlsHtml,
  weiterVorlage,
  type Konto,
  type Kopf,
  type Nachricht,
  type Ordner,
  type Vorlage,
} from './logik';
import { CSP_BILDER, CSP_STRENG, htmlSaeubern, rahmenAblegen, rahmenAdresse, rahmenDokument } from './saeubern';
import { Verfasser } from './Verfasser';

function Entsperren({ geoeffnet }: { geoeffnet: (roh: unknown) => void }) {
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const { laeuft, fehler, ausfuehren } = useAktion();
  const entsperren = () =>
    ausfuehren(async () => {
      const s = await tresor.oeffnen(master, keyfile);
      schluesseldateiMerken(keyfile);
      geoeffnet(s);
    });
  return (
    <form
      className="tresor-form"
      onSubmit={(e) => {
        e.preventDefault();
        void entsperren();
      }}
    >
      <h2>{t('🔐 Passwort-Tresor gesperrt', '🔐 Password vault locked')}</h2>
      <label>
        {t('Master-Passwort', 'Master password')}
        <input type="password" autoFocus value={master} onChange={(e) => setMaster(e.target.value)} />
      </label>
      <Schluesseldatei pfad={keyfile} setzen={setKeyfile} />
      <Fehlerzeile text={fehler} />
      <button type="submit" className="primaer" disabled={laeuft || !master}>
        {t('Entsperren', 'Unlock')}
      </button>
    </form>
  );
}

const RAHMEN_SANDBOX = 'allow-popups allow-popups-to-escape-sandbox';

function Nachrichtenrahmen({ html, rahmen }: { html: string; rahmen: string }) {
  const [bilder, setBilder] = useState(false);
  // With an id the window serves the document itself; without one, or when
  // handing it over fails, the frame gets it inline.
  const [abgelegt, setAbgelegt] = useState<boolean | null>(rahmen ? null : false);
  const sauber = useMemo(() => htmlSaeubern(html), [html]);
  useEffect(() => {
    if (!rahmen) return;
    let gilt = true;
    rahmenAblegen(rahmen, rahmenDokument(sauber, null)).then(
      () => gilt && setAbgelegt(true),
      () => gilt && setAbgelegt(false),
    );
    return () => {
      gilt = false;
    };
  }, [rahmen, sauber]);
  const titel = t('Nachricht', 'Message');
  return (
    <>
      {!bilder && (
        <button type="button" onClick={() => setBilder(true)}>
          {t('Externe Bilder laden', 'Load external images')}
        </button>
      )}
      {abgelegt === true && <iframe key={String(bilder)} className="mail-rahmen" title={titel} sandbox={RAHMEN_SANDBOX} src={rahmenAdresse(rahmen, bilder)} />}
      {abgelegt === false && <iframe className="mail-rahmen" title={titel} sandbox={RAHMEN_SANDBOX} srcDoc={rahmenDokument(sauber, bilder ? CSP_BILDER : CSP_STRENG)} />}
    </>
  );
}

const EINLADUNG: Record<string, [string, string]> = {
  anfrage: ['Termineinladung', 'Meeting invitation'],
  absage: ['Termin abgesagt', 'Meeting cancelled'],
  antwort: ['Antwort auf deine Einladung', 'Reply to your invitation'],
};

interface Props {
  zumKalender: () => void;
}

export function Post({ zumKalender }: Props) {
  const [status, setStatus] = useState<TresorStatus | null>(null);
  const [konten, setKonten] = useState<Konto[] | null>(null);
  const [kontoId, setKontoId] = useState<string | null>(null);
  const [ordner, setOrdner] = useState<Ordner[]>([]);
  const [offenerOrdner, setOffenerOrdner] = useState('');
  const [koepfe, setKoepfe] = useState<Kopf[]>([]);
  const [suche, setSuche] = useState('');
  const [treffer, setTreffer] = useState<string | null>(null);
  const [nachricht, setNachricht] = useState<Nachricht | null>(null);
  const [formular, setFormular] = useState<{ konto: Konto | null } | null>(null);
  const [verfassen, setVerfassen] = useState<Vorlage | null>(null);
  const [sharedForm, setSharedForm] = useState<string | null>(null);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [gespeichert, setGespeichert] = useState<string | null>(null);
  const folge = useRef(0);
  const lebt = useRef(true);
  useEffect(() => {
    lebt.current = true;
    return () => {
      lebt.current = false;
    };
  }, []);

  const konto = konten?.find((k) => k.id === kontoId) ?? null;
  const fehlerZeigen = (e: unknown) => {
    if (lebt.current) setFehler(fehlerText(e));
  };

  const kontenLaden = useCallback(async () => {
    try {
      const k = kontenLesen(await mail.konten());
      if (!lebt.current) return;
      setKonten(k);
      if (k.length === 0) setFormular({ konto: null });
    } catch (e) {
      fehlerZeigen(e);
    }
  }, []);

  const statusLaden = useCallback(async () => {
    const roh = await tresor.status().catch((e: unknown) => {
      fehlerZeigen(e);
      return null;
    });
    if (!lebt.current || roh === null) return;
    const s = statusLesen(roh);
    setStatus(s);
    if (s.open) void kontenLaden();
  }, [kontenLaden]);

  useEffect(() => {
    void statusLaden();
    const gesperrt = () => {
      setKonten(null);
      setKontoId(null);
      setNachricht(null);
      void statusLaden();
    };
    window.addEventListener('korvane:tresor-gesperrt', gesperrt);
    return () => window.removeEventListener('korvane:tresor-gesperrt', gesperrt);
  }, [statusLaden]);

  const listeLaden = async (id: string, pfad: string) => {
    const nummer = ++folge.current;
    setOffenerOrdner(pfad);
    setNachricht(null);
    setTreffer(null);
    setFehler('');
    try {
      const k = koepfeLesen(await mail.nachrichten(id, pfad));
      if (lebt.current && nummer === folge.current) setKoepfe(k);
    } catch (e) {
      if (nummer === folge.current) fehlerZeigen(e);
    }
  };

  const kontoWaehlen = async (id: string) => {
    const nummer = ++folge.current;
    setKontoId(id);
    setOrdner([]);
    setKoepfe([]);
    setNachricht(null);
    setFehler('');
    try {
      const o = ordnerLesen(await mail.ordner(id));
      if (!lebt.current || nummer !== folge.current) return;
      setOrdner(o);
      await listeLaden(id, startOrdner(o));
    } catch (e) {
      if (nummer === folge.current) fehlerZeigen(e);
    }
  };

  const suchen = async () => {
    if (!konto || !suche.trim()) return;
    const nummer = ++folge.current;
    setFehler('');
    try {
      const k = koepfeLesen(await mail.suchen(konto.id, offenerOrdner, suche.trim()));
      if (!lebt.current || nummer !== folge.current) return;
      setKoepfe(k);
      setTreffer(suche.trim());
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  const oeffnen = async (kopf: Kopf) => {
    if (!konto) return;
    const nummer = ++folge.current;
    setFehler('');
    setGespeichert(null);
    try {
      const n = nachrichtLesen(await mail.nachricht(konto.id, offenerOrdner, kopf.kennung));
      if (!lebt.current || nummer !== folge.current) return;
      setNachricht(n);
      setKoepfe((alt) => alt.map((k) => (k.kennung === kopf.kennung ? { ...k, gelesen: true } : k)));
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  const loeschen = async () => {
    if (!konto || !nachricht) return;
    try {
      await mail.nachrichtLoeschen(konto.id, offenerOrdner, nachricht.kennung);
      await listeLaden(konto.id, offenerOrdner);
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  const anhangSpeichern = async (index: number, name: string) => {
    if (!konto || !nachricht) return;
    setFehler('');
    try {
      const ziel = await dialog.save({ title: t('Anhang speichern', 'Save attachment'), defaultPath: anhangName(name) });
      if (!ziel) return;
      const pfad = text(await mail.anhangSpeichern(konto.id, offenerOrdner, nachricht.kennung, index, ziel));
      setGespeichert(pfad || ziel);
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  const kontoEntfernen = async (k: Konto) => {
    if (
      !window.confirm(
        t(
          `Konto „${k.anzeigename}“ (${k.adresse}) entfernen? Die Zugangsdaten werden vollständig aus dem Tresor gelöscht.`,
          `Remove account “${k.anzeigename}” (${k.adresse})? The credentials are removed from the vault completely.`,
        ),
      )
    )
      return;
    try {
      await mail.loeschen(k.id);
      if (kontoId === k.id) {
        setKontoId(null);
        setOrdner([]);
        setKoepfe([]);
        setNachricht(null);
      }
      await kontenLaden();
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  const sharedSpeichern = async (k: Konto, roh: string) => {
    try {
      const liste = roh
        .split('\n')
        .map((z) => z.trim())
        .filter(Boolean);
      await mail.sharedSetzen(k.id, liste);
      setSharedForm(null);
      setMeldung(
        istMicrosoft(k.anbieterId)
          ? t('Postfächer gespeichert. Melde das Konto einmal neu an (🔄 Neu anmelden).', 'Mailboxes saved. Sign in to the account again once (🔄 Sign in again).')
          : t('Postfächer gespeichert.', 'Mailboxes saved.'),
      );
      await kontenLaden();
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  const antworten = async (antwort: 'annehmen' | 'vorlaeufig' | 'ablehnen') => {
    if (!konto || !nachricht?.einladung) return;
    try {
      await kalender.antworten(konto.id, nachricht.einladung.eventId, antwort);
      setMeldung(t('Antwort gesendet.', 'Reply sent.'));
    } catch (e) {
      fehlerZeigen(e);
    }
  };

  if (!status) return <p className="leise">{t('Lade …', 'Loading …')}</p>;
  if (!status.exists && !status.open)
    return (
      <p className="mail-hinweis">
        {t(
          'Du brauchst zuerst einen Passwort-Tresor – dort werden deine Mailzugänge sicher gespeichert. Lege ihn einmalig unter „🔐 Passwörter“ an und komm dann hierher zurück.',
          'You need a password vault first – your mail credentials are stored there safely. Create it once under “🔐 Passwords” and then come back here.',
        )}
      </p>
    );
  if (!status.open) return <Entsperren geoeffnet={() => void statusLaden()} />;

  const zeile = (
    <>
      {meldung && <p role="status">{meldung}</p>}
      <Fehlerzeile text={fehler} />
    </>
  );

  if (formular)
    return (
      <div className="mail-post">
        {zeile}
        <KontoForm
          konto={formular.konto}
          abbrechen={() => setFormular(null)}
          fertig={(m, id) => {
            setFormular(null);
            setMeldung(m);
            void kontenLaden().then(() => id && void kontoWaehlen(id));
          }}
        />
      </div>
    );

  return (
    <div className="mail-post">
      <aside className="mail-konten" aria-label={t('Konten & Ordner', 'Accounts & folders')}>
        <h3>{t('Konten & Ordner', 'Accounts & folders')}</h3>
        {(konten ?? []).map((k) => (
          <div key={k.id} className="mail-konto">
            <button type="button" className={k.id === kontoId ? 'aktiv' : undefined} onClick={() => void kontoWaehlen(k.id)}>
              {k.anzeigename || k.adresse}
            </button>
            {k.id === kontoId && (
              <>
                <ul className="mail-ordner">
                  {ordner.map((o) => (
                    <li key={o.pfad}>
                      <button type="button" className={o.pfad === offenerOrdner ? 'aktiv' : undefined} onClick={() => void listeLaden(k.id, o.pfad)}>
                        {ordnerName(o)}
                      </button>
                    </li>
                  ))}
                </ul>
                <div className="knopfzeile klein">
                  <button type="button" onClick={() => setFormular({ konto: k })}>
                    {t('Bearbeiten', 'Edit')}
                  </button>
                  {k.auth === 'oauth2' && (
                    <button type="button" onClick={() => setFormular({ konto: k })}>
                      {t('🔄 Neu anmelden', '🔄 Sign in again')}
                    </button>
                  )}
                  {istMicrosoft(k.anbieterId) && (
                    <button type="button" onClick={() => setSharedForm(k.shared.join('\n'))}>
                      {t('Freigegebene Postfächer', 'Shared mailboxes')}
                    </button>
                  )}
                  <button type="button" onClick={() => void kontoEntfernen(k)}>
                    {t('Konto entfernen', 'Remove account')}
                  </button>
                </div>
                {sharedForm !== null && (
                  <div className="mail-shared">
                    <label>
                      {t('Freigegebene Postfächer (eine Adresse je Zeile)', 'Shared mailboxes (one address per line)')}
                      <textarea rows={3} value={sharedForm} onChange={(e) => setSharedForm(e.target.value)} />
                    </label>
                    <button type="button" onClick={() => void sharedSpeichern(k, sharedForm)}>
                      {t('Speichern', 'Save')}
                    </button>
                  </div>
                )}
              </>
            )}
          </div>
        ))}
        <button type="button" onClick={() => setFormular({ konto: null })}>
          {t('＋ Mailkonto hinzufügen', '＋ Add mail account')}
        </button>
      </aside>
      <section className="mail-liste" aria-label={t('Nachrichten', 'Messages')}>
        {konto && (
          <>
            <div className="knopfzeile">
              <button type="button" className="primaer" onClick={() => setVerfassen(neueVorlage(konto))}>
                {t('✉ Neue Mail', '✉ New mail')}
              </button>
            </div>
            <form
              className="mail-suche"
              onSubmit={(e) => {
                e.preventDefault();
                void suchen();
              }}
            >
              <input placeholder={t('Suchen (Absender, Betreff, Text) …', 'Search (sender, subject, text) …')} value={suche} onChange={(e) => setSuche(e.target.value)} />
              <button type="submit">{t('Suchen', 'Search')}</button>
              {treffer !== null && (
                <button
                  type="button"
                  onClick={() => {
                    setSuche('');
                    void listeLaden(konto.id, offenerOrdner);
                  }}
                >
                  {t('Suche beenden', 'End search')}
                </button>
              )}
            </form>
            {treffer !== null && <p className="leise">{t(`Treffer für „${treffer}“ in diesem Ordner: ${koepfe.length}`, `Hits for “${treffer}” in this folder: ${koepfe.length}`)}</p>}
            <ul className="mail-koepfe">
              {koepfe.map((k) => (
                <li key={k.kennung} className={k.gelesen ? 'gelesen' : 'ungelesen'} aria-current={nachricht?.kennung === k.kennung}>
                  <button type="button" onClick={() => void oeffnen(k)}>
                    <span className="von">{k.von}</span>
                    <span className="betreff">{k.betreff}</span>
                    <span className="datum leise">{k.datum}</span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
      <section className="mail-nachricht" aria-label={t('Nachricht', 'Message')}>
        {zeile}
        {verfassen && konto ? (
          <Verfasser
            key={JSON.stringify(verfassen.betreff) + verfassen.an}
            konto={konto}
            vorlage={verfassen}
            schliessen={() => setVerfassen(null)}
            gesendet={() => {
              setVerfassen(null);
              setMeldung(t('Nachricht gesendet.', 'Message sent.'));
            }}
          />
        ) : nachricht && konto ? (
          <article>
            <h3>{nachricht.betreff}</h3>
            <p>
              <strong>{t('Von', 'From')}:</strong> {nachricht.von}
              <br />
              <strong>{t('An', 'To')}:</strong> {nachricht.an}
              {nachricht.cc && (
                <>
                  <br />
                  <strong>CC:</strong> {nachricht.cc}
                </>
              )}
              <br />
              <span className="leise">{nachricht.datum}</span>
            </p>
            <div className="knopfzeile">
              <button type="button" onClick={() => setVerfassen(antwortVorlage(nachricht, konto, false, htmlSaeubern))}>
                {t('Antworten', 'Reply')}
              </button>
              <button type="button" onClick={() => setVerfassen(antwortVorlage(nachricht, konto, true, htmlSaeubern))}>
                {t('Allen antworten', 'Reply all')}
              </button>
              <button type="button" onClick={() => setVerfassen(weiterVorlage(nachricht, offenerOrdner, konto, htmlSaeubern))}>
                {t('Weiterleiten', 'Forward')}
              </button>
              <button type="button" onClick={() => void loeschen()}>
                {t('Löschen', 'Delete')}
              </button>
            </div>
            {nachricht.einladung && (
              <div className="mail-einladung">
                <strong>{t(...(EINLADUNG[nachricht.einladung.art] ?? EINLADUNG.anfrage))}</strong>{' '}
                {einladungBeantwortbar(nachricht.einladung) && (
                  <>
                    <button type="button" onClick={() => void antworten('annehmen')}>
                      {t('Annehmen', 'Accept')}
                    </button>
                    <button type="button" onClick={() => void antworten('vorlaeufig')}>
                      {t('Vorläufig', 'Tentative')}
                    </button>
                    <button type="button" onClick={() => void antworten('ablehnen')}>
                      {t('Ablehnen', 'Decline')}
                    </button>
                  </>
                )}
                <button type="button" onClick={zumKalender}>
                  {t('Im Kalender ansehen', 'View in calendar')}
                </button>
              </div>
            )}
            {nachricht.anhaenge.length > 0 && (
              <ul className="mail-anhaenge">
                {nachricht.anhaenge.map((a, i) => (
                  <li key={i}>
                    📎 {anhangName(a.name)} ({KB(a.groesse)}){' '}
                    <button type="button" onClick={() => void anhangSpeichern(i, a.name)}>
                      {t('Anhang speichern', 'Save attachment')}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {gespeichert && (
              <p role="status">
                {t('Gespeichert: ', 'Saved: ')}
                {gespeichert}{' '}
                <button type="button" onClick={() => void mail.ordnerOeffnen(gespeichert.replace(/[/\\][^/\\]*$/, '') || '/').catch(fehlerZeigen)}>
                  {t('Ordner öffnen', 'Open folder')}
                </button>
              </p>
            )}
            {nachricht.html ? <Nachrichtenrahmen key={nachricht.rahmen || nachricht.kennung} html={nachricht.html} rahmen={nachricht.rahmen} /> : <div className="mail-text" dangerouslySetInnerHTML={{ __html: textAlsHtml(nachricht.text) }} />}
          </article>
        ) : null}
      </section>
    </div>
  );
}
