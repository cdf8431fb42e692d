import { beforeEach, describe, expect, it, vi } from 'vitest';

// A window with the message handler and the program's origin, faked.
const gesendet: unknown[] = [];
let antworten: (nachricht: { cmd: string; args: unknown }) => unknown;
const fetchMock = vi.fn();
(globalThis as any).window = {
  webkit: {
    messageHandlers: {
      kv: {
        postMessage: async (text: string) => {
          const n = JSON.parse(text);
          gesendet.push(n);
          return JSON.stringify(antworten(n));
        },
      },
    },
  },
};
(globalThis as any).fetch = fetchMock;

const b = await import('./bruecke');

beforeEach(() => {
  gesendet.length = 0;
  fetchMock.mockReset();
});

describe('invoke', () => {
  it('sends JSON calls through the message handler and rejects with the error value', async () => {
    antworten = (n) => (n.cmd === 'get_settings' ? { ok: true, wert: { parallel: 2 } } : { ok: false, wert: { code: 'other', message: 'nein' } });
    await expect(b.invoke('get_settings')).resolves.toEqual({ parallel: 2 });
    expect(gesendet).toEqual([{ cmd: 'get_settings', args: {} }]);
    const fehler = await b.invoke('login', { username: 'u' }).catch((e) => e);
    expect(fehler).toEqual({ code: 'other', message: 'nein' });
    expect(b.fehlerText(fehler)).toBe('nein');
    expect(b.fehlerText('Command x not allowed by ACL')).toBe('Command x not allowed by ACL');
  });

  it('fetches binary results from the own origin instead of a JSON array', async () => {
    antworten = () => ({ ok: true, binaer: 'abc' });
    fetchMock.mockResolvedValue(new Response(new Uint8Array([1, 2, 3]), { status: 200 }));
    const bytes = await b.invoke<Uint8Array>('dokument_laden', { path: '/x' });
    expect(fetchMock).toHaveBeenCalledWith('/__kv/ergebnis/abc');
    expect([...bytes]).toEqual([1, 2, 3]);
  });

  it('posts raw bodies with URI-encoded headers and reads JSON, bytes or errors', async () => {
    fetchMock.mockResolvedValueOnce(new Response('null', { status: 200, headers: { 'content-type': 'application/json' } }));
    const body = new Uint8Array([9, 8]);
    await expect(b.invoke('bild_lokal_speichern', body, { headers: { name: 'Bild ä.png' } })).resolves.toBeNull();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/__kv/aufruf/bild_lokal_speichern');
    expect(init.method).toBe('POST');
    expect(init.body).toBe(body);
    expect(init.headers.name).toBe('Bild%20%C3%A4.png');

    fetchMock.mockResolvedValueOnce(
      new Response(JSON.stringify({ code: 'io', message: 'voll' }), { status: 400, headers: { 'content-type': 'application/json' } }),
    );
    await expect(b.invoke('notfall_pdf_speichern', body)).rejects.toEqual({ code: 'io', message: 'voll' });
    fetchMock.mockResolvedValueOnce(new Response('Command x not allowed by ACL', { status: 403, headers: { 'content-type': 'text/plain' } }));
    await expect(b.invoke('x', body)).rejects.toBe('Command x not allowed by ACL');
  });

  it('takes bytes and long JSON answers from the helper store and hands raw bodies to the helper', async () => {
    const w = (globalThis as any).window;
    const text = new TextEncoder().encode(JSON.stringify([{ name: 'ä', size: 1 }]));
    w.__kvAblage = { b1: new Uint8Array([4, 5]).buffer, j1: text.buffer };
    const uebergeben: unknown[] = [];
    w.__kvKoerperSenden = (bytes: Uint8Array, fertig: (k: string | null) => void) => {
      uebergeben.push(bytes);
      fertig(bytes.length ? 'k1' : null);
    };
    try {
      antworten = (n) => (n.cmd === 'list_dir' ? { ok: true, json: 'j1' } : { ok: true, binaer: 'b1' });
      await expect(b.invoke('list_dir', { path: '/' })).resolves.toEqual([{ name: 'ä', size: 1 }]);
      expect([...(await b.invoke<Uint8Array>('dokument_laden', {}))]).toEqual([4, 5]);
      expect(w.__kvAblage).toEqual({});
      await expect(b.invoke('list_dir', { path: '/' })).rejects.toBe('the answer of list_dir is missing');
      expect(fetchMock).not.toHaveBeenCalled();

      const body = new Uint8Array([7]);
      fetchMock.mockImplementation(async () => new Response('"gespeichert"', { status: 200, headers: { 'content-type': 'application/json' } }));
      await expect(b.invoke('dokument_speichern', body, { headers: { path: '/a b' } })).resolves.toBe('gespeichert');
      const [, init] = fetchMock.mock.calls[0];
      expect(uebergeben).toEqual([body]);
      expect(init.body).toBeNull();
      expect(init.headers).toMatchObject({ 'kv-koerper': 'k1', path: '%2Fa%20b' });
      // Refused by the helper: the body goes in the request.
      const leer = new Uint8Array(0);
      await b.invoke('dokument_speichern', leer);
      expect(fetchMock.mock.calls[1][1].body).toBe(leer);
      expect(fetchMock.mock.calls[1][1].headers['kv-koerper']).toBeUndefined();
    } finally {
      delete w.__kvAblage;
      delete w.__kvKoerperSenden;
    }
  });
});

