// "📦 Hoster": link downloads through premium accounts (links, a DLC file or
// Click'n'Load data checked, then started), the link-site search with its
// captcha packages, and JDownloader's captchas.
import './moderation.css';
import { useEffect, useState } from 'react';
import { dialog } from '../bruecke';
import { Fehlerzeile } from '../Dialog';
import { useAktion } from '../lib/aktion';
import { ja, liste, satz, text, zahl } from '../lib/antwort';
import type { CnlEmpfang } from '../shell/ClickNLoad';
import { useAbfrage } from './abfrage';
import { dienst, lokal } from './befehle';
import { Captchas, type CaptchaListe } from './Captchas';
import { Diensttext } from './Diensttext';
import { LinkSuche, type RaetselPaket } from './LinkSuche';
import { KATEGORIEN, listeIn } from './logik';

interface Geprueft {
  id: string;
  name: string;
  hoster: { name: string; online: number }[];
  dateien: number;
  online: number;
  premium: boolean;
  programm: boolean;
  roh: boolean;
}
interface Paket {
  id: string;
  name: string;
  status: string;
  prozent: number;
  passwortNoetig: boolean;
  ordner: string;
}

interface Props {
  vorbelegung: CnlEmpfang | null;
  vorbelegungGenommen: () => void;
  raetselWarten: (p: RaetselPaket) => void;
  captchas: CaptchaListe;
  ordnerOeffnen: (pfad: string) => void;
}

