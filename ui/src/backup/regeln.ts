// The records of the computer-backup tab as the page reads them, the texts of
// the running and finished actions, and the rules of the schedule form. A
// field of the wrong type reads as its empty value, so a partial answer
// shows what it can.
import { ja, liste, satz, text, zahlOderNull } from '../lib/antwort';
import { groesse, uhrzeit } from '../lib/format';
import { t } from '../lib/sprache';

export type System = 'windows' | 'linux';
export const systemLesen = (x: unknown): System => (x === 'linux' ? 'linux' : 'windows');

export interface Letztes {
  aktion: string;
  ok: boolean;
  text: string;
  zeit: number | null;
}
export interface Aktion {
  aktion: string | null;
  seit: number | null;
  letztes: Letztes | null;
}

export function aktionLesen(x: unknown): Aktion {
  const s = satz(x);
  const l = satz(s.letztes);
  const letztes = s.letztes !== null && typeof s.letztes === 'object' && !Array.isArray(s.letztes)
    ? { aktion: text(l.aktion), ok: ja(l.ok), text: text(l.text), zeit: zahlOderNull(l.zeit) }
    : null;
  return { aktion: typeof s.aktion === 'string' && s.aktion ? s.aktion : null, seit: zahlOderNull(s.seit), letztes };
}

/** Tells two recorded outcomes apart. */
export const letztesKennung = (l: Letztes | null): string => (l ? JSON.stringify([l.aktion, l.ok, l.text, l.zeit]) : '');

export interface Werkzeug {
  name: string;
  vorhanden: boolean;
  hinweis: string;
  system: System;
}
export function werkzeugLesen(x: unknown): Werkzeug {
  const s = satz(x);
  return { name: text(s.name), vorhanden: ja(s.vorhanden), hinweis: text(s.hinweis), system: systemLesen(s.system) };
}

export interface Punkt {
  id: string;
  zeit: string;
  beschreibung: string;
}
export const punkteLesen = (x: unknown): Punkt[] =>
  liste(x, (e) => {
    const s = satz(e);
    const id = text(s.id);
    return id ? { id, zeit: text(s.zeit), beschreibung: text(s.beschreibung) } : null;
  });

export type Haeufigkeit = 'taeglich' | 'woechentlich' | 'monatlich';
export interface Konfig {
  aktiv: boolean;
  haeufigkeit: Haeufigkeit;
  wochentag: number;
  monatstag: number;
  uhrzeit: string;
  nurNetzteil: boolean;
  behaltenTaeglich: number;
  behaltenWoechentlich: number;
  behaltenMonatlich: number;
  geraet: string;
}

const ganz = (x: unknown, von: number, bis: number, ersatz: number): number =>
  typeof x === 'number' && Number.isInteger(x) && x >= von && x <= bis ? x : ersatz;
const wahr = (x: unknown, ersatz: boolean): boolean => (typeof x === 'boolean' ? x : ersatz);

/** The settings with the back end's defaults for what is missing or of another type. */
export function konfigLesen(x: unknown): Konfig {
  const s = satz(x);
  const h = s.haeufigkeit;
  return {
    aktiv: wahr(s.aktiv, false),
    haeufigkeit: h === 'taeglich' || h === 'monatlich' || h === 'woechentlich' ? h : 'woechentlich',
    wochentag: ganz(s.wochentag, 1, 7, 7),
    monatstag: ganz(s.monatstag, 1, 28, 1),
    uhrzeit: uhrzeitFeld(text(s.uhrzeit, '02:00')),
    nurNetzteil: wahr(s.nurNetzteil, true),
    behaltenTaeglich: behalten('taeglich', ganz(s.behaltenTaeglich, 0, 2 ** 32 - 1, 7)),
    behaltenWoechentlich: behalten('woechentlich', ganz(s.behaltenWoechentlich, 0, 2 ** 32 - 1, 4)),
    behaltenMonatlich: behalten('monatlich', ganz(s.behaltenMonatlich, 0, 2 ** 32 - 1, 6)),
    geraet: text(s.geraet),
  };
}

/** "7:5" as the time field shows it ("07:05"); what does not read as a time gives "02:00". */
export function uhrzeitFeld(wert: string): string {
  const m = /^\s*\+?(\d{1,2})\s*:\s*\+?(\d{1,2})\s*$/.exec(wert);
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return '02:00';
  return `${m[1].padStart(2, '0')}:${m[2].padStart(2, '0')}`;
}

