// The rich-text editor of text documents: DOCX, plain text (saved as text)
// and ODT or RTF (edited as a copy, saved as DOCX beside the original).
import { useEffect, useRef, useState } from 'react';
import { EditorContent, mergeAttributes, useEditor, type Editor } from '@tiptap/react';
import StarterKit from '@tiptap/starter-kit';
import { BackgroundColor, Color, FontFamily, FontSize, TextStyle } from '@tiptap/extension-text-style';
import TextAlign from '@tiptap/extension-text-align';
import Image from '@tiptap/extension-image';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { fehlerText } from '../../../bruecke';
import { Fehlerzeile } from '../../../Dialog';
import { t } from '../../../lib/sprache';
import { Konfliktleiste } from '../../Konfliktleiste';
import { Verlustfrage } from '../../Verlustfrage';
import { klartextSchreiben } from '../../klartext';
import type { Speicherergebnis } from '../../dokumente';
import { bilderFreigeben } from '../bildadresse';
import { docxSchreiben } from '../docx_schreiben';
import { dokumentImportieren } from '../importieren';
import { textAlsPdf } from '../pdf_ausgabe';
import { farbeNormal, GROESSEN, groesseNormal, HERVORHEBUNGEN, SCHRIFTEN, schriftNormal, TEXTFARBEN } from '../schrift';
import { artNachName, bildFehler, groesseSchritt } from './regeln';

export interface TexteditorRueckrufe {
  speichern: (bytes: Uint8Array, ueberschreiben: boolean) => Promise<Speicherergebnis>;
  /** The copy dialog for the document's own extension; true once a copy was saved. */
  kopie: (bytes: Uint8Array) => Promise<boolean>;
  /** The copy dialog for another extension ("docx", "pdf"); true once saved. */
  speichernAls: (bytes: Uint8Array, endung: string) => Promise<boolean>;
  /** True when saving over the original loses parts of it; asked before the first save. */
  verlustPruefen?: () => Promise<boolean>;
  geaendert?: (ja: boolean) => void;
}

type Zustand = { art: 'laedt' } | { art: 'fehler'; text: string } | { art: 'da'; html: string };

export function Texteditor({
  bytes,
  leer,
  name,
  ...rueckrufe
}: { bytes: Uint8Array | null; leer: boolean; name: string } & TexteditorRueckrufe) {
  const [zustand, setZustand] = useState<Zustand>({ art: 'laedt' });
  useEffect(() => {
    let aktiv = true;
    if (leer || !bytes) {
      setZustand({ art: 'da', html: '<p></p>' });
      return;
    }
    const bilder: string[] = [];
    dokumentImportieren(bytes, bilder).then(
      (html) => (aktiv ? setZustand({ art: 'da', html }) : bilderFreigeben(bilder)),
      (e: unknown) =>
        aktiv &&
        setZustand({
          art: 'fehler',
          text:
            e instanceof Error && e.message === 'doc-binaer'
              ? t(
                  'Alte Word-Dateien (.doc) kann der Editor nicht öffnen. Bitte in Word oder LibreOffice als .docx speichern – oder herunterladen.',
                  'The editor cannot open old Word files (.doc). Please save it as .docx in Word or LibreOffice – or download it.',
                )
              : t('Das Dokument konnte nicht geöffnet werden.', 'The document could not be opened.'),
        }),
    );
    return () => {
      aktiv = false;
      // The pictures' object URLs live as long as the document shown with them.
      bilderFreigeben(bilder);
    };
  }, [bytes, leer]);
  if (zustand.art === 'laedt') return <p className="mitte">{t('Lädt …', 'Loading …')}</p>;
  if (zustand.art === 'fehler') return <p className="fehler office-meldung">{zustand.text}</p>;
  return <Bearbeiten html={zustand.html} name={name} {...rueckrufe} />;
}

