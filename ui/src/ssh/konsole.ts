// One console of the SSH section: its terminal emulator, its message channel,
// the input and size it sends, the reconnects after a drop, the clipboard
// and the ports its server announces. The view (Sitzung.tsx) shows what it
// publishes; the console lives as long as its tab, also while hidden.
import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { fehlerText, Kanal } from '../bruecke';
import { text } from '../lib/antwort';
import { t } from '../lib/sprache';
import { istDunkel } from '../lib/thema';
import { ssh } from './befehle';
import {
  absichtlichBeendet,
  base64Bytes,
  einfuegenPruefen,
  MAX_VERSUCHE,
  meldungLesen,
  naechsterVersuch,
  Portmelder,
  tunnelLesen,
  type Meldung,
} from './logik';
import type { Einfuegeergebnis } from './steuerung';

/** Where a console connects: a saved server, or an address typed for this once. */
export type Ziel = { serverId: string } | { host: string; port: number; benutzer: string; passwort: string };

/** The key under which consoles to the same server share tmux numbers. */
export const zielSchluessel = (z: Ziel): string => ('serverId' in z ? z.serverId : `${z.benutzer}@${z.host}:${z.port}`);

export type Frage =
  | { art: 'hostschluessel'; fingerabdruck: string; algorithmus: string; geaendert: boolean }
  | { art: 'abfrage'; name: string; anleitung: string; fragen: { text: string; echo: boolean }[] };

export interface KonsoleDaten {
  titel: string;
  ziel: Ziel;
  oeffentlich: string | null;
  tmux: string | null;
  /** Install the vault key once the connection is up. */
  hinterlegen: boolean;
}

/** What the console needs of the section around it. */
export interface Umgebung {
  /** Whether announced ports of this saved server open without asking. */
  zugestimmt(serverId: string): boolean;
}

const SCHRIFT = '"Cascadia Mono", "DejaVu Sans Mono", Consolas, "Ubuntu Mono", monospace';
const DUNKEL: ITheme = { background: '#1e1f22', foreground: '#d8dade', cursor: '#f0f0f0', selectionBackground: '#44475a' };
const HELL: ITheme = {
  background: '#fbfbfa',
  foreground: '#1f2328',
  cursor: '#1f2328',
  selectionBackground: '#c8d7f0',
  // The bright colours of the dark palette are hard to read on white.
  yellow: '#8a6d00',
  brightYellow: '#8a6d00',
  brightWhite: '#57606a',
  white: '#57606a',
};

/** Output waits for the next frame at most this long. */
const NOTFALL_MS = 250;
/** How long a restart waits for the old connection to end. */
const NEUSTART_MS = 5000;

const zeilen = (s: string) => s.replace(/\r?\n/g, '\r\n');
const DIM = (s: string) => `\x1b[2m${zeilen(s)}\x1b[0m\r\n`;
const ROT = (s: string) => `\x1b[31m${zeilen(s)}\x1b[0m\r\n`;
const GELB = (s: string) => `\x1b[33m${zeilen(s)}\x1b[0m\r\n`;
const GRUEN = (s: string) => `\x1b[32m${zeilen(s)}\x1b[0m\r\n`;

const HINTERLEGEN_FEHLT = () =>
  t('Server und Schlüssel sind im Tresor, aber das automatische Hinterlegen ging nicht: ', 'Server and key are in the vault, but installing the key automatically failed: ');
const linkOeffnen = (url: string) => void ssh.linkOeffnen(url).catch(() => undefined);
const NICHT_OFFEN = () => t('Keine offene Verbindung in dieser Konsole.', 'No open connection in this console.');

export class Konsole {
  readonly id = crypto.randomUUID();
  titel: string;
  ziel: Ziel;
  oeffentlich: string | null;
  readonly tmux: string | null;
  hinterlegen: boolean;
  zustand: 'verbinde' | 'offen' | 'zu' = 'verbinde';
  ansicht: 'terminal' | 'dateien' = 'terminal';
  uebertragung: { pfad: string; fertig: number; gesamt: number } | null = null;
  /** Reconnect attempts since the last drop. */
  auto = 0;
  /** Closed by the user: nothing reconnects. */
  manuell = false;
  frage: Frage | null = null;
  /** Announced ports waiting for the user's answer. */
  ports: number[] = [];
  /** The hint under the terminal (a refused paste, a copy). */
  hinweis = '';

