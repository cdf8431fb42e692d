// The vault unlock form of the integrations view: the mail view's form, with
// the note on what the vault holds for the integrations.
import { t } from '../lib/sprache';
import { Entsperren as TresorEntsperren } from '../mail/Entsperren';

export function Entsperren({ geoeffnet }: { geoeffnet: () => void }) {
  return (
    <div className="integ-entsperren">
      <TresorEntsperren geoeffnet={geoeffnet} />
      <p className="integ-hinweis">
        {t(
          'Zugangsdaten und Sitzungen deiner Integrationen liegen im Passwort-Tresor. Entsperre ihn, um deine Dienste zu sehen. Wird der Tresor gesperrt, schliessen sich offene Integrationsfenster – ihre Sitzung bleibt gesichert.',
          'The credentials and sessions of your integrations are kept in the password vault. Unlock it to see your services. When the vault is locked, open integration windows close – their session stays saved.',
        )}
      </p>
    </div>
  );
}
