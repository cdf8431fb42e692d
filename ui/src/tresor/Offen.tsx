// The open vault: head, banners, groups on the left and the entries on the right.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { tresor } from '../lib/befehle';
import { t } from '../lib/sprache';
import { ZweiFaktor } from '../zweifa/ZweiFaktor';
import { Editor } from './Editor';
import { SchluesselAendern } from './SchluesselAendern';
import { Sicherungen } from './Sicherungen';
import { baumLesen, sichtbareEintraege, type Baum, type TresorStatus } from './logik';

const ZEILE_PX = 48;

interface Props {
  status: TresorStatus;
  statusSetzen: (roh: unknown) => void;
  statusLesen: () => Promise<void>;
  blattOeffnen: () => void;
}

export function Offen({ status, statusSetzen, statusLesen, blattOeffnen }: Props) {
  const [reiter, setReiter] = useState<'passwoerter' | 'zwei-faktor'>('passwoerter');
  const [baum, setBaum] = useState<Baum>({ groups: [], entries: [], papierkorb: null });
  const [gruppe, setGruppe] = useState<string | null>(null);
  const [suche, setSuche] = useState('');
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [editor, setEditor] = useState<{ id: string | null } | null>(null);
  const [dialog, setDialog] = useState<'sicherungen' | 'schluessel' | 'schluessel-weg' | 'gruppe' | null>(null);
  const [speichert, setSpeichert] = useState(false);
  const lebt = useRef(true);
  useEffect(() => () => void (lebt.current = false), []);

  const baumLaden = useCallback(async () => {
    try {
      const b = baumLesen(await tresor.baum());
      if (!lebt.current) return;
      setBaum(b);
      setGruppe((g) => (g && b.groups.some((x) => x.id === g) ? g : (b.groups[0]?.id ?? null)));
    } catch (e) {
      if (lebt.current) setFehler(fehlerText(e));
    }
  }, []);
  // A changed entry count (another device, a take-back) brings the tree again.
  useEffect(() => void baumLaden(), [baumLaden, status.entries]);

  const kopieren = async (id: string, field: 'username' | 'password' | 'url') => {
    setFehler('');
    try {
      await tresor.kopieren(id, field);
      const was = field === 'password' ? t('Passwort', 'Password') : field === 'username' ? t('Benutzername', 'User name') : t('Adresse', 'Address');
      setMeldung(t(`${was} kopiert – wird nach 30 s gelöscht.`, `${was} copied – will be cleared after 30 s.`));
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };
  const sperren = async () => {
    await tresor.sperren().catch(() => undefined);
    window.dispatchEvent(new Event('korvane:tresor-gesperrt'));
    await statusLesen();
  };
  const erneutSpeichern = async () => {
    setSpeichert(true);
    setFehler('');
    try {
      statusSetzen(await tresor.erneutSpeichern());
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setSpeichert(false);
  };

  const zeilen = sichtbareEintraege(baum, gruppe, suche);

  return (
    <section className="tresor-offen">
      <div className="unterreiter" role="tablist">
        <button role="tab" aria-selected={reiter === 'passwoerter'} onClick={() => setReiter('passwoerter')}>
          {t('🔐 Passwörter', '🔐 Passwords')}
        </button>
        <button role="tab" aria-selected={reiter === 'zwei-faktor'} onClick={() => setReiter('zwei-faktor')}>
          {t('🔢 2FA-Codes', '🔢 2FA codes')}
        </button>
      </div>
      {reiter === 'zwei-faktor' ? (
        <ZweiFaktor nurLesen={status.readonly} />
      ) : (
        <>
          <div className="tresor-kopf">
            <strong>{t(`${status.entries} Einträge`, `${status.entries} entries`)}</strong>
            {status.readonly && <span className="warnung">{t('Offline – nur lesen', 'Offline – read only')}</span>}
            <span className="fuell" />
            {status.ort === 'server' && <button onClick={() => setDialog('sicherungen')}>{t('🕘 Sicherungen', '🕘 Backups')}</button>}
            {!status.readonly && <button onClick={() => setDialog('schluessel')}>{t('🔑 Passwort ändern', '🔑 Change password')}</button>}
            <button onClick={blattOeffnen}>{t('🖨 Tresor-Notfallblatt', '🖨 Vault emergency sheet')}</button>
            <button onClick={() => void sperren()}>{t('🔒 Sperren', '🔒 Lock')}</button>
          </div>
          {status.ungespeichert && (
            <div className="warnung banner" role="alert">
              {status.speicherVoll
                ? t(
                    '⚠ Dein Speicher ist voll – die letzte Änderung konnte nicht auf den Server. Sie liegt verschlüsselt auf diesem Gerät und geht nicht verloren. Lösche Dateien im persönlichen Bereich oder erweitere deinen Speicher, dann „Erneut speichern“.',
                    '⚠ Your storage is full – the last change could not reach the server. It is kept encrypted on this device and is not lost. Delete files in the personal area or extend your storage, then “Save again”.',
                  )
                : t(
                    '⚠ Die letzte Änderung ist noch nicht auf dem Server. Sie liegt verschlüsselt auf diesem Gerät und geht nicht verloren.',
                    '⚠ The last change has not reached the server yet. It is kept encrypted on this device and is not lost.',
                  )}{' '}
              <button disabled={speichert} onClick={() => void erneutSpeichern()}>
                {speichert ? t('Speichere …', 'Saving …') : t('Erneut speichern', 'Save again')}
              </button>
            </div>
          )}
          {status.hinweis && (
            <div className="warnung banner" role="alert">
              {status.hinweis}
            </div>
          )}
          {status.schluesselIstTresor && (
            <div className="warnung banner" role="alert">
              {t(
                '⚠ Deine Schlüsseldatei ist selbst eine KeePass-Datei. Ändert sie sich, kommst du nicht mehr in den Tresor. Verwende sie besser nicht mehr – danach genügt dein Master-Passwort.',
                '⚠ Your key file is itself a KeePass file. If it changes, you can no longer get into the vault. Better stop using it – afterwards your master password is enough.',
              )}{' '}
              <button onClick={() => setDialog('schluessel-weg')}>{t('Schlüsseldatei nicht mehr verwenden …', 'Stop using the key file …')}</button>
            </div>
          )}
          <Fehlerzeile text={fehler} />
          {meldung && (
            <p className="leise" role="status">
              {meldung}
            </p>
          )}
          <div className="tresor-flaeche">
            <div className="tresor-gruppen">
              {baum.groups.map((g) => (
                <div
                  key={g.id}
                  className="baumzeile"
                  data-gruppe={g.name}
                  aria-selected={!suche.trim() && g.id === gruppe}
                  style={{ paddingLeft: 6 + 14 * g.depth }}
                  onClick={() => {
                    setGruppe(g.id);
                    setSuche('');
                  }}
                >
                  {g.id === baum.papierkorb ? '🗑' : '📁'} {g.name}
                </div>
              ))}
              {!status.readonly && <button onClick={() => setDialog('gruppe')}>{t('＋ Gruppe', '＋ Group')}</button>}
            </div>
            <div className="tresor-eintraege">
              <div className="knoepfe links">
                <input type="search" aria-label={t('Suchen …', 'Search …')} placeholder={t('Suchen …', 'Search …')} value={suche} onChange={(e) => setSuche(e.target.value)} />
                {!status.readonly && (
                  <button disabled={!gruppe} onClick={() => setEditor({ id: null })}>
                    {t('＋ Eintrag', '＋ Entry')}
                  </button>
                )}
              </div>
              <Eintragsliste zeilen={zeilen} oeffnen={(id) => setEditor({ id })} kopieren={(id, f) => void kopieren(id, f)} />
            </div>
          </div>
        </>
      )}
      {editor && (
        <Editor
          id={editor.id}
          gruppe={gruppe}
          gruppen={baum.groups}
          nurLesen={status.readonly}
          imPapierkorb={(g) => g === baum.papierkorb}
          schliessen={(geaendert) => {
            setEditor(null);
            if (geaendert) {
              void baumLaden();
              void statusLesen();
            }
          }}
        />
      )}
      {dialog === 'sicherungen' && <Sicherungen gesperrt={false} master={null} keyfile={null} statusSetzen={statusSetzen} schliessen={() => setDialog(null)} />}
      {(dialog === 'schluessel' || dialog === 'schluessel-weg') && (
        <SchluesselAendern
          mitSchluesseldatei={status.mitSchluesseldatei || status.schluesselIstTresor}
          entfernen={dialog === 'schluessel-weg'}
          statusSetzen={statusSetzen}
          blattOeffnen={blattOeffnen}
          schliessen={() => setDialog(null)}
        />
      )}
      {dialog === 'gruppe' && (
        <GruppeAnlegen
          anlegen={async (name) => {
            await tresor.gruppeAnlegen(name, gruppe);
            await baumLaden();
          }}
          schliessen={() => setDialog(null)}
        />
      )}
    </section>
  );
}

/** The entry rows; only the rows in sight are painted. */
function Eintragsliste({
  zeilen,
  oeffnen,
  kopieren,
}: {
  zeilen: Baum['entries'];
  oeffnen: (id: string) => void;
  kopieren: (id: string, f: 'username' | 'password') => void;
}) {
  const [oben, setOben] = useState(0);
  const [hoehe, setHoehe] = useState(600);
  const rumpf = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = rumpf.current;
    if (!el) return;
    const messen = () => setHoehe(el.clientHeight || 600);
    messen();
    const beobachter = new ResizeObserver(messen);
    beobachter.observe(el);
    return () => beobachter.disconnect();
  }, []);
  if (zeilen.length === 0) return <p className="leise">{t('Keine Einträge.', 'No entries.')}</p>;
  const von = Math.max(0, Math.floor(oben / ZEILE_PX) - 5);
  const bis = Math.min(zeilen.length, Math.ceil((oben + hoehe) / ZEILE_PX) + 5);
  return (
    <div className="eintragsliste" ref={rumpf} onScroll={(e) => setOben(e.currentTarget.scrollTop)}>
      <div style={{ height: zeilen.length * ZEILE_PX, position: 'relative' }}>
        {zeilen.slice(von, bis).map((e, i) => (
          <div key={e.id} className="eintrag" data-titel={e.title} style={{ top: (von + i) * ZEILE_PX, height: ZEILE_PX }} onClick={() => oeffnen(e.id)}>
            <div className="eintrag-text">
              <strong>{e.title || t('(ohne Titel)', '(untitled)')}</strong>
              <span className="leise">
                {e.username}
                {e.username && e.url ? ' · ' : ''}
                {e.url}
              </span>
            </div>
            <button
              title={t('Benutzername kopieren', 'Copy user name')}
              onClick={(ev) => {
                ev.stopPropagation();
                kopieren(e.id, 'username');
              }}
            >
              👤
            </button>
            <button
              title={t('Passwort kopieren', 'Copy password')}
              onClick={(ev) => {
                ev.stopPropagation();
                kopieren(e.id, 'password');
              }}
            >
              🔑
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}

function GruppeAnlegen({ anlegen, schliessen }: { anlegen: (name: string) => Promise<void>; schliessen: () => void }) {
  const [name, setName] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  return (
    <Dialog titel={t('Neue Gruppe', 'New group')}>
      <form
        onSubmit={async (e) => {
          e.preventDefault();
          setLaeuft(true);
          try {
            await anlegen(name.trim());
            schliessen();
          } catch (x) {
            setFehler(fehlerText(x));
            setLaeuft(false);
          }
        }}
      >
        <label htmlFor="tresor-gruppe">{t('Name', 'Name')}</label>
        <input id="tresor-gruppe" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button type="submit" className="haupt" disabled={!name.trim() || laeuft}>
            {t('Anlegen', 'Create')}
          </button>
          <button type="button" onClick={schliessen}>
            {t('Abbrechen', 'Cancel')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
