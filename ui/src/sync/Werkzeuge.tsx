// The sub-tab "🧰 Werkzeuge": the drive card, then the cloud connections.
import { CloudVerbindungen } from './Cloud';
import { Laufwerk } from './Laufwerk';

export function Werkzeuge() {
  return (
    <div className="werkzeugkarten">
      <Laufwerk />
      <CloudVerbindungen />
    </div>
  );
}