  private readonly term: Terminal;
  private readonly fit = new FitAddon();
  private readonly melder = new Portmelder();
  private dekoder = new TextDecoder();
  private kanal: Kanal | null = null;
  private folge = 0;
  private warOffen = false;
  private passwort: string | null = null;
  private zeitgeber: ReturnType<typeof setTimeout> | null = null;
  /** Set while "⟳ Neu verbinden" waits for the old connection's end. */
  private nachEnde: (() => void) | null = null;
  private ausgabe: Uint8Array[] = [];
  private rahmen: number | null = null;
  private notfall: ReturnType<typeof setTimeout> | null = null;
  private eingabe = '';
  private sendet = false;
  private geoeffnet = false;
  private beobachter: ResizeObserver | null = null;
  private readonly hoerer = new Set<() => void>();
  private readonly themaHoerer = () => {
    this.term.options.theme = istDunkel() ? DUNKEL : HELL;
  };

  constructor(
    daten: KonsoleDaten,
    private readonly umgebung: Umgebung,
  ) {
    this.titel = daten.titel;
    this.ziel = daten.ziel;
    this.oeffentlich = daten.oeffentlich;
    this.tmux = daten.tmux;
    this.hinterlegen = daten.hinterlegen;
    if ('passwort' in daten.ziel && daten.ziel.passwort) this.passwort = daten.ziel.passwort;
    this.term = new Terminal({
      fontFamily: SCHRIFT,
      fontSize: 13,
      cursorBlink: true,
      scrollback: 5000,
      theme: istDunkel() ? DUNKEL : HELL,
      allowProposedApi: false,
      // Links the server marks itself (OSC 8) open the same way as found ones, never in this window.
      linkHandler: { activate: (_e, url) => linkOeffnen(url), allowNonHttpProtocols: false },
    });
    this.term.loadAddon(this.fit);
    this.term.loadAddon(new WebLinksAddon((_e, url) => linkOeffnen(url)));
    this.term.onData((d) => this.eingeben(d));
    this.term.onResize(({ cols, rows }) => {
      if (this.zustand === 'offen') void ssh.groesse(this.id, cols, rows).catch(() => undefined);
    });
    this.term.attachCustomKeyEventHandler((ev) => this.taste(ev));
    window.addEventListener('korvane:thema', this.themaHoerer);
  }

  get serverId(): string | null {
    return 'serverId' in this.ziel ? this.ziel.serverId : null;
  }

  get zielSchluessel(): string {
    return zielSchluessel(this.ziel);
  }

  abonnieren(fn: () => void): () => void {
    this.hoerer.add(fn);
    return () => this.hoerer.delete(fn);
  }

  private melden(): void {
    for (const fn of [...this.hoerer]) fn();
  }

