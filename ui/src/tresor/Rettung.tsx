// Ways back into a locked vault: the key-file search over the user's KeePass
// files, and replacing the vault by a KeePass file of this device.
import { useEffect, useRef, useState } from 'react';
import { dialog, fehlerText, listen } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja, satz, text, textOderNull, zahl } from '../lib/antwort';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { keepassDateiWaehlen, Schluesseldatei, schluesseldateiMerken } from './Schluesseldatei';
import { dateiname } from './logik';

interface Ergebnis {
  gefunden: boolean;
  datei: string | null;
  herkunft: string | null;
  sicherung: string | null;
  geprueft: number;
  kandidaten: number;
}

const alsListe = (x: string | string[] | null): string[] => (x === null ? [] : Array.isArray(x) ? x : [x]);

export function SchluesselSuche({ anfangsMaster, statusSetzen, schliessen }: { anfangsMaster: string; statusSetzen: (roh: unknown) => void; schliessen: () => void }) {
  const [master, setMaster] = useState(anfangsMaster);
  const [dateien, setDateien] = useState<string[]>([]);
  const [ordner, setOrdner] = useState<string[]>([]);
  const [laeuft, setLaeuft] = useState(false);
  const [stand, setStand] = useState<{ geprueft: number; gesamt: number } | null>(null);
  const [ergebnis, setErgebnis] = useState<Ergebnis | null>(null);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  // A hit on a backup restores nothing until the user agrees.
  const [eingesetzt, setEingesetzt] = useState(false);
  const [setztEin, setSetztEin] = useState(false);
  const weg = useRef<(() => void) | null>(null);
  // The status after a hit is handed on when the dialog closes: the view behind it changes then.
  const spaeterStatus = useRef<unknown>(null);
  useEffect(() => () => weg.current?.(), []);

  const dazu = (alt: string[], neu: string[]) => [...alt, ...neu.filter((p) => !alt.includes(p))];
  const suchen = async () => {
    setLaeuft(true);
    setFehler('');
    setErgebnis(null);
    setStand(null);
    setEingesetzt(false);
    weg.current = await listen('tresor-suche', (e) => {
      const p = satz(e.payload);
      setStand({ geprueft: zahl(p.geprueft), gesamt: zahl(p.gesamt) });
    }).catch(() => null);
    try {
      const r = satz(await tresor.schluesselSuchen(master, dateien, ordner));
      const erg = { gefunden: ja(r.gefunden), datei: textOderNull(r.datei), herkunft: textOderNull(r.herkunft), sicherung: textOderNull(r.sicherung), geprueft: zahl(r.geprueft), kandidaten: zahl(r.kandidaten) };
      setErgebnis(erg);
      if (erg.gefunden) spaeterStatus.current = await tresor.status();
    } catch (e) {
      setFehler(fehlerText(e));
    }
    weg.current?.();
    weg.current = null;
    setLaeuft(false);
  };
  const sicherungEinsetzen = async (name: string) => {
    setFehler('');
    setSetztEin(true);
    try {
      // The back end restores with the key the search found for this backup and this password.
      spaeterStatus.current = await tresor.sicherungEinsetzen(name, master, null);
      setEingesetzt(true);
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setSetztEin(false);
  };
  const nichtMehrVerwenden = async (r: Ergebnis) => {
    setFehler('');
    try {
      // The found key file is named by the search; the back end still holds it as the vault's key.
      spaeterStatus.current = await tresor.schluesselAendern(master, '', 'entfernen');
      schluesseldateiMerken(null);
      setMeldung(t('Fertig – ab jetzt genügt dein Master-Passwort, auch auf deinen anderen Geräten.', 'Done – from now on your master password is enough, on your other devices too.'));
      setErgebnis({ ...r, datei: null });
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };

  return (
    <Dialog titel={t('🔍 Schlüssel suchen', '🔍 Search key')} breit>
      <label htmlFor="ss-master">{t('Master-Passwort', 'Master password')}</label>
      <input id="ss-master" type="password" value={master} onChange={(e) => setMaster(e.target.value)} />
      <div className="knoepfe links">
        <button
          disabled={laeuft}
          onClick={async () => setDateien(dazu(dateien, alsListe(await dialog.open({ title: t('KeePass-Dateien wählen', 'Choose KeePass files'), multiple: true }).catch(() => null))))}
        >
          {t('＋ Dateien wählen …', '＋ Choose files …')}
        </button>
        <button
          disabled={laeuft}
          onClick={async () => setOrdner(dazu(ordner, alsListe(await dialog.open({ title: t('Ordner wählen', 'Choose folder'), directory: true }).catch(() => null))))}
        >
          {t('＋ Ganzen Ordner wählen …', '＋ Choose whole folder …')}
        </button>
      </div>
      {(dateien.length > 0 || ordner.length > 0) && (
        <ul className="gewaehlt">
          {dateien.map((d) => (
            <li key={d}>📄 {d}</li>
          ))}
          {ordner.map((o) => (
            <li key={o}>📁 {o}</li>
          ))}
        </ul>
      )}
      {laeuft && (
        <p className="leise" role="status">
          {stand ? t(`Prüfe … ${stand.geprueft} von ${stand.gesamt}`, `Checking … ${stand.geprueft} of ${stand.gesamt}`) : t('Sammle Dateien vom Server …', 'Collecting files from the server …')}
        </p>
      )}
      {ergebnis?.gefunden && (
        <div className="frage">
          <p>
            <strong>
              {ergebnis.sicherung && !eingesetzt
                ? t(`Gefunden – in der Sicherung „${ergebnis.sicherung}“.`, `Found – in the backup “${ergebnis.sicherung}”.`)
                : t('Gefunden – der Tresor ist offen.', 'Found – the vault is open.')}
            </strong>
          </p>
          {ergebnis.datei ? (
            <p>
              {t(`Die Schlüsseldatei war „${ergebnis.datei}“ (${ergebnis.herkunft ?? ''}).`, `The key file was “${ergebnis.datei}” (${ergebnis.herkunft ?? ''}).`)}{' '}
              {(!ergebnis.sicherung || eingesetzt) && <button onClick={() => void nichtMehrVerwenden(ergebnis)}>{t('Schlüsseldatei nicht mehr verwenden', 'Stop using the key file')}</button>}
            </p>
          ) : (
            !meldung && <p>{t('Dein Master-Passwort allein passt – es braucht keine Schlüsseldatei.', 'Your master password alone fits – no key file is needed.')}</p>
          )}
          {ergebnis.sicherung && !eingesetzt && (
            <>
              <p className="warnung">
                {t(
                  'Nur diese Sicherung lässt sich damit öffnen. Soll sie wieder der Tresor werden? Der bisherige Stand wird vorher als Sicherung aufgehoben – es geht nichts verloren.',
                  'Only this backup opens with it. Shall it become the vault again? The current state is kept as a backup first – nothing is lost.',
                )}
              </p>
              <div className="knoepfe links">
                <button className="haupt" disabled={setztEin} onClick={() => void sicherungEinsetzen(ergebnis.sicherung ?? '')}>
                  {setztEin ? t('Setze ein …', 'Restoring …') : t('Sicherung einsetzen', 'Restore backup')}
                </button>
              </div>
            </>
          )}
          {ergebnis.sicherung && eingesetzt && (
            <p className="warnung">
              {t(
                `Die Sicherung „${ergebnis.sicherung}“ ist jetzt wieder der Tresor; der bisherige Stand wurde vorher gesichert.`,
                `The backup “${ergebnis.sicherung}” is the vault again now; the previous state was backed up first.`,
              )}
            </p>
          )}
        </div>
      )}
      {ergebnis && !ergebnis.gefunden && (
        <p>
          {t(
            `Nichts gefunden (${ergebnis.geprueft} Versuche mit ${ergebnis.kandidaten} Dateien). Weitere Dateien wählen – auch auf dem anderen Gerät – oder am PC den Tresor durch eine KeePass-Datei ersetzen. Deine Daten auf dem Server bleiben unverändert.`,
            `Nothing found (${ergebnis.geprueft} tries with ${ergebnis.kandidaten} files). Choose more files – on the other device too – or replace the vault by a KeePass file on the PC. Your data on the server stays unchanged.`,
          )}
        </p>
      )}
      {meldung && (
        <p className="leise" role="status">
          {meldung}
        </p>
      )}
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        {!ergebnis?.gefunden && (
          <button className="haupt" disabled={laeuft} onClick={() => void suchen()}>
            {t('🔍 Suchen', '🔍 Search')}
          </button>
        )}
        {laeuft && <button onClick={() => void tresor.sucheAbbrechen().catch(() => undefined)}>{t('Abbrechen', 'Cancel')}</button>}
        <button
          disabled={laeuft || setztEin}
          onClick={() => {
            schliessen();
            if (spaeterStatus.current !== null) statusSetzen(spaeterStatus.current);
          }}
        >
          {t('Schliessen', 'Close')}
        </button>
      </div>
    </Dialog>
  );
}

export function Ersetzen({ statusSetzen, schliessen }: { statusSetzen: (roh: unknown) => void; schliessen: () => void }) {
  const [datei, setDatei] = useState<string | null>(null);
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(null);
  const [wort, setWort] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const ersetzen = async () => {
    if (!datei) return setFehler(t('Bitte zuerst die KeePass-Datei wählen.', 'Please choose the KeePass file first.'));
    if (wort !== 'ERSETZEN') return setFehler(t('Zur Bestätigung ERSETZEN eintippen', 'Type ERSETZEN to confirm'));
    setLaeuft(true);
    setFehler('');
    try {
      statusSetzen(await tresor.ersetzen(datei, master, keyfile));
      schluesseldateiMerken(keyfile);
      schliessen();
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };
  return (
    <Dialog titel={t('⇪ Tresor durch eine KeePass-Datei ersetzen', '⇪ Replace vault by a KeePass file')}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!laeuft) void ersetzen();
        }}
      >
        <div className="knoepfe links">
          <span>{datei ? dateiname(datei) : t('keine Datei gewählt', 'no file chosen')}</span>
          <button type="button" onClick={async () => setDatei((await keepassDateiWaehlen(t('KeePass-Datei wählen', 'Choose KeePass file')).catch(() => null)) ?? datei)}>
            {t('Wählen …', 'Choose …')}
          </button>
        </div>
        <label htmlFor="er-master">{t('Master-Passwort dieser Datei', 'Master password of this file')}</label>
        <input id="er-master" type="password" value={master} onChange={(e) => setMaster(e.target.value)} />
        <Schluesseldatei pfad={keyfile} setzen={setKeyfile} gesperrt={laeuft} />
        <label htmlFor="er-wort">{t('Zur Bestätigung ERSETZEN eintippen', 'Type ERSETZEN to confirm')}</label>
        <input id="er-wort" value={wort} onChange={(e) => setWort(e.target.value)} />
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button type="submit" className="haupt" disabled={laeuft}>
            {laeuft ? t('Ersetze …', 'Replacing …') : t('Ersetzen', 'Replace')}
          </button>
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
