// The parts of the image editor component the page reaches beyond its main
// entry: its table of labels.
declare module 'react-filerobot-image-editor/lib/context/defaultTranslations' {
  const beschriftung: Record<string, string>;
  export default beschriftung;
}
declare module 'react-filerobot-image-editor/lib/utils/translator' {
  export function updateTranslations(beschriftung?: Record<string, string>, sprache?: string): Record<string, string>;
}
