// A tiny document for the integration window's page scripts: reads
// {script, origin, active, elements:[…]} as JSON on standard input, runs the
// script against it and prints what the script did, as JSON.
//
// An element: {sel, tag ("INPUT"|"TEXTAREA"|"BUTTON"), type, name, id,
// autocomplete, disabled, readOnly, hidden, eigenerWert (a value property the
// page set on the element itself)}. Selectors are matched by equality; a
// selector beginning with "[[" is invalid and throws, as a browser would.
import { readFileSync } from 'node:fs';

const eingabe = JSON.parse(readFileSync(0, 'utf8'));
const log = [];
const zeitgeber = [];

class Event {
  constructor(type, opts = {}) {
    this.type = type;
    this.bubbles = !!opts.bubbles;
  }
}

class Element {
  constructor(d) {
    this.d = d;
    this.tagName = d.tag || 'INPUT';
    this.name = d.name || '';
    this.id = d.id || '';
    this.disabled = !!d.disabled;
    this.readOnly = !!d.readOnly;
    this.offsetParent = d.hidden ? null : {};
    this._wert = '';
    if (d.eigenerWert)
      Object.defineProperty(this, 'value', {
        get: () => this._wert,
        set: (v) => log.push({ was: 'eigener-setter', el: d.sel, wert: v }),
      });
  }
  get type() {
    return this.d.type === undefined ? (this.tagName === 'INPUT' ? 'text' : '') : this.d.type;
  }
  getAttribute(n) {
    return n === 'autocomplete' && this.d.autocomplete !== undefined ? this.d.autocomplete : null;
  }
  dispatchEvent(e) {
    log.push({ was: 'ereignis', el: this.d.sel, typ: e.type, bubbles: e.bubbles });
    return true;
  }
  click() {
    log.push({ was: 'klick', el: this.d.sel });
  }
  focus() {
    log.push({ was: 'fokus', el: this.d.sel });
  }
}
// The native value property of a kind of field, as the engine has it.
function wertEigenschaft(klasse, art) {
  Object.defineProperty(klasse.prototype, 'value', {
    get() {
      return this._wert;
    },
    set(v) {
      this._wert = v;
      log.push({ was: 'setter', art, el: this.d.sel, wert: v });
    },
  });
}
class HTMLInputElement extends Element {}
wertEigenschaft(HTMLInputElement, 'input');
class HTMLTextAreaElement extends Element {}
wertEigenschaft(HTMLTextAreaElement, 'textarea');
class HTMLButtonElement extends Element {}

const elemente = (eingabe.elements || []).map((d) => {
  if (d.tag === 'TEXTAREA') return new HTMLTextAreaElement(d);
  if (d.tag === 'BUTTON') return new HTMLButtonElement(d);
  return new HTMLInputElement(d);
});

const document = {
  get activeElement() {
    return elemente.find((e) => e.d.sel === eingabe.active) || null;
  },
  querySelector(sel) {
    if (sel.startsWith('[[')) throw new SyntaxError('invalid selector');
    log.push({ was: 'abfrage', sel });
    return elemente.find((e) => e.d.sel === sel) || null;
  },
  querySelectorAll(sel) {
    if (sel !== 'input') throw new Error('unexpected selector ' + sel);
    return elemente.filter((e) => e.tagName === 'INPUT');
  },
};

const location = { origin: eingabe.origin };
const setTimeout = (fn, ms) => zeitgeber.push({ fn, ms });

const ergebnis = new Function(
  'document', 'location', 'setTimeout', 'Event', 'HTMLInputElement',
  'return eval(' + JSON.stringify(eingabe.script) + ');',
)(document, location, setTimeout, Event, HTMLInputElement);

for (const z of zeitgeber) {
  log.push({ was: 'zeitgeber', ms: z.ms });
  z.fn();
}
process.stdout.write(JSON.stringify({ ergebnis: ergebnis === undefined ? null : ergebnis, log }));