describe('events', () => {
  it('delivers back-end events to listeners until they stop', async () => {
    antworten = () => ({ ok: true, wert: null });
    const erhalten: unknown[] = [];
    const weg = await b.listen('queue-changed', (e) => erhalten.push(e.payload));
    expect(gesendet).toEqual([{ cmd: 'event|listen', args: { event: 'queue-changed' } }]);
    (globalThis as any).window.__kvEreignis('queue-changed', { n: 1 });
    (globalThis as any).window.__kvEreignis('anderes', 2);
    weg();
    (globalThis as any).window.__kvEreignis('queue-changed', { n: 2 });
    expect(erhalten).toEqual([{ n: 1 }]);

    // An event that comes before the answer to the subscription still counts.
    const frueh = b.listen('cnl-empfang', (e) => erhalten.push(e.payload));
    (globalThis as any).window.__kvEreignis('cnl-empfang', 'frueh');
    (await frueh)();
    expect(erhalten).toEqual([{ n: 1 }, 'frueh']);
    await b.emitTo('main', 'kv-office-gespeichert', { ordner: '/', datei: 'a.docx' });
    expect(gesendet.at(-1)).toEqual({
      cmd: 'event|emit_to',
      args: { target: 'main', event: 'kv-office-gespeichert', payload: { ordner: '/', datei: 'a.docx' } },
    });
  });
});

describe('page channels', () => {
  const stapel = (...s: unknown[]) => (globalThis as any).window.__kvKanal(s);

  it('go into a call as {"channel": N}, with a number of their own each', async () => {
    antworten = () => ({ ok: true, wert: null });
    const eins = new b.Kanal(() => undefined);
    const zwei = new b.Kanal(() => undefined);
    await b.invoke('ssh_verbinden', { id: 'a', kanal: eins, weitere: [zwei] });
    expect(gesendet).toEqual([{ cmd: 'ssh_verbinden', args: { id: 'a', kanal: { channel: eins.nummer }, weitere: [{ channel: zwei.nummer }] } }]);
    expect(Number.isSafeInteger(eins.nummer) && eins.nummer > 0).toBe(true);
    expect(zwei.nummer).not.toBe(eins.nummer);
  });

  it('call each callback once per message with its value, in send order, over batches and channels', () => {
    const a: unknown[] = [];
    const c: unknown[] = [];
    const ka = new b.Kanal((m) => a.push(m));
    const kc = new b.Kanal((m) => c.push(m));
    stapel(ka.nummer, String.raw`{"art":"status","text":"ä \\ \"x\""}`, kc.nummer, '"eins"', ka.nummer, '[1,{"b":null}]');
    stapel(kc.nummer, '2', ka.nummer, '{"art":"verbunden"}');
    expect(a).toEqual([{ art: 'status', text: 'ä \\ "x"' }, [1, { b: null }], { art: 'verbunden' }]);
    expect(c).toEqual(['eins', 2]);
  });

  it('drop messages of unknown and closed channels and texts that are no JSON; a failing callback stops nothing', () => {
    const a: unknown[] = [];
    const ka = new b.Kanal((m) => {
      if (m === 'wirf') throw new Error('kaputt');
      a.push(m);
    });
    const kz = new b.Kanal((m) => a.push(['zu', m]));
    kz.close();
    const fehler = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      stapel(ka.nummer + 1000, '1', kz.nummer, '2', ka.nummer, 'kein json', ka.nummer, '"wirf"', ka.nummer, '3', null);
    } finally {
      fehler.mockRestore();
    }
    expect(a).toEqual([3]);
  });
});

describe('link rule', () => {
  const klick = { button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false };
  it.each([
    [{ ...klick, target: '_blank', href: 'https://korvane.ch/' }, 'https://korvane.ch/'],
    [{ ...klick, ctrlKey: true, href: 'mailto:a@b.ch' }, 'mailto:a@b.ch'],
    [{ ...klick, shiftKey: true, href: 'tel:+41' }, 'tel:+41'],
    [{ ...klick, href: 'https://korvane.ch/' }, null],
    [{ ...klick, target: '_blank', metaKey: true, href: 'https://korvane.ch/' }, null],
    [{ ...klick, target: '_blank', button: 1, href: 'https://korvane.ch/' }, null],
    [{ ...klick, target: '_blank', href: 'file:///etc/passwd' }, null],
    [{ ...klick, target: '_blank', href: 'javascript:alert(1)' }, null],
  ])('%j -> %s', (e, ziel) => {
    expect(b.linkZiel(e)).toBe(ziel);
  });
});
