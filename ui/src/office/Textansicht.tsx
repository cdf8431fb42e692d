// The read-only view of a text document of the archive: the import's HTML in
// the editor's schema, not editable; link clicks go through the window's handler.
import { useEffect, useState } from 'react';
import { EditorContent, useEditor } from '@tiptap/react';
import { t } from '../lib/sprache';
import { editorErweiterungen } from './text/editor/Texteditor';
import { bilderFreigeben } from './text/bildadresse';
import { dokumentImportieren } from './text/importieren';

type Zustand = { art: 'laedt' } | { art: 'fehler' } | { art: 'da'; html: string };

export function Textansicht({ bytes }: { bytes: Uint8Array }) {
  const [zustand, setZustand] = useState<Zustand>({ art: 'laedt' });
  useEffect(() => {
    let aktiv = true;
    const bilder: string[] = [];
    dokumentImportieren(bytes, bilder).then(
      (html) => (aktiv ? setZustand({ art: 'da', html }) : bilderFreigeben(bilder)),
      () => aktiv && setZustand({ art: 'fehler' }),
    );
    return () => {
      aktiv = false;
      // The pictures' object URLs live as long as the document shown with them.
      bilderFreigeben(bilder);
    };
  }, [bytes]);
  if (zustand.art === 'laedt') return <p className="mitte">{t('Lädt …', 'Loading …')}</p>;
  if (zustand.art === 'fehler') return <p className="fehler office-meldung">{t('Das Dokument kann nicht angezeigt werden.', 'The document cannot be shown.')}</p>;
  return <Anzeige html={zustand.html} />;
}

function Anzeige({ html }: { html: string }) {
  const editor = useEditor({
    extensions: editorErweiterungen(false),
    content: html,
    editable: false,
    immediatelyRender: true,
    editorProps: { attributes: { 'aria-label': t('Text', 'Text'), role: 'document', class: 'office-dokument' } },
  });
  return <EditorContent editor={editor} className="office-blatt" />;
}
