// The player window in Debian's Chromium against a scripted back end
// (tests/geruest.mjs), with a clip made by ffmpeg served with ranges on
// loopback in place of the media server: the address rules, the sorted play
// list, the codec gate and the external-player offer, resume and volume.
// node tests/player.mjs <dist folder> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ausfuehren, befehle, bis, fotos, seiteOeffnen, test } from './geruest.mjs';

const ordner = mkdtempSync(join(tmpdir(), 'kv-player-'));
const clip = join(ordner, 'clip.webm');
try {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', '75', '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '50k', '-c:a', 'libopus', clip]);
} catch (e) {
  throw new Error(`ffmpeg could not make the clip (install the Debian package ffmpeg): ${e}`);
}
const bytes = readFileSync(clip);
rmSync(ordner, { recursive: true, force: true });
const bereiche = [];
const medien = createServer((req, res) => {
  const r = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
  bereiche.push(req.headers.range ?? '-');
  const kopf = { 'content-type': 'video/webm', 'accept-ranges': 'bytes', 'cache-control': 'no-store' };
  if (!r) return res.writeHead(200, { ...kopf, 'content-length': bytes.length }).end(bytes);
  const von = Number(r[1]);
  const bis_ = r[2] ? Math.min(Number(r[2]), bytes.length - 1) : bytes.length - 1;
  res.writeHead(206, { ...kopf, 'content-length': bis_ - von + 1, 'content-range': `bytes ${von}-${bis_}/${bytes.length}` });
  res.end(bytes.subarray(von, bis_ + 1));
});
await new Promise((r) => medien.listen(0, '127.0.0.1', r));
const clipUrl = (name) => `http://127.0.0.1:${medien.address().port}/m/t/perso/${encodeURIComponent(name)}`;

const fragment = (datei, ordner_ = '/Persoenlich/Filme', bereich = 'perso') =>
  '#player=' + encodeURIComponent(JSON.stringify({ bereich, datei, ordner: ordner_ })).replace(/%20/g, '+');
const LISTE = [
  { name: 'b.webm', isDir: false, size: 1 }, { name: 'a.webm', isDir: false, size: 1 }, { name: 'notiz.txt', isDir: false, size: 1 },
  { name: 'film.mkv', isDir: false, size: 1 }, { name: 'c.mp4', isDir: false, size: 1 }, { name: 'd.webm', isDir: false, size: 1 },
];
const FORMATE = {
  'c.mp4': { bekannt: true, container: 'mp4', video: [{ codec: 'mpeg4' }], audio: [] },
  'd.webm': { bekannt: true, container: 'webm', video: [{ codec: 'vp9' }], audio: [{ codec: 'eac3' }] },
};
function antworten({ player = { vorhanden: true, name: 'mpv', pfad: '/usr/bin/mpv' }, store = false } = {}) {
  return {
    list_dir: () => LISTE,
    media_format: ({ path }) => FORMATE[path.split('/').pop()] ?? { bekannt: true, video: [{ codec: 'vp9' }], audio: [{ codec: 'opus' }] },
    media_url: ({ path }) => clipUrl(path.split('/').pop()),
    media_extern_status: () => player,
    media_store_freigabe: () => store,
    media_extern: () => 'mpv',
  };
}
const videoZeit = (page) => page.evaluate(() => document.querySelector('.player video')?.currentTime ?? -1);

test('a broken address or another area leaves the page empty', async () => {
  for (const f of ['#player=%7B', fragment('a.webm', '/Persoenlich', 'privat'), '#player=' + encodeURIComponent('{"bereich":"perso","ordner":3,"datei":"a"}')]) {
    const { page, aufrufe } = await seiteOeffnen(antworten(), { fragment: f });
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.player').count(), 0, f);
    assert.deepEqual(befehle(aufrufe), [], f);
  }
});

