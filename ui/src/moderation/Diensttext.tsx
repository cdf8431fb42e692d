// A text from the service shown as text: never HTML, and its http(s) links
// open only through the program (link_oeffnen).
import { linkTeile } from './logik';
import { Fehlerzeile } from '../Dialog';
import { lokal } from './befehle';

export function Diensttext({ text, className }: { text: string; className?: string }) {
  return (
    <span className={className}>
      {linkTeile(text).map((t, i) =>
        t.link ? (
          <a
            key={i}
            href={t.text}
            onClick={(e) => {
              e.preventDefault();
              e.stopPropagation();
              void lokal.linkOeffnen(t.text).catch(() => undefined);
            }}
          >
            {t.text}
          </a>
        ) : (
          <span key={i}>{t.text}</span>
        ),
      )}
    </span>
  );
}

/** The outcome line of a view: the service's message, or the error of the last action. */
export function Rueckmeldung({ meldung, fehler }: { meldung: string; fehler: string }) {
  return (
    <>
      {meldung && (
        <p role="status">
          <Diensttext text={meldung} />
        </p>
      )}
      <Fehlerzeile text={fehler} />
    </>
  );
}
