// The SSH section's companions. These stand in until they are built.
import type { SshSteuerung } from './steuerung';

export function Assistent(_p: { steuerung: SshSteuerung; schliessen: () => void }) {
  return null;
}

export function MeinContainer(_p: { steuerung: SshSteuerung }) {
  return null;
}

export function Notizen(_p: { schliessen: () => void }) {
  return null;
}
