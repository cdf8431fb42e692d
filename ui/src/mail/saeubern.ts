// Message HTML is cleaned with allow-lists before it is shown or quoted, and
// shown in a sandboxed frame (no scripts, opaque origin) under a policy of its
// own: in the window from an origin of its own with the policy as a header,
// elsewhere as the frame's inline document with the policy inside.
import DOMPurify from 'dompurify';

const VERBOTEN_TAGS = ['script', 'iframe', 'object', 'embed', 'form', 'input', 'style', 'link', 'meta'];
const VERBOTEN_ATTRIBUTE = ['onerror', 'onload', 'style'];
// http, https, mailto and in-page anchors; data only as the images below.
const ERLAUBTE_URI = /^(?:https?:|mailto:|#)/i;
const DATEN_BILD = /^data:image\/(?:png|jpeg|gif|webp);base64,[a-z0-9+/=\s]*$/i;

// The attributes whose addresses the page checks itself; every other
// attribute keeps DOMPurify's own rules, so layout attributes (width, align,
// colspan, dir, lang ...) stay.
const URI_ATTRIBUTE = new Set(['href', 'src', 'srcset', 'xlink:href']);

function adresseErlaubt(knoten: string, attribut: string, adresse: string): boolean {
  if (/^data:/i.test(adresse)) return knoten === 'IMG' && attribut === 'src' && DATEN_BILD.test(adresse);
  return ERLAUBTE_URI.test(adresse);
}

let eingerichtet = false;
function einrichten(): void {
  if (eingerichtet) return;
  eingerichtet = true;
  DOMPurify.addHook('uponSanitizeAttribute', (knoten, daten) => {
    if (/^on/i.test(daten.attrName)) {
      daten.keepAttr = false;
      return;
    }
    if (URI_ATTRIBUTE.has(daten.attrName)) {
      const adressen = daten.attrName === 'srcset' ? daten.attrValue.split(',').map((k) => k.trim().split(/\s+/)[0] ?? '') : [daten.attrValue];
      daten.keepAttr = adressen.every((a) => adresseErlaubt(knoten.nodeName, daten.attrName, a.trim()));
    }
  });
}

// Handler attributes are renamed inside tags before any parser sees them, so
// not even the inert parse meets one; the sanitiser then drops them as data attributes.
const ohneHandler = (html: string): string => html.replace(/<[a-z][^>]*>/gi, (tag) => tag.replace(/([\s"'/])on([a-z]+\s*=)/gi, '$1data-kv-on$2'));

/** The cleaned HTML of a message (also for quotes in replies and forwards). */
export function htmlSaeubern(html: string): string {
  einrichten();
  return DOMPurify.sanitize(ohneHandler(html), {
    USE_PROFILES: { html: true },
    FORBID_TAGS: VERBOTEN_TAGS,
    FORBID_ATTR: VERBOTEN_ATTRIBUTE,
    ALLOW_DATA_ATTR: false,
  });
}

export const CSP_STRENG = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";
export const CSP_BILDER = "default-src 'none'; img-src * data:; style-src 'unsafe-inline'; font-src * data:";

/**
 * The frame's document: links in new windows, a plain white page, and the
 * policy as a meta element when given (the window serves it as a header).
 */
export function rahmenDokument(sauber: string, csp: string | null): string {
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    (csp ? `<meta http-equiv="Content-Security-Policy" content="${csp}">` : '') +
    '<base target="_blank">' +
    '<style>html,body{background:#fff;color:#111;font-family:system-ui,sans-serif;font-size:14px;margin:0;padding:8px}img{max-width:100%}</style>' +
    `</head><body>${sauber}</body></html>`
  );
}

/** Hands the window the document to serve under the message's id. */
export async function rahmenAblegen(id: string, dokument: string): Promise<void> {
  const antwort = await fetch(`/__kv/rahmen/${encodeURIComponent(id)}`, { method: 'POST', body: dokument });
  if (!antwort.ok) throw new Error(`frame ${antwort.status}`);
}

/** The frame's own origin; the path picks the policy. */
export const rahmenAdresse = (id: string, externeBilder: boolean): string => `kv-nachricht://rahmen/${id}${externeBilder ? '/bilder' : ''}`;
