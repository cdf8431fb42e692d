// Adding one code: a key typed by hand, or the QR code of a picture chosen or pasted.
import { useState } from 'react';
import { fehlerText } from '../bruecke';
import { Dialog, Fehlerzeile } from '../Dialog';
import { t } from '../lib/sprache';
import { auth } from './befehle';
import { eingefuegtesBild, qrLesen } from './bild';
import { qrArt } from './logik';

/** Reads the QR code of a picture: the text, or the refusal to show. */
export async function qrAusBild(bild: Blob): Promise<{ text: string } | { fehler: string }> {
  let text: string | null;
  try {
    text = await qrLesen(bild);
  } catch {
    text = null;
  }
  if (text === null) return { fehler: t('Kein QR-Code erkannt.', 'No QR code found.') };
  if (qrArt(text) === 'fremd') return { fehler: t('Der QR-Code enthält keinen 2FA-Schlüssel.', 'The QR code holds no 2FA key.') };
  return { text };
}

/** A button that opens the picture chooser. */
export function BildWaehlen({ text, gewaehlt, disabled }: { text: string; gewaehlt: (f: File) => void; disabled?: boolean }) {
  return (
    <label className={disabled ? 'knopf aus' : 'knopf'}>
      {text}
      <input
        type="file"
        accept="image/*"
        hidden
        disabled={disabled}
        onChange={(e) => {
          const f = e.target.files?.[0];
          e.target.value = '';
          if (f) gewaehlt(f);
        }}
      />
    </label>
  );
}

export function Hinzufuegen({ schliessen, importStarten }: { schliessen: (hinzugefuegt: boolean) => void; importStarten: (text: string) => void }) {
  const [eingabe, setEingabe] = useState('');
  const [titel, setTitel] = useState('');
  const [konto, setKonto] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  const bild = async (b: Blob) => {
    setFehler('');
    const r = await qrAusBild(b);
    if ('fehler' in r) return setFehler(r.fehler);
    if (qrArt(r.text) === 'migration') return importStarten(r.text);
    setEingabe(r.text);
  };
  const speichern = async () => {
    setLaeuft(true);
    setFehler('');
    try {
      await auth.hinzufuegen(eingabe.trim(), titel.trim(), konto.trim());
      schliessen(true);
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  return (
    <Dialog titel={t('＋ 2FA-Code hinzufügen', '＋ Add 2FA code')}>
      <form
        onPaste={(e) => {
          const b = eingefuegtesBild(e);
          if (b) {
            e.preventDefault();
            void bild(b);
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          void speichern();
        }}
      >
        <div className="knoepfe links">
          <BildWaehlen text={t('QR-Code aus Bild …', 'QR code from picture …')} gewaehlt={(f) => void bild(f)} />
          <span className="leise">{t('oder ein Bild mit Ctrl+V einfügen', 'or paste a picture with Ctrl+V')}</span>
        </div>
        <label htmlFor="zf-schluessel">{t('2FA-Schlüssel', '2FA key')}</label>
        <input
          id="zf-schluessel"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          placeholder={t('z. B. JBSW Y3DP EHPK 3PXP oder otpauth://…', 'e.g. JBSW Y3DP EHPK 3PXP or otpauth://…')}
          value={eingabe}
          onChange={(e) => setEingabe(e.target.value)}
        />
        <label htmlFor="zf-dienst">{t('Dienst', 'Service')}</label>
        <input id="zf-dienst" placeholder={t('leer = aus dem QR-Code', 'empty = from the QR code')} value={titel} onChange={(e) => setTitel(e.target.value)} />
        <label htmlFor="zf-konto">{t('Konto (optional)', 'Account (optional)')}</label>
        <input id="zf-konto" value={konto} onChange={(e) => setKonto(e.target.value)} />
        <Fehlerzeile text={fehler} />
        <div className="knoepfe">
          <button type="submit" className="haupt" disabled={!eingabe.trim() || laeuft}>
            {t('Speichern', 'Save')}
          </button>
          <button type="button" onClick={() => schliessen(false)}>
            {t('Abbrechen', 'Cancel')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