const GRENZEN = { taeglich: [1, 60], woechentlich: [0, 52], monatlich: [0, 36] } as const;
/** How many snapshots of a kind are kept: daily 1 to 60, weekly 0 to 52, monthly 0 to 36. */
export function behalten(art: keyof typeof GRENZEN, wert: number): number {
  const [von, bis] = GRENZEN[art];
  if (!Number.isFinite(wert)) return von;
  return Math.min(bis, Math.max(von, Math.trunc(wert)));
}
export const behaltenGrenzen = (art: keyof typeof GRENZEN) => GRENZEN[art];

export interface Verlauf {
  letzteOk: number | null;
  letzterVersuch: number | null;
  letzterFehler: string | null;
  letzteNeu: number | null;
}
export function verlaufLesen(x: unknown): Verlauf {
  const s = satz(x);
  return {
    letzteOk: zahlOderNull(s.letzteOk),
    letzterVersuch: zahlOderNull(s.letzterVersuch),
    letzterFehler: typeof s.letzterFehler === 'string' ? s.letzterFehler : null,
    letzteNeu: zahlOderNull(s.letzteNeu),
  };
}

export interface Fortschritt {
  schritt: string;
  prozent: number | null;
  bytesFertig: number | null;
  bytesGesamt: number | null;
}
export function fortschrittLesen(x: unknown): Fortschritt | null {
  if (x === null || typeof x !== 'object' || Array.isArray(x)) return null;
  const s = satz(x);
  return { schritt: text(s.schritt), prozent: zahlOderNull(s.prozent), bytesFertig: zahlOderNull(s.bytesFertig), bytesGesamt: zahlOderNull(s.bytesGesamt) };
}

export interface CloudStand {
  system: System;
  unterstuetzt: boolean;
  eingerichtet: boolean;
  hinweis: string;
  konfig: Konfig;
  verlauf: Verlauf;
  naechster: number | null;
  fortschritt: Fortschritt | null;
  geraetVorschlag: string;
}
export function cloudLesen(x: unknown): CloudStand {
  const s = satz(x);
  return {
    system: systemLesen(s.system),
    // Only an explicit false hides the set-up and backup buttons.
    unterstuetzt: s.unterstuetzt !== false,
    eingerichtet: ja(s.eingerichtet),
    hinweis: text(s.hinweis),
    konfig: konfigLesen(s.konfig),
    verlauf: verlaufLesen(s.verlauf),
    naechster: zahlOderNull(s.naechster),
    fortschritt: fortschrittLesen(s.fortschritt),
    geraetVorschlag: text(s.geraetVorschlag),
  };
}

export interface Stand {
  id: string;
  zeit: string;
  groesse: number | null;
  art: string;
  platte: number | null;
}
/** A count of bytes: a whole number from 0 on, else none. */
const anzahl = (x: unknown): number | null => (typeof x === 'number' && Number.isSafeInteger(x) && x >= 0 ? x : null);

export interface GeraetStaende {
  geraet: string;
  dieses: boolean;
  staende: Stand[];
  gesperrt: boolean;
  fehler: string;
}
export const staendeLesen = (x: unknown): GeraetStaende[] =>
  liste(x, (e) => {
    const s = satz(e);
    const geraet = text(s.geraet);
    if (!geraet) return null;
    const staende = liste(s.staende, (st) => {
      const r = satz(st);
      const id = text(r.id);
      return id ? { id, zeit: text(r.zeit), groesse: anzahl(r.groesse), art: text(r.art), platte: anzahl(r.platte) } : null;
    });
    return { geraet, dieses: ja(s.dieses), staende, gesperrt: ja(s.gesperrt), fehler: text(s.fehler) };
  });

/** The kind of a snapshot: the Windows image, else a Timeshift snapshot. */
export const artText = (art: string): string => (art === 'abbild' ? t('Abbild', 'Image') : 'Timeshift');

/** The details of a snapshot after its time: size, kind and disk. */
export function standDetails(s: Stand): string {
  const teile = [s.groesse !== null ? groesse(s.groesse) : '', artText(s.art)].filter(Boolean).join(' · ');
  return s.platte !== null ? `${teile} · ${t('Platte', 'disk')} ${groesse(s.platte)}` : teile;
}

