// "🛡 Moderation": renaming jobs, the moderators' chat (its badge counts
// what arrived while another sub-tab is shown), the moderation trash, the
// log and the series news.
import './moderation.css';
import { useState } from 'react';
import { liste, satz, zahl } from '../lib/antwort';
import { schreiben } from '../lib/speicher';
import { useAbfrage } from './abfrage';
import { dienst } from './befehle';
import { chatLesen, chatZusammen, type ChatNachricht } from './logik';
import { ModChat } from './ModChat';
import { Neuheiten, Protokoll } from './Protokoll';
import { ModPapierkorb } from './ModPapierkorb';
import { Umbenennung } from './Umbenennung';

type Reiter = 'ki' | 'chat' | 'papierkorb' | 'protokoll' | 'neuheiten';
const REITER: [Reiter, string][] = [
  ['ki', '🤖 KI-Umbenennung'],
  ['chat', '💬 Chat'],
  ['papierkorb', '🗑 Papierkorb'],
  ['protokoll', '📜 Protokoll'],
  ['neuheiten', '📺 Neuheiten'],
];
const CHAT_MS = 5000;
const VOLL_ALLE = 12;

interface Props {
  benutzer: string;
  /** The chat was read: the shell's badge goes. */
  chatGelesen: () => void;
}

export function Moderation({ benutzer, chatGelesen }: Props) {
  const [reiter, setReiter] = useState<Reiter>('ki');
  const [nachrichten, setNachrichten] = useState<ChatNachricht[]>([]);
  const [ungelesen, setUngelesen] = useState(0);
  const [hoechste, setHoechste] = useState(0);
  const eigene = benutzer.toLowerCase();

  const chatAnwenden = (a: unknown, voll: boolean) => {
    const neu = liste(satz(a).nachrichten, chatLesen);
    const letzte = Math.max(zahl(satz(a).letzte), ...neu.map((n) => n.id), voll ? 0 : hoechste);
    const bekannt = new Set(nachrichten.map((n) => n.id));
    const fremdeNeue = neu.filter((n) => !bekannt.has(n.id) && n.benutzer !== eigene).length;
    setNachrichten((alt) => chatZusammen(alt, neu, voll));
    setHoechste(letzte);
    if (letzte > 0) schreiben('kv-chat-gelesen', String(letzte));
    chatGelesen();
    if (reiter !== 'chat' && fremdeNeue > 0 && nachrichten.length + hoechste > 0) setUngelesen((n) => n + fremdeNeue);
  };
  useAbfrage(
    async (runde) => {
      const voll = runde % VOLL_ALLE === 0 || hoechste === 0;
      return { a: await dienst.holen(voll ? 'chat' : `chat/${hoechste}`), voll };
    },
    ({ a, voll }) => chatAnwenden(a, voll),
    CHAT_MS,
    true,
  );

  const waehlen = (r: Reiter) => {
    setReiter(r);
    if (r === 'chat') setUngelesen(0);
  };
  return (
    <div className="moderation">
      <div className="unterreiter" role="tablist">
        {REITER.map(([id, name]) => (
          <button key={id} role="tab" aria-selected={reiter === id} onClick={() => waehlen(id)}>
            {name}
            {id === 'chat' && reiter !== 'chat' && ungelesen > 0 && <span className="abzeichen">{ungelesen}</span>}
          </button>
        ))}
      </div>
      {reiter === 'ki' && <Umbenennung />}
      {reiter === 'chat' && (
        <ModChat
          eigene={eigene}
          nachrichten={nachrichten}
          gesendet={async () => chatAnwenden(await dienst.holen(hoechste ? `chat/${hoechste}` : 'chat'), hoechste === 0)}
          geloescht={(id) => setNachrichten((l) => l.filter((n) => n.id !== id))}
        />
      )}
      {reiter === 'papierkorb' && <ModPapierkorb />}
      {reiter === 'protokoll' && <Protokoll />}
      {reiter === 'neuheiten' && <Neuheiten />}
    </div>
  );
}
