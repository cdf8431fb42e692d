// The mail composer's rich-text editor, loaded on demand: the standard block
// and mark set, links recognised while typing and never opened on click.
import { useRef, useState } from 'react';
import { EditorContent, useEditor, type Editor } from '@tiptap/react';
import StarterKit from '@tiptap/starter-kit';
import { t } from '../lib/sprache';
import { klartext, linkErlaubt } from './logik';

interface Props {
  startHtml: string;
  /** Called once at creation and after every change: the HTML and the plain text. */
  geaendert: (html: string, text: string) => void;
}

const melden = (e: Editor, fn: Props['geaendert']) => fn(e.getHTML(), klartext(e.getJSON()));

export default function MailEditor({ startHtml, geaendert }: Props) {
  const rueckruf = useRef(geaendert);
  rueckruf.current = geaendert;
  const [link, setLink] = useState<string | null>(null);
  const editor = useEditor({
    extensions: [StarterKit.configure({ link: { openOnClick: false, autolink: true, linkOnPaste: true } })],
    content: startHtml,
    // keeps the blank of the signature line "-- "
    parseOptions: { preserveWhitespace: true },
    immediatelyRender: true,
    shouldRerenderOnTransaction: true,
    onCreate: ({ editor: e }) => melden(e, rueckruf.current),
    onUpdate: ({ editor: e }) => melden(e, rueckruf.current),
  });
  if (!editor) return null;

  const knopf = (text: string, titel: string, aktiv: boolean, fn: () => void) => (
    <button type="button" title={titel} aria-label={titel} aria-pressed={aktiv} className={aktiv ? 'aktiv' : undefined} onMouseDown={(e) => e.preventDefault()} onClick={fn}>
      {text}
    </button>
  );
  const c = () => editor.chain().focus();
  const linkKnopf = () => {
    if (editor.isActive('link')) {
      c().extendMarkRange('link').unsetLink().run();
      return;
    }
    setLink('https://');
  };
  const linkSetzen = () => {
    const adresse = (link ?? '').trim();
    if (!linkErlaubt(adresse)) return;
    const { empty } = editor.state.selection;
    if (empty) c().insertContent({ type: 'text', text: adresse, marks: [{ type: 'link', attrs: { href: adresse } }] }).run();
    else c().setLink({ href: adresse }).run();
    setLink(null);
  };

  return (
    <div className="mail-editor">
      <div className="werkzeuge" role="toolbar">
        {knopf('F', t('Fett', 'Bold'), editor.isActive('bold'), () => c().toggleBold().run())}
        {knopf('K', t('Kursiv', 'Italic'), editor.isActive('italic'), () => c().toggleItalic().run())}
        {knopf('U', t('Unterstrichen', 'Underline'), editor.isActive('underline'), () => c().toggleUnderline().run())}
        {knopf('S', t('Durchgestrichen', 'Strike-through'), editor.isActive('strike'), () => c().toggleStrike().run())}
        {knopf('H', t('Überschrift', 'Heading'), editor.isActive('heading', { level: 3 }), () => c().toggleHeading({ level: 3 }).run())}
        {knopf('•', t('Aufzählung', 'Bullet list'), editor.isActive('bulletList'), () => c().toggleBulletList().run())}
        {knopf('1.', t('Nummerierte Liste', 'Numbered list'), editor.isActive('orderedList'), () => c().toggleOrderedList().run())}
        {knopf('❝', t('Zitat', 'Quote'), editor.isActive('blockquote'), () => c().toggleBlockquote().run())}
        {knopf('🔗', t('Link', 'Link'), editor.isActive('link'), linkKnopf)}
        {knopf('↶', t('Rückgängig', 'Undo'), false, () => c().undo().run())}
        {knopf('↷', t('Wiederholen', 'Redo'), false, () => c().redo().run())}
        {link !== null && (
          <span className="link-feld">
            <input
              aria-label={t('Link-Adresse', 'Link address')}
              autoFocus
              value={link}
              onChange={(e) => setLink(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  linkSetzen();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  setLink(null);
                }
              }}
            />
            <button type="button" onClick={linkSetzen}>
              OK
            </button>
          </span>
        )}
      </div>
      <EditorContent editor={editor} className="mail-editor-flaeche" aria-label={t('Nachricht', 'Message')} />
    </div>
  );
}