test('the play list is the sorted media files; the file plays from the stream address, seeks with ranges and goes on at its end', async () => {
  const { page, aufrufe } = await seiteOeffnen(antworten(), { fragment: fragment('a.webm'), speicher: { 'kv-player-volume': '0.3' } });
  await page.locator('.player video').waitFor();
  assert.deepEqual(await page.locator('.playliste li').allTextContents(), ['a.webm', 'b.webm', 'c.mp4', 'd.webm', 'film.mkv']);
  await page.waitForFunction(() => document.querySelector('.player video').currentTime > 0.3);
  assert.equal(await page.evaluate(() => document.querySelector('.player video').volume), 0.3);
  assert.deepEqual(aufrufe.find((a) => a.cmd === 'media_url').args, { bereich: 'perso', path: '/Persoenlich/Filme/a.webm' });
  bereiche.length = 0;
  await page.locator('.player').focus();
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('.player video').currentTime >= 10);
  await page.screenshot({ path: join(fotos, 'player.png') });
  // At the end the next file of the list plays.
  await page.evaluate(() => { const v = document.querySelector('.player video'); v.currentTime = v.duration - 0.3; });
  await bis(() => aufrufe.filter((a) => a.cmd === 'media_url').length >= 2, 'the next file was not asked for');
  assert.equal(aufrufe.filter((a) => a.cmd === 'media_url')[1].args.path, '/Persoenlich/Filme/b.webm');
});

test('resume: a stored position is taken up unless it is too early or too near the end', async () => {
  for (const [gespeichert, erwartet] of [['30', 30], ['3', 0], ['70', 0]]) {
    const { page } = await seiteOeffnen(antworten(), { fragment: fragment('a.webm'), speicher: { 'kv-player-pos:/Persoenlich/Filme/a.webm': gespeichert } });
    await page.waitForFunction(() => document.querySelector('.player video')?.readyState >= 1);
    const zeit = await videoZeit(page);
    assert.ok(Math.abs(zeit - erwartet) < 2, `stored ${gespeichert}: at ${zeit}`);
    if (erwartet) assert.equal(await page.locator('.meldung').innerText(), 'Fortgesetzt bei 0:30.');
  }
});

test('the codec gate: extensions, blocked codecs and the offer of the found player, the store or the web site', async () => {
  const faelle = [
    ['film.mkv', {}, '„film.mkv“ kann der eingebaute Player nicht abspielen.', '▶ In mpv öffnen'],
    ['c.mp4', {}, '„c.mp4“ kann der eingebaute Player nicht abspielen (Video mpeg4).', '▶ In mpv öffnen'],
    ['d.webm', {}, '„d.webm“ kann der eingebaute Player nicht abspielen (Tonspur eac3).', '▶ In mpv öffnen'],
    ['film.mkv', { player: { vorhanden: false, name: '', pfad: '' }, store: true }, '„film.mkv“ kann der eingebaute Player nicht abspielen.', '📦 Aus unserem Software Store installieren'],
    ['film.mkv', { player: { vorhanden: false, name: '', pfad: '' }, store: false }, '„film.mkv“ kann der eingebaute Player nicht abspielen.', '⬇ VLC herunterladen (videolan.org)'],
  ];
  for (const [datei, optionen, grund, knopf] of faelle) {
    const { page, aufrufe } = await seiteOeffnen(antworten(optionen), { fragment: fragment(datei) });
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('p').innerText(), grund);
    await dialog.getByRole('button', { name: knopf }).click();
    assert.ok(!befehle(aufrufe).includes('media_url'), `${datei}: no stream`);
    if (knopf.startsWith('▶')) {
      await bis(() => befehle(aufrufe).includes('media_extern'), 'media_extern was not called');
      assert.deepEqual(aufrufe.find((a) => a.cmd === 'media_extern').args, { bereich: 'perso', path: `/Persoenlich/Filme/${datei}` });
      await page.locator('.meldung', { hasText: 'In mpv geöffnet.' }).waitFor();
    } else if (knopf.startsWith('📦')) {
      await bis(() => befehle(aufrufe).includes('store_oeffnen'), 'store_oeffnen was not called');
      assert.deepEqual(aufrufe.find((a) => a.cmd === 'store_oeffnen').args, { ids: ['VideoLAN.VLC', 'mpv.net', 'shinchiro.mpv'], name: 'VLC' });
    } else {
      await bis(() => befehle(aufrufe).includes('link_oeffnen'), 'the web site was not opened');
    }
  }
});

test('English texts of the offer', async () => {
  const { page } = await seiteOeffnen(antworten(), { fragment: fragment('film.mkv'), sprache: 'en', speicher: { 'kv-sprache': 'en' } });
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('h2').innerText(), 'Play in mpv?');
  assert.equal(await dialog.locator('p').innerText(), 'The built-in player can\'t play “film.mkv”.');
});

await ausfuehren();
