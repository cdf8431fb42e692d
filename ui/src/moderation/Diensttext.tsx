// A text from the service shown as text: never HTML, and its http(s) links
// open only through the program (link_oeffnen).
import { linkTeile } from './logik';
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
