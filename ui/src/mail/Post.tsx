// The tab "Post": accounts with their folders (Kontenleiste), the message
// list, the shown message (Nachrichtenansicht) and the composer (Verfasser).
// Mail accounts live in the vault, so it opens first (Entsperren).
import { useCallback, useEffect, useRef, useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { dialog, fehlerText } from '../bruecke';
import { text } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { statusLesen, type TresorStatus } from '../tresor/logik';
import { kalender, mail } from './befehle';
import { Entsperren } from './Entsperren';
import { Kontenleiste } from './Kontenleiste';
import { KontoForm } from './KontoForm';
import {
  anhangName,
  antwortVorlage,
  istMicrosoft,
  koepfeLesen,
  kontenLesen,
  nachrichtLesen,
  neueVorlage,
  ordnerLesen,
  startOrdner,
  weiterVorlage,
  type Konto,
  type Kopf,
  type Nachricht,
  type Ordner,
  type Vorlage,
} from './logik';
import { Nachrichtenansicht, type EinladungsAntwort } from './Nachrichtenansicht';
import { htmlSaeubern } from './saeubern';
import { Verfasser } from './Verfasser';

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

  const antworten = async (antwort: EinladungsAntwort) => {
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
      <Kontenleiste
        konten={konten ?? []}
        kontoId={kontoId}
        ordner={ordner}
        offenerOrdner={offenerOrdner}
        kontoWaehlen={(id) => void kontoWaehlen(id)}
        ordnerWaehlen={(id, pfad) => void listeLaden(id, pfad)}
        bearbeiten={(k) => setFormular({ konto: k })}
        neu={() => setFormular({ konto: null })}
        entfernen={(k) => void kontoEntfernen(k)}
        sharedForm={sharedForm}
        setSharedForm={setSharedForm}
        sharedSpeichern={(k, roh) => void sharedSpeichern(k, roh)}
      />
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
          <Nachrichtenansicht
            nachricht={nachricht}
            antworten={(alle) => setVerfassen(antwortVorlage(nachricht, konto, alle, htmlSaeubern))}
            weiterleiten={() => setVerfassen(weiterVorlage(nachricht, offenerOrdner, konto, htmlSaeubern))}
            loeschen={() => void loeschen()}
            einladungBeantworten={(antwort) => void antworten(antwort)}
            zumKalender={zumKalender}
            anhangSpeichern={(i, name) => void anhangSpeichern(i, name)}
            gespeichert={gespeichert}
            ordnerOeffnen={(pfad) => void mail.ordnerOeffnen(pfad).catch(fehlerZeigen)}
          />
        ) : null}
      </section>
    </div>
  );
}
