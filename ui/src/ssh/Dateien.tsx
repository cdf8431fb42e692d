// The file view of a console (SFTP): one folder at a time, upload, download
// to a path picked in our save dialog, new folder, rename and delete.
import { useEffect, useRef, useState } from 'react';
import { Dialog, Fehlerzeile } from '../Dialog';
import { dialog, fehlerText } from '../bruecke';
import { text } from '../lib/antwort';
import { datumZeit, groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { ssh } from './befehle';
import type { Konsole } from './konsole';
import { elternOrdner, rechteText, sftpListeLesen, type SftpEintrag } from './logik';
import { useKonsole } from './Sitzung';

type Nachfrage =
  | { art: 'ordner' }
  | { art: 'umbenennen'; e: SftpEintrag }
  | { art: 'loeschen'; e: SftpEintrag }
  | { art: 'ueberschreiben'; quellen: string[] };

const dateiname = (pfad: string): string => pfad.split(/[\\/]/).pop() ?? pfad;

function Namensfrage({ titel, anfang, fertig }: { titel: string; anfang: string; fertig: (name: string | null) => void }) {
  const [name, setName] = useState(anfang);
  return (
    <Dialog titel={titel}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim()) fertig(name.trim());
        }}
      >
        <label className="feld">
          {t('Name', 'Name')}
          <input type="text" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="knoepfe">
          <button type="button" onClick={() => fertig(null)}>
            {t('Abbrechen', 'Cancel')}
          </button>
          <button type="submit" className="haupt" disabled={!name.trim()}>
            OK
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function Dateien({ k }: { k: Konsole }) {
  useKonsole(k);
  const [ordner, setOrdner] = useState<string | null>(null);
  const [eintraege, setEintraege] = useState<SftpEintrag[] | null>(null);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [frage, setFrage] = useState<Nachfrage | null>(null);
  const folge = useRef(0);
  const lebt = useRef(true);

  const laden = async (pfad: string) => {
    const nummer = ++folge.current;
    setFehler('');
    try {
      const liste = sftpListeLesen(await ssh.sftpListe(k.id, pfad));
      if (!lebt.current || nummer !== folge.current) return;
      setOrdner(pfad);
      setEintraege(liste);
    } catch (e) {
      if (lebt.current && nummer === folge.current) setFehler(fehlerText(e));
    }
  };

  useEffect(() => {
    lebt.current = true;
    ssh.sftpStart(k.id).then(
      (start) => lebt.current && void laden(text(start, '/')),
      (e) => lebt.current && setFehler(fehlerText(e)),
    );
    return () => {
      lebt.current = false;
    };
    // The file view starts once per console.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [k]);

  /** Runs a change, reads the folder again, then says how it went (the listing clears older messages). */
  const ausfuehren = async (fn: () => Promise<string | void>) => {
    setFehler('');
    setMeldung('');
    let meldungDanach: string | void = '';
    let fehlerDanach = '';
    try {
      meldungDanach = await fn();
    } catch (e) {
      fehlerDanach = fehlerText(e);
    }
    if (!lebt.current) return;
    if (ordner !== null) await laden(ordner);
    if (!lebt.current) return;
    if (fehlerDanach) setFehler(fehlerDanach);
    else if (meldungDanach) setMeldung(meldungDanach);
  };

  /** Uploads one file after the other; a failure stops the rest and says how many went up. */
  const hochladen = (quellen: string[], ueberschreiben: boolean) =>
    ausfuehren(async () => {
      if (ordner === null) return;
      let n = 0;
      try {
        for (const q of quellen) {
          await ssh.sftpHochladen(k.id, q, ordner, ueberschreiben);
          n++;
        }
      } catch (e) {
        throw n > 0 ? `${fehlerText(e)} (${t(`${n} Datei(en) hochgeladen.`, `${n} file(s) uploaded.`)})` : e;
      }
      return t(`${n} Datei(en) hochgeladen.`, `${n} file(s) uploaded.`);
    });

  const hochladenWaehlen = async () => {
    const gewaehlt = await dialog.open({ title: t('Dateien hochladen', 'Upload files'), multiple: true }).catch(() => null);
    const quellen = gewaehlt === null ? [] : Array.isArray(gewaehlt) ? gewaehlt : [gewaehlt];
    if (quellen.length === 0) return;
    const vorhanden = new Set((eintraege ?? []).map((e) => e.name));
    if (quellen.some((q) => vorhanden.has(dateiname(q)))) setFrage({ art: 'ueberschreiben', quellen });
    else await hochladen(quellen, false);
  };

  const herunterladen = async (e: SftpEintrag) => {
    const ziel = await dialog.save({ title: t('Speichern unter', 'Save as'), defaultPath: e.name }).catch(() => null);
    if (!ziel) return;
    await ausfuehren(async () => {
      await ssh.sftpLaden(k.id, e.pfad, ziel);
      return t(`„${e.name}“ gespeichert.`, `“${e.name}” saved.`);
    });
  };

  const u = k.uebertragung;
  return (
    <div className="ssh-dateien">
      <div className="dateileiste">
        <button disabled={ordner === null || ordner === '/'} onClick={() => ordner !== null && void laden(elternOrdner(ordner))}>
          {t('Übergeordneter Ordner', 'Parent folder')}
        </button>
        <button disabled={ordner === null} onClick={() => ordner !== null && void laden(ordner)}>
          {t('Neu laden', 'Reload')}
        </button>
        <button disabled={ordner === null} onClick={() => setFrage({ art: 'ordner' })}>
          {t('📁 Neuer Ordner', '📁 New folder')}
        </button>
        <button disabled={ordner === null} onClick={() => void hochladenWaehlen()}>
          {t('⬆ Hochladen', '⬆ Upload')}
        </button>
        <span className="pfad">{ordner ?? ''}</span>
      </div>
      {u && (
        <div className="ssh-uebertragung" role="status">
          <span>{dateiname(u.pfad)}</span>
          <progress max={u.gesamt || 1} value={u.gesamt ? u.fertig : 0} />
          <span>
            {groesse(u.fertig)}
            {u.gesamt ? ` / ${groesse(u.gesamt)}` : ''}
          </span>
        </div>
      )}
      <Fehlerzeile text={fehler} />
      {meldung && <p role="status">{meldung}</p>}
      {eintraege === null ? (
        !fehler && <p className="leise">{t('Verbinde Dateiansicht …', 'Connecting file view …')}</p>
      ) : eintraege.length === 0 ? (
        <p className="leise">{t('Leerer Ordner', 'Empty folder')}</p>
      ) : (
        <table className="ssh-dateiliste">
          <thead>
            <tr>
              <th>{t('Name', 'Name')}</th>
              <th>{t('Grösse', 'Size')}</th>
              <th>{t('Geändert', 'Modified')}</th>
              <th>{t('Rechte', 'Permissions')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {eintraege.map((e) => (
              <tr key={e.pfad}>
                <td>
                  {e.ordner ? (
                    <button className="ssh-ordner" onClick={() => void laden(e.pfad)}>
                      📁 {e.name}
                    </button>
                  ) : (
                    e.name
                  )}
                </td>
                <td>{e.ordner ? '' : groesse(e.groesse)}</td>
                <td>{e.geaendert === null ? '' : datumZeit(e.geaendert * 1000)}</td>
                <td className="geheimnis">{rechteText(e.rechte)}</td>
                <td className="ssh-zeilenknoepfe">
                  {!e.ordner && <button onClick={() => void herunterladen(e)}>{t('Herunterladen', 'Download')}</button>}
                  <button onClick={() => setFrage({ art: 'umbenennen', e })}>{t('Umbenennen', 'Rename')}</button>
                  <button onClick={() => setFrage({ art: 'loeschen', e })}>{t('Löschen', 'Delete')}</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {frage?.art === 'ordner' && (
        <Namensfrage
          titel={t('📁 Neuer Ordner', '📁 New folder')}
          anfang=""
          fertig={(name) => {
            setFrage(null);
            if (name && ordner !== null) void ausfuehren(async () => void (await ssh.sftpMkdir(k.id, ordner, name)));
          }}
        />
      )}
      {frage?.art === 'umbenennen' && (
        <Namensfrage
          titel={t('Umbenennen', 'Rename')}
          anfang={frage.e.name}
          fertig={(name) => {
            const e = frage.e;
            setFrage(null);
            if (name && name !== e.name) void ausfuehren(async () => void (await ssh.sftpUmbenennen(k.id, e.pfad, name)));
          }}
        />
      )}
      {frage?.art === 'loeschen' && (
        <Dialog titel={t('Löschen?', 'Delete?')}>
          <p>
            {t(
              `„${frage.e.name}“ ${frage.e.ordner ? 'mit allem Inhalt ' : ''}endgültig auf dem Server löschen? Das lässt sich nicht rückgängig machen.`,
              `Delete “${frage.e.name}” ${frage.e.ordner ? 'with all its contents ' : ''}on the server for good? This cannot be undone.`,
            )}
          </p>
          <div className="knoepfe">
            <button onClick={() => setFrage(null)}>{t('Abbrechen', 'Cancel')}</button>
            <button
              className="gefahr"
              onClick={() => {
                const e = frage.e;
                setFrage(null);
                void ausfuehren(async () => void (await ssh.sftpLoeschen(k.id, e.pfad, e.ordner)));
              }}
            >
              {t('Löschen', 'Delete')}
            </button>
          </div>
        </Dialog>
      )}
      {frage?.art === 'ueberschreiben' && (
        <Dialog titel={t('Überschreiben?', 'Overwrite?')}>
          <p>{t('Einige Dateien gibt es in diesem Ordner schon. Sollen sie ersetzt werden?', 'Some files already exist in this folder. Replace them?')}</p>
          <div className="knoepfe">
            <button onClick={() => setFrage(null)}>{t('Abbrechen', 'Cancel')}</button>
            <button
              className="haupt"
              onClick={() => {
                const q = frage.quellen;
                setFrage(null);
                void hochladen(q, true);
              }}
            >
              {t('Ersetzen', 'Replace')}
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}