/** Only the upper-case word, white space around it aside, confirms a restore. */
export const bestaetigt = (wort: string): boolean => wort.trim() === 'WIEDERHERSTELLEN';

/** Cloud actions carry progress of the cloud backup. */
export const istCloud = (aktion: string | null): boolean => aktion !== null && aktion.startsWith('cloud');

/** The text of a running action. */
export function laufText(aktion: string, system: System): string {
  const win = system === 'windows';
  switch (aktion) {
    case 'liste':
      return t('Sicherungspunkte werden gelesen …', 'Reading restore points …');
    case 'erstellen':
      return win
        ? t(
            'Sicherungspunkt wird erstellt … Windows erstellt den Punkt. Das dauert meist 1–5 Minuten, auf grossen Laufwerken auch länger. Die Frage nach Administratorrechten (und ein kurzes PowerShell-Fenster) gehören dazu – mit „Ja“ bestätigen.',
            'Creating restore point … Windows is creating the point. This usually takes 1–5 minutes, longer on large drives. The prompt for administrator rights (and a short PowerShell window) belong to it – confirm with “Yes”.',
          )
        : t('Snapshot wird erstellt …', 'Creating snapshot …');
    case 'einrichten':
      return win ? t('Computerschutz wird eingeschaltet …', 'Turning on system protection …') : t('Timeshift wird installiert …', 'Installing Timeshift …');
    case 'zurueck':
      return t(
        'Zurückspielen wird vorbereitet … Der Rechner startet gleich von selbst neu. Bitte nichts mehr öffnen.',
        'Preparing the restore … The computer restarts by itself shortly. Please don’t open anything else.',
      );
    case 'cloud':
      return t('Systemsicherung in die Cloud läuft …', 'System backup to the cloud running …');
    case 'cloud-einrichten':
      return t('Cloud-Sicherung wird eingerichtet …', 'Setting up cloud backup …');
    case 'cloud-zurueck':
      return t('Stand wird aus der Cloud geholt …', 'Fetching backup from the cloud …');
    default:
      return t('Computer-Backup läuft …', 'Computer backup running …');
  }
}

/** The text of an action that ended well. */
export function erfolgText(aktion: string): string {
  switch (aktion) {
    case 'liste':
      return t('✓ Sicherungspunkte gelesen.', '✓ Restore points read.');
    case 'erstellen':
      return t('✓ Sicherungspunkt erstellt.', '✓ Restore point created.');
    case 'einrichten':
      return t('✓ Eingerichtet.', '✓ Set up.');
    case 'zurueck':
      return t('Zurückspielen gestartet – der Rechner startet gleich neu.', 'Restore started – the computer restarts shortly.');
    case 'cloud':
      return t('✓ Systemsicherung in die Cloud abgeschlossen.', '✓ System backup to the cloud finished.');
    case 'cloud-einrichten':
      return t('✓ Cloud-Sicherung eingerichtet.', '✓ Cloud backup set up.');
    case 'cloud-zurueck':
      return t('✓ Stand aus der Cloud geholt – er steht jetzt unter „Sicherungspunkte“.', '✓ Backup fetched from the cloud – it is now under “Restore points”.');
    default:
      return t('✓ Fertig.', '✓ Done.');
  }
}

/** "läuft seit 14:05", with the bytes of the cloud upload when they are known. */
export function laufZeile(seit: number | null, f: Fortschritt | null): string {
  let zeile = seit !== null ? t('läuft seit ', 'running since ') + uhrzeit(new Date(seit * 1000)) : t('läuft', 'running');
  if (f && f.bytesFertig !== null && f.bytesGesamt !== null) zeile += ` · ${groesse(f.bytesFertig)}${t(' von ', ' of ')}${groesse(f.bytesGesamt)}`;
  return zeile;
}

/** The helper's step with its share done. */
export function schrittZeile(f: Fortschritt | null): string {
  if (!f) return '';
  const prozent = f.prozent !== null ? `${Math.floor(f.prozent)} %` : '';
  return [f.schritt, prozent].filter(Boolean).join(' · ');
}

export const WOCHENTAGE = (): string[] =>
  t('Montag,Dienstag,Mittwoch,Donnerstag,Freitag,Samstag,Sonntag', 'Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday').split(',');
