// The SSH section's companions: the assistant panel, the container card and
// the notes dialog.
export { Assistent } from './Assistent';
export { MeinContainer } from './MeinContainer';
export { Notizen } from './Notizen';
