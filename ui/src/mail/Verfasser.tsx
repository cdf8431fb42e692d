// Writing a message: sender, recipients, subject, the rich-text body and the
// attachments. A failed send keeps everything as it is.
import { lazy, Suspense, useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { fehlerText } from '../bruecke';
import { liste, satz, text, zahl } from '../lib/antwort';
import { t } from '../lib/sprache';
import { useAktion } from '../lib/aktion';
import { mail } from './befehle';
import { MB, type Konto, type Vorlage } from './logik';

const MailEditor = lazy(() => import('./Editor'));

interface Datei {
  pfad: string;
  name: string;
  groesse: number;
}

interface Props {
  konto: Konto;
  vorlage: Vorlage;
  schliessen: () => void;
  gesendet: () => void;
}

export function Verfasser({ konto, vorlage, schliessen, gesendet }: Props) {
  const [von, setVon] = useState<string | null>(null);
  const [an, setAn] = useState(vorlage.an);
  const [cc, setCc] = useState(vorlage.cc);
  const [bcc, setBcc] = useState('');
  const [kopien, setKopien] = useState(vorlage.cc !== '');
  const [betreff, setBetreff] = useState(vorlage.betreff);
  const [inhalt, setInhalt] = useState({ html: vorlage.html, text: vorlage.text });
  const [dateien, setDateien] = useState<Datei[]>([]);
  const [weiterAn, setWeiterAn] = useState<Set<number>>(() => new Set(vorlage.weiter?.anhaenge.map((a) => a.index) ?? []));
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();

  const anhaengen = async () => {
    setFehler('');
    try {
      const neu = liste(await mail.anhaengeWaehlen(), (e) => {
        const s = satz(e);
        return text(s.pfad) ? { pfad: text(s.pfad), name: text(s.name), groesse: zahl(s.groesse) } : null;
      });
      setDateien((alt) => [...alt, ...neu.filter((n) => !alt.some((a) => a.pfad === n.pfad))]);
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };

  const senden = () =>
    ausfuehren(async () => {
      const weiter = vorlage.weiter ? { ordner: vorlage.weiter.ordner, kennung: vorlage.weiter.kennung, anhaenge: [...weiterAn].sort((a, b) => a - b) } : null;
      await mail.senden(
        konto.id,
        { an, cc, bcc, betreff, text: inhalt.text, html: inhalt.html, weiter, antwortAuf: vorlage.antwortAuf },
        von,
        dateien.map((d) => d.pfad),
      );
      gesendet();
    });

  return (
    <section className="mail-verfassen" aria-label={t('Nachricht schreiben', 'Write message')}>
      <label>
        {t('Von', 'From')}
        <select value={von ?? ''} onChange={(e) => setVon(e.target.value || null)}>
          <option value="">{konto.adresse}</option>
          {konto.shared.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
      </label>
      <label>
        {t('An', 'To')}
        <input value={an} onChange={(e) => setAn(e.target.value)} />
      </label>
      {!kopien ? (
        <button type="button" className="leise-knopf" onClick={() => setKopien(true)}>
          CC/BCC
        </button>
      ) : (
        <>
          <label>
            {t('CC (Kopie)', 'CC (copy)')}
            <input value={cc} onChange={(e) => setCc(e.target.value)} />
          </label>
          <label>
            {t('BCC (Blindkopie)', 'BCC (blind copy)')}
            <input value={bcc} onChange={(e) => setBcc(e.target.value)} />
          </label>
        </>
      )}
      <label>
        {t('Betreff', 'Subject')}
        <input value={betreff} onChange={(e) => setBetreff(e.target.value)} />
      </label>
      <Suspense fallback={<p className="leise">{t('Editor lädt …', 'Editor loading …')}</p>}>
        <MailEditor startHtml={vorlage.html} geaendert={(html, text) => setInhalt({ html, text })} />
      </Suspense>
      <div className="mail-anhaenge">
        {vorlage.weiter?.anhaenge.map((a) => (
          <label key={`w${a.index}`} className="haken">
            <input
              type="checkbox"
              checked={weiterAn.has(a.index)}
              onChange={(e) =>
                setWeiterAn((alt) => {
                  const neu = new Set(alt);
                  if (e.target.checked) neu.add(a.index);
                  else neu.delete(a.index);
                  return neu;
                })
              }
            />
            📎 {a.name} ({MB(a.groesse)})
          </label>
        ))}
        {dateien.map((d) => (
          <div key={d.pfad}>
            📎 {d.name} ({MB(d.groesse)}){' '}
            <button type="button" onClick={() => setDateien((alt) => alt.filter((x) => x.pfad !== d.pfad))}>
              {t('Entfernen', 'Remove')}
            </button>
          </div>
        ))}
        <button type="button" onClick={() => void anhaengen()}>
          {t('📎 Anhang', '📎 Attachment')}
        </button>
        <p className="leise">{t('Microsoft: bis 3 MB je Datei · andere Anbieter: bis 25 MB gesamt', 'Microsoft: up to 3 MB per file · other providers: up to 25 MB in total')}</p>
      </div>
      <Fehlerzeile text={fehler} />
      <div className="knopfzeile">
        <button type="button" className="primaer" disabled={laeuft} onClick={() => void senden()}>
          {t('Senden', 'Send')}
        </button>
        <button type="button" disabled={laeuft} onClick={schliessen}>
          {t('Verwerfen', 'Discard')}
        </button>
      </div>
    </section>
  );
}