/** The editor's extensions: the standard set with text style, alignment, block pictures and tables. */
// A picture of the read-only view keeps the proportion of its width and height,
// as the style sheet scales pictures by their width.
const BildMitMass = Image.extend({
  renderHTML({ HTMLAttributes }) {
    const breite = Number(HTMLAttributes.width);
    const hoehe = Number(HTMLAttributes.height);
    const mass = breite > 0 && hoehe > 0 ? { style: `aspect-ratio: ${breite} / ${hoehe}` } : {};
    return ['img', mergeAttributes(this.options.HTMLAttributes, HTMLAttributes, mass)];
  },
});

export function editorErweiterungen(bearbeitbar: boolean) {
  return [
    StarterKit.configure({ link: { openOnClick: false, autolink: false } }),
    TextStyle,
    FontFamily,
    FontSize,
    Color,
    BackgroundColor,
    TextAlign.configure({ types: ['heading', 'paragraph'] }),
    (bearbeitbar ? Image : BildMitMass).configure({
      inline: false,
      allowBase64: true,
      resize: bearbeitbar ? { enabled: true, directions: ['bottom-right'], minWidth: 24, minHeight: 24, alwaysPreserveAspectRatio: true } : false,
    }),
    Table.configure({ resizable: bearbeitbar, cellMinWidth: 30 }),
    TableRow,
    TableHeader,
    TableCell,
  ];
}

/** The plain text of the editor: blocks separated by line feeds. */
export function editorText(editor: Editor): string {
  return editor.getText({ blockSeparator: '\n' });
}

function stilWert(editor: Editor, feld: string): unknown {
  return (editor.getAttributes('textStyle') as Record<string, unknown>)[feld];
}

