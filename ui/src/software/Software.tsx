// The software tab: the catalogue of free programs with their state on this
// computer, the updates and the favourites. On Windows packages are loaded
// into a folder, checked and installed; elsewhere the programs come through
// Flatpak and the folder, downloads and local files are left out.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { dialog, fehlerText, listen, openUrl } from '../bruecke';
import { Dialog } from '../Dialog';
import { satz, text } from '../lib/antwort';
import { datumZeit, groesse } from '../lib/format';
import { lesen, schreiben } from '../lib/speicher';
import { t } from '../lib/sprache';
import { software } from './befehle';
import {
  aktionLesen,
  angeboten,
  artText,
  auftragLesen,
  auftragText,
  favoritZustand,
  fehlendeFavoriten,
  gefiltert,
  idsLesen,
  installiertText,
  istInstallierbar,
  istPortablesZip,
  istWindows,
  katalogLesen,
  laeuftAuftrag,
  lokalLesen,
  ohneInstallationHinweis,
  statusLesen,
  updates,
  warteschlangeLesen,
  warteschlangeText,
  type Aktion,
  type Auftrag,
  type Katalog,
  type Lokal,
  type Programm,
  type Status,
  type Warteschlange,
} from './logik';
import { beiVorwahl, vorwahlNehmen } from './vorwahl';
import './software.css';

type Tab = 'katalog' | 'updates' | 'favoriten';
type Frage = { titel: string; text: string; ja: string; tun: () => void } | null;
const ORDNER_SCHLUESSEL = 'kv-software-ordner';