  /** Puts the terminal into its element (once, then it connects) and fits it. */
  anhaengen(el: HTMLElement): void {
    if (!this.geoeffnet) {
      this.geoeffnet = true;
      this.term.open(el);
      el.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        if (this.term.hasSelection()) void this.kopieren();
        else void this.ausAblageEinfuegen();
      });
      // Pastes the browser makes itself go through the same rules.
      el.addEventListener(
        'paste',
        (e) => {
          e.preventDefault();
          e.stopPropagation();
          this.einfuegenMitHinweis(e.clipboardData?.getData('text/plain') ?? '');
        },
        true,
      );
      this.beobachter = new ResizeObserver(() => this.anpassen());
      this.beobachter.observe(el);
      this.anpassen();
      // The first connect waits for the terminal's real size.
      void this.verbinden();
      return;
    }
    this.anpassen();
  }

  /** Fits the terminal to its element while that is shown. */
  anpassen(): void {
    const el = this.term.element?.parentElement;
    if (!el || el.clientWidth === 0 || el.clientHeight === 0) return;
    try {
      this.fit.fit();
    } catch {
      /* not laid out yet */
    }
  }

  fokus(): void {
    this.term.focus();
  }

  // Output: batched per animation frame. A window that draws no frames (hidden,
  // minimised) still gets its output after a short time, so nothing piles up.
  private schreiben(daten: Uint8Array | string): void {
    this.ausgabe.push(typeof daten === 'string' ? new TextEncoder().encode(daten) : daten);
    if (this.rahmen !== null) return;
    this.rahmen = requestAnimationFrame(() => this.ausgeben());
    this.notfall = setTimeout(() => this.ausgeben(), NOTFALL_MS);
  }

  private ausgeben(): void {
    if (this.rahmen !== null) cancelAnimationFrame(this.rahmen);
    if (this.notfall !== null) clearTimeout(this.notfall);
    this.rahmen = null;
    this.notfall = null;
    if (this.ausgabe.length === 0) return;
    const teile = this.ausgabe;
    this.ausgabe = [];
    if (teile.length === 1) return this.term.write(teile[0]);
    const gesamt = new Uint8Array(teile.reduce((n, b) => n + b.length, 0));
    let i = 0;
    for (const b of teile) {
      gesamt.set(b, i);
      i += b.length;
    }
    this.term.write(gesamt);
  }

  /** Connects (again); a password given here is used for this console only. */
  async verbinden(passwort?: string): Promise<void> {
    if (this.zeitgeber) clearTimeout(this.zeitgeber);
    this.zeitgeber = null;
    if (passwort) this.passwort = passwort;
    const nummer = ++this.folge;
    this.kanal?.close();
    const kanal = new Kanal<unknown>((m) => {
      if (nummer === this.folge) this.nachricht(meldungLesen(m));
    });
    this.kanal = kanal;
    this.zustand = 'verbinde';
    this.warOffen = false;
    this.dekoder = new TextDecoder();
    this.melden();
    this.anpassen();
    const z = this.ziel;
    try {
      await ssh.verbinden({
        id: this.id,
        tresor: 'serverId' in z ? z.serverId : null,
        host: 'host' in z ? z.host : null,
        port: 'port' in z ? z.port : null,
        benutzer: 'benutzer' in z ? z.benutzer : null,
        passwort: this.passwort,
        schluesselDatei: null,
        passphrase: null,
        cols: this.term.cols,
        rows: this.term.rows,
        bleibend: this.tmux,
        kanal,
      });
    } catch (e) {
      if (nummer !== this.folge) return;
      this.schreiben(ROT(fehlerText(e)));
      this.frage = null;
      this.zustand = 'zu';
      this.melden();
      if (this.auto > 0 && !this.manuell) this.neuPlanen(false);
    }
  }

  private nachricht(m: Meldung | null): void {
    if (!m) return;
    switch (m.art) {
      case 'daten': {
        const bytes = base64Bytes(m.b64);
        this.schreiben(bytes);
        for (const port of this.melder.einspeisen(this.dekoder.decode(bytes, { stream: true }))) this.portAngekuendigt(port);
        return;
      }
      case 'status':
        return this.schreiben(DIM(m.text));
      case 'verbunden':
        this.zustand = 'offen';
        this.warOffen = true;
        this.auto = 0;
        this.manuell = false;
        this.frage = null;
        this.melden();
        void ssh.groesse(this.id, this.term.cols, this.term.rows).catch(() => undefined);
        if (this.hinterlegen && this.oeffentlich) void this.schluesselHinterlegen(undefined, HINTERLEGEN_FEHLT());
        return;
      case 'ende': {
        const warOffen = this.warOffen;
        this.zustand = 'zu';
        this.warOffen = false;
        this.frage = null;
        if (m.grund) this.schreiben(GELB(m.grund));
        this.melden();
        if (this.nachEnde) return this.nachEnde();
        if (warOffen && !this.manuell && !absichtlichBeendet(m.grund)) this.neuPlanen(true);
        return;
      }
      case 'hostschluessel':
      case 'abfrage':
        this.frage = m;
        return this.melden();
      case 'uebertragung':
        this.uebertragung = { pfad: m.pfad, fertig: m.fertig, gesamt: m.gesamt };
        return this.melden();
    }
  }

  /** The next reconnect after a drop (`abriss`) or a failed attempt, until the last one. */
  private neuPlanen(abriss: boolean): void {
    const n = naechsterVersuch(this.auto);
    if (!n) {
      this.schreiben(ROT(t('Automatisches Neuverbinden aufgegeben – „⟳ Neu verbinden“ versucht es wieder.', 'Gave up reconnecting – “⟳ Reconnect” tries again.')));
      return;
    }
    this.auto = n.versuch;
    this.schreiben(
      GELB(
        abriss
          ? t(
              `Verbindung unterbrochen – verbinde in ${n.sekunden} s neu (Versuch ${n.versuch}/${MAX_VERSUCHE}) …`,
              `Connection lost – reconnecting in ${n.sekunden} s (attempt ${n.versuch}/${MAX_VERSUCHE}) …`,
            )
          : t(`Neuer Versuch in ${n.sekunden} s (${n.versuch}/${MAX_VERSUCHE}) …`, `Next attempt in ${n.sekunden} s (${n.versuch}/${MAX_VERSUCHE}) …`),
      ),
    );
    this.zeitgeber = setTimeout(() => void this.verbinden(), n.sekunden * 1000);
  }

  /**
   * "⟳ Neu verbinden": a fresh start of the attempts. A connection still up
   * is ended first and its end awaited (at most a few seconds): the old
   * session's end would otherwise take the new one's place with it.
   */
  async neuVerbinden(passwort?: string): Promise<void> {
    this.manuell = false;
    this.auto = 0;
    if (this.zeitgeber) clearTimeout(this.zeitgeber);
    this.zeitgeber = null;
    if (passwort) this.passwort = passwort;
    if (this.zustand !== 'zu') {
      await new Promise<void>((fertig) => {
        const uhr = setTimeout(fertig, NEUSTART_MS);
        this.nachEnde = () => {
          clearTimeout(uhr);
          fertig();
        };
        void ssh.trennen(this.id).catch(() => undefined);
      });
      this.nachEnde = null;
    }
    await this.verbinden();
  }

  /** "⏏ Trennen": ends the connection without reconnecting. */
  async trennen(): Promise<void> {
    this.manuell = true;
    if (this.zeitgeber) clearTimeout(this.zeitgeber);
    this.zeitgeber = null;
    await ssh.trennen(this.id).catch(() => undefined);
    if (this.zustand !== 'zu') {
      this.zustand = 'zu';
      this.frage = null;
      this.schreiben(DIM(t('Verbindung getrennt.', 'Disconnected.')));
      this.melden();
    }
  }

  /** Closing the tab: disconnects and frees the terminal. */
  async schliessen(): Promise<void> {
    const offen = this.zustand !== 'zu';
    this.manuell = true;
    if (this.zeitgeber) clearTimeout(this.zeitgeber);
    this.kanal?.close();
    this.folge++;
    if (this.rahmen !== null) cancelAnimationFrame(this.rahmen);
    if (this.notfall !== null) clearTimeout(this.notfall);
    window.removeEventListener('korvane:thema', this.themaHoerer);
    this.beobachter?.disconnect();
    this.term.dispose();
    this.hoerer.clear();
    if (offen) await ssh.trennen(this.id).catch(() => undefined);
  }

  async frageBeantworten(antwort: boolean | string[] | null): Promise<void> {
    const f = this.frage;
    this.frage = null;
    this.melden();
    if (!f) return;
    try {
      if (f.art === 'hostschluessel') await ssh.hostschluessel(this.id, antwort === true);
      else await ssh.abfrage(this.id, Array.isArray(antwort) ? antwort : null);
    } catch (e) {
      this.schreiben(ROT(fehlerText(e)));
    }
  }

  // Input.
  private eingeben(d: string): void {
    if (this.zustand !== 'offen') return;
    this.eingabe += d;
    if (!this.sendet) void this.abschicken();
  }

  /** Sends the input; what is typed meanwhile goes with the next send. */
  private async abschicken(): Promise<void> {
    this.sendet = true;
    while (this.eingabe && this.zustand === 'offen') {
      const daten = this.eingabe;
      this.eingabe = '';
      try {
        await ssh.eingabe(this.id, daten);
      } catch (e) {
        this.schreiben(ROT(fehlerText(e)));
        this.eingabe = '';
      }
    }
    this.sendet = false;
  }

  private taste(ev: KeyboardEvent): boolean {
    const k = ev.key.toLowerCase();
    const einfuegen = (ev.ctrlKey && !ev.shiftKey && !ev.altKey && k === 'v') || (ev.shiftKey && !ev.ctrlKey && ev.key === 'Insert');
    const kopieren = (ev.ctrlKey && ev.shiftKey && k === 'c') || (ev.ctrlKey && !ev.shiftKey && !ev.altKey && k === 'c' && this.term.hasSelection());
    if (!einfuegen && !kopieren) return true;
    ev.preventDefault();
    if (ev.type === 'keydown') {
      if (einfuegen) void this.ausAblageEinfuegen();
      else void this.kopieren();
    }
    return false;
  }

  private hinweisZeigen(s: string): void {
    this.hinweis = s;
    this.melden();
  }

  async ausAblageEinfuegen(): Promise<void> {
    try {
      this.einfuegenMitHinweis(text(await ssh.ablageLesen()));
    } catch (e) {
      this.hinweisZeigen(fehlerText(e));
    }
  }

  private einfuegenMitHinweis(roh: string): void {
    const r = this.einfuegen(roh);
    this.hinweisZeigen(r.ok ? '' : r.fehler);
  }

  /** Puts text on the prompt (bracketed where the shell asks for it), never runs it. */
  einfuegen(roh: string, mehrzeilig?: () => string): Einfuegeergebnis {
    if (this.zustand !== 'offen') return { ok: false, fehler: NICHT_OFFEN() };
    const r = einfuegenPruefen(roh, this.term.modes.bracketedPasteMode, mehrzeilig);
    if (!r.ok) return r;
    if (r.text) this.term.paste(r.text);
    this.term.focus();
    return { ok: true, titel: this.titel };
  }

  auswahl(): string {
    return this.term.getSelection();
  }

  async kopieren(): Promise<void> {
    const s = this.term.getSelection();
    if (!s) return;
    try {
      await ssh.ablageSchreiben(s);
      this.hinweisZeigen(t('Kopiert.', 'Copied.'));
    } catch (e) {
      this.hinweisZeigen(fehlerText(e));
    }
  }

  /** Adds the vault key to the server's authorized keys; the terminal says how it went. */
  async schluesselHinterlegen(erfolg?: string, fehlerVorsatz = ''): Promise<boolean> {
    const oeffentlich = this.oeffentlich;
    if (!oeffentlich) return false;
    this.hinterlegen = false;
    try {
      await ssh.schluesselHinterlegen(this.id, oeffentlich);
      this.schreiben(
        GRUEN(
          erfolg ??
            t('✓ SSH-Schlüssel auf dem Server hinterlegt – ab jetzt genügt ein Klick auf den Server.', '✓ SSH key installed on the server – from now on one click on the server is enough.'),
        ),
      );
      return true;
    } catch (e) {
      this.schreiben(ROT(fehlerVorsatz + fehlerText(e)));
      return false;
    }
  }

  /** A quick connection became a saved server with its own key. */
  gespeichert(serverId: string, titel: string, oeffentlich: string): void {
    this.ziel = { serverId };
    this.titel = titel;
    this.oeffentlich = oeffentlich;
    this.melden();
  }

  schreibeText(s: string, art: 'rot' | 'gruen' | 'dim' = 'dim'): void {
    this.schreiben(art === 'rot' ? ROT(s) : art === 'gruen' ? GRUEN(s) : DIM(s));
  }

  // Announced ports.
  private portAngekuendigt(port: number): void {
    const id = this.serverId;
    if (id && this.umgebung.zugestimmt(id)) {
      void this.tunnelOeffnen(port);
      return;
    }
    if (!this.ports.includes(port)) this.ports = [...this.ports, port];
    this.melden();
  }

  portAusblenden(port: number): void {
    this.ports = this.ports.filter((p) => p !== port);
    this.melden();
  }

  /** Opens a tunnel to an announced port, on the same local port if free, and shows it in the browser. */
  async tunnelOeffnen(port: number): Promise<void> {
    this.portAusblenden(port);
    let antwort: unknown;
    try {
      antwort = await ssh.tunnelOeffnen(this.id, port, port);
    } catch {
      try {
        antwort = await ssh.tunnelOeffnen(this.id, port, null);
      } catch (e) {
        this.schreiben(ROT(t(`Tunnel zu Port ${port} nicht möglich: `, `Tunnel to port ${port} not possible: `) + fehlerText(e)));
        return;
      }
    }
    const tunnel = tunnelLesen(antwort);
    if (!tunnel) return;
    this.schreiben(GRUEN(t(`🌐 Tunnel geöffnet: ${tunnel.url} → Port ${port} auf dem Server`, `🌐 Tunnel open: ${tunnel.url} → port ${port} on the server`)));
    void ssh.linkOeffnen(tunnel.url).catch(() => undefined);
  }

  umschalten(ansicht: 'terminal' | 'dateien'): void {
    this.ansicht = ansicht;
    this.melden();
  }
}
