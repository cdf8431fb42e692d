import { describe, expect, it } from 'vitest';
import { linkZiele } from './auszeichnung';
import { GRUPPEN, guideWaehlen, nachGruppen, type Guide } from './guide';
import { GUIDES as DE } from './texte_de';
import { GUIDES as EN } from './texte_en';

// The ids and German titles every installation shows, in this order.
const LISTE: [string, string][] = [
  ['erste-schritte', 'Erste Schritte'],
  ['was-ist-korvane', 'Korvane im Überblick'],
  ['sicherheit', 'Sicherheit: so schützt du dich'],
  ['anmelden', 'Anmelden & Kennwort'],
  ['zwei-faktor', 'Zwei-Faktor-Anmeldung'],
  ['handy', 'Korvane auf dem Handy (Android)'],
  ['einstellungen', 'Einstellungen & Updates'],
  ['persoenlicher-bereich', 'Persönlicher Bereich'],
  ['synchronisation', 'Ordner automatisch sichern'],
  ['computer-backup', 'Computer-Backup'],
  ['laufwerk', 'Als Laufwerk einbinden'],
  ['cloud', 'Cloud-Verbindungen'],
  ['abspielen', 'Audio und Video abspielen'],
  ['bilder', 'Bilder ansehen'],
  ['office', 'Office: PDF, Tabellen, Text'],
  ['tresor', 'Passwort-Tresor'],
  ['notfallblatt', 'Notfallblatt'],
  ['veracrypt', 'Verschlüsselte Container (VeraCrypt)'],
  ['software', 'Software sicher installieren'],
  ['iso-usb', 'ISO-Downloader & USB-Boot-Stick'],
  ['integrationen', 'Integrationen'],
  ['mail', 'Mail'],
  ['kalender', 'Kalender'],
  ['ssh', 'SSH-Konsole & Schlüssel'],
  ['container', 'Mein Container'],
  ['notizen', 'Notizen'],
  ['ki', 'KI-Assistent'],
  ['chat', 'Chat'],
  ['hilfe', 'Remote-Hilfe'],
  ['support', 'Support'],
];

/** Every field that is drawn with inline markup. */
const felder = (g: Guide) => [g.kurz, ...g.wozu, g.fuerWen ?? '', g.brauchst ?? '', g.text];

describe.each([
  ['German', DE],
  ['English', EN],
])('the %s guides', (_sprache, guides) => {
  const ids = new Set(guides.map((g) => g.id));

  it('every guide link names an existing guide, and every "[[" is a link', () => {
    for (const g of guides) {
      const ziele = felder(g).flatMap(linkZiele);
      expect(ziele.filter((z) => !ids.has(z)), g.id).toEqual([]);
      const oeffner = felder(g).join('\n').split('[[').length - 1;
      expect(ziele.length, `${g.id}: a "[[" that does not form a link`).toBe(oeffner);
    }
  });

  it('every guide has its parts filled', () => {
    for (const g of guides) {
      for (const [feld, wert] of Object.entries({ icon: g.icon, titel: g.titel, kurz: g.kurz, text: g.text })) expect(wert.trim(), `${g.id}.${feld}`).not.toBe('');
      expect(g.wozu.length, g.id).toBeGreaterThan(0);
      expect(g.wozu.every((w) => w.trim() !== ''), g.id).toBe(true);
    }
  });

  it('the groups follow each other in the fixed order, each as one block', () => {
    const namen = nachGruppen(guides).map((x) => x.gruppe);
    const alle = GRUPPEN.map((x) => (guides === DE ? x.de : x.en));
    expect(namen).toEqual(alle);
    expect(nachGruppen(guides).flatMap((x) => x.guides)).toEqual(guides);
  });
});

describe('both languages', () => {
  it('have the fixed ids in the fixed order, with the German titles', () => {
    expect(DE.map((g) => [g.id, g.titel])).toEqual(LISTE);
    expect(EN.map((g) => g.id)).toEqual(LISTE.map(([id]) => id));
  });

  it('put each guide into the same group and link to the same guides', () => {
    DE.forEach((de, i) => {
      const en = EN[i];
      const k = GRUPPEN.findIndex((x) => x.de === de.gruppe);
      expect(k, de.id).toBeGreaterThanOrEqual(0);
      expect(en.gruppe, de.id).toBe(GRUPPEN[k].en);
      expect(en.icon, de.id).toBe(de.icon);
      expect(new Set(felder(en).flatMap(linkZiele)), de.id).toEqual(new Set(felder(de).flatMap(linkZiele)));
      expect([en.fuerWen === undefined, en.brauchst === undefined], de.id).toEqual([de.fuerWen === undefined, de.brauchst === undefined]);
    });
  });
});

describe('which guide is shown', () => {
  const g = (id: string) => ({ id }) as Guide;
  const liste = [g('a'), g('b')];
  it.each([
    ['the stored id', 'b', 'b'],
    ['nothing stored: the first', null, 'a'],
    ['an unknown id: the first', 'weg', 'a'],
    ['an empty id: the first', '', 'a'],
  ])('%s', (_name, id, erwartet) => {
    expect(guideWaehlen(liste, id)?.id).toBe(erwartet);
  });
  it('no guides: none', () => {
    expect(guideWaehlen([], 'a')).toBeUndefined();
  });
});
