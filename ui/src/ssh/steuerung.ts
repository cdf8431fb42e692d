// What the SSH section offers its companions (assistant, container card,
// notes): the open consoles, pasting into one, its selection, and opening a
// console to a saved server.

export interface SshSitzungInfo {
  id: string;
  titel: string;
}

export type Einfuegeergebnis = { ok: true; titel: string } | { ok: false; fehler: string };

export interface SshSteuerung {
  /** The console in front, or null when none is open. */
  aktiveSitzung(): SshSitzungInfo | null;
  /** All open consoles, in tab order. */
  sitzungen(): SshSitzungInfo[];
  /**
   * Puts text on the prompt of a console (the one in front when no id is
   * given) without running it: controls other than TAB and LF are dropped,
   * and multi-line text the shell would run at once is refused.
   */
  einfuegen(text: string, sitzungId?: string): Einfuegeergebnis;
  /** The text selected in the console in front ("" without one). */
  auswahl(): string;
  /** Reads the saved servers again and opens a console to one of them. */
  serverOeffnen(serverId: string): Promise<void>;
}
