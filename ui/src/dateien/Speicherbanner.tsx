// The storage-full banner above every section.
import { useEffect, useState } from 'react';
import { satz } from '../lib/antwort';
import { groesse } from '../lib/format';
import { t } from '../lib/sprache';

const FAST_VOLL = 5_242_880;

/** Shown after a "full" signal, or when the known quota minus usage is below 5 MiB. */
export function bannerZeigen(voll: boolean, zahlen: { belegt: number; grenze: number } | null): boolean {
  return voll || (zahlen !== null && zahlen.grenze - zahlen.belegt < FAST_VOLL);
}

export function Speicherbanner() {
  const [voll, setVoll] = useState(false);
  const [zahlen, setZahlen] = useState<{ belegt: number; grenze: number } | null>(null);
  const [aus, setAus] = useState(false);
  useEffect(() => {
    const signal = (e: Event) => {
      const d = satz((e as CustomEvent).detail);
      if (d.voll === true) setVoll(true);
      if (typeof d.belegt === 'number' && typeof d.grenze === 'number') setZahlen({ belegt: d.belegt, grenze: d.grenze });
    };
    window.addEventListener('kv-speicher', signal);
    return () => window.removeEventListener('kv-speicher', signal);
  }, []);
  if (aus || !bannerZeigen(voll, zahlen)) return null;
  return (
    <div className="speicherbanner" role="alert">
      <strong>
        {t('⚠ Dein Speicher ist voll', '⚠ Your storage is full')}
        {zahlen ? t(` (${groesse(zahlen.belegt)} von ${groesse(zahlen.grenze)} belegt)`, ` (${groesse(zahlen.belegt)} of ${groesse(zahlen.grenze)} used)`) : ''}
      </strong>{' '}
      {t(
        'Du kannst gerade nichts speichern – auch keine Änderungen im Passwort-Tresor, in Notizen oder Dokumenten. Tresor-Änderungen bleiben auf diesem Gerät gesichert. Lösche Dateien im persönlichen Bereich oder erweitere deinen Speicher.',
        'You cannot save anything right now – not even changes in the password vault, in notes or documents. Vault changes stay safe on this device. Delete files in the personal area or extend your storage.',
      )}{' '}
      <button onClick={() => setAus(true)}>{t('Ausblenden', 'Hide')}</button>
    </div>
  );
}
