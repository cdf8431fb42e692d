// The dialogs of the containers card: open (with the question when another
// device holds the lock), create, take over a file of this computer or of
// the personal area, delete, and bring back an earlier version.
import { useEffect, useState } from 'react';
import { Dialog, Fehlerzeile } from '../../Dialog';
import { dialog, fehlerText } from '../../bruecke';
import { satz, text } from '../../lib/antwort';
import { container, dateien, konto } from '../../lib/befehle';
import { datumZeit, groesse } from '../../lib/format';
import { t } from '../../lib/sprache';
import { staerkeBits } from '../../tresor/logik';
import {
  CONTAINER_ORDNER,
  GROESSEN,
  HASHES,
  NAME_REGEL,
  STANDARD_MB,
  VERSCHLUESSELUNGEN,
  kodiert,
  nameAusDatei,
  nameOk,
  passwortOk,
  zielImContainerOrdner,
  type ContainerZeile,
  type Vorfassung as VorfassungT,
  type WerkzeugStand,
} from './logik';

const BUCHSTABEN = 'DEFGHIJKLMNOPQRSTUVWXYZ'.split('');

interface Fertig {
  schliessen: () => void;
  fertig: (text: string, name?: string) => void;
}

function Knoepfe({ schliessen, knopf, laeuft, aktiv = true, los }: { schliessen: () => void; knopf: string; laeuft: boolean; aktiv?: boolean; los: () => void }) {
  return (
    <div className="knoepfe">
      <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
      <button className="haupt" disabled={laeuft || !aktiv} onClick={los}>
        {knopf}
      </button>
    </div>
  );
}

/** The optional key file: a picked path, or none. */
function Schluesseldatei({ wert, setzen }: { wert: string | null; setzen: (p: string | null) => void }) {
  const waehlen = async () => {
    const wahl = await dialog.open({ title: t('Schlüsseldatei wählen', 'Choose a key file') }).catch(() => null);
    const pfad = Array.isArray(wahl) ? wahl[0] : wahl;
    if (pfad) setzen(pfad);
  };
  return (
    <div className="zeile-mit-knopf">
      <span className="fuell">
        {t('Schlüsseldatei (optional)', 'Key file (optional)')}: <span className="pfad">{wert ?? t('– keine –', '– none –')}</span>
      </span>
      <button onClick={() => void waehlen()}>{t('Wählen …', 'Choose …')}</button>
      {wert && <button onClick={() => setzen(null)}>{t('Keine', 'None')}</button>}
    </div>
  );
}

