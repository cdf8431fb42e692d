import type { ReactNode } from 'react';

/** A modal dialog with a heading. */
export function Dialog({ titel, breit, children }: { titel: ReactNode; breit?: boolean; children: ReactNode }) {
  return (
    <div className="dialog-grund">
      <div className={breit ? 'dialog breit' : 'dialog'} role="dialog" aria-modal="true">
        <h2>{titel}</h2>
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
