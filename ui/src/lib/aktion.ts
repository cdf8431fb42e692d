// Runs one action of a form: the error shows in place, the form keeps what was typed.
import { useState } from 'react';
import { fehlerText } from '../bruecke';

export function useAktion() {
  const [laeuft, setLaeuft] = useState(false);
  const [fehler, setFehler] = useState('');
  const ausfuehren = async (fn: () => Promise<void>) => {
    setLaeuft(true);
    setFehler('');
    try {
      await fn();
    } catch (e) {
      setFehler(fehlerText(e));
    }
    setLaeuft(false);
  };
  return { laeuft, fehler, setFehler, ausfuehren };
}
