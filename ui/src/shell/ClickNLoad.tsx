// Links that a web page sent through Click'n'Load, offered to the moderator
// before anything is done with them.
import { Dialog, Fehlerzeile } from '../Dialog';
import { useAktion } from '../lib/aktion';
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

/**
 * The question before Click'n'Load data is used. With a captcha package
 * waiting (`paket`), "Übernehmen" hands the links to that package; otherwise
 * it opens the Hoster tab with the data filled in.
 */
export function ClickNLoad({
  daten,
  paket,
  verwerfen,
  uebernehmen,
}: {
  daten: CnlEmpfang;
  paket: string | null;
  verwerfen: () => void;
  uebernehmen: () => Promise<void>;
}) {
  const { laeuft, fehler, ausfuehren } = useAktion();
  const was = wasText(daten);
  const mitPasswort = passwortText(daten);
  return (
    <Dialog titel="Click'n'Load">
      <p>
        <b>{daten.quelle}</b> {t(`möchte ${was} an das Programm senden`, `wants to send ${was} to the program`)}
        {mitPasswort}.
      </p>
      <p className="leise">{t('Die Herkunft meldet der Browser; sie ist nicht geprüft.', 'The origin is reported by the browser and not verified.')}</p>
      {paket ? (
        <p>
          {t('Das Rätsel-Paket ', 'The captcha package ')}
          <b>{paket}</b>
          {t(' wartet auf Links – Übernehmen gibt sie ihm.', ' is waiting for links – Accept hands them to it.')}
        </p>
      ) : (
        <p className="leise">
          {t(
            'Übernehmen öffnet den Hoster-Tab – geladen wird erst nach „Prüfen“ und „Herunterladen“.',
            'Accept opens the Hoster tab – nothing is downloaded before “Check” and “Download”.',
          )}
        </p>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={verwerfen}>{t('Verwerfen', 'Discard')}</button>
        <button className="haupt" disabled={laeuft} onClick={() => void ausfuehren(uebernehmen)}>
          {t('Übernehmen', 'Accept')}
        </button>
      </div>
    </Dialog>
  );
}
