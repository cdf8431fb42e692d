// The failures of the import, as texts for the editor and the text view.
import { t } from '../../../lib/sprache';

export const fehler = {
  beschaedigt: () => new Error(t('Die Datei ist beschädigt oder unvollständig.', 'The file is damaged or incomplete.')),
  unbekannt: () => new Error(t('Die Datei ist weder ein DOCX- noch ein ODT-Dokument.', 'The file is neither a DOCX nor an ODT document.')),
  zuGross: () => new Error(t('Die Datei entpackt sich auf mehr als 512 MiB.', 'The file unpacks to more than 512 MiB.')),
  deklaration: () =>
    new Error(t('Die Datei enthält XML-Deklarationen (DOCTYPE oder ENTITY), die nicht gelesen werden.', 'The file contains XML declarations (DOCTYPE or ENTITY), which are not read.')),
  ohneInhalt: () => new Error(t('content.xml fehlt', 'content.xml is missing')),
  zuTief: () => new Error(t('Die Datei ist zu tief verschachtelt.', 'The file is nested too deeply.')),
};
