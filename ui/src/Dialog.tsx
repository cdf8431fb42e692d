import { useId, type ReactNode } from 'react';

/** A modal dialog with a heading. */
export function Dialog({ titel, breit, children }: { titel: ReactNode; breit?: boolean; children: ReactNode }) {
  const kennung = useId();
  return (
    <div className="dialog-grund">
      <div className={breit ? 'dialog breit' : 'dialog'} role="dialog" aria-modal="true" aria-labelledby={kennung}>
        <h2 id={kennung}>{titel}</h2>
        {children}
      </div>
    </div>
  );
}

/** The error line of a dialog: the failing call's text, nothing when empty. */
export function Fehlerzeile({ text }: { text: string }) {
  return text ? (
    <p className="fehler" role="alert">
      {text}
    </p>
  ) : null;
}
