// A tiny page for the chat window's start script: reads {script, href,
// local, session, werfen} as JSON on standard input, runs the script with
// that address and storage, and prints {ersetzt (the address it replaced the
// page with, or null), local, session, geworfen} as JSON. With `werfen`
// every storage read throws, as a page whose storage is blocked does.
import { readFileSync } from 'node:fs';

const eingabe = JSON.parse(readFileSync(0, 'utf8'));
const url = new URL(eingabe.href);
let ersetzt = null;

function speicher(anfang) {
  const d = new Map(Object.entries(anfang || {}));
  return {
    getItem(k) {
      if (eingabe.werfen) throw new Error('blocked');
      return d.has(k) ? d.get(k) : null;
    },
    setItem(k, v) { d.set(k, String(v)); },
    inhalt() { return Object.fromEntries(d); },
  };
}
const local = speicher(eingabe.local);
const session = speicher(eingabe.session);
const location = {
  protocol: url.protocol,
  host: url.host,
  pathname: url.pathname,
  search: url.search,
  hash: url.hash,
  replace(a) { ersetzt = a; },
};

let geworfen = false;
try {
  new Function('location', 'localStorage', 'sessionStorage', eingabe.script)(location, local, session);
} catch (e) {
  geworfen = true;
}
process.stdout.write(JSON.stringify({ ersetzt, local: local.inhalt(), session: session.inhalt(), geworfen }));