export function Hoster(p: Props) {
  const { laeuft, fehler, ausfuehren: aktion } = useAktion();
  const [konten, setKonten] = useState<{ hoster: string; gueltig: boolean }[] | null>(null);
  const [links, setLinks] = useState('');
  const [name, setName] = useState('');
  const [passwort, setPasswort] = useState('');
  const [dlc, setDlc] = useState<{ inhalt: string; name: string } | null>(null);
  const [geprueft, setGeprueft] = useState<Geprueft[]>([]);
  const [pakete, setPakete] = useState<Paket[]>([]);
  const [start, setStart] = useState<Record<string, { kategorie: string; name: string }>>({});
  const [pwFuer, setPwFuer] = useState<string | null>(null);
  const [paketPasswort, setPaketPasswort] = useState('');
  const [meldungen, setMeldungen] = useState<string[]>([]);

  useEffect(() => {
    const v = p.vorbelegung;
    if (!v) return;
    setLinks(v.links.join('\n'));
    if (v.dlc) setDlc({ inhalt: v.dlc, name: 'container.dlc' });
    if (v.passwoerter.length) setPasswort(v.passwoerter[0]);
    p.vorbelegungGenommen();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.vorbelegung]);
  // Typed passwords leave with the view.
  useEffect(() => () => (setPasswort(''), setPaketPasswort('')), []);

  useEffect(() => {
    let lebt = true;
    dienst.holen('hoster/konten').then(
      (a) => lebt && setKonten(liste(listeIn(a), (k) => (text(satz(k).hoster) ? { hoster: text(satz(k).hoster), gueltig: ja(satz(k).gueltig) } : null))),
      () => lebt && setKonten([]),
    );
    return () => {
      lebt = false;
    };
  }, []);
  const pruefenLesen = (a: unknown) =>
    setGeprueft(
      liste(listeIn(a), (e) => {
        const g = satz(e);
        const id = text(g.id);
        if (!id) return null;
        return {
          id,
          name: text(g.name),
          hoster: liste(g.hoster, (h) => (text(satz(h).name) ? { name: text(satz(h).name), online: zahl(satz(h).online) } : null)),
          dateien: zahl(g.dateien),
          online: zahl(g.online),
          premium: ja(g.premium),
          programm: ja(g.programmdateien),
          roh: ja(g.rohdaten),
        };
      }),
    );
  const listeLesen = (a: unknown) =>
    setPakete(
      liste(listeIn(a), (e) => {
        const g = satz(e);
        const id = text(g.id);
        return id
          ? { id, name: text(g.name, id), status: text(g.status), prozent: zahl(g.prozent), passwortNoetig: ja(g.passwort_noetig), ordner: text(g.ordner) }
          : null;
      }),
    );
  useAbfrage(() => dienst.holen('hoster/pruefen'), pruefenLesen, 3000, true);
  useAbfrage(() => dienst.holen('hoster/liste'), listeLesen, 3000, true);

  const dlcWaehlen = () =>
    aktion(async () => {
      const pfad = await dialog.open({ title: 'DLC-Container wählen', filters: [{ name: 'DLC', extensions: ['dlc'] }] });
      if (typeof pfad !== 'string' || !pfad) return;
      const inhalt = text(await lokal.dlcLesen(pfad));
      setDlc({ inhalt, name: pfad.slice(pfad.lastIndexOf('/') + 1) || 'container.dlc' });
    });
  const zeilen = links.split('\n').map((l) => l.trim()).filter(Boolean);
  const pruefen = () =>
    aktion(async () => {
      const neu: string[] = [];
      if (dlc) {
        neu.push(text(satz(await dienst.senden('hoster/dlc', { inhalt: dlc.inhalt, name: name.trim() || dlc.name })).meldung));
        setDlc(null);
      }
      if (zeilen.length) {
        neu.push(text(satz(await dienst.senden('hoster/links', { links: zeilen, name: name.trim() })).meldung));
        setLinks('');
      }
      setMeldungen(neu.filter(Boolean));
      pruefenLesen(await dienst.holen('hoster/pruefen'));
    });
  const senden = (pfad: string, body: unknown = {}) =>
    aktion(async () => {
      const a = satz(await dienst.senden(pfad, body));
      setMeldungen(text(a.meldung) ? [text(a.meldung)] : []);
      pruefenLesen(await dienst.holen('hoster/pruefen'));
      listeLesen(await dienst.holen('hoster/liste'));
    });

  return (
    <div className="mod-hoster">
      <section className="mod-karte">
        <h3>Premium-Konten</h3>
        {konten && konten.length === 0 && <p className="leise">Noch keine Premium-Konten eingerichtet – bitte Admin fragen.</p>}
        <p>{(konten ?? []).map((k) => `${k.gueltig ? '✓' : '✕'} ${k.hoster}`).join(' · ')}</p>
      </section>
      <section className="mod-karte">
        <label>
          Links (einer pro Zeile)
          <textarea value={links} onChange={(e) => setLinks(e.target.value)} />
        </label>
        <div className="zeile">
          <input aria-label="Paketname" placeholder="Paketname (optional)" value={name} onChange={(e) => setName(e.target.value)} />
          <input type="password" aria-label="Archiv-Passwort" placeholder="Archiv-Passwort (optional)" autoComplete="off" value={passwort}
            onChange={(e) => setPasswort(e.target.value)} />
          <button disabled={laeuft} onClick={() => void dlcWaehlen()}>📄 DLC-Datei …</button>
          {dlc && <span className="leise">{dlc.name}</span>}
          <button className="haupt" disabled={laeuft || (!dlc && zeilen.length === 0)} onClick={() => void pruefen()}>
            🔍 Prüfen
          </button>
        </div>
        {meldungen.map((m, i) => (
          <p key={i} role="status">
            <Diensttext text={m} />
          </p>
        ))}
        <Fehlerzeile text={fehler} />
      </section>
      {geprueft.length > 0 && (
        <section className="mod-geprueft">
          <h3>Geprüfte Pakete</h3>
          {geprueft.map((g) => {
            const s = start[g.id] ?? { kategorie: '', name: g.name };
            const setzen = (x: Partial<typeof s>) => setStart((alt) => ({ ...alt, [g.id]: { ...s, ...x } }));
            return (
              <div key={g.id} className="hoster-paket" aria-label={`Paket ${g.name}`}>
                <p>
                  <b>{g.name}</b> · {g.hoster.map((h) => `${h.name} (${h.online} online)`).join(', ')} · {g.online}/{g.dateien} online
                </p>
                {!g.premium && (
                  <p className="hinweis">
                    ⚠ Für keinen dieser Hoster ist ein gültiges Premium-Konto da – dieser Download bleibt wahrscheinlich an einem Captcha hängen. Lieber einen Treffer mit anderem Hoster wählen (oder das Konto im Admin eintragen).
                  </p>
                )}
                {g.programm && <p className="hinweis">Enthält Programmdateien – Software ist gesperrt.</p>}
                {g.roh && <p className="hinweis">Enthält AVCHD-/Blu-ray-Rohdaten (BDMV, .m2ts) – fürs Archiv nicht verwendbar.</p>}
                <div className="zeile">
                  <select aria-label="Kategorie" value={s.kategorie} onChange={(e) => setzen({ kategorie: e.target.value })}>
                    <option value="">Kategorie wählen …</option>
                    {KATEGORIEN.map(([id, n]) => (
                      <option key={id} value={id}>
                        {n}
                      </option>
                    ))}
                  </select>
                  <input aria-label="Paketname (Pflicht)" placeholder="Paketname (Pflicht)" value={s.name} onChange={(e) => setzen({ name: e.target.value })} />
                  <button className="haupt" disabled={laeuft || !s.kategorie || !s.name.trim() || g.online < 1}
                    onClick={() => void senden(`hoster/starten/${g.id}`, { kategorie: s.kategorie, passwort, name: s.name.trim() })}>
                    ⬇ Herunterladen
                  </button>
                  <button disabled={laeuft} onClick={() => void senden(`hoster/verwerfen/${g.id}`)}>✕ Verwerfen</button>
                </div>
              </div>
            );
          })}
        </section>
      )}
      <section className="mod-pakete">
        <h3>Pakete</h3>
        {pakete.length === 0 && <p className="leise">Keine Pakete.</p>}
        <ul>
          {pakete.map((k) => (
            <li key={k.id} className="hoster-lauf">
              <b>{k.name}</b> {k.status === 'fertig' ? '✓ fertig' : k.status === 'fehler' ? '✕ Fehler' : `⬇ ${Math.round(k.prozent)} %`}{' '}
              {k.status !== 'fertig' ? (
                <>
                  <button title="Fortsetzen – Paket wieder anstossen (Teildateien bleiben)" disabled={laeuft} onClick={() => void senden(`hoster/fortsetzen/${k.id}`)}>
                    ↻ Fortsetzen
                  </button>
                  <button disabled={laeuft}
                    onClick={() => window.confirm(`„${k.name}“ abbrechen und Teildateien löschen?`) && void senden(`hoster/entfernen/${k.id}`)}>
                    ✕ Abbrechen
                  </button>
                </>
              ) : (
                <>
                  {k.passwortNoetig && <button onClick={() => (setPwFuer(k.id), setPaketPasswort(''))}>🔑 Passwort eingeben</button>}
                  {k.ordner && <button onClick={() => p.ordnerOeffnen(k.ordner)}>📁 Öffnen</button>}
                  <button disabled={laeuft} onClick={() => void senden(`hoster/entfernen/${k.id}`)}>Aus der Liste (Dateien bleiben)</button>
                </>
              )}
              {pwFuer === k.id && (
                <span>
                  <input type="password" aria-label="Passwort des Pakets" autoComplete="off" value={paketPasswort} onChange={(e) => setPaketPasswort(e.target.value)} />
                  <button disabled={laeuft || !paketPasswort}
                    onClick={() => (void senden(`hoster/passwort/${k.id}`, { passwort: paketPasswort }), setPaketPasswort(''), setPwFuer(null))}>
                    Senden
                  </button>
                </span>
              )}
            </li>
          ))}
        </ul>
      </section>
      <LinkSuche raetselWarten={p.raetselWarten} />
      <Captchas liste={p.captchas} />
    </div>
  );
}
