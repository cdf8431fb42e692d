// Every character of the page's texts beyond ASCII has a glyph in a font that
// the package depends on (and the set-up script installs): checked through
// fontconfig's charset, per character, against the files of those packages.
// Where the default sans-serif font lacks a character, the page's font stack
// names a font that has it, so the webview never has to guess.
// node tests/schrift.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const wurzel = new URL('../..', import.meta.url).pathname;
const lauf = (programm, argumente) => execFileSync(programm, argumente, { encoding: 'utf8' });

function dateien(ordner) {
  return readdirSync(ordner, { withFileTypes: true }).flatMap((e) => {
    const p = join(ordner, e.name);
    if (e.isDirectory()) return dateien(p);
    return /\.(tsx?|css|html)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

/** The characters above ASCII in the page's sources, with one file each for the message. */
function zeichenDerSeite() {
  const zeichen = new Map();
  for (const datei of [...dateien(join(wurzel, 'ui/src')), join(wurzel, 'ui/index.html')])
    for (const z of readFileSync(datei, 'utf8')) {
      const c = z.codePointAt(0);
      // Variation selectors and the zero-width joiner only steer the glyph before them.
      if (c > 0x7f && c !== 0x200d && !(c >= 0xfe00 && c <= 0xfe0f) && !zeichen.has(c)) zeichen.set(c, datei.slice(wurzel.length));
    }
  return zeichen;
}

/** The font packages of the .deb's dependencies; each is installed by the set-up script too. */
function schriftpakete() {
  const packaging = readFileSync(join(wurzel, 'cmake/Packaging.cmake'), 'utf8');
  const abh = /CPACK_DEBIAN_PACKAGE_DEPENDS\s+"([^"]*)"/.exec(packaging);
  assert.ok(abh, 'no package dependencies in cmake/Packaging.cmake');
  const pakete = abh[1].split(',').map((x) => x.trim().split(/\s/)[0]).filter((x) => x.startsWith('fonts-'));
  assert.ok(pakete.length > 0, 'the package depends on no font');
  const einrichten = readFileSync(join(wurzel, 'scripts/install-deps.sh'), 'utf8');
  for (const p of pakete) assert.match(einrichten, new RegExp(`(^|\\s)${p}(\\s|$)`, 'm'), `${p} is not installed by scripts/install-deps.sh`);
  return pakete;
}

/** The font families the page's body text names, in order. */
function schriftstapel() {
  const css = readFileSync(join(wurzel, 'ui/src/stil.css'), 'utf8');
  const body = /\nbody\s*\{[^}]*\bfont:\s*[^;]*?\d+px\/[\d.]+\s+([^;]+);/.exec(css);
  assert.ok(body, 'no font shorthand for body in ui/src/stil.css');
  return body[1].split(',').map((x) => x.trim().replace(/^['"]|['"]$/g, ''));
}

const pakete = schriftpakete();
const dateienDerPakete = new Set(
  pakete.flatMap((p) => lauf('dpkg', ['-L', p]).split('\n').filter((f) => /\.(ttf|otf|ttc)$/i.test(f))),
);
assert.ok(dateienDerPakete.size > 0, `no font files in ${pakete.join(', ')} – run scripts/install-deps.sh`);
const stapel = schriftstapel();
const grundschrift = lauf('fc-match', ['-f', '%{family[0]}', 'sans-serif']);
const fehlen = [];
const ungenannt = [];
const zeichen = zeichenDerSeite();
for (const [c, datei] of zeichen) {
  const hex = c.toString(16);
  const fonts = lauf('fc-list', [`:charset=${hex}`, 'file', 'family'])
    .split('\n')
    .filter(Boolean)
    .map((z) => {
      const [file, family = ''] = z.split(/: (.*)/s);
      return { file, familien: family.split(',') };
    })
    .filter((f) => dateienDerPakete.has(f.file));
  const zeigen = `U+${hex.toUpperCase().padStart(4, '0')} ${String.fromCodePoint(c)} (${datei})`;
  if (!fonts.length) fehlen.push(zeigen);
  else if (!fonts.some((f) => f.familien.some((fam) => fam === grundschrift || stapel.includes(fam)))) ungenannt.push(`${zeigen}: ${fonts.map((f) => f.familien[0]).join(', ')}`);
}
assert.deepEqual(fehlen, [], `no font of ${pakete.join(', ')} has these characters`);
assert.deepEqual(ungenannt, [], `the font stack (${stapel.join(', ')}) names no font for these characters`);
console.log(`ok   ${zeichen.size} characters beyond ASCII, each in a font of ${pakete.join(', ')}`);
console.log('1 passed, 0 failed');
