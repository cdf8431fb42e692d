// The sub-tab "🧰 Werkzeuge": the drive card, the encrypted containers, then the cloud connections.
import { CloudVerbindungen } from './Cloud';
import { ContainerKarte } from './container/Container';
import { Laufwerk } from './Laufwerk';

export function Werkzeuge() {
  return (
    <div className="werkzeugkarten">
      <Laufwerk />
      <ContainerKarte />
      <CloudVerbindungen />
    </div>
  );
}