function Bearbeiten({ html, name, speichern, kopie, speichernAls, verlustPruefen, geaendert }: { html: string; name: string } & TexteditorRueckrufe) {
  const art = artNachName(name);
  const [laeuft, setLaeuft] = useState(false);
  const [meldung, setMeldung] = useState('');
  const [fehler, setFehler] = useState('');
  const [konflikt, setKonflikt] = useState(false);
  const [verlustFrage, setVerlustFrage] = useState(false);
  const verlustBestaetigt = useRef(false);
  const [link, setLink] = useState<string | null>(null);
  const bildwahl = useRef<HTMLInputElement>(null);
  const editor = useEditor({
    extensions: editorErweiterungen(true),
    content: html,
    immediatelyRender: true,
    shouldRerenderOnTransaction: true,
    editorProps: { attributes: { 'aria-label': t('Text', 'Text'), role: 'textbox', 'aria-multiline': 'true', class: 'office-dokument' } },
    onUpdate: () => geaendert?.(true),
  });
  if (!editor) return null;

  const c = () => editor.chain().focus();
  const bytesFuerSpeichern = async (): Promise<Uint8Array> =>
    art === 'txt' ? klartextSchreiben(editorText(editor)) : docxSchreiben(editor.getJSON());

  async function ausfuehren(schritt: () => Promise<string | null>) {
    setLaeuft(true);
    setFehler('');
    setMeldung('');
    try {
      const m = await schritt();
      if (m) setMeldung(m);
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setLaeuft(false);
    }
  }
  const sichern = (ueberschreiben: boolean) =>
    ausfuehren(async () => {
      const antwort = await speichern(await bytesFuerSpeichern(), ueberschreiben);
      setKonflikt(antwort === 'veraltet');
      if (antwort !== 'gespeichert') return null;
      geaendert?.(false);
      return t('Gespeichert.', 'Saved.');
    });
  const speichernKnopf = async () => {
    if (!verlustBestaetigt.current && verlustPruefen) {
      setLaeuft(true);
      const verlust = await verlustPruefen().catch(() => false);
      setLaeuft(false);
      if (verlust) return setVerlustFrage(true);
    }
    await sichern(false);
  };
  const alsKopie = () =>
    ausfuehren(async () => {
      const ok = await kopie(await bytesFuerSpeichern());
      if (ok) setKonflikt(false);
      return ok ? t('Als Kopie gespeichert.', 'Saved as a copy.') : null;
    });
  const alsDocx = () =>
    ausfuehren(async () => ((await speichernAls(await docxSchreiben(editor.getJSON()), 'docx')) ? t('Als .docx gespeichert.', 'Saved as .docx.') : null));
  const alsPdf = () =>
    ausfuehren(async () => ((await speichernAls(await textAlsPdf(editor.getJSON()), 'pdf')) ? t('Als PDF gespeichert.', 'Saved as PDF.') : null));

  const knopf = (text: string, titel: string, aktiv: boolean, fn: () => void) => (
    <button type="button" title={titel} aria-label={titel} aria-pressed={aktiv} className={aktiv ? 'aktiv' : undefined} onMouseDown={(e) => e.preventDefault()} onClick={fn}>
      {text}
    </button>
  );

  const schrift = schriftNormal(stilWert(editor, 'fontFamily'));
  const groesse = groesseNormal(stilWert(editor, 'fontSize'));
  const farbe = farbeNormal(stilWert(editor, 'color'));
  const hinter = farbeNormal(stilWert(editor, 'backgroundColor'));
  const schriften: string[] = [...SCHRIFTEN];
  if (schrift && !schriften.includes(schrift)) schriften.push(schrift);
  const groessen: number[] = [...GROESSEN];
  if (groesse && !groessen.includes(groesse)) groessen.push(groesse);
  const groesseSetzen = (g: number | undefined) => (g ? c().setFontSize(`${g}pt`).run() : c().unsetFontSize().run());
  const inTabelle = editor.isActive('table');

  const linkKnopf = () => {
    if (editor.isActive('link')) {
      c().extendMarkRange('link').unsetLink().run();
      return;
    }
    setLink((editor.getAttributes('link').href as string | undefined) ?? 'https://');
  };
  const linkSetzen = () => {
    const adresse = (link ?? '').trim();
    setLink(null);
    if (!adresse) return;
    const { state } = editor;
    const { from, to, empty, $from } = state.selection;
    if (!empty) return void c().setTextSelection({ from, to }).setLink({ href: adresse }).run();
    // the word around the cursor
    const text = $from.parent.textContent;
    let a = $from.parentOffset;
    let b = a;
    while (a > 0 && !/\s/.test(text[a - 1])) a--;
    while (b < text.length && !/\s/.test(text[b])) b++;
    if (a === b) return;
    const start = $from.start();
    c().setTextSelection({ from: start + a, to: start + b }).setLink({ href: adresse }).run();
  };
  const bildGewaehlt = (datei: File | undefined) => {
    if (!datei) return;
    const f = bildFehler(datei);
    if (f) return setFehler(f);
    setFehler('');
    const leser = new FileReader();
    leser.onload = () => {
      if (typeof leser.result === 'string') c().setImage({ src: leser.result, alt: datei.name }).run();
    };
    leser.onerror = () => setFehler(fehlerText(leser.error));
    leser.readAsDataURL(datei);
  };

  return (
    <div className="office-editor">
      <div className="office-werkzeuge">
        {art === 'kopie' ? (
          <button className="haupt" disabled={laeuft} onClick={() => void alsDocx()}>
            {t('💾 Als .docx speichern …', '💾 Save as .docx …')}
          </button>
        ) : (
          <>
            <button className="haupt" disabled={laeuft} onClick={() => void speichernKnopf()}>
              {t('💾 Speichern', '💾 Save')}
            </button>
            <button disabled={laeuft} onClick={() => void alsKopie()}>
              {t('Als Kopie …', 'Save as copy …')}
            </button>
          </>
        )}
        <button disabled={laeuft} onClick={() => void alsPdf()}>
          {t('📄 Als PDF …', '📄 Save as PDF …')}
        </button>
        {art === 'txt' && (
          <span className="office-hinweis">
            {t(
              'Reine Textdatei: Fett, Überschriften usw. werden beim Speichern nicht übernommen (für Formatierung als .docx speichern).',
              'Plain text file: bold, headings etc. are not kept when saving (save as .docx for formatting).',
            )}
          </span>
        )}
        {art === 'kopie' && (
          <span className="office-hinweis">
            {t(
              'OpenDocument/RTF: Du bearbeitest eine Kopie – gespeichert wird als .docx neben dem Original.',
              'OpenDocument/RTF: you are editing a copy – it is saved as .docx beside the original.',
            )}
          </span>
        )}
      </div>
      <div className="werkzeuge office-leiste" role="toolbar" aria-label={t('Format', 'Format')}>
        {knopf('↶', t('Rückgängig', 'Undo'), false, () => c().undo().run())}
        {knopf('↷', t('Wiederholen', 'Redo'), false, () => c().redo().run())}
        {knopf('F', t('Fett', 'Bold'), editor.isActive('bold'), () => c().toggleBold().run())}
        {knopf('K', t('Kursiv', 'Italic'), editor.isActive('italic'), () => c().toggleItalic().run())}
        {knopf('U', t('Unterstrichen', 'Underline'), editor.isActive('underline'), () => c().toggleUnderline().run())}
        {knopf('D', t('Durchgestrichen', 'Strike-through'), editor.isActive('strike'), () => c().toggleStrike().run())}
        <select
          aria-label={t('Schrift', 'Font')}
          value={schrift ?? ''}
          onChange={(e) => (e.target.value ? c().setFontFamily(e.target.value).run() : c().unsetFontFamily().run())}
        >
          <option value="">{t('Standardschrift', 'Default font')}</option>
          {schriften.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <select aria-label={t('Grösse', 'Size')} value={groesse ?? ''} onChange={(e) => groesseSetzen(Number(e.target.value) || undefined)}>
          <option value="">{t('Std.', 'Def.')}</option>
          {groessen.map((g) => (
            <option key={g} value={g}>
              {g}
            </option>
          ))}
        </select>
        {knopf('A+', t('Grösser', 'Larger'), false, () => groesseSetzen(groesseSchritt(groesse, 1)))}
        {knopf('A−', t('Kleiner', 'Smaller'), false, () => groesseSetzen(groesseSchritt(groesse, -1)))}
        <select
          aria-label={t('Textfarbe', 'Text colour')}
          value={farbe ?? ''}
          onChange={(e) => (e.target.value ? c().setColor(`#${e.target.value}`).run() : c().unsetColor().run())}
        >
          <option value="">{t('Automatisch', 'Automatic')}</option>
          {TEXTFARBEN.map((f) => (
            <option key={f} value={f} style={{ color: `#${f}` }}>
              ■ #{f}
            </option>
          ))}
        </select>
        <select
          aria-label={t('Hervorhebung', 'Highlight')}
          value={hinter ?? ''}
          onChange={(e) => (e.target.value ? c().setBackgroundColor(`#${e.target.value}`).run() : c().unsetBackgroundColor().run())}
        >
          <option value="">{t('Keine', 'None')}</option>
          {HERVORHEBUNGEN.map(([n, f]) => (
            <option key={f} value={f}>
              {n}
            </option>
          ))}
        </select>
        {knopf('⯇', t('Linksbündig', 'Align left'), false, () => c().unsetTextAlign().run())}
        {knopf('≡', t('Zentriert', 'Centre'), editor.isActive({ textAlign: 'center' }), () => c().setTextAlign('center').run())}
        {knopf('⯈', t('Rechtsbündig', 'Align right'), editor.isActive({ textAlign: 'right' }), () => c().setTextAlign('right').run())}
        {knopf('☰', t('Blocksatz', 'Justify'), editor.isActive({ textAlign: 'justify' }), () => c().setTextAlign('justify').run())}
        {([1, 2, 3] as const).map((ebene) =>
          knopf(`H${ebene}`, t(`Überschrift ${ebene}`, `Heading ${ebene}`), editor.isActive('heading', { level: ebene }), () => c().toggleHeading({ level: ebene }).run()),
        )}
        {knopf('•', t('Aufzählung', 'Bullet list'), editor.isActive('bulletList'), () => c().toggleBulletList().run())}
        {knopf('1.', t('Nummerierte Liste', 'Numbered list'), editor.isActive('orderedList'), () => c().toggleOrderedList().run())}
        {knopf('❝', t('Zitat', 'Quote'), editor.isActive('blockquote'), () => c().toggleBlockquote().run())}
        {knopf('―', t('Trennlinie', 'Divider'), false, () => c().setHorizontalRule().run())}
        {knopf('🔗', t('Link', 'Link'), editor.isActive('link'), linkKnopf)}
        {knopf('🖼', t('Bild', 'Picture'), false, () => bildwahl.current?.click())}
        {knopf('▦', t('Tabelle', 'Table'), false, () => c().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run())}
        {inTabelle && (
          <>
            {knopf('+Zeile', t('Zeile einfügen', 'Add row'), false, () => c().addRowAfter().run())}
            {knopf('+Spalte', t('Spalte einfügen', 'Add column'), false, () => c().addColumnAfter().run())}
            {knopf('−Zeile', t('Zeile löschen', 'Delete row'), false, () => c().deleteRow().run())}
            {knopf('−Spalte', t('Spalte löschen', 'Delete column'), false, () => c().deleteColumn().run())}
            {knopf(t('Kopf', 'Header'), t('Kopfzeile ein/aus', 'Header row on/off'), false, () => c().toggleHeaderRow().run())}
            {knopf('⊞', t('Zellen verbinden/teilen', 'Merge/split cells'), false, () => c().mergeOrSplit().run())}
            {knopf(t('🗑 Tabelle', '🗑 Table'), t('Tabelle löschen', 'Delete table'), false, () => c().deleteTable().run())}
          </>
        )}
        <input
          ref={bildwahl}
          type="file"
          hidden
          aria-label={t('Bilddatei', 'Picture file')}
          accept="image/png,image/jpeg,image/gif,image/webp"
          onChange={(e) => {
            bildGewaehlt(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
      </div>
      {link !== null && (
        <div className="dialog-grund" onMouseDown={(e) => e.target === e.currentTarget && setLink(null)}>
          <div className="dialog" role="dialog" aria-modal="true" aria-label={t('Link setzen', 'Set link')}>
            <h2>{t('Link setzen', 'Set link')}</h2>
            <input
              autoFocus
              aria-label={t('Link-Adresse', 'Link address')}
              value={link}
              onChange={(e) => setLink(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') linkSetzen();
                else if (e.key === 'Escape') setLink(null);
              }}
            />
            <div className="knoepfe">
              <button onClick={() => setLink(null)}>{t('Abbrechen', 'Cancel')}</button>
              <button className="haupt" onClick={linkSetzen}>
                {t('Setzen', 'Set')}
              </button>
            </div>
          </div>
        </div>
      )}
      {verlustFrage && (
        <Verlustfrage
          text={t(
            'Diese Datei enthält Teile, die der Editor nicht behält (z. B. Kopfzeilen, Fussnoten, Kommentare). Beim Speichern gehen sie verloren.',
            'This file contains parts the editor does not keep (such as headers, footnotes, comments). Saving loses them.',
          )}
          kopieText={t('Als Kopie speichern', 'Save as copy')}
          gesperrt={laeuft}
          kopie={() => {
            setVerlustFrage(false);
            void alsKopie();
          }}
          trotzdem={() => {
            verlustBestaetigt.current = true;
            setVerlustFrage(false);
            void sichern(false);
          }}
          abbrechen={() => setVerlustFrage(false)}
        />
      )}
      {konflikt && <Konfliktleiste gesperrt={laeuft} ueberschreiben={() => void sichern(true)} kopie={() => void alsKopie()} />}
      {meldung && <p className="office-meldung">{meldung}</p>}
      <Fehlerzeile text={fehler} />
      <EditorContent editor={editor} className="office-blatt" />
    </div>
  );
}
