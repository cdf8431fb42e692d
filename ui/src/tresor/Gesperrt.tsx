// The vault while it is not open: the unlock form and the create form.
import { useState } from 'react';
import { Fehlerzeile } from '../Dialog';
import { useAktion } from '../lib/aktion';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { Ersetzen, SchluesselSuche } from './Rettung';
import { gespeicherteSchluesseldatei, keepassDateiWaehlen, Schluesseldatei, schluesseldateiMerken } from './Schluesseldatei';
import { Sicherungen } from './Sicherungen';
import { dateiname, type TresorStatus } from './logik';

interface Props {
  status: TresorStatus;
  statusSetzen: (roh: unknown) => void;
}

export function Entsperren({ status, statusSetzen }: Props) {
  const [master, setMaster] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const [dialog, setDialog] = useState<'sicherungen' | 'suche' | 'ersetzen' | null>(null);
  const { laeuft, fehler, ausfuehren } = useAktion();
  const lokal = status.ort !== 'server';

  const entsperren = () =>
    ausfuehren(async () => {
      const s = await tresor.oeffnen(master, keyfile);
      schluesseldateiMerken(keyfile);
      statusSetzen(s);
    });
  const ortWaehlen = () =>
    ausfuehren(async () => {
      const pfad = await keepassDateiWaehlen(t('KeePass-Datei wählen (bleibt an ihrem Ort, z. B. auf dem VeraCrypt-Laufwerk)', 'Choose KeePass file (stays where it is, e.g. on the VeraCrypt drive)'));
      if (pfad) statusSetzen(await tresor.ort(pfad));
    });

  return (
    <section className="tresor-form">
      <h2>{t('🔐 Passwort-Tresor gesperrt', '🔐 Password vault locked')}</h2>
      <p>
        {t('Tresor-Ort: ', 'Vault location: ')}
        <span className="pfad">{status.path}</span>
      </p>
      {status.lokalFehlt && (
        <p className="warnung" role="alert">
          {t(
            'Die Datei ist gerade nicht erreichbar – vermutlich ist das Laufwerk (z. B. der VeraCrypt-Container) nicht eingehängt.',
            'The file cannot be reached right now – probably the drive (e.g. the VeraCrypt container) is not mounted.',
          )}
        </p>
      )}
      <div className="knoepfe links">
        <button type="button" disabled={laeuft} onClick={() => void ortWaehlen()}>
          {t('📂 Eigene KeePass-Datei verwenden …', '📂 Use own KeePass file …')}
        </button>
        {lokal && (
          <button type="button" disabled={laeuft} onClick={() => void ausfuehren(async () => statusSetzen(await tresor.ort(null)))}>
            {t('↩ Zurück zur Datei im persönlichen Bereich', '↩ Back to the file in the personal area')}
          </button>
        )}
      </div>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if ((master || keyfile) && !laeuft) void entsperren();
        }}
      >
        <input
          type="password"
          aria-label={t('Master-Passwort', 'Master password')}
          placeholder={keyfile ? t('Master-Passwort (leer, wenn nur Schlüsseldatei)', 'Master password (empty if key file only)') : t('Master-Passwort', 'Master password')}
          autoFocus
          value={master}
          onChange={(e) => setMaster(e.target.value)}
        />
        <Schluesseldatei pfad={keyfile} setzen={setKeyfile} gesperrt={laeuft} />
        <Fehlerzeile text={fehler} />
        <div className="knoepfe links">
          <button type="submit" className="haupt" disabled={(!master && !keyfile) || laeuft}>
            {laeuft ? t('Entschlüssle …', 'Decrypting …') : t('Entsperren', 'Unlock')}
          </button>
        </div>
      </form>
      <div className="knoepfe links">
        {!lokal && (
          <button type="button" onClick={() => setDialog('sicherungen')}>
            {t('🕘 Aus Sicherung wiederherstellen …', '🕘 Restore from backup …')}
          </button>
        )}
        <button
          type="button"
          title={t('Master-Passwort passt nicht? Probiert es mit allen deinen KeePass-Dateien als Schlüsseldatei.', 'Master password does not fit? Tries all your KeePass files as the key file.')}
          onClick={() => setDialog('suche')}
        >
          {t('🔍 Schlüssel suchen …', '🔍 Search key …')}
        </button>
        <button type="button" onClick={() => setDialog('ersetzen')}>
          {t('⇪ Tresor durch eine KeePass-Datei ersetzen …', '⇪ Replace vault by a KeePass file …')}
        </button>
      </div>
      {dialog === 'sicherungen' && <Sicherungen gesperrt master={master} keyfile={keyfile} statusSetzen={statusSetzen} schliessen={() => setDialog(null)} />}
      {dialog === 'suche' && <SchluesselSuche anfangsMaster={master} statusSetzen={statusSetzen} schliessen={() => setDialog(null)} />}
      {dialog === 'ersetzen' && <Ersetzen statusSetzen={statusSetzen} schliessen={() => setDialog(null)} />}
    </section>
  );
}

/** Why the create form cannot go on yet, or null. */
function anlegenHindernis(master: string, wiederholung: string, keyfile: string | null): string | null {
  if (master !== wiederholung) return t('Die Passwörter stimmen nicht überein.', 'The passwords do not match.');
  if (!master && !keyfile) return t('Bitte ein Master-Passwort eingeben oder eine Schlüsseldatei wählen.', 'Please enter a master password or choose a key file.');
  if (master && [...master].length < 10) return t('Das Master-Passwort muss mindestens 10 Zeichen haben.', 'The master password must have at least 10 characters.');
  return null;
}

