// A command box of an answer or of the pairing dialog: the command, its
// language, and the buttons to paste it into a console or copy it.
import { fehlerText } from '../bruecke';
import { t } from '../lib/sprache';
import { inKonsoleEinfuegen, inZwischenablage, type Rueckmeldung } from './einfuegen';
import type { SshSteuerung } from './steuerung';

export function Codekasten({
  code,
  sprache,
  steuerung,
  einfuegenText,
  kopierenText,
  sitzungId,
  melden,
}: {
  code: string;
  sprache?: string;
  steuerung: SshSteuerung;
  /** The paste button's label; none: no paste button. */
  einfuegenText: string | null;
  kopierenText: string;
  sitzungId?: string;
  melden: (r: Rueckmeldung) => void;
}) {
  const kopieren = () =>
    void inZwischenablage(code).then(
      () => melden({ ok: true, text: t('Kopiert.', 'Copied.') }),
      (e) => melden({ ok: false, text: fehlerText(e) }),
    );
  return (
    <div className="codekasten">
      <div className="codekasten-kopf">
        <span className="leise">{sprache || ''}</span>
        {einfuegenText !== null && (
          <button type="button" onClick={() => melden(inKonsoleEinfuegen(steuerung, code, sitzungId))}>
            {einfuegenText}
          </button>
        )}
        <button type="button" title={t('Kopieren', 'Copy')} onClick={kopieren}>
          {kopierenText}
        </button>
      </div>
      <pre>
        <code>{code}</code>
      </pre>
    </div>
  );
}
