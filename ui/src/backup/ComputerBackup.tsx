// The "💻 Computer-Backup" tab: the system backup to the cloud (set-up, runs,
// schedule, the snapshots of all devices) and the restore points of this
// computer. One action runs at a time; the page follows it by polling.
import { useEffect, useRef, useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { ja, satz } from '../lib/antwort';
import { datumZeit, groesse } from '../lib/format';
import { t } from '../lib/sprache';
import { cloud, punkte, recht, tresorStatus } from './befehle';
import {
  aktionLesen,
  behalten,
  behaltenGrenzen,
  bestaetigt,
  cloudLesen,
  erfolgText,
  istCloud,
  konfigLesen,
  laufText,
  laufZeile,
  letztesKennung,
  punkteLesen,
  schrittZeile,
  staendeLesen,
  standDetails,
  WOCHENTAGE,
  werkzeugLesen,
  type Aktion,
  type CloudStand,
  type GeraetStaende,
  type Haeufigkeit,
  type Konfig,
  type Punkt,
  type Werkzeug,
} from './regeln';
import './backup.css';

const LAUF_MS = 1000;
const RUHE_MS = 5000;

const zeitAus = (sekunden: number | null) => (sekunden !== null ? datumZeit(sekunden * 1000) : '');

interface Meldung {
  text: string;
  ok: boolean;
}

export function ComputerBackup() {
  const [werkzeug, setWerkzeug] = useState<Werkzeug | null>(null);
  const [lokalFehler, setLokalFehler] = useState('');
  const [cloudStand, setCloudStand] = useState<CloudStand | null>(null);
  const [cloudFehler, setCloudFehler] = useState('');
  const [zweiFaktorNoetig, setZweiFaktorNoetig] = useState(false);
  const [schluesseldatei, setSchluesseldatei] = useState(false);
  const [aktion, setAktion] = useState<Aktion>({ aktion: null, seit: null, letztes: null });
  const [meldung, setMeldung] = useState<Meldung | null>(null);
  const [eigenLaeuft, setEigenLaeuft] = useState(false);
  const [beschreibung, setBeschreibung] = useState('');
  const [liste, setListe] = useState<Punkt[] | null>(null);
  const [zurueck, setZurueck] = useState<Punkt | null>(null);
  const [wort, setWort] = useState('');
  const [geraet, setGeraet] = useState<string | null>(null);
  const [plan, setPlan] = useState<Konfig | null>(null);
  const [planMeldung, setPlanMeldung] = useState('');
  const [planFehler, setPlanFehler] = useState('');
  const [staende, setStaende] = useState<GeraetStaende[] | null>(null);
  const [staendeFehler, setStaendeFehler] = useState('');
  const [loeschen, setLoeschen] = useState<{ geraet: string; id: string; zeit: string } | null>(null);

  const lebt = useRef(true);
  const system = werkzeug?.system ?? 'windows';
  // The actions the page itself awaits, in the order they began, whose end the
  // poll has not seen yet: their outcome is shown by the call, not again by the poll.
  const eigeneAktionen = useRef<string[]>([]);
  // Set when the poll has seen a cloud run end: its outcome then stands, and
  // a start answer arriving later must not replace it.
  const cloudBeendet = useRef(false);
  const gesehen = useRef<string | null>(null);
  const listeGezeigt = useRef(false);
  const sofortLesen = useRef<() => void>(() => undefined);
  const fehlerJetzt = useRef({ lokal: '', cloud: '' });
  fehlerJetzt.current = { lokal: lokalFehler, cloud: cloudFehler };

  const cloudLesenUndSetzen = async (fehlerZeigen: boolean) => {
    try {
      const c = cloudLesen(await cloud.status());
      if (!lebt.current) return;
      setCloudStand(c);
      setPlan((p) => p ?? c.konfig);
      setGeraet((g) => g ?? (c.konfig.geraet || c.geraetVorschlag));
    } catch (e) {
      if (fehlerZeigen && lebt.current) setCloudFehler(fehlerText(e));
    }
  };
  const werkzeugLesenUndSetzen = () =>
    punkte.pruefen().then(
      (w) => lebt.current && setWerkzeug(werkzeugLesen(w)),
      (e) => lebt.current && setLokalFehler(fehlerText(e)),
    );

  /** Reads the restore points; after another action quietly, keeping that action's text. */
  const listeLesen = async (still = false) => {
    listeGezeigt.current = true;
    await eigene('liste', setLokalFehler, async () => setListe(punkteLesen(await punkte.liste())), still ? null : erfolgText('liste'));
  };

  /** An action that ended without the page waiting for it. */
  const beendet = (a: Aktion) => {
    const l = a.letztes;
    if (!l) return;
    if (l.aktion === 'cloud') cloudBeendet.current = true;
    void cloudLesenUndSetzen(false);
    // Own actions begun before it ended unseen by the poll: they are done as well.
    const eigen = eigeneAktionen.current.indexOf(l.aktion);
    if (eigen >= 0) {
      eigeneAktionen.current.splice(0, eigen + 1);
      return;
    }
    const { lokal, cloud: c } = fehlerJetzt.current;
    if (l.ok) setMeldung({ text: erfolgText(l.aktion), ok: true });
    else if (l.text !== lokal && l.text !== c) setMeldung({ text: l.text, ok: false });
    if (l.aktion === 'einrichten') void werkzeugLesenUndSetzen();
    if (listeGezeigt.current && (l.aktion === 'erstellen' || l.aktion === 'einrichten')) void listeLesen(true);
  };

  useEffect(() => {
    lebt.current = true;
    void werkzeugLesenUndSetzen();
    void cloudLesenUndSetzen(true);
    recht().then((r) => lebt.current && setZweiFaktorNoetig(ja(satz(r).zwei_faktor_noetig)), () => undefined);
    tresorStatus().then((s) => lebt.current && setSchluesseldatei(ja(satz(s).mitSchluesseldatei)), () => undefined);

    let zeitgeber: number | undefined;
    let unterwegs = false;
    let nochmal = false;
    let laeuft = false;
    const runde = async () => {
      if (unterwegs) {
        nochmal = true;
        return;
      }
      unterwegs = true;
      window.clearTimeout(zeitgeber);
      try {
        const a = aktionLesen(await punkte.status());
        if (!lebt.current) return;
        laeuft = a.aktion !== null;
        setAktion(a);
        const kennung = letztesKennung(a.letztes);
        if (gesehen.current !== null && kennung !== gesehen.current) beendet(a);
        gesehen.current = kennung;
        if (istCloud(a.aktion)) await cloudLesenUndSetzen(false);
      } catch {
        // A failed poll changes nothing; the next one follows.
      } finally {
        unterwegs = false;
      }
      if (!lebt.current) return;
      if (nochmal) {
        nochmal = false;
        void runde();
        return;
      }
      zeitgeber = window.setTimeout(() => void runde(), laeuft ? LAUF_MS : RUHE_MS);
    };
    sofortLesen.current = () => void runde();
    void runde();
    return () => {
      lebt.current = false;
      window.clearTimeout(zeitgeber);
      sofortLesen.current = () => undefined;
    };
    // The reads and the poll run once per showing of the tab.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /**
   * Runs an action the page waits for; its failure goes to the part's error
   * line, its success text (unless null) to the status line. True on success.
   */
  async function eigene(id: string, fehlerSetzen: (s: string) => void, fn: () => Promise<void>, erfolg: string | null = erfolgText(id)) {
    eigeneAktionen.current.push(id);
    setEigenLaeuft(true);
    if (erfolg !== null) setMeldung(null);
    fehlerSetzen('');
    let ok = true;
    const lauf = fn();
    // The running action shows at once, not only at the next poll.
    sofortLesen.current();
    try {
      await lauf;
      if (lebt.current && erfolg !== null) setMeldung({ text: erfolg, ok: true });
    } catch (e) {
      ok = false;
      const i = eigeneAktionen.current.lastIndexOf(id);
      if (i >= 0) eigeneAktionen.current.splice(i, 1);
      if (lebt.current) fehlerSetzen(fehlerText(e));
    }
    if (lebt.current) setEigenLaeuft(false);
    sofortLesen.current();
    return ok;
  }

  const beschaeftigt = eigenLaeuft || aktion.aktion !== null;
  const c = cloudStand;
  const cloudSystem = c?.system ?? 'windows';

  const punktErstellen = async () => {
    const ok = await eigene('erstellen', setLokalFehler, async () => {
      await punkte.erstellen(beschreibung);
      setBeschreibung('');
    });
    if (ok && listeGezeigt.current && lebt.current) await listeLesen(true);
  };
  const lokalEinrichten = async () => {
    const ok = await eigene('einrichten', setLokalFehler, async () => void (await punkte.einrichten()));
    if (!ok || !lebt.current) return;
    await werkzeugLesenUndSetzen();
    if (listeGezeigt.current) await listeLesen(true);
  };
  const zurueckspielen = (p: Punkt) => {
    setZurueck(null);
    void eigene('zurueck', setLokalFehler, async () => void (await punkte.wiederherstellen(p.id, wort)));
  };

  const cloudEinrichten = () => {
    const name = geraet ?? '';
    void eigene(
      'cloud-einrichten',
      setCloudFehler,
      async () => {
        setMeldung({ text: t('Richte ein …', 'Setting up …'), ok: true });
        const k = konfigLesen(await cloud.einrichten(name));
        setPlan(k);
        await cloudLesenUndSetzen(false);
      },
      t(
        '✓ Eingerichtet. Lege unten den Zeitplan fest oder starte die erste Sicherung mit „Jetzt sichern“.',
        '✓ Set up. Choose the schedule below or start the first backup with “Back up now”.',
      ),
    );
  };
  const jetztSichern = async () => {
    // The run's outcome comes with the poll.
    eigeneAktionen.current = eigeneAktionen.current.filter((a) => a !== 'cloud');
    setCloudFehler('');
    setMeldung(null);
    setEigenLaeuft(true);
    cloudBeendet.current = false;
    const lauf = cloud.jetzt();
    sofortLesen.current();
    try {
      await lauf;
      if (lebt.current && !cloudBeendet.current)
        setMeldung({
          text: t(
            'Sicherung gestartet – der Fortschritt steht oben. Du kannst Korvane derweil weiter benutzen.',
            'Backup started – the progress is shown above. You can keep using Korvane meanwhile.',
          ),
          ok: true,
        });
    } catch (e) {
      if (lebt.current) setCloudFehler(fehlerText(e));
    }
    if (lebt.current) setEigenLaeuft(false);
    sofortLesen.current();
  };

  const planSpeichern = async () => {
    if (!plan) return;
    setPlanMeldung('');
    setPlanFehler('');
    try {
      const k = konfigLesen(await cloud.konfig(plan));
      if (!lebt.current) return;
      setPlan(k);
      setPlanMeldung(t('✓ Zeitplan gespeichert.', '✓ Schedule saved.'));
      void cloudLesenUndSetzen(false);
    } catch (e) {
      if (lebt.current) setPlanFehler(fehlerText(e));
    }
  };

  const staendeLesenUndSetzen = async () => {
    setStaendeFehler('');
    try {
      const s = staendeLesen(await cloud.staende());
      if (lebt.current) setStaende(s);
    } catch (e) {
      if (lebt.current) setStaendeFehler(fehlerText(e));
    }
  };
  const standLoeschen = (z: { geraet: string; id: string }) => {
    setLoeschen(null);
    void eigene(
      'cloud',
      setStaendeFehler,
      async () => {
        await cloud.standLoeschen(z.geraet, z.id);
        await staendeLesenUndSetzen();
      },
      t('✓ Stand gelöscht.', '✓ Backup deleted.'),
    );
  };

  const aendern = (teil: Partial<Konfig>) => setPlan((p) => (p ? { ...p, ...teil } : p));
  const zahlFeld = (art: 'taeglich' | 'woechentlich' | 'monatlich', schluessel: 'behaltenTaeglich' | 'behaltenWoechentlich' | 'behaltenMonatlich', name: string) => {
    const [von, bis] = behaltenGrenzen(art);
    return (
      <label>
        <input
          type="number"
          min={von}
          max={bis}
          value={plan?.[schluessel] ?? von}
          onChange={(e) => aendern({ [schluessel]: behalten(art, e.target.valueAsNumber) })}
        />{' '}
        {name}
      </label>
    );
  };

  const lauf = aktion.aktion;
  const fortschritt = istCloud(lauf) ? (c?.fortschritt ?? null) : null;

  return (
    <div className="backup-seite">
      <section className="karte backup-status" role="status" aria-label={t('Auftrag', 'Task')}>
        {lauf !== null ? (
          <>
            <div>{laufText(lauf, istCloud(lauf) ? cloudSystem : system)}</div>
            <div className="leise">{laufZeile(aktion.seit, fortschritt)}</div>
            {schrittZeile(fortschritt) && <div>{schrittZeile(fortschritt)}</div>}
            {fortschritt?.prozent != null && <progress max={100} value={fortschritt.prozent} />}
            <div className="hinweis">
              {t(
                'Du kannst Korvane derweil weiter benutzen und den Reiter wechseln – der Auftrag läuft weiter. Bitte nicht erneut klicken.',
                'You can keep using Korvane and switch tabs meanwhile – the task keeps running. Please don’t click again.',
              )}
            </div>
          </>
        ) : (
          !meldung && <div className="leise">{t('Kein Auftrag läuft.', 'No task is running.')}</div>
        )}
        {meldung && <div className={meldung.ok ? '' : 'fehler'}>{meldung.text}</div>}
      </section>

      <section className="karte" aria-label={t('Systemsicherung in die Cloud', 'System backup to the cloud')}>
        <h2>{t('☁ Systemsicherung in die Cloud', '☁ System backup to the cloud')}</h2>
        <p className="leise">
          {cloudSystem === 'windows'
            ? t(
                'Das ganze System wird verschlüsselt in deinen persönlichen Bereich gesichert (Ordner „Systemsicherung“): ein Abbild der Systemplatte (C: mit den Startpartitionen), im laufenden Betrieb aufgenommen; freier Platz wird nicht hochgeladen. Der Schlüssel liegt im Passwort-Tresor in der Gruppe „Systemsicherung“.',
                'The whole system is backed up encrypted into your personal area (folder “Systemsicherung”): an image of the system disk (C: with the boot partitions), taken while it runs; free space is not uploaded. The key lies in the password vault in the group “Systemsicherung”.',
              )
            : t(
                'Das ganze System wird verschlüsselt in deinen persönlichen Bereich gesichert (Ordner „Systemsicherung“): ein Abbild der Systemplatte, im laufenden Betrieb aufgenommen; freier Platz wird nicht hochgeladen. Der Schlüssel liegt im Passwort-Tresor in der Gruppe „Systemsicherung“.',
                'The whole system is backed up encrypted into your personal area (folder “Systemsicherung”): an image of the system disk, taken while it runs; free space is not uploaded. The key lies in the password vault in the group “Systemsicherung”.',
              )}
        </p>
        {schluesseldatei && (
          <p className="warnung">
            {cloudSystem === 'windows'
              ? t(
                  '⚠ Dein Tresor nutzt eine Schlüsseldatei: bewahre eine Kopie davon ausserhalb dieses Computers auf oder lege sie auf den Rettungs-Stick (🔌 USB-Boot-Stick) – ohne sie lässt sich die Sicherung nicht entschlüsseln.',
                  '⚠ Your vault uses a key file: keep a copy of it away from this computer or put it on the rescue stick (🔌 USB boot stick) – without it the backup can’t be decrypted.',
                )
              : t(
                  '⚠ Dein Tresor nutzt eine Schlüsseldatei: bewahre eine Kopie davon ausserhalb dieses Computers auf – ohne sie lässt sich die Sicherung nicht entschlüsseln.',
                  '⚠ Your vault uses a key file: keep a copy of it away from this computer – without it the backup can’t be decrypted.',
                )}
          </p>
        )}
        <Fehlerzeile text={cloudFehler} />
        {c && c.hinweis && <p className="warnung backup-hinweis">{c.hinweis}</p>}
        {c && !c.eingerichtet && c.unterstuetzt && (
          <div className="backup-einrichten">
            <label>
              {t('Name dieses Geräts', 'Name of this device')}{' '}
              <input value={geraet ?? ''} onChange={(e) => setGeraet(e.target.value)} />
            </label>
            <p className="leise">
              {t(
                'Einmalig: Korvane legt im persönlichen Bereich den Ordner „Systemsicherung“ an und speichert den Sicherungsschlüssel im Passwort-Tresor – der Tresor muss dafür entsperrt sein.',
                'Once: Korvane creates the folder “Systemsicherung” in the personal area and stores the backup key in the password vault – the vault must be unlocked for that.',
              )}{' '}
              {cloudSystem === 'windows'
                ? t(
                    'Windows fragt einmal nach Administratorrechten, um das geschützte Sicherungsprogramm und seine geplante Aufgabe einzurichten.',
                    'Windows asks once for administrator rights to install the protected backup program and its scheduled task.',
                  )
                : t('Linux fragt einmal nach deinem Passwort.', 'Linux asks for your password once.')}
            </p>
            <div className="knoepfe links">
              <button disabled={beschaeftigt} onClick={cloudEinrichten}>
                {t('☁ Cloud-Sicherung einrichten', '☁ Set up cloud backup')}
              </button>
            </div>
          </div>
        )}
        {c && c.eingerichtet && (
          <div className="backup-eingerichtet">
            <p>
              {c.verlauf.letzteOk !== null
                ? t('✓ Letzte Sicherung: ', '✓ Last backup: ') +
                  zeitAus(c.verlauf.letzteOk) +
                  (c.verlauf.letzteNeu !== null ? ` · ${groesseText(c.verlauf.letzteNeu)}` : '')
                : t('Noch keine Sicherung in der Cloud.', 'No backup in the cloud yet.')}
            </p>
            {c.verlauf.letzterFehler !== null && (
              <p className="fehler">
                {t('⚠ Letzter Versuch ', '⚠ Last attempt ')}
                {zeitAus(c.verlauf.letzterVersuch)}
                {t(' fehlgeschlagen: ', ' failed: ')}
                {c.verlauf.letzterFehler}
              </p>
            )}
            <p>
              {t(`Gerät „${c.konfig.geraet}“ · `, `Device “${c.konfig.geraet}” · `)}
              {c.naechster !== null
                ? t('nächste geplante Sicherung: ', 'next scheduled backup: ') + zeitAus(c.naechster)
                : t('kein Zeitplan eingeschaltet', 'no schedule switched on')}
            </p>
            {c.unterstuetzt && (
              <div className="knoepfe links">
                <button disabled={beschaeftigt} onClick={() => void jetztSichern()}>
                  {t('☁ Jetzt sichern', '☁ Back up now')}
                </button>
              </div>
            )}
          </div>
        )}

        {c && plan && c.konfig.geraet && (
          <fieldset className="backup-plan">
            <legend>{t('Zeitplan', 'Schedule')}</legend>
            <label className="haken">
              <input type="checkbox" checked={plan.aktiv} onChange={(e) => aendern({ aktiv: e.target.checked })} /> {t('Automatisch sichern', 'Back up automatically')}
            </label>
            <div className="backup-zeile">
              <select aria-label={t('Häufigkeit', 'Frequency')} value={plan.haeufigkeit} onChange={(e) => aendern({ haeufigkeit: e.target.value as Haeufigkeit })}>
                <option value="taeglich">{t('täglich', 'daily')}</option>
                <option value="woechentlich">{t('wöchentlich', 'weekly')}</option>
                <option value="monatlich">{t('monatlich', 'monthly')}</option>
              </select>
              {plan.haeufigkeit === 'woechentlich' && (
                <label>
                  {t('am', 'on')}{' '}
                  <select aria-label={t('Wochentag', 'Weekday')} value={plan.wochentag} onChange={(e) => aendern({ wochentag: Number(e.target.value) })}>
                    {WOCHENTAGE().map((tag, i) => (
                      <option key={tag} value={i + 1}>
                        {tag}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {plan.haeufigkeit === 'monatlich' && (
                <label>
                  {t('am', 'on day')}{' '}
                  <select aria-label={t('Tag im Monat', 'Day of month')} value={plan.monatstag} onChange={(e) => aendern({ monatstag: Number(e.target.value) })}>
                    {Array.from({ length: 28 }, (_, i) => (
                      <option key={i} value={i + 1}>
                        {t(`${i + 1}.`, `${i + 1}`)}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              <label>
                {t('um', 'at')} <input type="time" aria-label={t('Uhrzeit', 'Time')} value={plan.uhrzeit} onChange={(e) => e.target.value && aendern({ uhrzeit: e.target.value })} />
              </label>
            </div>
            <label className="haken">
              <input type="checkbox" checked={plan.nurNetzteil} onChange={(e) => aendern({ nurNetzteil: e.target.checked })} /> {t('nur am Netzteil', 'only on mains power')}
            </label>
            <div className="backup-zeile">
              {t('Aufbewahren:', 'Keep:')}
              {zahlFeld('taeglich', 'behaltenTaeglich', t('tägliche', 'daily'))}
              {zahlFeld('woechentlich', 'behaltenWoechentlich', t('wöchentliche', 'weekly'))}
              {zahlFeld('monatlich', 'behaltenMonatlich', t('monatliche', 'monthly'))}
            </div>
            <p className="hinweis">
              {t(
                'Geplante Sicherungen laufen, während Korvane läuft (am besten mit Start bei der Anmeldung); eine verpasste wird beim nächsten Start nachgeholt.',
                'Scheduled backups run while Korvane is running (best with start at sign-in); a missed one is caught up at the next start.',
              )}
            </p>
            <Fehlerzeile text={planFehler} />
            {planMeldung && <p>{planMeldung}</p>}
            <div className="knoepfe links">
              <button onClick={() => void planSpeichern()}>{t('Zeitplan speichern', 'Save schedule')}</button>
            </div>
          </fieldset>
        )}

        <h3>{t('Stände in der Cloud', 'Backups in the cloud')}</h3>
        <p className="leise">{t('Zeigt die Sicherungen aller deiner Geräte.', 'Shows the backups of all your devices.')}</p>
        <div className="knoepfe links">
          <button onClick={() => void staendeLesenUndSetzen()}>{staende ? t('⟳ Aktualisieren', '⟳ Refresh') : t('Anzeigen', 'Show')}</button>
        </div>
        <Fehlerzeile text={staendeFehler} />
        {staende?.length === 0 && <p className="leise">{t('Noch keine Stände in der Cloud.', 'No backups in the cloud yet.')}</p>}
        {staende?.map((g) => (
          <div key={g.geraet} className="backup-geraet">
            <h4>
              {g.geraet}
              {g.dieses && t(' (dieser Rechner)', ' (this computer)')}
            </h4>
            {g.gesperrt && (
              <p className="warnung">
                {t('Passwort-Tresor entsperren (🔐 Passwörter), um die Stände dieses Geräts zu sehen.', 'Unlock the password vault (🔐 Passwords) to see this device’s backups.')}
              </p>
            )}
            {g.fehler && <p className="fehler">{g.fehler}</p>}
            {!g.gesperrt && !g.fehler && g.staende.length === 0 && <p className="leise">{t('Keine Stände.', 'No backups.')}</p>}
            {g.staende.map((s) => (
              <div key={s.id} className="backup-stand">
                <span>{datumZeit(s.zeit) || s.zeit}</span>
                <span className="leise">{standDetails(s)}</span>
                <button disabled={beschaeftigt} title={t('Stand löschen', 'Delete backup')} onClick={() => setLoeschen({ geraet: g.geraet, id: s.id, zeit: s.zeit })}>
                  🗑
                </button>
              </div>
            ))}
          </div>
        ))}
        {staende && staende.some((g) => g.staende.some((s) => s.art === 'abbild')) && (
          <p className="hinweis">
            {t('Ein Abbild wird mit dem Rettungs-Stick zurückgespielt (🔌 USB-Boot-Stick).', 'An image is restored with the rescue stick (🔌 USB boot stick).')}
          </p>
        )}
      </section>

      <section className="karte" aria-label={t('Sicherungspunkte', 'Restore points')}>
        <h2>{t('🛟 Sicherungspunkte auf diesem Rechner', '🛟 Restore points on this computer')}</h2>
        {werkzeug && (
          <p>
            {werkzeug.vorhanden ? '✓' : '⚠'} {system === 'windows' ? 'Windows' : 'Linux'} · {werkzeug.name}
            {werkzeug.hinweis && <span className="leise"> – {werkzeug.hinweis}</span>}
          </p>
        )}
        <Fehlerzeile text={lokalFehler} />
        {werkzeug && !werkzeug.vorhanden && (
          <div className="backup-zeile">
            <span>
              {system === 'windows'
                ? t('Computerschutz (Systemwiederherstellung) für das Systemlaufwerk einschalten', 'Turn on system protection (System Restore) for the system drive')
                : t('Timeshift installieren', 'Install Timeshift')}
            </span>
            <button disabled={beschaeftigt} onClick={() => void lokalEinrichten()}>
              {system === 'windows' ? t('🛠 Computerschutz einschalten', '🛠 Turn on system protection') : t('🛠 Timeshift einrichten', '🛠 Set up Timeshift')}
            </button>
          </div>
        )}
        <h3>{t('Lokaler Sicherungspunkt', 'Local restore point')}</h3>
        <div className="backup-zeile">
          <input
            aria-label={t('Beschreibung', 'Description')}
            placeholder={t('Beschreibung, z. B. „vor Treiber-Update“', 'Description, e.g. “before driver update”')}
            value={beschreibung}
            onChange={(e) => setBeschreibung(e.target.value)}
          />
          <button disabled={beschaeftigt} onClick={() => void punktErstellen()}>
            {t('＋ Sicherungspunkt erstellen', '＋ Create restore point')}
          </button>
        </div>
        <p className="leise">
          {system === 'windows'
            ? t('Windows fragt einmal nach Administratorrechten.', 'Windows asks once for administrator rights.')
            : t('Linux fragt nach deinem Passwort (Timeshift braucht Administratorrechte).', 'Linux asks for your password (Timeshift needs administrator rights).')}
        </p>
        <h3>{t('Sicherungspunkte', 'Restore points')}</h3>
        <div className="knoepfe links">
          <button disabled={beschaeftigt} onClick={() => void listeLesen()}>
            {liste ? t('⟳ Aktualisieren', '⟳ Refresh') : t('Anzeigen', 'Show')}
          </button>
        </div>
        {liste?.length === 0 && <p className="leise">{t('Keine Sicherungspunkte.', 'No restore points.')}</p>}
        {liste?.map((p) => (
          <div key={p.id} className="backup-stand">
            <span>{datumZeit(p.zeit) || p.zeit}</span>
            <span>{p.beschreibung}</span>
            <button
              disabled={beschaeftigt}
              onClick={() => {
                setWort('');
                setZurueck(p);
              }}
            >
              {t('↩ Zurückspielen', '↩ Restore')}
            </button>
          </div>
        ))}
      </section>

      {zurueck && (
        <Dialog titel={t('↩ Zurückspielen?', '↩ Restore?')}>
          <p>
            <b>{datumZeit(zurueck.zeit) || zurueck.zeit}</b> {zurueck.beschreibung}
          </p>
          <p>
            {system === 'windows'
              ? t('Programme und Treiber, die danach installiert wurden, sind wieder weg. Deine Dateien bleiben.', 'Programs and drivers installed after it are gone again. Your files stay.')
              : t(
                  'Systemdateien und Programme werden ersetzt; deine Dateien im Benutzerordner bleiben (Timeshift-Standard).',
                  'System files and programs are replaced; your files in the home folder stay (Timeshift default).',
                )}
          </p>
          <p className="warnung">
            {t(
              'Der Rechner startet danach sofort neu – vorher alles speichern und andere Programme schliessen.',
              'The computer restarts right afterwards – save everything and close other programs first.',
            )}
          </p>
          {zweiFaktorNoetig ? (
            <p className="fehler">
              {t('Zum Zurückspielen ist die 2-Faktor-Anmeldung nötig – bitte zuerst unter 🔑 einrichten.', 'Restoring needs two-factor sign-in – please set it up under 🔑 first.')}
            </p>
          ) : (
            <label>
              {t('Zur Bestätigung WIEDERHERSTELLEN eintippen', 'Type WIEDERHERSTELLEN to confirm')}{' '}
              <input value={wort} onChange={(e) => setWort(e.target.value)} autoComplete="off" />
            </label>
          )}
          <div className="knoepfe">
            <button onClick={() => setZurueck(null)}>{t('Abbrechen', 'Cancel')}</button>
            <button disabled={zweiFaktorNoetig || !bestaetigt(wort) || beschaeftigt} onClick={() => zurueckspielen(zurueck)}>
              {t('Jetzt zurückspielen', 'Restore now')}
            </button>
          </div>
        </Dialog>
      )}

      {loeschen && (
        <Dialog titel={t('🗑 Stand löschen?', '🗑 Delete backup?')}>
          <p>
            {loeschen.geraet} · {datumZeit(loeschen.zeit) || loeschen.zeit}
          </p>
          <div className="knoepfe">
            <button onClick={() => setLoeschen(null)}>{t('Abbrechen', 'Cancel')}</button>
            <button disabled={beschaeftigt} onClick={() => standLoeschen(loeschen)}>
              {t('Endgültig löschen', 'Delete permanently')}
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

const groesseText = (bytes: number) => t(`${groesse(bytes)} neu hochgeladen`, `${groesse(bytes)} newly uploaded`);