export function Anlegen({ status, statusSetzen, blattOeffnen }: Props & { blattOeffnen: () => void }) {
  const [master, setMaster] = useState('');
  const [wiederholung, setWiederholung] = useState('');
  const [keyfile, setKeyfile] = useState<string | null>(gespeicherteSchluesseldatei);
  const [verstanden, setVerstanden] = useState(false);
  const [importFrage, setImportFrage] = useState<string | null>(null);
  const { laeuft, fehler, setFehler, ausfuehren } = useAktion();
  const hindernis = anlegenHindernis(master, wiederholung, keyfile);
  const ohneHaken = t('Bitte bestätige, dass du das Master-Passwort aufbewahrst.', 'Please confirm that you keep the master password.');

  const anlegen = () => {
    if (hindernis) return setFehler(hindernis);
    if (!verstanden) return setFehler(ohneHaken);
    void ausfuehren(async () => {
      const s = await tresor.anlegen(master, keyfile);
      schluesseldateiMerken(keyfile);
      statusSetzen(s);
    });
  };
  const importWaehlen = async () => {
    // Import needs the same inputs, except that a short password is the file's own affair.
    const h = master !== wiederholung || (!master && !keyfile) ? hindernis : null;
    if (h) return setFehler(h);
    if (!verstanden) return setFehler(ohneHaken);
    const datei = await keepassDateiWaehlen(t('KeePass-Datei übernehmen', 'Take over KeePass file')).catch(() => null);
    if (datei) setImportFrage(datei);
  };
  const importieren = (datei: string) =>
    ausfuehren(async () => {
      setImportFrage(null);
      const s = await tresor.importieren(datei, master, keyfile);
      schluesseldateiMerken(keyfile);
      statusSetzen(s);
    });

  return (
    <section className="tresor-form">
      <h2>{t('🔐 Passwort-Tresor anlegen', '🔐 Create password vault')}</h2>
      {status.path && (
        <p className="leise">
          {t('Tresor-Ort: ', 'Vault location: ')}
          {status.path}
        </p>
      )}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!laeuft) anlegen();
        }}
      >
        <input
          type="password"
          aria-label={t('Master-Passwort', 'Master password')}
          placeholder={t(
            'Master-Passwort (mindestens 10 Zeichen – am besten ein Satz, den nur du kennst)',
            'Master password (at least 10 characters – best a sentence only you know)',
          )}
          value={master}
          onChange={(e) => setMaster(e.target.value)}
        />
        <input
          type="password"
          aria-label={t('Wiederholen', 'Repeat')}
          placeholder={t('Wiederholen', 'Repeat')}
          value={wiederholung}
          onChange={(e) => setWiederholung(e.target.value)}
        />
        {wiederholung && master !== wiederholung && <p className="fehler">{t('Die Passwörter stimmen nicht überein.', 'The passwords do not match.')}</p>}
        <Schluesseldatei
          pfad={keyfile}
          setzen={setKeyfile}
          gesperrt={laeuft}
          neuErzeugen={(ziel) =>
            ausfuehren(async () => {
              await tresor.schluesseldateiAnlegen(ziel);
              setKeyfile(ziel);
            })
          }
        />
        <label className="haken">
          <input type="checkbox" checked={verstanden} onChange={(e) => setVerstanden(e.target.checked)} />{' '}
          {t('Ich habe verstanden: Ohne Master-Passwort', 'I understand: without the master password')}
          {keyfile ? t(' und Schlüsseldatei', ' and key file') : ''}
          {t(' sind die Daten verloren – auch der Admin kann sie nicht wiederherstellen.', ' the data is lost – not even the admin can restore it.')}
        </label>
        <Fehlerzeile text={fehler} />
        <div className="knoepfe links">
          <button type="submit" className="haupt" disabled={laeuft}>
            {laeuft ? t('Lege an …', 'Creating …') : t('Tresor anlegen', 'Create vault')}
          </button>
          {status.ort === 'server' && (
            <button type="button" disabled={laeuft} onClick={() => void importWaehlen()}>
              {t('Vorhandene KeePass-Datei übernehmen …', 'Take over existing KeePass file …')}
            </button>
          )}
          <button type="button" onClick={blattOeffnen}>
            {t('🖨 Tresor-Notfallblatt', '🖨 Vault emergency sheet')}
          </button>
        </div>
      </form>
      {importFrage && (
        <div className="frage" role="alertdialog">
          <p>
            {t(`„${dateiname(importFrage)}“ wird mit dem oben eingegebenen Master-Passwort`, `“${dateiname(importFrage)}” is opened with the master password entered above`)}
            {keyfile ? t(' und der Schlüsseldatei', ' and the key file') : ''}
            {t(' geöffnet und als Tresor hochgeladen.', ' and uploaded as the vault.')}
          </p>
          <div className="knoepfe links">
            <button className="haupt" onClick={() => void importieren(importFrage)}>
              {t('Übernehmen', 'Take over')}
            </button>
            <button onClick={() => setImportFrage(null)}>{t('Abbrechen', 'Cancel')}</button>
          </div>
        </div>
      )}
    </section>
  );
}
