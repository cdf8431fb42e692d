#pragma once
// The emergency sheet's commands: load, save and delete the sheet, its
// attached documents, and saving the printout the page made.
#include "basis/befehl.hpp"

namespace kv::app {

BefehlErgebnis notfall_laden(Befehlskontext& k);
BefehlErgebnis notfall_speichern(Befehlskontext& k);
BefehlErgebnis notfall_loeschen(Befehlskontext& k);
BefehlErgebnis notfall_dokumente(Befehlskontext& k);
BefehlErgebnis notfall_dokument_hinzufuegen(Befehlskontext& k);
BefehlErgebnis notfall_dokument_entfernen(Befehlskontext& k);
BefehlErgebnis notfall_dokument_lesen(Befehlskontext& k);
BefehlErgebnis notfall_dokument_speichern(Befehlskontext& k);
BefehlErgebnis notfall_pdf_speichern(Befehlskontext& k);

}  // namespace kv::app
