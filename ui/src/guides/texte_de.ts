// The guides in German. Same ids, groups and order as texte_en.ts.
import type { Guide } from './guide';

export const GUIDES: Guide[] = [
  {
    id: 'erste-schritte',
    gruppe: 'Grundlagen',
    icon: '🚀',
    titel: 'Erste Schritte',
    kurz: 'In fünf Minuten startklar: anmelden, umschauen, die erste Datei sichern.',
    wozu: [
      'Du weisst, wo was liegt: Bereiche oben, Unterreiter darunter, Downloads unten.',
      'Deine ersten Dateien liegen sicher im persönlichen Bereich.',
      'Du richtest die zwei wichtigsten Schutzfunktionen gleich zu Beginn ein.',
    ],
    fuerWen: 'Alle, die Korvane zum ersten Mal öffnen.',
    brauchst: 'Dein Korvane-Konto (Benutzername und Passwort).',
    text: `## So ist das Fenster aufgebaut
Oben stehen die **Bereiche**: 📁 Archiv, 🏠 Persönlicher Bereich, 💬 Chat, 🛟 Support, 📖 Guides und – je nach Konto – weitere wie 📧 Mail oder 🖥 SSH. Unter einem Bereich findest du seine **Unterreiter**, im persönlichen Bereich etwa Dateien, Synchronisation, Passwörter und Werkzeuge.
Unten im Fenster liegt die Leiste **Downloads** mit deiner Warteschlange. Oben rechts sind 🔑 (Konto), das Design (🌙/☀) und das Abmelden.

## Die ersten Schritte
1. Melde dich an. Mit **Angemeldet bleiben** musst du das Passwort nicht bei jedem Start eingeben – mehr unter [[anmelden|Anmelden & Kennwort]].
2. Richte die Zwei-Faktor-Anmeldung ein: 🔑 → 🔐 2-Faktor-Anmeldung. Siehe [[zwei-faktor|Zwei-Faktor-Anmeldung]].
3. Öffne 🏠 **Persönlicher Bereich** und lade mit ⇪ Dateien hochladen deine ersten Dateien hoch – oder zieh sie einfach ins Fenster.
4. Lege unter 🔐 Passwörter deinen [[tresor|Passwort-Tresor]] an. Mail, Integrationen, SSH und das Notfallblatt bauen darauf auf.
5. Stell unter ⚙ Einstellungen Sprache und Zielordner für Downloads ein ([[einstellungen|Einstellungen & Updates]]).

> Tipp: Viele Knöpfe zeigen einen Hinweis, wenn du mit der Maus kurz darauf bleibst.

? Wo geht es weiter?

Einen Überblick über alles, was Korvane kann, gibt [[was-ist-korvane|Korvane im Überblick]]. Wenn etwas hakt, hilft dir der [[support|Support]].`,
  },
  {
    id: 'was-ist-korvane',
    gruppe: 'Grundlagen',
    icon: '🧭',
    titel: 'Korvane im Überblick',
    kurz: 'Ein Programm für dein Konto, deine Dateien, deine Passwörter und viele Werkzeuge drumherum.',
    wozu: [
      'Alles an einem Ort statt zehn einzelner Programme.',
      'Deine Daten liegen in deinem Konto beim Korvane-Dienst, Geheimnisse verschlüsselt im Tresor.',
      'Du findest schnell die passende Anleitung zu jeder Funktion.',
    ],
    fuerWen: 'Alle, die wissen wollen, was in Korvane steckt.',
    text: `Korvane Download ist das Programm für deinen Computer, das dein Korvane-Konto und viele Werkzeuge in einem Fenster zusammenbringt. Alle Arbeit mit Dateien, Netz und System erledigt das Programm selbst; die Oberfläche zeigt nur an, was passiert.

## Deine Daten
- [[persoenlicher-bereich|Persönlicher Bereich]]: dein Speicher beim Dienst, mit Papierkorb, Suche und geteilten Links.
- Downloads aus dem Archiv in eine Warteschlange, die Abbrüche übersteht und weitermacht.
- [[synchronisation|Ordner automatisch sichern]], [[computer-backup|Computer-Backup]], [[laufwerk|Als Laufwerk einbinden]] und [[cloud|Cloud-Verbindungen]].
- [[office|Office]] für PDF, Tabellen und Textdokumente, [[bilder|Bilder]] und ein [[abspielen|Player]] für Audio und Video.

## Schutz
- [[tresor|Passwort-Tresor]] im KeePass-Format, mit 2FA-Codes.
- [[notfallblatt|Notfallblatt]] für Rettungskräfte und [[veracrypt|verschlüsselte Container]].

## Werkzeuge und Gemeinsames
- [[software|Software]], [[iso-usb|ISO-Downloader & USB-Boot-Stick]], [[mail|Mail]], [[kalender|Kalender]] und [[integrationen|Integrationen]].
- [[ssh|SSH-Konsole]], [[container|Mein Container]], [[notizen|Notizen]] und der [[ki|KI-Assistent]].
- [[chat|Chat]], [[hilfe|Remote-Hilfe]] und [[support|Support]].

> Nicht jedes Konto sieht jeden Bereich: Mail, Integrationen, SSH, Hilfe, Software und Computer-Backup schalten die Admins deines Dienstes frei.`,
  },
  {
    id: 'sicherheit',
    gruppe: 'Grundlagen',
    icon: '🛡',
    titel: 'Sicherheit: so schützt du dich',
    kurz: 'Die wichtigsten Gewohnheiten, damit dein Konto und deine Daten sicher bleiben.',
    wozu: [
      'Ein zweiter Faktor schützt dein Konto, auch wenn jemand dein Passwort kennt.',
      'Passwörter liegen verschlüsselt im Tresor statt auf Zetteln.',
      'Du erkennst, wann du besser zweimal hinschaust.',
    ],
    fuerWen: 'Alle – besonders, wer wichtige Dokumente oder Zugänge in Korvane hat.',
    text: `## Die fünf wichtigsten Regeln
1. Wähle für dein Konto ein langes Passwort, das du nirgends sonst benutzt (mindestens 10 Zeichen, am besten ein Satz).
2. Schalte die [[zwei-faktor|Zwei-Faktor-Anmeldung]] ein und bewahre die Wiederherstellungscodes getrennt vom Computer auf.
3. Lege deine Zugänge im [[tresor|Passwort-Tresor]] ab. Kopierte Passwörter werden nach 30 Sekunden aus der Zwischenablage gelöscht.
4. Halte Korvane aktuell – Updates prüft das Programm selbst ([[einstellungen|Einstellungen & Updates]]).
5. Installiere Programme aus geprüften Quellen, zum Beispiel über [[software|Software sicher installieren]].

## Was Korvane für dich tut
- Die Verbindung zum Dienst ist immer verschlüsselt (HTTPS).
- Deine gespeicherte Anmeldung liegt im Schlüsselbund des Betriebssystems, nicht in einer Datei.
- Der Tresor sperrt sich nach 20 Minuten ohne Eingabe von selbst.
- Integrationen melden dich nur beim jeweiligen Anbieter an, in einem eigenen abgeschotteten Fenster.

> Achtung: Niemand vom Support fragt dich nach deinem Passwort, deinem Master-Passwort oder einem 2FA-Code. Gib sie nie weiter – auch nicht im Chat.

> Sicher: Bei der [[hilfe|Remote-Hilfe]] sieht jemand deinen Bildschirm nur, wenn du zustimmst, und steuern darf er nur, wenn du es zusätzlich erlaubst.`,
  },
  {
    id: 'anmelden',
    gruppe: 'Grundlagen',
    icon: '🔑',
    titel: 'Anmelden & Kennwort',
    kurz: 'Anmelden, angemeldet bleiben, das Kennwort ändern oder zurücksetzen lassen.',
    wozu: [
      'Du startest Korvane, ohne jedes Mal das Passwort einzutippen.',
      'Du kannst dein Kennwort jederzeit selbst ändern.',
      'Ein vergessenes Passwort bekommst du per E-Mail-Link oder über die Admins zurück.',
    ],
    brauchst: 'Deinen Benutzernamen; für den E-Mail-Link eine hinterlegte E-Mail-Adresse.',
    text: `## Anmelden
Gib Benutzer und Passwort ein und klicke **Anmelden**. Mit dem Haken **Angemeldet bleiben** merkt sich Korvane die Anmeldung im Schlüsselbund deines Betriebssystems und meldet dich beim nächsten Start selbst an.
Die Sprache wählst du schon auf der Anmeldeseite mit **Deutsch** oder **English**; sie wird nach der Anmeldung in deinem Konto gespeichert.

## Kennwort ändern
1. Klicke oben rechts auf 🔑 und wähle **Kennwort ändern**.
2. Gib das aktuelle und zweimal das neue Passwort ein. Es braucht mindestens 10 Zeichen, darf den Benutzernamen nicht enthalten und muss aus verschiedenen Zeichen bestehen.
3. Wenn du „Angemeldet bleiben“ nutzt: einmal ab- und mit dem neuen Passwort wieder anmelden.

## Passwort vergessen?
Auf der Anmeldeseite führt **Passwort vergessen?** zu zwei Wegen:
- **✉ Link per E-Mail** – an die Adresse, die du unter 🔑 → ✉ E-Mail-Adresse hinterlegt hast. Der Link gilt 30 Minuten.
- **🤝 Anfrage an die Admins** – gib an, wie sie dich erreichen. Ein neues Passwort wird nie automatisch verschickt.

> Tipp: Hinterlege jetzt schon eine E-Mail-Adresse. Sie wird nur für das Zurücksetzen verwendet.

## Abmelden
Der Knopf mit deinem Namen und ⏻ meldet dich ab. Laufende Downloads werden dabei angehalten.`,
  },
  {
    id: 'zwei-faktor',
    gruppe: 'Grundlagen',
    icon: '🔐',
    titel: 'Zwei-Faktor-Anmeldung',
    kurz: 'Ein 6-stelliger Code aus einer App schützt dein Konto zusätzlich zum Passwort.',
    wozu: [
      'Wer nur dein Passwort kennt, kommt trotzdem nicht in dein Konto.',
      'Vertraute Geräte werden 7 Tage lang nicht erneut gefragt.',
      'Bereiche wie SSH, Hilfe oder Container setzen sie voraus.',
    ],
    fuerWen: 'Alle. Für Moderatoren und Admins ist sie Pflicht.',
    brauchst: 'Eine Authenticator-App auf dem Handy, zum Beispiel Aegis, 2FAS, Google oder Microsoft Authenticator.',
    text: `## Einrichten
1. Installiere zuerst eine Authenticator-App auf deinem Handy.
2. Klicke oben rechts auf 🔑 → **🔐 2-Faktor-Anmeldung** → **Einrichten**.
3. Scanne den QR-Code **in der App** (nicht mit der Kamera-App). Alternativ tippst du den angezeigten Schlüssel von Hand ein: Name „Korvane“, zeitbasiert.
4. Gib den 6-stelligen Code aus der App ein und klicke **Bestätigen**.
5. Notiere die **Wiederherstellungscodes** und bewahre sie getrennt vom Computer auf, etwa auf dem ausgedruckten **🖨 Tresor-Notfallblatt** des [[tresor|Passwort-Tresors]].

> Achtung: Die Wiederherstellungscodes werden nur einmal angezeigt. Ohne sie und ohne Handy kann nur noch ein Admin die Zwei-Faktor-Anmeldung zurücksetzen.

## Im Alltag
Ein neues Gerät fragt nach dem Code. Danach bleibt es 7 Tage vertraut. Unter 🔑 → 🔐 2-Faktor-Anmeldung siehst du alle vertrauten Geräte und kannst einzelne **abmelden**.
? Handy nicht zur Hand?

Im Code-Fenster führt „Handy nicht zur Hand? Wiederherstellungscode verwenden“ zur Eingabe eines Wiederherstellungscodes.

> Tipp: Die 2FA-Codes für andere Dienste kannst du auch direkt im [[tresor|Passwort-Tresor]] unter 🔢 2FA-Codes verwalten.`,
  },
  {
    id: 'handy',
    gruppe: 'Grundlagen',
    icon: '📱',
    titel: 'Korvane auf dem Handy (Android)',
    kurz: 'Was dein Handy mit Korvane auf dem Computer zu tun hat.',
    wozu: [
      'Dein Handy ist dein zweiter Faktor für die Anmeldung.',
      'Das Notfallblatt ist für die Notfallansicht am Handy gedacht.',
      'Mit einer Chat-App bist du auch unterwegs im Korvane-Chat.',
    ],
    fuerWen: 'Alle mit einem Android-Handy.',
    brauchst: 'Ein Android-Handy; je nach Zweck eine Authenticator-App oder eine Chat-App.',
    text: `Dieses Programm läuft auf deinem Computer. Dein Korvane-Konto ist aber dasselbe, egal von welchem Gerät aus du es benutzt.

## Wofür das Handy gut ist
- **Zweiter Faktor:** Die Authenticator-App auf dem Handy erzeugt die Codes für die [[zwei-faktor|Zwei-Faktor-Anmeldung]].
- **Notfallblatt:** Was du im [[notfallblatt|Notfallblatt]] speicherst, steht auch für die Notfallansicht am Handy bereit (Symbol „NOTFALL“).
- **Chat:** Im Bereich 💬 Chat steht unter **📱 Auf dem Handy**, welche App du für den [[chat|Chat]] verwendest.

## 2FA-Codes vom Handy übernehmen
Nutzt du für andere Dienste schon eine Authenticator-App? Viele Apps (Google Authenticator, Aegis, 2FAS, andOTP, FreeOTP+, Bitwarden) können ihre Codes exportieren. Im [[tresor|Passwort-Tresor]] unter 🔢 2FA-Codes → ⤓ Importieren übernimmst du sie.

> Achtung: Eine Export-Datei enthält alle deine Schlüssel. Lösche sie, sobald der Import geklappt hat, und entferne die Codes in der alten App erst, wenn du eine Anmeldung ausprobiert hast.

> Tipp: Handy verloren? Ein Admin kann die Zwei-Faktor-Anmeldung zurücksetzen; alle Geräte werden dabei abgemeldet.`,
  },
  {
    id: 'einstellungen',
    gruppe: 'Grundlagen',
    icon: '⚙',
    titel: 'Einstellungen & Updates',
    kurz: 'Sprache, Zielordner, gleichzeitige Downloads, Bandbreite – und neue Versionen.',
    wozu: [
      'Downloads landen genau dort, wo du sie haben willst.',
      'Du bestimmst, wie viel Bandbreite Korvane nutzt.',
      'Updates kommen von selbst und sind signiert.',
    ],
    text: `Die Einstellungen öffnest du mit **⚙** in der Werkzeugleiste, wenn das Archiv oder der persönliche Bereich offen ist.

## Was du einstellen kannst
- **Sprache:** Deutsch oder English. Die Wahl gilt auf diesem Gerät und wird in deinem Konto gespeichert.
- **Zielordner:** Downloads, Desktop, ein eigener Ordner oder „Jedes Mal fragen“.
- **Wenn die Datei schon existiert:** umbenennen mit „(1)“, überspringen oder ersetzen.
- **Gleichzeitige Downloads:** 1 bis 5.
- **Bandbreitenlimit:** in KB/s, 0 heisst unbegrenzt.

Mit **Speichern** gilt alles sofort.

## Die Download-Leiste
Unten im Fenster siehst du jeden Download mit Fortschritt, Tempo und Restzeit. ⏸ hält an, ▶ setzt fort, ✕ bricht ab. Die Warteschlange übersteht auch einen Neustart des Programms. Mit ▾ klappst du die Leiste ein.

## Updates
Korvane sucht kurz nach dem Start und danach alle 6 Stunden nach einer neuen Version; in den Einstellungen startest du die Suche mit **Nach Updates suchen** auch von Hand. Bei einem Angebot wählst du **Jetzt aktualisieren** oder **Später erinnern** (einen Tag lang).

> Sicher: Jedes Update ist signiert. Korvane prüft die Signatur, bevor es installiert wird.

> Achtung: Ein als wichtig markiertes Update lässt sich nicht verschieben – ohne es funktioniert Korvane nicht weiter.`,
  },
  {
    id: 'persoenlicher-bereich',
    gruppe: 'Deine Daten',
    icon: '🏠',
    titel: 'Persönlicher Bereich',
    kurz: 'Dein eigener Speicher beim Dienst: hochladen, ordnen, suchen, teilen.',
    wozu: [
      'Deine Dateien sind von jedem deiner Geräte aus erreichbar.',
      'Gelöschtes bleibt 30 Tage im Papierkorb.',
      'Geteilte Links mit Kennwort und Ablaufdatum.',
    ],
    brauchst: 'Ein Konto mit Speicherplatz.',
    text: `## Dateien hochladen
**⇪ Dateien hochladen** oder **⇪ Ordner hochladen** – oder zieh Dateien direkt ins Fenster. Gibt es eine Datei schon, fragt Korvane, ob sie ersetzt werden soll. Der Fortschritt steht unter der Liste bei „Hochladen“.

## Ordnen
- **Neuer Ordner**, **Umbenennen** und **Verschieben** wie gewohnt.
- Ein Doppelklick öffnet Ordner, Bilder, Audio und Video, PDF, Tabellen und Textdokumente direkt in Korvane; alles andere wird heruntergeladen.
- **＋ Neues PDF**, **＋ Neue Tabelle**, **＋ Neues Textdokument** und **＋ Neue Grafik** legen ein Dokument an und öffnen es im [[office|Office]]-Fenster.
- **🕘 Zuletzt bearbeitet** zeigt die Dokumente, die du zuletzt geöffnet oder gespeichert hast.

## Suchen
Im Feld **🔍 Im ganzen Bereich suchen …** genügen zwei Zeichen. Esc beendet die Suche.

## Papierkorb
Gelöschtes kommt in den **🗑 Papierkorb** und ist dort 30 Tage wiederherstellbar (↩ Wiederherstellen), danach wird es automatisch gelöscht. Bis dahin zählt es zum belegten Speicher.

## Teilen
Markiere genau eine Datei und klicke **🔗 Shared**. Die Datei kommt in den Ordner „Shared“, du wählst ein Kennwort (mindestens 6 Zeichen) und je nach Dienst die Gültigkeit. Mit 🗑 machst du einen Link sofort ungültig.

> Achtung: Ist dein Speicher voll, kannst du nichts mehr speichern – auch keine Änderungen im Tresor oder in Dokumenten. Lösche dann Dateien oder leere den Papierkorb.`,
  },
  {
    id: 'synchronisation',
    gruppe: 'Deine Daten',
    icon: '⇄',
    titel: 'Ordner automatisch sichern',
    kurz: 'Ordner auf deinem Computer laufend in den persönlichen Bereich hochladen.',
    wozu: [
      'Neue und geänderte Dateien landen ohne Zutun in der Cloud.',
      'Auf dem Computer wird nie etwas gelöscht oder verändert.',
      'Korvane arbeitet im Infobereich weiter, wenn das Fenster zu ist.',
    ],
    brauchst: 'Eine gespeicherte Anmeldung („Angemeldet bleiben“).',
    text: `Die Synchronisation findest du unter 🏠 Persönlicher Bereich → **⇄ Synchronisation**. Die Richtung ist nur **Computer → Cloud**.

## Einrichten
1. Melde dich mit **Angemeldet bleiben** an – ohne gespeicherte Anmeldung bleibt die Synchronisation aus.
2. Klicke **＋ Ordner hinzufügen** und wähle einen Ordner. Er wird in einen gleichnamigen Ordner im persönlichen Bereich gespiegelt; mit **Ziel ändern** wählst du einen anderen.
3. Achte darauf, dass **Synchronisation aktivieren** eingeschaltet ist.

## Optionen je Ordner
- **Löschungen übernehmen (in den Papierkorb):** lokal gelöschte Dateien kommen auf dem Server in den Papierkorb (30 Tage). Ohne diese Option fragt Korvane nach.
- **Versteckte Dateien überspringen**.
- **🚫 Unterordner ausschliessen …** für Ordner, die nicht in die Cloud sollen.
- Einzelne Ordner lassen sich pausieren.

## Wenn etwas nicht klappt
Unter „⚠ Datei(en) nicht in der Cloud“ steht, was fehlt und warum; mit **⟳ Erneut hochladen** versuchst du es nochmals. „Letzte Ereignisse“ zeigt, was zuletzt passiert ist.

> Tipp: Solange die Synchronisation läuft, schliesst das Fenster nicht das Programm – es bleibt im Infobereich (Tray) und sichert weiter.

> Sicher: Entfernst du einen Ordner aus der Liste, bleiben die Dateien auf dem Computer und im persönlichen Bereich erhalten.

Für eine Sicherung des ganzen Computers gibt es das [[computer-backup|Computer-Backup]].`,
  },
  {
    id: 'computer-backup',
    gruppe: 'Deine Daten',
    icon: '💻',
    titel: 'Computer-Backup',
    kurz: 'Das ganze System verschlüsselt in die Cloud sichern und lokale Sicherungspunkte anlegen.',
    wozu: [
      'Nach einem Festplattenschaden oder Virus holst du dein System zurück.',
      'Sicherungen laufen nach Zeitplan, auf Wunsch nur am Netzteil.',
      'Du siehst die Sicherungen all deiner Geräte an einem Ort.',
    ],
    fuerWen: 'Konten, für die das Computer-Backup freigeschaltet ist.',
    brauchst: 'Einen entsperrten [[tresor|Passwort-Tresor]] für den Sicherungsschlüssel und Administratorrechte auf dem Computer.',
    text: `Du findest es unter 🏠 Persönlicher Bereich → **💻 Computer-Backup**.

## ☁ Systemsicherung in die Cloud
Das System wird verschlüsselt in deinen persönlichen Bereich gesichert (Ordner „Systemsicherung“). Der Schlüssel dazu liegt in deinem Tresor.
1. Gib einen **Namen für dieses Gerät** an und richte die Sicherung einmalig ein. Dabei fragt das System einmal nach Administratorrechten.
2. Unter **Zeitplan** wählst du täglich, wöchentlich oder monatlich, die Uhrzeit und ob nur am Netzteil gesichert wird.
3. Unter **Aufbewahren** legst du fest, wie viele tägliche, wöchentliche und monatliche Stände bleiben.

Unter **Stände in der Cloud** siehst du die Sicherungen aller deiner Geräte.

## Sicherungspunkte
Sicherungspunkte sind lokale Stände deines Systems: die Systemwiederherstellung unter Windows, Timeshift unter Linux. Mit **＋ Sicherungspunkt erstellen** legst du einen an, etwa „vor Treiber-Update“.

> Achtung: **↩ Zurückspielen** ersetzt Systemdateien und Programme, und der Rechner startet danach sofort neu. Vorher alles speichern. Dafür ist die Zwei-Faktor-Anmeldung nötig.

> Tipp: Es läuft immer nur eine Aktion zugleich. Du kannst Korvane währenddessen weiter benutzen.

Nur einzelne Ordner sichern? Das geht einfacher mit [[synchronisation|Ordner automatisch sichern]].`,
  },
  {
    id: 'laufwerk',
    gruppe: 'Deine Daten',
    icon: '💽',
    titel: 'Als Laufwerk einbinden',
    kurz: 'Den persönlichen Bereich wie ein Laufwerk im Dateimanager öffnen.',
    wozu: [
      'Dateien öffnen und speichern direkt aus jedem Programm.',
      'Kein Hoch- und Herunterladen von Hand.',
      'Auf Wunsch das ganze Konto, das Archiv nur zum Lesen.',
    ],
    brauchst: 'Unter Windows den Treiber WinFsp (Korvane zeigt den Download an); unter Linux einen leeren Ordner.',
    text: `Die Karte **💽 Als Laufwerk einbinden** liegt unter 🏠 Persönlicher Bereich → 🧰 Werkzeuge.

## Einbinden
1. Wähle, wo das Laufwerk erscheinen soll: unter Windows einen Laufwerksbuchstaben, unter Linux einen leeren Ordner (zum Beispiel ~/Korvane).
2. Wähle den **Inhalt**: **Persönlicher Bereich** oder **Ganzes Konto (Archiv nur lesen)**.
3. Klicke **Einbinden**. Mit **Trennen** löst du das Laufwerk wieder.

Mit **Nach dem Anmelden automatisch einbinden** steht das Laufwerk nach jeder Anmeldung von selbst bereit.

> Tipp: Für grosse Mengen auf einmal ist der Upload im [[persoenlicher-bereich|persönlichen Bereich]] oft schneller; für laufende Sicherungen eignet sich [[synchronisation|Ordner automatisch sichern]].`,
  },
  {
    id: 'cloud',
    gruppe: 'Deine Daten',
    icon: '☁',
    titel: 'Cloud-Verbindungen',
    kurz: 'Dropbox, OneDrive oder Nextcloud verbinden und Dateien hin und her kopieren.',
    wozu: [
      'Umzug aus einer anderen Cloud ohne Umweg über den eigenen Computer.',
      'Beide Seiten nebeneinander, Kopieren mit einem Klick.',
      'Die Dateien in der anderen Cloud bleiben unangetastet.',
    ],
    brauchst: 'Ein Konto bei Dropbox, OneDrive oder Nextcloud; für Nextcloud die Adresse (https://), den Benutzernamen und ein App-Passwort.',
    text: `Die Karte **☁ Cloud-Verbindungen** findest du unter 🏠 Persönlicher Bereich → 🧰 Werkzeuge.

## Verbindung hinzufügen
1. Klicke **＋ Verbindung hinzufügen** und wähle den Dienst: Dropbox, OneDrive (privat oder Firma) oder Nextcloud.
2. Gib einen Namen ein (oder lass den Vorschlag stehen).
3. Dropbox und OneDrive öffnen die Anmeldung im Browser. Für Nextcloud gibst du Adresse, Benutzernamen und ein App-Passwort ein.
4. Bei OneDrive wählst du danach das Laufwerk; deine eigenen Dateien liegen in dem mit ⭐.

## Dateien übertragen
**Dateien übertragen** zeigt links die andere Cloud und rechts deinen persönlichen Bereich. Wähle Dateien oder Ordner und kopiere sie mit **nach Korvane** oder **in die Cloud**; auf Wunsch wird verschoben statt kopiert. Während eine Übertragung läuft, siehst du Bytes und Dateien; **Abbrechen** stoppt sie.

> Sicher: **Entfernen** löscht nur die Verbindung auf diesem Computer. Die Dateien in der anderen Cloud bleiben unverändert.

> Achtung: Nextcloud-Adressen ohne Verschlüsselung (http://) nimmt Korvane nicht an.`,
  },
  {
    id: 'abspielen',
    gruppe: 'Deine Daten',
    icon: '🎬',
    titel: 'Audio und Video abspielen',
    kurz: 'Musik, Hörbücher und Filme direkt aus deinem Speicher abspielen.',
    wozu: [
      'Abspielen ohne vorher herunterzuladen.',
      'Korvane merkt sich, wo du aufgehört hast.',
      'Was der eingebaute Player nicht kann, öffnet ein externer Player.',
    ],
    fuerWen: 'Konten mit Player-Recht.',
    text: `Ein Doppelklick auf eine Audio- oder Videodatei öffnet den **Player** in einem eigenen Fenster. Die übrigen Audio- und Videodateien des Ordners stehen in der Wiedergabeliste daneben.

## Tasten
- Leertaste oder **k**: Wiedergabe/Pause
- ← und →: 10 Sekunden zurück oder vor
- **f** Vollbild, **m** stumm, **n** nächste, **p** vorherige Datei

Die Geschwindigkeit stellst du zwischen 0,75- und 2-fach ein. Bei Dateien ab einer Minute Länge macht der Player dort weiter, wo du aufgehört hast.

## Wenn ein Format nicht geht
Manche Formate (zum Beispiel mkv, avi oder wmv) oder Tonspuren (oft AC3, E-AC3 oder DTS bei Filmen) kann der eingebaute Player nicht abspielen. Korvane bietet dann an, die Datei in einem externen Player wie VLC oder mpv zu öffnen. Ist keiner installiert, hilft [[software|Software]] beim Einrichten.

> Tipp: Kein Ton? Dann kann der eingebaute Player meist nur die Tonspur nicht abspielen – im externen Player ist sie zu hören.`,
  },
  {
    id: 'bilder',
    gruppe: 'Deine Daten',
    icon: '🖼',
    titel: 'Bilder ansehen',
    kurz: 'Fotos durchblättern, zoomen, bearbeiten und Bildschirmfotos machen.',
    wozu: [
      'Bilder ansehen ohne Download.',
      'Kleine Bearbeitungen direkt im persönlichen Bereich.',
      'Bildschirmfotos gleich bearbeiten und speichern.',
    ],
    text: `## Die Bildansicht
Ein Doppelklick auf ein Bild öffnet die Ansicht. Mit ⏮ und ⏭ (oder ← und →) blätterst du durch die Bilder des Ordners, mit − und + zoomst du, **Einpassen** zeigt das ganze Bild. Esc schliesst.
Bilder über 50 MB und Formate, die die Vorschau nicht kennt, lädst du mit **⬇ Herunterladen** herunter.

## Bearbeiten
Im persönlichen Bereich öffnet **🎨 Bearbeiten** das Bild im Bildbearbeiter des [[office|Office]]-Fensters: zuschneiden, Farben korrigieren, Filter, zeichnen, beschriften, Wasserzeichen, Grösse ändern – und auf Wunsch den Hintergrund entfernen. Mit **＋ Neue Grafik** legst du ein leeres Bild an.

## Bildschirmfoto
**📸 Bildschirmfoto** in der Werkzeugleiste des persönlichen Bereichs: Du wählst ein Fenster oder einen Bereich, und das Bild öffnet sich im Bildbearbeiter. Dort speicherst du es in deinen persönlichen Bereich, kopierst es oder legst es auf dem Computer ab.

> Tipp: Für die Hintergrundentfernung lädt Korvane beim ersten Mal das nötige Modell herunter; danach ist es sofort da.`,
  },
  {
    id: 'office',
    gruppe: 'Deine Daten',
    icon: '📝',
    titel: 'Office: PDF, Tabellen, Text',
    kurz: 'PDF, Tabellen und Textdokumente direkt im persönlichen Bereich öffnen und bearbeiten.',
    wozu: [
      'Kein zusätzliches Office-Programm nötig.',
      'Gespeichert wird direkt in deinem Speicher.',
      'PDF ausfüllen, unterschreiben, Seiten ordnen.',
    ],
    brauchst: 'Dateien im persönlichen Bereich (im Archiv nur mit dem passenden Recht).',
    text: `Ein Doppelklick auf ein PDF, eine Tabelle (xlsx, xls, ods, csv) oder ein Textdokument (docx, odt, rtf, txt) öffnet das **Dokumentfenster**.

## Was geht
- **PDF:** schreiben, zeichnen, Bilder und eine handgezeichnete Unterschrift einfügen, Formulare ausfüllen, Seiten drehen, löschen, einfügen und verschieben.
- **Tabellen:** rechnen, formatieren und als PDF ausgeben.
- **Textdokumente:** schreiben mit Schriften, Farben, Tabellen und Bildern, und als PDF ausgeben.
- **Bilder:** der Bildbearbeiter, siehe [[bilder|Bilder ansehen]].

## Neu anlegen
Im [[persoenlicher-bereich|persönlichen Bereich]]: **＋ Neues PDF**, **＋ Neue Tabelle** oder **＋ Neues Textdokument**. Die passende Endung hängt Korvane selbst an.

## Speichern
Gespeichert wird direkt in den persönlichen Bereich. Wurde dieselbe Datei inzwischen an anderer Stelle geändert, bietet Korvane **Trotzdem überschreiben** oder **Als Kopie speichern** an – so geht keine Fassung unbemerkt verloren.

> Tipp: **🕘 Zuletzt bearbeitet** in der Werkzeugleiste bringt dich schnell zu deinen letzten Dokumenten.

> Achtung: Dokumente über 100 MB lassen sich nicht speichern.`,
  },
  {
    id: 'tresor',
    gruppe: 'Schutz',
    icon: '🔐',
    titel: 'Passwort-Tresor',
    kurz: 'Alle Passwörter und 2FA-Codes verschlüsselt an einem Ort – im KeePass-Format.',
    wozu: [
      'Nur noch ein Passwort merken: das Master-Passwort.',
      'Starke Passwörter auf Knopfdruck.',
      'Täglich Sicherungen; nichts geht verloren, auch ohne Verbindung.',
    ],
    brauchst: 'Ein Master-Passwort mit mindestens 10 Zeichen, am besten ein Satz; auf Wunsch zusätzlich eine Schlüsseldatei.',
    text: `Der Tresor liegt unter 🏠 Persönlicher Bereich → **🔐 Passwörter**. Die Datei liegt verschlüsselt in deinem persönlichen Bereich, mit einer Kopie auf diesem Gerät. Sie ist eine normale KeePass-Datei und lässt sich auch mit KeePass oder KeePassXC öffnen.

## Anlegen und entsperren
1. Wähle ein Master-Passwort und wiederhole es. Optional erzeugst du eine **Schlüsseldatei** – speichere sie nicht im Korvane-Ordner.
2. Bestätige mit dem Haken, dass du verstanden hast: Ohne Master-Passwort kommt niemand an die Daten.
3. Zum Entsperren gibst du das Master-Passwort ein. Nach 20 Minuten ohne Eingabe sperrt sich der Tresor selbst; **🔒 Sperren** sperrt sofort.

## Einträge
Einträge haben Titel, Benutzername, Passwort, Adresse und Notizen und liegen in Gruppen. **Passwort erzeugen** macht ein starkes Passwort (8 bis 64 Zeichen). Kopierte Passwörter werden nach 30 Sekunden aus der Zwischenablage gelöscht.

## 🔢 2FA-Codes
Im zweiten Reiter stehen die Einmal-Codes deiner Dienste. Hinzufügen per QR-Code aus einem Bild oder Schlüssel von Hand; **⤓ Importieren** übernimmt Codes aus anderen Apps.

## Sicherungen
Korvane sichert den Tresor täglich und vor jedem Abgleich, Wiederherstellen oder Passwortwechsel. Unter **🕘 Sicherungen** holst du einzelne fehlende Einträge oder einen ganzen Stand zurück.

> Sicher: Ist eine Änderung noch nicht auf dem Server, liegt sie verschlüsselt auf diesem Gerät und geht nicht verloren.

> Achtung: Das Master-Passwort kann niemand zurücksetzen. Schreib es auf das **🖨 Tresor-Notfallblatt** und bewahre es sicher auf.

Auf den Tresor bauen [[mail|Mail]], [[integrationen|Integrationen]], [[ssh|SSH]] und das [[notfallblatt|Notfallblatt]] auf.`,
  },
  {
    id: 'notfallblatt',
    gruppe: 'Schutz',
    icon: '🆘',
    titel: 'Notfallblatt',
    kurz: 'Die wichtigsten Angaben für Rettungskräfte – im Tresor, am Handy und zum Ausdrucken.',
    wozu: [
      'Rettende sehen sofort Kontakte, Allergien und Medikamente.',
      'Heikle Angaben bleiben hinter einem PIN.',
      'Als A4-Blatt oder Scheckkarte für Brieftasche, Kühlschrank und Auto.',
    ],
    brauchst: 'Einen [[tresor|Passwort-Tresor]]; das Blatt wird darin gespeichert.',
    text: `Der Bereich **🆘 Notfallblatt** führt dich in fünf Schritten durch das Blatt.

## Die fünf Schritte
1. **Person:** Name, Geburtsdatum, Blutgruppe, Sprachen und auf Wunsch ein Foto.
2. **Kontakte:** bis zu fünf Notfallkontakte; mindestens einer mit Telefonnummer. Der erste wird zuerst angerufen.
3. **Medizin:** Allergien, Medikamente, Diagnosen und Implantate.
4. **Weitere Angaben:** Ärztinnen und Ärzte, Versicherung, Verfügungen; nach dem ersten Speichern auch Dokumente wie eine Patientenverfügung.
5. **Zugriff & Druck:** der PIN für die Notfallansicht und das Drucken.

## Was ohne PIN sichtbar ist
Name, Geburtsdatum und Blutgruppe sind immer sichtbar. Kontakte, Allergien, Diagnosen, Medikamente und Implantate sind es ohne PIN ebenfalls, wenn du es nicht änderst; Ärzte, Versicherung, Verfügungen und Dokumente bleiben hinter dem PIN (4 bis 6 Ziffern). Die Vorschau zeigt beides: „Ohne PIN“ und „Alles“.

## Drucken
**A4 – alle Angaben**, **A4 – nur ohne-PIN-Angaben** oder **Scheckkarte (vorne/hinten)** – als PDF zum Ausdrucken.

> Tipp: Prüfe das Blatt einmal im Jahr. Ist es älter als 12 Monate, erinnert Korvane dich daran.

> Achtung: Ein ausgedrucktes Blatt zeigt alles, was du druckst – auch ohne PIN. Wähle für die Brieftasche die Variante „nur ohne-PIN-Angaben“.`,
  },
  {
    id: 'veracrypt',
    gruppe: 'Schutz',
    icon: '🔒',
    titel: 'Verschlüsselte Container (VeraCrypt)',
    kurz: 'Ein verschlüsselter Tresorraum für ganze Ordner, gespeichert im persönlichen Bereich.',
    wozu: [
      'Sensible Dateien liegen nur verschlüsselt auf dem Server.',
      'Geöffnet arbeitest du damit wie mit einem normalen Laufwerk.',
      'Eine Sperre verhindert, dass zwei Geräte gleichzeitig schreiben.',
    ],
    brauchst: 'VeraCrypt auf diesem Computer (Korvane zeigt den Download an) und ein Passwort mit mindestens 10 Zeichen.',
    text: `Die Karte **🔒 Verschlüsselte Container (VeraCrypt)** liegt unter 🏠 Persönlicher Bereich → 🧰 Werkzeuge.

## Neuer Container
1. **＋ Neuer Container**: Name, Grösse, Verschlüsselung (AES ist empfohlen und am schnellsten) und Hash (SHA-512 empfohlen).
2. Wähle ein Passwort mit mindestens 10 Zeichen; mit Schlüsseldatei darf es auch leer bleiben.
3. Korvane legt den Container an und lädt ihn in deinen persönlichen Bereich hoch.

Vorhandene Container übernimmst du von diesem Computer oder aus dem persönlichen Bereich.

## Öffnen und schliessen
**Öffnen** lädt den Container, bindet ihn ein (unter Windows als Laufwerksbuchstaben, sonst in einem leeren Ordner) und setzt eine Sperre für dieses Gerät. **Nur lesen** öffnet ohne Änderungen. **Schliessen** trennt ihn und lädt ihn hoch, wenn sich etwas geändert hat.

> Achtung: Ist ein Container auf einem anderen Gerät offen, siehst du „offen auf …“. Schliesse ihn dort zuerst, sonst überschreiben sich die Fassungen.

> Sicher: Vor jedem Upload hebt der Server die vorherige Fassung 24 Stunden auf. Mit **↩ Vorherige Fassung** holst du sie zurück.

> Tipp: Beim Beenden von Korvane mit offenen Containern fragt das Programm nach, damit nichts ungesichert bleibt.`,
  },
  {
    id: 'software',
    gruppe: 'Werkzeuge',
    icon: '📦',
    titel: 'Software sicher installieren',
    kurz: 'Freie Programme direkt vom Hersteller laden, prüfen, installieren und aktuell halten.',
    wozu: [
      'Keine zweifelhaften Download-Seiten mehr.',
      'Jeder Download wird vor der Installation geprüft.',
      'Updates für alles Installierte mit einem Klick.',
    ],
    fuerWen: 'Konten, für die Software freigeschaltet ist.',
    text: `Du findest den Katalog unter 🏠 Persönlicher Bereich → **📦 Software**.

## Katalog
Im **📋 Katalog** suchst du nach Name, Beschreibung oder Hersteller oder blätterst nach Kategorien. Jede Karte zeigt Hersteller, Lizenz und die Art des Pakets. Korvane lädt das Programm von der Seite des Herstellers, prüft es und installiert es.

## Updates und Favoriten
- **⬆ Updates** zeigt installierte Programme mit neuer Version; **⬆ Alle aktualisieren** arbeitet sie der Reihe nach ab.
- **⭐ Favoriten** merkt sich deine Lieblingsprogramme im persönlichen Bereich – praktisch für einen neuen Computer: „Alle installieren“.

> Sicher: Nur Programme aus dem Katalog, nur von ihrem Hersteller, geprüft vor der Installation.

> Tipp: Programme, die ohne Installation laufen (portabel), lädt Korvane nur herunter; neue Versionen ersetzt du dort von Hand.`,
  },
  {
    id: 'iso-usb',
    gruppe: 'Werkzeuge',
    icon: '💿',
    titel: 'ISO-Downloader & USB-Boot-Stick',
    kurz: 'Betriebssysteme herunterladen, prüfen und auf einen bootfähigen USB-Stick schreiben.',
    wozu: [
      'Linux, Windows und Werkzeuge aus offiziellen Quellen.',
      'Jede ISO wird gegen die Prüfsumme des Herstellers geprüft.',
      'Mit Ventoy mehrere ISOs auf einem Stick.',
    ],
    brauchst: 'Einen USB-Stick, dessen Inhalt gelöscht werden darf.',
    text: `## 💿 ISO-Downloader
Unter 🏠 Persönlicher Bereich → **💿 ISO-Downloader** wählst du ein System aus dem Katalog (Linux, Windows, BSD, Sicherheit & Privatsphäre, Server …). Korvane lädt es von der offiziellen Quelle und prüft es. Unter **Meine ISOs** stehen deine Dateien mit „✓ geprüft“.

## 🔌 USB-Boot-Stick
1. **ISO wählen** – aus deinen ISOs oder eine andere Datei.
2. **USB-Stick wählen** – interne Festplatten werden nie angezeigt.
3. **Art:** „Abbild 1:1 schreiben“ für Linux und Werkzeuge oder **Ventoy** für Windows-ISOs und mehrere ISOs auf einem Stick. Windows-ISOs verlangen Ventoy.
4. Klicke auf den Schreibknopf und bestätige.

> Achtung: Beim Schreiben oder Einrichten von Ventoy werden **alle Daten auf dem Stick gelöscht**. Prüfe den Namen und die Grösse des Sticks genau.

> Tipp: Hat der Stick schon Ventoy, kopiert Korvane weitere ISOs einfach dazu, ohne zu löschen.

## 💻 Windows-Rettungs-Stick
Eine geführte Variante: Korvane lädt ein kleines Hilfssystem und richtet damit einen Stick ein, mit dem du einen Windows-Rechner retten kannst.`,
  },
  {
    id: 'integrationen',
    gruppe: 'Werkzeuge',
    icon: '🔗',
    titel: 'Integrationen',
    kurz: 'Webdienste in eigenen Fenstern öffnen – mit automatischer Anmeldung aus dem Tresor.',
    wozu: [
      'Ein Klick, und du bist beim Dienst angemeldet.',
      '2FA-Codes werden direkt eingefügt.',
      'Die Sitzung bleibt im Tresor gespeichert, nie auf einem Korvane-Server.',
    ],
    fuerWen: 'Konten, für die Integrationen freigeschaltet sind.',
    brauchst: 'Einen entsperrten [[tresor|Passwort-Tresor]].',
    text: `Der Bereich **🔗 Integrationen** zeigt links die Dienste, oben unter „Meine Dienste“ die schon verbundenen. Rechts siehst du den gewählten Dienst mit Status und Art der Anmeldung.

## Drei Arten der Anmeldung
- **Anmeldung im Browser (OAuth2):** „Verbinden“ öffnet die Anmeldeseite des Anbieters in deinem Browser. Nach dem Login zeigt der Browser „Anmeldung abgeschlossen“.
- **API-Schlüssel:** einmal eintragen und speichern.
- **Anmeldung im Fenster:** Du meldest dich im neuen Fenster an. Beim Schliessen wird die Sitzung im Tresor gesichert.

## Im offenen Fenster
- **Anmelden aus Wallet** füllt das Anmeldeformular mit den gespeicherten Zugangsdaten – nur auf der Anmeldeseite des Anbieters.
- **2FA-Code einfügen** setzt den aktuellen Code ins Feld; steht er nicht drin, ins Code-Feld klicken und nochmals drücken.
- **Sitzung sichern & schliessen** speichert die Sitzung und schliesst das Fenster.

Für eigene Instanzen (etwa Nextcloud) gibst du zuerst die **Adresse deiner Instanz** ein.

> Sicher: Anmeldung nur beim Anbieter, in einem eigenen abgeschotteten Fenster. Zugangsdaten und Sitzung bleiben im Passwort-Tresor auf diesem Gerät.

> Achtung: **Trennen** löscht Sitzung, Zugangsdaten und Token dieses Dienstes aus dem Tresor. Wird der Tresor gesperrt, schliessen sich offene Integrationsfenster; die Sitzung bleibt gespeichert.

? Warum ist ein Dienst grau?

Dienste mit „folgt“ kommen in einer späteren Version. Passkeys gehen im eingebauten Fenster unter Linux nicht; fremde Links öffnen sich im normalen Browser.`,
  },
  {
    id: 'mail',
    gruppe: 'Werkzeuge',
    icon: '📧',
    titel: 'Mail',
    kurz: 'Deine E-Mail-Konten lesen und schreiben – direkt in Korvane.',
    wozu: [
      'Mehrere Konten in einem Fenster.',
      'Zugangsdaten liegen sicher im Tresor.',
      'Einladungen beantworten und im Kalender ansehen.',
    ],
    fuerWen: 'Konten, für die Mail freigeschaltet ist.',
    brauchst: 'Einen [[tresor|Passwort-Tresor]] und die Zugangsdaten deines Mailkontos (bei manchen Anbietern ein App-Passwort).',
    text: `Der Bereich **📧 Mail** hat zwei Reiter: **Post** und [[kalender|Kalender]]. Weil die Zugänge im Tresor liegen, entsperrst du zuerst den Tresor.

## Konto hinzufügen
1. Klicke **Mailkonto hinzufügen** und wähle deinen Anbieter, zum Beispiel Gmail, Outlook.com oder Microsoft 365 – oder „Anderer Anbieter (manuell)“.
2. Bei Anbietern mit Browser-Anmeldung klickst du **Mit … anmelden** und meldest dich im Browser an. Sonst gibst du Adresse und Passwort oder App-Passwort ein; die Serverdaten sind hinterlegt.
3. **Speichern** und mit **Verbindung testen** prüfen, ob alles stimmt.

## Lesen und schreiben
- Links die Konten und Ordner, in der Mitte die Nachrichten, rechts die geöffnete Mail.
- **Suchen** durchsucht den offenen Ordner nach Absender, Betreff und Text.
- **Neue Mail**, **Antworten**, **Allen antworten** und **Weiterleiten**, mit Anhängen und Signatur.

> Sicher: Mails mit HTML werden abgeschottet angezeigt; Bilder aus dem Internet erst nach **Externe Bilder laden**.

> Tipp: Microsoft-Konten können auch freigegebene Postfächer zeigen.`,
  },
  {
    id: 'kalender',
    gruppe: 'Werkzeuge',
    icon: '📅',
    titel: 'Kalender',
    kurz: 'Die Kalender deiner Mailkonten ansehen, Termine anlegen und Einladungen beantworten.',
    wozu: [
      'Alle Kalender in einer Ansicht, farbig nach Konto.',
      'Erinnerungen als Benachrichtigung auf dem Computer.',
      'Auch ohne Verbindung siehst du den letzten Stand.',
    ],
    brauchst: 'Ein [[mail|Mailkonto]] mit Kalender: Microsoft 365, Outlook.com oder ein CalDAV-Anbieter (zum Beispiel GMX, web.de, mailbox.org, Posteo, iCloud).',
    text: `Den Kalender findest du unter 📧 Mail → **Kalender**.

## Ansichten
**Monat**, **Woche**, **Tag** und **Agenda** (die nächsten 30 Tage). Mit „Zurück“, „Heute“ und „Weiter“ blätterst du. Die Legende zeigt deine Konten mit ihrer Farbe; einzelne Konten blendest du aus und ein.

## Termin anlegen
1. Klicke **Termin**.
2. Wähle den Kalender, gib Titel, Beginn und Ende (oder „Ganztägig“), Ort, Teilnehmer und eine Erinnerung ein.
3. Speichere den Termin.

## Einladungen
Eine Einladung in der Post beantwortest du mit **Annehmen**, **Vorläufig** oder **Ablehnen**. „Im Kalender ansehen“ springt zum Termin.

> Tipp: Ist der Tresor gesperrt, zeigt der Kalender den zuletzt geladenen Stand. Zum Abgleichen den Tresor entsperren.

? Warum ist ein Konto grau?

Für diesen Anbieter gibt es noch keinen Kalender, oder im Tresor fehlt das Mail-Passwort.`,
  },
  {
    id: 'ssh',
    gruppe: 'Server & Entwickeln',
    icon: '🖥',
    titel: 'SSH-Konsole & Schlüssel',
    kurz: 'Konsolen zu deinen Servern, Dateien per SFTP und Tunnel – mit Schlüsseln im Tresor.',
    wozu: [
      'Ein Klick verbindet, ohne Passwort – der Schlüssel liegt im Tresor.',
      'Mehrere Konsolen nebeneinander als Reiter.',
      'Dateien hoch- und herunterladen und Webseiten auf dem Server per Tunnel ansehen.',
    ],
    fuerWen: 'Konten, für die SSH freigeschaltet ist.',
    brauchst: 'Die Zwei-Faktor-Anmeldung, einen [[tresor|Passwort-Tresor]] und die Zugangsdaten deines Servers.',
    text: `## Server speichern
Im Bereich **🖥 SSH** legst du Server mit Name, Adresse, Port (meist 22) und Benutzer an. Sie liegen im Tresor in der Gruppe „SSH“. Ein Klick auf einen Server öffnet eine Konsole.

Mit **🔑 Schlüssel hinterlegen** richtet Korvane einen SSH-Schlüssel auf dem Server ein; danach verbindest du dich ohne Passwort.

## Der erste Kontakt
Bei einem neuen Server fragt Korvane, ob der **Fingerabdruck** stimmt. Vergleiche ihn mit dem, was der Server selbst anzeigt.

> Achtung: Meldet Korvane einen **geänderten** Fingerabdruck bei einem bekannten Server, verbinde dich nicht, bevor du weisst, warum.

## Konsole, Dateien, Tunnel
- **⌨ Terminal** und **📁 Dateien** (SFTP) je Sitzung: hochladen, herunterladen, Ordner anlegen.
- **Sitzung auf dem Server erhalten** lässt die Sitzung in tmux weiterlaufen, auch wenn die Verbindung abreisst.
- **🌐 Tunnel** macht einen Port auf dem Server in deinem Browser erreichbar. Meldet ein Programm auf dem Server einen Port, bietet Korvane den Tunnel von selbst an.

Bricht die Verbindung ab, verbindet Korvane mehrmals neu.

Dazu passen [[container|Mein Container]], [[notizen|Notizen]] und der [[ki|KI-Assistent]].`,
  },
  {
    id: 'container',
    gruppe: 'Server & Entwickeln',
    icon: '☁',
    titel: 'Mein Container',
    kurz: 'Dein eigener kleiner Linux-Server beim Dienst, als Konsole in Korvane.',
    wozu: [
      'Ein Linux zum Ausprobieren und Lernen, ohne eigene Hardware.',
      'Starten, neu starten und verbinden mit einem Klick.',
      'Der Schlüssel liegt in deinem Tresor.',
    ],
    fuerWen: 'Konten, für die ein Container freigeschaltet ist.',
    brauchst: 'Die Zwei-Faktor-Anmeldung und einen entsperrten [[tresor|Passwort-Tresor]].',
    text: `Die Karte **☁ Mein Container** steht im Bereich [[ssh|🖥 SSH]].

## So nutzt du ihn
1. Die Karte zeigt deinen Container mit Paket, System und Zustand („● läuft“ oder „○ gestoppt“).
2. **▶ Starten** bzw. **⟳ Neustart** startet ihn.
3. **⌨ Terminal** öffnet eine Konsole. Der Schlüssel dafür liegt im Tresor – entsperre ihn vorher.

> Tipp: Steht „läuft · nicht erreichbar“ da, startet er vielleicht noch. Sonst hilft „⟳ Neustart“.

> Achtung: Steht „wird gelöscht am …“ bei deinem Container, sichere rechtzeitig, was du behalten willst.

Webseiten, die du im Container startest, öffnest du über einen Tunnel der [[ssh|SSH-Konsole]].`,
  },
  {
    id: 'notizen',
    gruppe: 'Server & Entwickeln',
    icon: '🗒',
    titel: 'Notizen',
    kurz: 'Ein Notizblock für Befehle, Adressen und Gedanken – auf allen Geräten gleich.',
    wozu: [
      'Deine Notizen sind auf jedem deiner Geräte dieselben.',
      'Gespeichert wird automatisch.',
      'Kritisches auf Wunsch verschlüsselt im Tresor.',
    ],
    text: `Die Notizen öffnest du mit **📝 Notizen** in der Werkzeugleiste des Bereichs [[ssh|🖥 SSH]].

## Schreiben
Tipp einfach los: Befehle, Adressen, Stichworte. Kurz nach der letzten Änderung speichert Korvane selbst („✓ gespeichert“). Die Notizen liegen als Datei in deinem persönlichen Bereich.

## Kritische Notizen
Mit dem Haken **Kritische Notizen verschlüsselt im Passwort-Tresor ablegen** ziehen die Notizen in den [[tresor|Passwort-Tresor]] (Eintrag „📝 Notizen (Korvane)“). Dann brauchst du zum Lesen einen entsperrten Tresor.

> Achtung: Passwörter gehören in den Tresor, nicht in unverschlüsselte Notizen.`,
  },
  {
    id: 'ki',
    gruppe: 'Server & Entwickeln',
    icon: '🤖',
    titel: 'KI-Assistent',
    kurz: 'Fragen stellen, Fehler erklären lassen und Befehle in die Konsole einfügen.',
    wozu: [
      'Hilfe bei Befehlen und Fehlermeldungen, direkt neben der Konsole.',
      'Vorgeschlagene Befehle mit einem Klick einfügen – ausgeführt wird erst mit Enter.',
      'Der Assistent kann sich Dinge über deine Server merken.',
    ],
    fuerWen: 'Konten, für die der Assistent freigeschaltet ist.',
    text: `Den **🤖 KI-Assistenten** öffnest du im Bereich [[ssh|🖥 SSH]].

## Fragen
Schreib deine Frage und drück Enter (Shift+Enter für eine neue Zeile). Mit **Im Terminal markierten Text anhängen** schickst du eine Fehlermeldung aus der Konsole mit. Oben siehst du deine Nachrichten von heute und das Tageslimit.

## Befehle einfügen
Codeblöcke in der Antwort haben **⌨ Einfügen**. Der Befehl landet in der offenen Konsole, aber **ohne Enter** – du prüfst ihn und führst ihn selbst aus.

## Was der Assistent weiss
Unter **🧠 Was … über dich weiss** siehst du, was er sich gemerkt hat („Merk dir, dass web01 Debian 13 hat.“). **Alles vergessen** löscht es.

> Sicher: Passwort-Zuweisungen und private Schlüssel in deiner Nachricht entfernt Korvane vor dem Senden.

> Achtung: Lies jeden vorgeschlagenen Befehl, bevor du ihn ausführst – besonders, wenn er etwas löscht.`,
  },
  {
    id: 'chat',
    gruppe: 'Gemeinsam',
    icon: '💬',
    titel: 'Chat',
    kurz: 'Der Chat des Korvane-Dienstes – und auf Wunsch deine Signal- und Telegram-Chats dazu.',
    wozu: [
      'Mit anderen Nutzern und dem Support schreiben.',
      'Signal und Telegram im selben Chat-Fenster.',
      'Auch am Handy mit einer Chat-App.',
    ],
    brauchst: 'Ein Chat-Konto; du legst es im Bereich 💬 Chat an. Zum Verknüpfen von Messengern die Zwei-Faktor-Anmeldung.',
    text: `## Chat-Konto anlegen
Im Bereich **💬 Chat** klickst du **Chat-Konto anlegen** und wählst ein eigenes Chat-Passwort. Dein Chat-Name ist dein Kontoname.

## Chatten
**💬 Chat öffnen** öffnet den Chat in einem eigenen Fenster und meldet dich dort an. Chat-Passwort vergessen? **Chat-Passwort vergessen / ändern** setzt ein neues; im Chat-Fenster meldest du dich dann ggf. ab und neu an.
Unter **📱 Auf dem Handy** steht, welche App du unterwegs verwendest.

## 🔗 Konten verknüpfen
Signal und Telegram lassen sich mit deinem Chat verbinden:
1. **Verknüpfen** und den Weg wählen: QR-Code oder Telefonnummer.
2. Beim QR-Code scannst du ihn in der App; er erneuert sich von selbst. Bei der Telefonnummer gibst du den Code aus der App oder SMS ein, bei Telegram ggf. das Passwort der zweistufigen Bestätigung.
3. Fertig – deine Chats erscheinen in den nächsten Minuten im Chat-Fenster.

> Tipp: **Trennen** löst die Verknüpfung wieder.

? Mein Name geht als Chat-Name nicht?

Erlaubt sind nur a–z, 0–9 und . _ -. Bitte in dem Fall einen Admin fragen.`,
  },
  {
    id: 'hilfe',
    gruppe: 'Gemeinsam',
    icon: '🤝',
    titel: 'Remote-Hilfe',
    kurz: 'Nutzer helfen Nutzern: Bildschirm teilen, zusehen, auf Wunsch fernsteuern.',
    wozu: [
      'Jemand sieht, was du siehst, und kann dir Schritt für Schritt helfen.',
      'Direkte Verbindung mit Chat, ohne Zusatzprogramm.',
      'Quick Support: auch Menschen ohne Korvane helfen.',
    ],
    fuerWen: 'Konten, für die die Hilfe freigeschaltet ist.',
    brauchst: 'Die Zwei-Faktor-Anmeldung.',
    text: `Im Bereich **🤝 Hilfe** findest du Menschen, die gerade helfen können, und bittest um Hilfe – oder bietest sie an.

## Hilfe holen oder geben
1. Mit **Ich bin erreichbar** zeigst du für 30 Minuten bis 4 Stunden, dass du helfen kannst, gern mit einer Notiz („kenne mich mit Windows aus“).
2. Unter **Gerade erreichbar** wählst du jemanden und schickst eine **Anfrage**: den anderen Bildschirm ansehen oder deinen eigenen zeigen.
3. Nimmt die andere Seite an, beginnt die Sitzung mit Bild und Chat.

## Steuern
Die zusehende Seite kann **🖱 Steuerung anfragen**. Erst wenn du zustimmst, gehen Maus und Tastatur an sie. **Steuerung entziehen** beendet das sofort.

> Sicher: Solange dein Bildschirm geteilt wird, zeigt eine rote Leiste oben „🔴 Dein Bildschirm wird geteilt“. Chat-Nachrichten gehen direkt an die andere Seite; nichts davon wird gespeichert.

> Achtung: Lass nur Menschen zusehen oder steuern, denen du vertraust, und schliess vorher Fenster mit privaten Inhalten.

## ⚡ Quick Support
Mit **Link erzeugen** bekommst du einen Link und einen Code für jemanden ohne Korvane. So hilfst du Familie und Freunden.

? Es klappt nicht?

Der **🔧 Verbindungstest** prüft, ob Bild und Verbindung funktionieren.`,
  },
  {
    id: 'support',
    gruppe: 'Gemeinsam',
    icon: '🛟',
    titel: 'Support',
    kurz: 'So erreichst du den Support: per E-Mail, im Chat oder mit einem Ticket.',
    wozu: [
      'Drei Wege, je nachdem, was dir lieber ist.',
      'Die wichtigsten Angaben zum Programm sind schon vorbereitet.',
      'Gute Angaben machen das Helfen leichter.',
    ],
    text: `Im Bereich **🛟 Support** hast du drei Wege:
- **✉ E-Mail:** öffnet dein Mailprogramm mit einer vorbereiteten Nachricht. Findet Korvane kein Mailprogramm, siehst du die Adresse zum Kopieren.
- **💬 Chat:** **Chat mit dem Support öffnen** schreibt dem Support im [[chat|Chat]]. Ohne Chat-Konto legst du zuerst eins an.
- **🎫 Ticket:** öffnet das Kundenportal im Browser.

## Gute Angaben, schnelle Hilfe
Unter **Diese Angaben helfen uns beim Helfen** stehen Benutzer, Programmversion und System. **Angaben kopieren** legt sie in die Zwischenablage – füge sie in deine Nachricht ein.
Beschreib kurz:
1. Was du tun wolltest.
2. Was stattdessen passiert ist, mit der genauen Meldung.
3. Was du zuletzt angeklickt hast.

> Achtung: Der Support fragt nie nach deinem Passwort, Master-Passwort oder einem 2FA-Code.

> Tipp: Viele Fragen beantworten die Guides schon – fang zum Beispiel bei [[erste-schritte|Erste Schritte]] an.`,
  },
];