export function Software() {
  const windows = useMemo(() => istWindows(), []);
  const [ordner, setOrdner] = useState(lesen(ORDNER_SCHLUESSEL) ?? '');
  const [katalog, setKatalog] = useState<Katalog | null>(null);
  const [katalogFehler, setKatalogFehler] = useState('');
  const [status, setStatus] = useState<Status[]>([]);
  const [lokal, setLokal] = useState<Lokal[]>([]);
  const [auftraege, setAuftraege] = useState<Record<string, Auftrag>>({});
  const [aktionen, setAktionen] = useState<Record<string, Aktion>>({});
  const [schlange, setSchlange] = useState<Warteschlange | null>(null);
  const [favoriten, setFavoriten] = useState<string[]>([]);
  const [favFehler, setFavFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [flatpak, setFlatpak] = useState<{ vorhanden: boolean; version: string; flathub: boolean } | null>(null);
  const [tab, setTab] = useState<Tab>('katalog');
  const [kategorie, setKategorie] = useState<string | null>(null);
  const [nurInstalliert, setNurInstalliert] = useState(false);
  const [suche, setSuche] = useState('');
  const [frage, setFrage] = useState<Frage>(null);
  const lebt = useRef(true);

  const fehler = (e: unknown) => lebt.current && setMeldung(fehlerText(e));
  const statusLaden = useCallback((neu: boolean) => {
    software.status(neu).then((s) => lebt.current && setStatus(statusLesen(s)), fehler);
  }, []);
  const katalogLaden = useCallback((neu: boolean) => {
    software.katalog(neu).then(
      (k) => {
        if (!lebt.current) return;
        setKatalog(katalogLesen(k));
        setKatalogFehler('');
      },
      (e) => lebt.current && setKatalogFehler(t('Software-Liste nicht ladbar: ', 'Software list could not be loaded: ') + fehlerText(e)),
    );
  }, []);
  const lokalLaden = useCallback((o: string) => {
    if (windows && o) software.lokal(o).then((l) => lebt.current && setLokal(lokalLesen(l)), fehler);
  }, [windows]);
  const laufendeLesen = useCallback(() => {
    software.auftraege().then((l) => lebt.current && setAuftraege(Object.fromEntries((Array.isArray(l) ? l : []).map((e) => [auftragLesen(e).id, auftragLesen(e)]))), () => undefined);
    software.aktionen().then((l) => lebt.current && setAktionen(Object.fromEntries((Array.isArray(l) ? l : []).map((e) => [aktionLesen(e).id, aktionLesen(e)]))), () => undefined);
    software.warteschlange().then((w) => lebt.current && setSchlange(warteschlangeLesen(w)), () => undefined);
  }, []);

  useEffect(() => {
    lebt.current = true;
    const stopper: (() => void)[] = [];
    const hoeren = (name: string, fn: (d: unknown) => void) =>
      listen(name, (e) => lebt.current && fn(e.payload)).then((s) => (lebt.current ? stopper.push(s) : s()), () => undefined);
    hoeren('software-fortschritt', (d) => {
      const a = auftragLesen(d);
      setAuftraege((x) => ({ ...x, [a.id]: a }));
      if (a.zustand === 'fertig') setOrdner((o) => (lokalLaden(o), o));
    });
    hoeren('software-aktion', (d) => {
      const a = aktionLesen(d);
      setAktionen((x) => ({ ...x, [a.id]: a }));
    });
    hoeren('software-warteschlange', (d) => setSchlange(warteschlangeLesen(d)));
    hoeren('software-status', () => statusLaden(false));
    const vorwahl = (v: { kategorie: string; suche: string }) => {
      setTab('katalog');
      setKategorie(v.kategorie);
      setSuche(v.suche);
    };
    const v = vorwahlNehmen();
    if (v) vorwahl(v);
    stopper.push(beiVorwahl(vorwahl));

    if (windows) {
      if (ordner) lokalLaden(ordner);
      else
        software.standardOrdner().then((o) => {
          if (!lebt.current) return;
          setOrdner(text(o));
          lokalLaden(text(o));
        }, fehler);
    } else {
      software.flatpakStatus().then((s) => {
        const f = satz(s);
        if (lebt.current) setFlatpak({ vorhanden: f.vorhanden === true, version: text(f.version), flathub: f.flathub === true });
      }, fehler);
    }
    katalogLaden(false);
    statusLaden(false);
    laufendeLesen();
    software.favoritenLesen().then(
      (f) => lebt.current && setFavoriten(idsLesen(f)),
      (e) => lebt.current && setFavFehler(t('Favoriten nicht ladbar: ', 'Favourites could not be loaded: ') + fehlerText(e)),
    );
    return () => {
      lebt.current = false;
      stopper.forEach((s) => s());
    };
    // Once per showing of the tab.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // While something runs, the lists are read again now and then as well, so
  // a missed event does not leave a card waiting.
  const etwasLaeuft =
    Object.values(auftraege).some(laeuftAuftrag) || Object.values(aktionen).some((a) => a.zustand === 'laeuft') || !!schlange?.laeuft;
  useEffect(() => {
    if (!etwasLaeuft) return;
    const z = setInterval(laufendeLesen, 3000);
    return () => clearInterval(z);
  }, [etwasLaeuft, laufendeLesen]);

  const { programme, nichtVerfuegbar } = useMemo(() => (katalog ? angeboten(katalog, windows) : { programme: [], nichtVerfuegbar: 0 }), [katalog, windows]);
  const statusNach = useMemo(() => new Map(status.map((s) => [s.id, s])), [status]);
  const name = (id: string) => katalog?.programme.find((p) => p.id === id)?.name ?? id;
  const updateListe = updates(programme, status);

  const tun = (p: Promise<unknown>) => p.then(() => setMeldung(''), fehler);
  const favoritUmschalten = (id: string) => {
    const neu = favoriten.includes(id) ? favoriten.filter((f) => f !== id) : [...favoriten, id];
    setFavoriten(neu);
    software.favoritenSpeichern(neu).then(
      () => setFavFehler(''),
      (e) => setFavFehler(t('Favoriten konnten nicht gespeichert werden: ', 'Favourites could not be saved: ') + fehlerText(e)),
    );
  };
  const ordnerAendern = () =>
    dialog.open({ directory: true, title: t('Ordner für geladene Programme', 'Folder for downloaded programs'), defaultPath: ordner }).then((o) => {
      if (typeof o !== 'string' || !o) return;
      schreiben(ORDNER_SCHLUESSEL, o);
      setOrdner(o);
      lokalLaden(o);
    }, fehler);
  const neuLesen = () => {
    katalogLaden(true);
    statusLaden(true);
    lokalLaden(ordner);
  };

  const karte = (p: Programm) => {
    const s = statusNach.get(p.id);
    const a = aktionen[p.id];
    const job = auftraege[p.id];
    const datei = p.windows ? lokal.find((l) => l.datei === p.windows?.datei && !l.unfertig) : undefined;
    const teil = p.windows ? lokal.find((l) => l.datei === p.windows?.datei && l.unfertig) : undefined;
    const laeuft = a?.zustand === 'laeuft';
    const fav = favoriten.includes(p.id);
    const kat = katalog?.kategorien.find((k) => k.id === p.kategorie);
    return (
      <li key={p.id} className="sw-karte" data-id={p.id}>
        <div className="sw-kopf">
          {p.logo ? <img className="sw-logo" src={p.logo} alt="" /> : <span className="sw-logo">{kat?.icon ?? '📦'}</span>}
          <div>
            <strong>{p.name}</strong>
            <div className="leise">
              {p.hersteller}
              {p.lizenz ? ` · ${p.lizenz}` : ''}
              {p.lizenz === 'Hersteller-Lizenz' && (
                <span title={t('Freeware mit eigener Lizenz des Herstellers – bitte beim Installieren lesen', "Freeware under the maker's own licence – please read it when installing")}>
                  {t(' · Hersteller-Lizenz', " · maker's licence")}
                </span>
              )}
            </div>
          </div>
          <button
            className="sw-favorit"
            title={t('Zu den Favoriten (auf allen Geräten gleich)', 'To the favourites (the same on every device)')}
            aria-label={fav ? t(`${p.name} aus den Favoriten`, `${p.name} out of the favourites`) : t(`${p.name} zu den Favoriten`, `${p.name} to the favourites`)}
            aria-pressed={fav}
            onClick={() => favoritUmschalten(p.id)}
          >
            {fav ? '⭐' : '☆'}
          </button>
        </div>
        <p>{p.beschreibung}</p>
        <div className="leise">
          {windows && p.windows
            ? `${p.version} · ${groesse(p.windows.groesse)} · ${artText(p.windows)}${istInstallierbar(p.windows) ? '' : ` · ${ohneInstallationHinweis(p.windows)}`}`
            : `${p.linux?.version || p.version} · Flatpak ${p.linux?.flatpak ?? ''}`}
        </div>
        {s && <div className="sw-zustand">{installiertText(s)}</div>}
        {job && (job.zustand !== 'fertig' || !datei) && job.zustand !== 'abgebrochen' && (
          <div className="sw-job">
            {auftragText(job)}
            {laeuftAuftrag(job) && <button onClick={() => tun(software.abbrechen(p.id))}>{t('Abbrechen', 'Cancel')}</button>}
          </div>
        )}
        {a && <div className={a.zustand === 'fehler' ? 'fehler' : 'sw-aktion'}>{a.meldung}</div>}
        <div className="sw-knoepfe">
          {windows && p.windows ? (
            <>
              {!laeuftAuftrag(job) && !datei && (
                <button onClick={() => tun(software.laden(p.id, ordner))}>{teil || job?.zustand === 'abgebrochen' || job?.zustand === 'fehler' ? t('Fortsetzen', 'Resume') : t('Laden', 'Download')}</button>
              )}
              {datei?.geprueft && istInstallierbar(p.windows) && (
                <button disabled={laeuft} title={t(`Startet ${datei.datei} (geprüft)`, `Starts ${datei.datei} (verified)`)} onClick={() => tun(software.installieren(p.id, ordner))}>
                  {s?.update ? t('⬆ Aktualisieren', '⬆ Update') : s ? t('↻ Erneut installieren', '↻ Reinstall') : t('Installieren', 'Install')}
                </button>
              )}
              {s?.update && !datei && istInstallierbar(p.windows) && (
                <button disabled={laeuft} title={t('Neue Version laden, prüfen und installieren', 'Download, verify and install the new version')} onClick={() => tun(software.aktualisieren([p.id], ordner))}>
                  {t('⬆ Aktualisieren', '⬆ Update')}
                </button>
              )}
              {datei && (
                <button onClick={() => tun(software.ordnerOeffnen(ordner))}>{t('📂 Öffnen', '📂 Open')}</button>
              )}
              {datei && (
                <button
                  onClick={() =>
                    setFrage({
                      titel: t('Geladene Datei löschen?', 'Delete the downloaded file?'),
                      text: t(`„${datei.datei}“ (${groesse(datei.groesse)}) von diesem PC löschen? Ein installiertes Programm bleibt installiert.`, `Delete “${datei.datei}” (${groesse(datei.groesse)}) from this PC? An installed program stays installed.`),
                      ja: t('Löschen', 'Delete'),
                      tun: () => tun(software.loeschen(ordner, datei.datei).then(() => lokalLaden(ordner))),
                    })
                  }
                >
                  {t(`Geladene Datei löschen (${datei.datei}, ${groesse(datei.groesse)})`, `Delete downloaded file (${datei.datei}, ${groesse(datei.groesse)})`)}
                </button>
              )}
              {s && (
                <button
                  disabled={laeuft}
                  title={t('Über Windows deinstallieren', 'Uninstall via Windows')}
                  onClick={() =>
                    setFrage({
                      titel: t(`${p.name} deinstallieren?`, `Uninstall ${p.name}?`),
                      text: istPortablesZip(p.windows)
                        ? t(`Wir entfernen „${p.name}“ aus unserem Programmordner (das entpackte ZIP). Administratorrechte sind nicht nötig.`, `We remove “${p.name}” from our program folder (the extracted ZIP). No administrator rights are needed.`)
                        : t(`Windows entfernt „${p.name}“ (wie unter Apps & Features). Windows fragt dabei nach Administratorrechten.`, `Windows removes “${p.name}” (as in Apps & features). Windows asks for administrator rights.`),
                      ja: t('Deinstallieren', 'Uninstall'),
                      tun: () => tun(software.deinstallieren(p.id)),
                    })
                  }
                >
                  {t('Deinstallieren', 'Uninstall')}
                </button>
              )}
            </>
          ) : (
            <>
              <button disabled={laeuft} onClick={() => tun(software.installieren(p.id, ordner))}>
                {s?.update ? t('⬆ Aktualisieren', '⬆ Update') : s ? t('↻ Erneut installieren', '↻ Reinstall') : t('Installieren', 'Install')}
              </button>
              {s && (
                <button
                  disabled={laeuft}
                  onClick={() =>
                    setFrage({
                      titel: t(`${p.name} deinstallieren?`, `Uninstall ${p.name}?`),
                      text: t(`Flatpak entfernt „${p.name}“ von diesem Rechner.`, `Flatpak removes “${p.name}” from this computer.`),
                      ja: t('Deinstallieren', 'Uninstall'),
                      tun: () => tun(software.deinstallieren(p.id)),
                    })
                  }
                >
                  {t('Deinstallieren', 'Uninstall')}
                </button>
              )}
            </>
          )}
          {p.seite && (
            <button className="link" onClick={() => void openUrl(p.seite)}>
              {t('Hersteller-Seite', "Maker's page")}
            </button>
          )}
        </div>
      </li>
    );
  };

  const schlangeZeile = schlange && (
    <div className="sw-schlange" role="status">
      {warteschlangeText(schlange, name)}
      {schlange.laeuft && !schlange.abbruch && <button onClick={() => tun(software.aktualisierenAbbrechen())}>{t('Abbrechen', 'Cancel')}</button>}
      {!schlange.laeuft && (
        <button onClick={() => tun(software.aufraeumen().then(laufendeLesen))}>{t('Ausblenden', 'Hide')}</button>
      )}
    </div>
  );

  const sichtbar = gefiltert(programme, status, kategorie, nurInstalliert, suche);
  const favProgramme = favoriten.map((id) => ({ id, p: programme.find((x) => x.id === id) }));
  const fehlend = fehlendeFavoriten(favoriten, programme, status, windows);
  const installierbareUpdates = updateListe.filter((u) => !u.portabel).map((u) => u.programm.id);

  return (
    <section className="software">
      {windows ? (
        <>
          <p className="leise">
            {t(
              'Die Programme kommen direkt von ihren Herstellern und werden nach dem Laden geprüft. Beim Installieren fragt Windows nach Administratorrechten (portable ZIP-Programme richten wir ohne sie ein).',
              'The programs come straight from their makers and are checked after downloading. When installing, Windows asks for administrator rights (portable ZIP programs are set up without them).',
            )}
          </p>
          <div className="sw-ordner">
            {t('Speicherort auf diesem PC:', 'Location on this PC:')} <code>{ordner}</code>
            <button onClick={ordnerAendern}>{t('Ändern …', 'Change …')}</button>
            <button onClick={() => tun(software.ordnerOeffnen(ordner))}>{t('📂 Öffnen', '📂 Open')}</button>
          </div>
        </>
      ) : (
        <p className="leise sw-flatpak">
          {flatpak === null
            ? '…'
            : flatpak.vorhanden
              ? t(`Die Programme kommen über Flatpak von Flathub (${flatpak.version}${flatpak.flathub ? ', Flathub eingerichtet' : ''}).`, `The programs come through Flatpak from Flathub (${flatpak.version}${flatpak.flathub ? ', Flathub set up' : ''}).`)
              : t('Flatpak ist auf diesem Rechner nicht installiert. Einmalig im Terminal: „sudo apt install flatpak“ – danach Korvane neu starten.', 'Flatpak is not installed on this computer. Once in a terminal: “sudo apt install flatpak” – then restart Korvane.')}
        </p>
      )}
      <div className="sw-reiter" role="tablist">
        {([
          ['katalog', t('📋 Katalog', '📋 Catalogue'), 0],
          ['updates', t('⬆ Updates', '⬆ Updates'), updateListe.length],
          ['favoriten', t('⭐ Favoriten', '⭐ Favourites'), favoriten.length],
        ] as [Tab, string, number][]).map(([id, beschriftung, zahl]) => (
          <button key={id} role="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
            {beschriftung}
            {zahl > 0 && <span className="abzeichen">{zahl}</span>}
          </button>
        ))}
      </div>
      {meldung && <p className="fehler" role="alert">{meldung}</p>}
      {favFehler && <p className="fehler">{favFehler}</p>}
      {katalogFehler && <p className="fehler">{katalogFehler}</p>}
      {schlangeZeile}
      {tab === 'katalog' && katalog && (
        <>
          <div className="sw-filter">
            <button aria-pressed={kategorie === null} onClick={() => setKategorie(null)}>
              {t('Alle', 'All')} ({programme.length})
            </button>
            {katalog.kategorien.map((k) => (
              <button key={k.id} aria-pressed={kategorie === k.id} onClick={() => setKategorie(k.id)}>
                {k.icon} {k.name} ({programme.filter((p) => p.kategorie === k.id).length})
              </button>
            ))}
            <button aria-pressed={nurInstalliert} onClick={() => setNurInstalliert((x) => !x)}>
              {nurInstalliert ? t('Alle', 'All') : t('✓ Installiert', '✓ Installed')}
            </button>
            <input
              type="search"
              value={suche}
              placeholder={t('Suchen (Name, Beschreibung, Hersteller) …', 'Search (name, description, maker) …')}
              aria-label={t('Suchen', 'Search')}
              onChange={(e) => setSuche(e.target.value)}
            />
            <button title={t('Liste neu laden', 'Reload the list')} onClick={neuLesen}>
              ⟳
            </button>
          </div>
          {sichtbar.length === 0 ? <p className="leise">{t('Kein Programm passt zur Suche.', 'No program matches the search.')}</p> : <ul className="sw-liste">{sichtbar.map(karte)}</ul>}
          <p className="leise">
            {t(`Liste vom ${datumZeit(katalog.erstellt)}`, `List of ${datumZeit(katalog.erstellt)}`)}
            {nichtVerfuegbar > 0 &&
              t(` · ${nichtVerfuegbar} Programm(e) heute nicht verfügbar (Hersteller-Adresse antwortet nicht)`, ` · ${nichtVerfuegbar} program(s) not available today (the maker's address does not respond)`)}
          </p>
        </>
      )}
      {tab === 'updates' && (
        <>
          {updateListe.length === 0 ? (
            <p>{t('Alles aktuell ✓', 'All up to date ✓')}</p>
          ) : (
            <>
              <button disabled={!!schlange?.laeuft || installierbareUpdates.length === 0} onClick={() => tun(software.aktualisieren(installierbareUpdates, ordner))}>
                {t(`⬆ Alle aktualisieren (${installierbareUpdates.length})`, `⬆ Update all (${installierbareUpdates.length})`)}
              </button>
              <ul className="sw-zeilen">
                {updateListe.map((u) => (
                  <li key={u.programm.id}>
                    <strong>{u.programm.name}</strong> {t(`installiert ${u.alt} → ${u.neu}`, `installed ${u.alt} → ${u.neu}`)}
                    {u.portabel ? (
                      <>
                        <button onClick={() => tun(software.laden(u.programm.id, ordner))}>{t('⬇ Laden', '⬇ Download')}</button>
                        {t(' · läuft ohne Installation – nach dem Laden von Hand erneuern', ' · runs without installation – replace it by hand after downloading')}
                      </>
                    ) : (
                      <button disabled={aktionen[u.programm.id]?.zustand === 'laeuft'} onClick={() => tun(software.aktualisieren([u.programm.id], ordner))}>
                        {t('⬆ Aktualisieren', '⬆ Update')}
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      {tab === 'favoriten' && (
        <>
          {favoriten.length === 0 ? (
            <p>{t('Noch keine Favoriten – im Katalog auf den ☆ einer Karte klicken.', 'No favourites yet – click the ☆ of a card in the catalogue.')}</p>
          ) : (
            <>
              <button
                disabled={!!schlange?.laeuft || fehlend.length === 0}
                title={t('Lädt, prüft und installiert nacheinander alle Favoriten, die fehlen oder veraltet sind', 'Downloads, verifies and installs one after another every favourite that is missing or out of date')}
                onClick={() => tun(software.aktualisieren(fehlend, ordner))}
              >
                {t(`⬇ Alle installieren (${fehlend.length})`, `⬇ Install all (${fehlend.length})`)}
              </button>
              <ul className="sw-zeilen">
                {favProgramme.map(({ id, p }) => (
                  <li key={id}>
                    <strong>{p?.name ?? id}</strong>
                    {favoritZustand(p, statusNach.get(id), windows)}
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      {frage && (
        <Dialog titel={frage.titel}>
          <p>{frage.text}</p>
          <div className="knoepfe">
            <button
              onClick={() => {
                frage.tun();
                setFrage(null);
              }}
            >
              {frage.ja}
            </button>
            <button onClick={() => setFrage(null)}>{t('Abbrechen', 'Cancel')}</button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
