// Links that a web page sent through Click'n'Load, offered to the moderator,
// and the accepted ones kept in the Hoster tab until its view can check and
// fetch them.
import { Dialog } from '../Dialog';
import { satz, text, textOderNull, texte } from '../lib/antwort';
import { t } from '../lib/sprache';

export interface CnlEmpfang {
  quelle: string;
  links: string[];
  dlc: string | null;
  passwoerter: string[];
}

/** The payload of `cnl-empfang`, whatever of it arrived. */
export function cnlEmpfangLesen(nutzlast: unknown): CnlEmpfang {
  const n = satz(nutzlast);
  return { quelle: text(n.quelle), links: texte(n.links), dlc: textOderNull(n.dlc), passwoerter: texte(n.passwoerter) };
}

const wasText = (daten: CnlEmpfang) =>
  daten.dlc ? t('einen DLC-Container', 'a DLC container') : t(`${daten.links.length} Links`, `${daten.links.length} links`);
const passwortText = (daten: CnlEmpfang) => (daten.passwoerter.length ? t(' (mit Archiv-Passwort)', ' (with archive password)') : '');

export function ClickNLoad({ daten, verwerfen, uebernehmen }: { daten: CnlEmpfang; verwerfen: () => void; uebernehmen: () => void }) {
  const was = wasText(daten);
  const mitPasswort = passwortText(daten);
  return (
    <Dialog titel="Click'n'Load">
      <p>
        <b>{daten.quelle}</b> {t(`möchte ${was} an das Programm senden`, `wants to send ${was} to the program`)}
        {mitPasswort}.
      </p>
      <p className="leise">{t('Die Herkunft meldet der Browser; sie ist nicht geprüft.', 'The origin is reported by the browser and not verified.')}</p>
      <p className="leise">
        {t(
          'Übernehmen bewahrt die Daten im Hoster-Tab auf – „Prüfen“ und „Herunterladen“ kommen dort in einer späteren Version; bis dahin wird nichts geladen.',
          'Accept keeps the data in the Hoster tab – “Check” and “Download” come there in a later version; until then nothing is downloaded.',
        )}
      </p>
      <div className="knoepfe">
        <button onClick={verwerfen}>{t('Verwerfen', 'Discard')}</button>
        <button className="haupt" onClick={uebernehmen}>
          {t('Übernehmen', 'Accept')}
        </button>
      </div>
    </Dialog>
  );
}

/** The accepted data in the Hoster tab: each delivery with its links, until discarded. */
export function CnlAblage({ pakete, verwerfen }: { pakete: CnlEmpfang[]; verwerfen: (i: number) => void }) {
  if (!pakete.length) return null;
  return (
    <section className="cnl-ablage">
      <h3>{t("Aufbewahrt aus Click'n'Load", "Kept from Click'n'Load")}</h3>
      <p className="leise">
        {t(
          '„Prüfen“ und „Herunterladen“ kommen in einer späteren Version; bis dahin bleiben die Daten hier, solange du angemeldet bist.',
          '“Check” and “Download” come in a later version; until then the data stays here while you are signed in.',
        )}
      </p>
      {pakete.map((d, i) => (
        <div key={i} className="cnl-paket">
          <p>
            <b>{d.quelle}</b> · {wasText(d)}
            {passwortText(d)}{' '}
            <button onClick={() => verwerfen(i)}>{t('Verwerfen', 'Discard')}</button>
          </p>
          {d.links.length > 0 && (
            <ul className="cnl-links">
              {d.links.map((l, k) => (
                <li key={k}>{l}</li>
              ))}
            </ul>
          )}
        </div>
      ))}
    </section>
  );
}