export function Oeffnen({ zeile, readonly, werkzeug, schliessen, fertig }: { zeile: ContainerZeile; readonly: boolean; werkzeug: WerkzeugStand | null } & Fertig) {
  const [buchstabe, setBuchstabe] = useState('V');
  const [passwort, setPasswort] = useState('');
  const [schluessel, setSchluessel] = useState<string | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const [gesperrt, setGesperrt] = useState<string | null>(null);
  const mitBuchstabe = werkzeug?.windows !== false;

  const los = async (force: boolean) => {
    setLaeuft(true);
    setFehler('');
    try {
      const ziel = text(
        await container.oeffnen({ name: zeile.name, target: buchstabe, password: passwort, keyfile: schluessel, readonly, force }),
        `${buchstabe}:`,
      );
      fertig(
        t(`„${zeile.name}“ geöffnet als ${ziel}. Zum Hochladen der Änderungen hier „Schliessen“ wählen.`, `“${zeile.name}” opened as ${ziel}. To upload the changes, choose “Close” here.`),
        zeile.name,
      );
    } catch (e) {
      const k = kodiert(e);
      if (k?.art === 'gesperrt') setGesperrt(k.rest);
      else setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  return (
    <Dialog titel={readonly ? t(`„${zeile.name}“ nur lesen`, `“${zeile.name}” read-only`) : t(`„${zeile.name}“ öffnen`, `Open “${zeile.name}”`)}>
      {gesperrt !== null ? (
        <>
          <p className="fehler">{gesperrt}</p>
          <p>{t('Trotzdem öffnen? Änderungen des anderen Geräts können dann verloren gehen.', "Open anyway? The other device's changes may then be lost.")}</p>
          <Fehlerzeile text={fehler} />
          <Knoepfe schliessen={schliessen} knopf={laeuft ? t('Öffne …', 'Opening …') : t('Trotzdem öffnen', 'Open anyway')} laeuft={laeuft} los={() => void los(true)} />
        </>
      ) : (
        <>
          {mitBuchstabe && (
            <label className="zeile">
              {t('Laufwerksbuchstabe', 'Drive letter')}
              <select value={buchstabe} onChange={(e) => setBuchstabe(e.target.value)}>
                {BUCHSTABEN.map((b) => (
                  <option key={b} value={b}>{`${b}:`}</option>
                ))}
              </select>
            </label>
          )}
          <label className="zeile">
            {t('Container-Passwort', 'Container password')}
            <input type="password" autoComplete="off" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
          </label>
          <Schluesseldatei wert={schluessel} setzen={setSchluessel} />
          <p className="leise">{t('Die Schlüsseldatei wird nie hochgeladen – ohne sie lässt sich der Container nicht öffnen.', "The key file is never uploaded – without it the container can't be opened.")}</p>
          <p className="leise">
            {t('Der Container wird geladen (falls nötig) und für andere Geräte gesperrt, bis du ihn hier schliesst.', 'The container is downloaded (if needed) and locked for other devices until you close it here.')}
          </p>
          <Fehlerzeile text={fehler} />
          <Knoepfe schliessen={schliessen} knopf={laeuft ? t('Öffne …', 'Opening …') : t('Öffnen', 'Open')} laeuft={laeuft} los={() => void los(false)} />
        </>
      )}
    </Dialog>
  );
}

export function Erstellen({ schliessen, fertig }: Fertig) {
  const [name, setName] = useState('');
  const [mb, setMb] = useState(STANDARD_MB);
  const [enc, setEnc] = useState('aes');
  const [hash, setHash] = useState('sha512');
  const [schluessel, setSchluessel] = useState<string | null>(null);
  const [passwort, setPasswort] = useState('');
  const [wiederholt, setWiederholt] = useState('');
  const [verstanden, setVerstanden] = useState(false);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const nameGut = nameOk(name);
  const passwortGut = passwortOk(passwort, schluessel !== null);
  const gleich = passwort === wiederholt;
  const bits = staerkeBits(passwort);

  const los = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      await container.erstellen({ name, sizeMb: mb, password: passwort, encryption: enc, hash, keyfile: schluessel });
      fertig(t(`Container „${name}“ erstellt und hochgeladen.`, `Container “${name}” created and uploaded.`), name);
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  return (
    <Dialog titel={t('Neuer verschlüsselter Container', 'New encrypted container')} breit>
      <label className="zeile">
        {t('Name', 'Name')}
        <input value={name} onChange={(e) => setName(e.target.value)} aria-invalid={name !== '' && !nameGut} />
      </label>
      {name !== '' && !nameGut && <p className="fehler">{NAME_REGEL()}</p>}
      <label className="zeile">
        {t('Grösse', 'Size')}
        <select value={mb} onChange={(e) => setMb(Number(e.target.value))}>
          {GROESSEN.map((g) => (
            <option key={g.mb} value={g.mb}>{g.text}</option>
          ))}
        </select>
      </label>
      <label className="zeile">
        {t('Verschlüsselung', 'Encryption')}
        <select value={enc} onChange={(e) => setEnc(e.target.value)}>
          {VERSCHLUESSELUNGEN().map((v) => (
            <option key={v.wert} value={v.wert}>{v.text}</option>
          ))}
        </select>
      </label>
      <label className="zeile">
        {t('Hash-Funktion', 'Hash function')}
        <select value={hash} onChange={(e) => setHash(e.target.value)}>
          {HASHES().map((v) => (
            <option key={v.wert} value={v.wert}>{v.text}</option>
          ))}
        </select>
      </label>
      <Schluesseldatei wert={schluessel} setzen={setSchluessel} />
      <label className="zeile">
        {schluessel
          ? t('Passwort (mindestens 10 Zeichen – mit Schlüsseldatei optional)', 'Password (at least 10 characters – optional with a key file)')
          : t('Passwort (mindestens 10 Zeichen)', 'Password (at least 10 characters)')}
        <input type="password" autoComplete="new-password" value={passwort} onChange={(e) => setPasswort(e.target.value)} />
      </label>
      {passwort !== '' && <p className="leise">{t(`Stärke ~${bits} Bit`, `Strength ~${bits} bits`)}</p>}
      <label className="zeile">
        {t('Passwort wiederholen', 'Repeat the password')}
        <input type="password" autoComplete="new-password" value={wiederholt} onChange={(e) => setWiederholt(e.target.value)} />
      </label>
      {wiederholt !== '' && !gleich && <p className="fehler">{t('Die Passwörter stimmen nicht überein.', "The passwords don't match.")}</p>}
      <label className="haken">
        <input type="checkbox" checked={verstanden} onChange={(e) => setVerstanden(e.target.checked)} />{' '}
        {t(
          'Ohne dieses Passwort ist der Inhalt verloren – niemand kann ihn wiederherstellen. (Tipp: im Passwort-Tresor speichern.)',
          'Without this password the content is lost – nobody can recover it. (Tip: keep it in the password vault.)',
        )}
      </label>
      <p className="leise">
        {t('Der Container belegt seine volle Grösse im persönlichen Bereich und wird nach dem Erstellen hochgeladen.', 'The container takes up its full size in the personal area and is uploaded after it is created.')}
      </p>
      <Fehlerzeile text={fehler} />
      <Knoepfe
        schliessen={schliessen}
        knopf={laeuft ? t('Wird erstellt …', 'Being created …') : t('Erstellen', 'Create')}
        laeuft={laeuft}
        aktiv={nameGut && passwortGut && gleich && verstanden}
        los={() => void los()}
      />
    </Dialog>
  );
}

export function Uebernehmen({ pfad, schliessen, fertig }: { pfad: string } & Fertig) {
  const [name, setName] = useState(nameAusDatei(pfad));
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const los = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      await container.uebernehmen(pfad, name);
      fertig(t(`„${name}“ übernommen – jetzt mit „Öffnen“ nutzbar.`, `“${name}” taken over – now usable with “Open”.`), name);
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };
  return (
    <Dialog titel={t('Container übernehmen', 'Take over a container')}>
      <p className="pfad">{pfad}</p>
      <label className="zeile">
        {t('Name in Korvane', 'Name in Korvane')}
        <input value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {name !== '' && !nameOk(name) && <p className="fehler">{NAME_REGEL()}</p>}
      <Fehlerzeile text={fehler} />
      <Knoepfe schliessen={schliessen} knopf={laeuft ? t('Lade hoch …', 'Uploading …') : t('Übernehmen', 'Take over')} laeuft={laeuft} aktiv={nameOk(name)} los={() => void los()} />
    </Dialog>
  );
}

interface Eintrag {
  name: string;
  isDir: boolean;
  size: number;
}

const eintraegeLesen = (roh: unknown): Eintrag[] =>
  (Array.isArray(roh) ? roh : []).map((x) => {
    const s = satz(x);
    return { name: text(s.name), isDir: s.isDir === true, size: typeof s.size === 'number' ? s.size : 0 };
  }).filter((e) => e.name !== '');

/** Moves a file of the personal area into the container folder as "<name>.hc", never over a taken name. */
export async function ausDemBereichVerschieben(pfad: string): Promise<string> {
  const { name, ziel } = zielImContainerOrdner(pfad);
  let vorhanden: Eintrag[] | null = null;
  try {
    vorhanden = eintraegeLesen(await dateien.liste(CONTAINER_ORDNER));
  } catch (e) {
    if (satz(e).code !== 'not_found') throw e;
  }
  if (vorhanden === null) await dateien.persoMkdirAll(CONTAINER_ORDNER);
  else if (vorhanden.some((e) => e.name.toLowerCase() === `${name}.hc`.toLowerCase()))
    throw { code: 'other', message: t('Einen Container mit diesem Namen gibt es schon.', 'A container with this name already exists.') };
  await dateien.persoRename(pfad, ziel, false);
  return name;
}

export function AusDemBereich({ schliessen, fertig }: Fertig) {
  const [ordner, setOrdner] = useState('/Persoenlich');
  const [eintraege, setEintraege] = useState<Eintrag[] | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  useEffect(() => {
    let lebt = true;
    setEintraege(null);
    dateien.liste(ordner).then(
      (roh) => lebt && setEintraege(eintraegeLesen(roh)),
      (e) => {
        if (!lebt) return;
        setEintraege([]);
        setFehler(fehlerText(e));
      },
    );
    return () => {
      lebt = false;
    };
  }, [ordner]);
  const waehlen = async (e: Eintrag) => {
    setLaeuft(true);
    setFehler('');
    try {
      const name = await ausDemBereichVerschieben(`${ordner}/${e.name}`);
      fertig(t(`„${name}“ übernommen – jetzt mit „Öffnen“ nutzbar.`, `“${name}” taken over – now usable with “Open”.`));
    } catch (f) {
      setFehler(fehlerText(f));
      setLaeuft(false);
    }
  };
  return (
    <Dialog titel={t('Aus dem persönlichen Bereich übernehmen', 'Take over from the personal area')}>
      <p className="pfad">{ordner}</p>
      <ul className="auswahl-liste">
        {ordner !== '/Persoenlich' && (
          <li>
            <button onClick={() => setOrdner(ordner.slice(0, ordner.lastIndexOf('/')))}>{t('↑ übergeordneter Ordner', '↑ parent folder')}</button>
          </li>
        )}
        {eintraege?.length === 0 && <li className="leise">{t('leer', 'empty')}</li>}
        {eintraege?.map((e) => (
          <li key={e.name}>
            <button disabled={laeuft} onClick={() => (e.isDir ? setOrdner(`${ordner}/${e.name}`) : void waehlen(e))}>
              {e.isDir ? `📁 ${e.name}` : `📄 ${e.name} (${groesse(e.size)})`}
            </button>
          </li>
        ))}
      </ul>
      <Fehlerzeile text={fehler} />
      <div className="knoepfe">
        <button onClick={schliessen}>{t('Abbrechen', 'Cancel')}</button>
      </div>
    </Dialog>
  );
}

export function Loeschen({ zeile, schliessen, fertig }: { zeile: ContainerZeile } & Fertig) {
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const los = async () => {
    setLaeuft(true);
    try {
      await container.loeschen(zeile.name);
      fertig(t(`„${zeile.name}“ gelöscht.`, `“${zeile.name}” deleted.`));
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };
  return (
    <Dialog titel={t('Container löschen?', 'Delete the container?')}>
      <p>{t(`„${zeile.name}“ (${groesse(zeile.size)}) wird mit allem Inhalt endgültig gelöscht.`, `“${zeile.name}” (${groesse(zeile.size)}) is deleted for good with all its content.`)}</p>
      <Fehlerzeile text={fehler} />
      <Knoepfe schliessen={schliessen} knopf={t('Löschen', 'Delete')} laeuft={laeuft} los={() => void los()} />
    </Dialog>
  );
}

export function Vorfassung({ zeile, versionen, schliessen, fertig }: { zeile: ContainerZeile; versionen: VorfassungT[] } & Fertig) {
  const [ts, setTs] = useState(versionen[0]?.ts ?? '');
  const [sicher, setSicher] = useState(false);
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const los = async () => {
    setLaeuft(true);
    try {
      const antwort = await konto('POST', 'konto/container/vortag/zurueck', { name: zeile.name, ts });
      const s = satz(antwort);
      const meldung = text(antwort) || text(s.meldung) || text(s.message);
      fertig(`${meldung}${t(' Beim nächsten „Öffnen“ wird diese Fassung neu geladen.', ' The next “Open” downloads this version anew.')}`);
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };
  return (
    <Dialog titel={t(`↩ Vorherige Fassung von „${zeile.name}“`, `↩ Previous version of “${zeile.name}”`)}>
      <p className="leise">
        {t(
          'Der Server bewahrt vor jedem Hochladen die bisherige Fassung 24 Stunden lang auf. Die zurückgeholte Fassung ersetzt die jetzige.',
          'Before every upload the server keeps the previous version for 24 hours. The version brought back replaces the current one.',
        )}
      </p>
      <ul className="auswahl-liste">
        {versionen.map((v) => (
          <li key={v.ts}>
            <label className="haken">
              <input type="radio" name="vorfassung" checked={ts === v.ts} onChange={() => setTs(v.ts)} /> {datumZeit(v.ts)}
              {v.size !== null && ` · ${groesse(v.size)}`}
            </label>
          </li>
        ))}
      </ul>
      <label className="haken">
        <input type="checkbox" checked={sicher} onChange={(e) => setSicher(e.target.checked)} />{' '}
        {t('Der Container ist auf allen Geräten geschlossen, und ich möchte diese Fassung zurückholen.', 'The container is closed on all devices, and I want to bring back this version.')}
      </label>
      <Fehlerzeile text={fehler} />
      <Knoepfe schliessen={schliessen} knopf={laeuft ? t('Hole zurück …', 'Bringing back …') : t('Zurückholen', 'Bring back')} laeuft={laeuft} aktiv={sicher && ts !== ''} los={() => void los()} />
    </Dialog>
  );
}
