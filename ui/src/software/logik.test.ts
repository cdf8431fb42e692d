import { describe, expect, it } from 'vitest';
import { spracheFuerTest as setzeSpracheFuerTests } from '../lib/sprache';
import {
  angeboten,
  artText,
  auftragText,
  favoritZustand,
  fehlendeFavoriten,
  gefiltert,
  installiertText,
  istWindows,
  katalogLesen,
  ohneInstallationHinweis,
  updates,
  warteschlangeText,
} from './logik';

const katalog = katalogLesen({
  erstellt: '2026-12-01',
  kategorien: [{ id: 'k', name: 'K', icon: '🔧' }],
  programme: [
    { id: 'msi', name: 'Msi', kategorie: 'k', geprueft: true, hersteller: 'Firma', windows: { datei: 'a.msi', art: 'wix', groesse: 5 } },
    { id: 'zip', name: 'Zip', kategorie: 'k', geprueft: true, windows: { datei: 'a.ZIP', art: 'portable' } },
    { id: 'exe', name: 'Exe', kategorie: 'm', geprueft: true, beschreibung: 'Ein Werkzeug', windows: { datei: 'a.exe', art: 'portable' } },
    { id: 'alt', name: 'Alt', kategorie: 'k', geprueft: false, windows: { datei: 'b.msi', art: 'msi' } },
    { id: 'flat', name: 'Flat', kategorie: 'k', geprueft: false, windows: null, linux: { flatpak: 'org.f.F', version: '1' } },
  ],
});

describe('software tab logic', () => {
  it('offers the checked Windows packages on Windows and the Flatpak ones elsewhere', () => {
    expect(istWindows('Mozilla/5.0 (Windows NT 10.0; Win64; x64)')).toBe(true);
    expect(istWindows('Mozilla/5.0 (X11; Linux x86_64)')).toBe(false);
    const w = angeboten(katalog, true);
    expect(w.programme.map((p) => p.id)).toEqual(['msi', 'zip', 'exe']);
    expect(w.nichtVerfuegbar).toBe(2);
    expect(angeboten(katalog, false).programme.map((p) => p.id)).toEqual(['flat']);
  });

  it('names kinds, hints and states in both languages', () => {
    for (const [sprache, erwartet] of [
      ['de', ['MSI', 'PORTABEL (ZIP)', 'läuft ohne Installation – Datei direkt starten', '⬆ Update 2 · installiert 1', '✓ installiert 1', 'Lädt … 50 % · 50 B / 100 B 10 B/s', 'Prüft Prüfsumme … 10 %', '✓ Geladen und geprüft']],
      ['en', ['MSI', 'PORTABLE (ZIP)', 'runs without installation – start the file directly', '⬆ Update 2 · installed 1', '✓ installed 1', 'Downloading … 50 % · 50 B / 100 B 10 B/s', 'Verifying checksum … 10 %', '✓ Downloaded and verified']],
    ] as const) {
      setzeSpracheFuerTests(sprache);
      const [msi, zip, exe] = angeboten(katalog, true).programme;
      expect([
        artText(msi.windows!),
        artText(zip.windows!),
        ohneInstallationHinweis(exe.windows!),
        installiertText({ id: 'x', version: '1', update: '2', anzeigeName: '' }),
        installiertText({ id: 'x', version: '1', update: null, anzeigeName: '' }),
        auftragText({ id: 'x', zustand: 'laden', fertig: 50, gesamt: 100, bps: 10, meldung: null }),
        auftragText({ id: 'x', zustand: 'pruefen', fertig: 1, gesamt: 10, bps: 0, meldung: null }),
        auftragText({ id: 'x', zustand: 'fertig', fertig: 1, gesamt: 1, bps: 0, meldung: null }),
      ]).toEqual(erwartet);
    }
    setzeSpracheFuerTests('de');
  });

  it('lists updates, favourites and the queue line', () => {
    setzeSpracheFuerTests('de');
    const { programme } = angeboten(katalog, true);
    const status = [
      { id: 'msi', version: '1', update: '2', anzeigeName: '' },
      { id: 'exe', version: '1', update: '2', anzeigeName: '' },
      { id: 'zip', version: '1', update: null, anzeigeName: '' },
    ];
    expect(updates(programme, status).map((u) => [u.programm.id, u.portabel])).toEqual([['msi', false], ['exe', true]]);
    expect(fehlendeFavoriten(['zip', 'msi', 'exe', 'weg'], programme, status, true)).toEqual(['msi']);
    expect(favoritZustand(undefined, undefined, true)).toBe(' · heute nicht verfügbar');
    expect(favoritZustand(programme[2], status[1], true)).toBe(' · läuft ohne Installation');
    expect(favoritZustand(programme[0], status[0], true)).toBe(' · ⬆ Update (installiert 1)');
    expect(favoritZustand(programme[1], undefined, true)).toBe(' · nicht installiert');
    const name = (id: string) => id.toUpperCase();
    const w = { ids: ['a', 'b', 'c'], aktuell: 'b', fertig: ['a'], fehler: [], laeuft: true, abbruch: true };
    expect(warteschlangeText(w, name)).toBe('1 / 3 erledigt · gerade: B · hält nach dem aktuellen Programm an …');
    expect(warteschlangeText({ ...w, laeuft: false, aktuell: null, fehler: [{ id: 'b', meldung: 'x' }] }, name)).toBe('1 aktualisiert, 1 fehlgeschlagen: B (x)');
    expect(warteschlangeText({ ...w, laeuft: false, aktuell: null }, name)).toBe('1 aktualisiert – erledigt');
    expect(gefiltert(programme, status, null, false, 'werkzeug').map((p) => p.id)).toEqual(['exe']);
    expect(gefiltert(programme, status, 'k', true, '').map((p) => p.id)).toEqual(['msi', 'zip']);
    expect(gefiltert(programme, status, null, false, 'FIRMA').map((p) => p.id)).toEqual(['msi']);
  });
});
