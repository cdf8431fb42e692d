// The guides in English. Same ids, groups and order as texte_de.ts.
import type { Guide } from './guide';

export const GUIDES: Guide[] = [
  {
    id: 'erste-schritte',
    gruppe: 'Basics',
    icon: '🚀',
    titel: 'First steps',
    kurz: 'Ready in five minutes: sign in, look around, keep your first file safe.',
    wozu: [
      'You know where things are: sections at the top, sub-tabs below, downloads at the bottom.',
      'Your first files are safe in the personal area.',
      'You set up the two most important protections right at the start.',
    ],
    fuerWen: 'Everyone opening Korvane for the first time.',
    brauchst: 'Your Korvane account (user name and password).',
    text: `## How the window is laid out
At the top are the **sections**: 📁 Archive, 🏠 Personal area, 💬 Chat, 🛟 Support, 📖 Guides and – depending on your account – more, such as 📧 Mail or 🖥 SSH. Below a section you find its **sub-tabs**; in the personal area, for example, Files, Synchronisation, Passwords and Tools.
At the bottom of the window is the **Downloads** bar with your queue. At the top right are 🔑 (account), the design (🌙/☀) and signing out.

## The first steps
1. Sign in. With **Stay signed in** you do not have to type your password at every start – more in [[anmelden|Signing in & password]].
2. Set up two-factor sign-in: 🔑 → 🔐 Two-factor sign-in. See [[zwei-faktor|Two-factor sign-in]].
3. Open 🏠 **Personal area** and upload your first files with ⇪ Upload files – or simply drag them into the window.
4. Create your [[tresor|password vault]] under 🔐 Passwords. Mail, integrations, SSH and the emergency sheet build on it.
5. Choose the language and the target folder for downloads under ⚙ Settings ([[einstellungen|Settings & updates]]).

> Tip: Many buttons show a hint when you rest the mouse on them for a moment.

? Where next?

[[was-ist-korvane|Korvane at a glance]] gives an overview of everything Korvane can do. If something goes wrong, [[support|Support]] helps you.`,
  },
  {
    id: 'was-ist-korvane',
    gruppe: 'Basics',
    icon: '🧭',
    titel: 'Korvane at a glance',
    kurz: 'One program for your account, your files, your passwords and many tools around them.',
    wozu: [
      'Everything in one place instead of ten separate programs.',
      'Your data lives in your account with the Korvane service, secrets encrypted in the vault.',
      'You quickly find the right guide for every feature.',
    ],
    fuerWen: 'Everyone who wants to know what Korvane holds.',
    text: `Korvane Download is the program for your computer that brings your Korvane account and many tools together in one window. The program itself does all the work with files, the network and the system; the interface only shows what happens.

## Your data
- [[persoenlicher-bereich|Personal area]]: your storage with the service, with trash, search and shared links.
- Downloads from the archive into a queue that survives interruptions and carries on.
- [[synchronisation|Back up folders automatically]], [[computer-backup|Computer backup]], [[laufwerk|Mount as a drive]] and [[cloud|Cloud connections]].
- [[office|Office]] for PDF, spreadsheets and text documents, [[bilder|pictures]] and a [[abspielen|player]] for audio and video.

## Protection
- [[tresor|Password vault]] in the KeePass format, with 2FA codes.
- [[notfallblatt|Emergency sheet]] for rescuers and [[veracrypt|encrypted containers]].

## Tools and together
- [[software|Software]], [[iso-usb|ISO downloader & USB boot stick]], [[mail|Mail]], [[kalender|Calendar]] and [[integrationen|Integrations]].
- [[ssh|SSH console]], [[container|My container]], [[notizen|Notes]] and the [[ki|AI assistant]].
- [[chat|Chat]], [[hilfe|Remote help]] and [[support|Support]].

> Not every account sees every section: the admins of your service switch on Mail, Integrations, SSH, Help, Software and Computer backup.`,
  },
  {
    id: 'sicherheit',
    gruppe: 'Basics',
    icon: '🛡',
    titel: 'Security: how to protect yourself',
    kurz: 'The most important habits to keep your account and your data safe.',
    wozu: [
      'A second factor protects your account even when someone knows your password.',
      'Passwords are kept encrypted in the vault instead of on slips of paper.',
      'You recognise when it is better to look twice.',
    ],
    fuerWen: 'Everyone – especially those with important documents or logins in Korvane.',
    text: `## The five most important rules
1. Choose a long password for your account that you use nowhere else (at least 10 characters, ideally a sentence).
2. Switch on [[zwei-faktor|two-factor sign-in]] and keep the recovery codes apart from the computer.
3. Keep your logins in the [[tresor|password vault]]. Copied passwords are cleared from the clipboard after 30 seconds.
4. Keep Korvane up to date – the program checks for updates itself ([[einstellungen|Settings & updates]]).
5. Install programs from checked sources, for example through [[software|Installing software safely]].

## What Korvane does for you
- The connection to the service is always encrypted (HTTPS).
- Your saved sign-in is kept in the operating system's keyring, not in a file.
- The vault locks itself after 20 minutes without input.
- Integrations sign you in only with the provider itself, in a separate sealed-off window.

> Warning: Nobody from support asks for your password, your master password or a 2FA code. Never pass them on – not in the chat either.

> Safe: With [[hilfe|remote help]] someone sees your screen only when you agree, and may control it only when you also allow that.`,
  },
  {
    id: 'anmelden',
    gruppe: 'Basics',
    icon: '🔑',
    titel: 'Signing in & password',
    kurz: 'Sign in, stay signed in, change your password or have it reset.',
    wozu: [
      'You start Korvane without typing your password every time.',
      'You can change your password yourself at any time.',
      'A forgotten password comes back by e-mail link or through the admins.',
    ],
    brauchst: 'Your user name; for the e-mail link a stored e-mail address.',
    text: `## Signing in
Enter user name and password and click **Sign in**. With the box **Stay signed in** Korvane keeps the sign-in in your operating system's keyring and signs you in by itself at the next start.
You choose the language on the sign-in page already with **Deutsch** or **English**; it is stored in your account after signing in.

## Changing the password
1. Click 🔑 at the top right and choose **Change password**.
2. Enter the current password and the new one twice. It needs at least 10 characters, must not contain the user name and must consist of different characters.
3. If you use "Stay signed in": sign out once and sign in again with the new password.

## Forgot your password?
On the sign-in page **Forgot password?** leads to two ways:
- **✉ Link by e-mail** – to the address you stored under 🔑 → ✉ E-mail address. The link is valid for 30 minutes.
- **🤝 Request to the admins** – say how they can reach you. A new password is never sent automatically.

> Tip: Store an e-mail address now. It is used only for resetting the password.

## Signing out
The button with your name and ⏻ signs you out. Running downloads are paused.`,
  },
  {
    id: 'zwei-faktor',
    gruppe: 'Basics',
    icon: '🔐',
    titel: 'Two-factor sign-in',
    kurz: 'A 6-digit code from an app protects your account in addition to the password.',
    wozu: [
      'Someone who only knows your password still cannot get into your account.',
      'Trusted devices are not asked again for 7 days.',
      'Sections such as SSH, Help or containers require it.',
    ],
    fuerWen: 'Everyone. It is mandatory for moderators and admins.',
    brauchst: 'An authenticator app on your phone, for example Aegis, 2FAS, Google or Microsoft Authenticator.',
    text: `## Setting it up
1. First install an authenticator app on your phone.
2. Click 🔑 at the top right → **🔐 Two-factor sign-in** → **Set up**.
3. Scan the QR code **inside the app** (not with the camera app). Or type the key shown by hand: name "Korvane", time-based.
4. Enter the 6-digit code from the app and click **Confirm**.
5. Write down the **recovery codes** and keep them apart from the computer, for example on the printed **🖨 Vault emergency sheet** of the [[tresor|password vault]].

> Warning: The recovery codes are shown only once. Without them and without your phone only an admin can reset two-factor sign-in.

## Every day
A new device asks for the code. After that it stays trusted for 7 days. Under 🔑 → 🔐 Two-factor sign-in you see all trusted devices and can **sign out** single ones.
? Phone not at hand?

In the code window, "Phone not at hand? Use a recovery code" leads to entering a recovery code.

> Tip: You can also manage the 2FA codes of other services right in the [[tresor|password vault]] under 🔢 2FA codes.`,
  },
  {
    id: 'handy',
    gruppe: 'Basics',
    icon: '📱',
    titel: 'Korvane on your phone (Android)',
    kurz: 'What your phone has to do with Korvane on your computer.',
    wozu: [
      'Your phone is your second factor for signing in.',
      'The emergency sheet is meant for the emergency view on the phone.',
      'With a chat app you are in the Korvane chat on the go too.',
    ],
    fuerWen: 'Everyone with an Android phone.',
    brauchst: 'An Android phone; depending on the purpose an authenticator app or a chat app.',
    text: `This program runs on your computer. Your Korvane account is the same, whichever device you use it from.

## What the phone is good for
- **Second factor:** the authenticator app on the phone makes the codes for [[zwei-faktor|two-factor sign-in]].
- **Emergency sheet:** what you save in the [[notfallblatt|emergency sheet]] is also ready for the emergency view on the phone (icon "NOTFALL").
- **Chat:** in the 💬 Chat section, **📱 On your phone** says which app to use for the [[chat|chat]].

## Taking 2FA codes over from the phone
Do you already use an authenticator app for other services? Many apps (Google Authenticator, Aegis, 2FAS, andOTP, FreeOTP+, Bitwarden) can export their codes. In the [[tresor|password vault]] under 🔢 2FA codes → ⤓ Import you take them over.

> Warning: An export file holds all your keys. Delete it as soon as the import worked, and remove the codes from the old app only after you have tried a sign-in.

> Tip: Lost your phone? An admin can reset two-factor sign-in; all devices are signed out.`,
  },
  {
    id: 'einstellungen',
    gruppe: 'Basics',
    icon: '⚙',
    titel: 'Settings & updates',
    kurz: 'Language, target folder, simultaneous downloads, bandwidth – and new versions.',
    wozu: [
      'Downloads land exactly where you want them.',
      'You decide how much bandwidth Korvane uses.',
      'Updates arrive by themselves and are signed.',
    ],
    text: `You open the settings with **⚙** in the toolbar while the archive or the personal area is open.

## What you can set
- **Language:** Deutsch or English. The choice holds on this device and is stored in your account.
- **Target folder:** Downloads, Desktop, an own folder or "Ask every time".
- **When the file already exists:** rename with "(1)", skip or replace.
- **Simultaneous downloads:** 1 to 5.
- **Bandwidth limit:** in KB/s, 0 means unlimited.

**Save** makes everything apply at once.

## The download bar
At the bottom of the window you see every download with progress, speed and time left. ⏸ pauses, ▶ resumes, ✕ cancels. The queue also survives a restart of the program. ▾ folds the bar away.

## Updates
Korvane looks for a new version shortly after starting and then every 6 hours; in the settings **Check for updates** starts the search by hand. When a version is offered you choose **Update now** or **Remind me later** (for one day).

> Safe: Every update is signed. Korvane checks the signature before it is installed.

> Warning: An update marked as important cannot be postponed – Korvane does not keep working without it.`,
  },
  {
    id: 'persoenlicher-bereich',
    gruppe: 'Your data',
    icon: '🏠',
    titel: 'Personal area',
    kurz: 'Your own storage with the service: upload, organise, search, share.',
    wozu: [
      'Your files can be reached from each of your devices.',
      'Deleted files stay in the trash for 30 days.',
      'Shared links with a password and an expiry date.',
    ],
    brauchst: 'An account with storage space.',
    text: `## Uploading files
**⇪ Upload files** or **⇪ Upload folders** – or drag files straight into the window. When a file already exists, Korvane asks whether to replace it. The progress is shown below the list under "Upload".

## Organising
- **New folder**, **Rename** and **Move** as you know them.
- A double-click opens folders, pictures, audio and video, PDF, spreadsheets and text documents right in Korvane; everything else is downloaded.
- **＋ New PDF**, **＋ New spreadsheet**, **＋ New text document** and **＋ New graphic** create a document and open it in the [[office|Office]] window.
- **🕘 Recently edited** shows the documents you opened or saved last.

## Searching
In the field **🔍 Search the whole area …** two characters are enough. Esc ends the search.

## Trash
Deleted items go to the **🗑 Trash** and can be restored there for 30 days (↩ Restore); after that they are deleted automatically. Until then they count towards your used storage.

## Sharing
Select exactly one file and click **🔗 Shared**. The file moves into the folder "Shared", you choose a password (at least 6 characters) and, depending on the service, how long the link is valid. 🗑 makes a link invalid at once.

> Warning: When your storage is full you cannot save anything – no changes in the vault or in documents either. Delete files or empty the trash then.`,
  },
  {
    id: 'synchronisation',
    gruppe: 'Your data',
    icon: '⇄',
    titel: 'Back up folders automatically',
    kurz: 'Upload folders on your computer into the personal area as they change.',
    wozu: [
      'New and changed files reach the cloud without you doing anything.',
      'Nothing on the computer is ever deleted or changed.',
      'Korvane keeps working in the notification area when the window is closed.',
    ],
    brauchst: 'A saved sign-in ("Stay signed in").',
    text: `You find synchronisation under 🏠 Personal area → **⇄ Synchronisation**. The direction is **computer → cloud** only.

## Setting it up
1. Sign in with **Stay signed in** – without a saved sign-in synchronisation stays off.
2. Click **＋ Add folder** and choose a folder. It is mirrored into a folder of the same name in the personal area; **Change target** chooses another.
3. Make sure that **Turn on synchronisation** is on.

## Options per folder
- **Mirror deletions (to the trash):** files deleted locally go to the trash on the server (30 days). Without this option Korvane asks first.
- **Skip hidden files**.
- **🚫 Exclude a sub-folder …** for folders that should not go to the cloud.
- Single folders can be paused.

## When something does not work
Under "⚠ file(s) not in the cloud" you see what is missing and why; **⟳ Upload again** tries once more. "Recent events" shows what happened last.

> Tip: While synchronisation runs, closing the window does not end the program – it stays in the notification area (tray) and keeps backing up.

> Safe: When you remove a folder from the list, the files stay on the computer and in the personal area.

For a backup of the whole computer there is the [[computer-backup|Computer backup]].`,
  },
  {
    id: 'computer-backup',
    gruppe: 'Your data',
    icon: '💻',
    titel: 'Computer backup',
    kurz: 'Back up the whole system encrypted into the cloud and make local restore points.',
    wozu: [
      'After a disk failure or a virus you get your system back.',
      'Backups run on a schedule, on request only on mains power.',
      'You see the backups of all your devices in one place.',
    ],
    fuerWen: 'Accounts with the computer backup switched on.',
    brauchst: 'An unlocked [[tresor|password vault]] for the backup key and administrator rights on the computer.',
    text: `You find it under 🏠 Personal area → **💻 Computer backup**.

## ☁ System backup to the cloud
The system is backed up encrypted into your personal area (folder "Systemsicherung"). Its key is kept in your vault.
1. Give **this device a name** and set up the backup once. The system asks once for administrator rights.
2. Under **Schedule** choose daily, weekly or monthly, the time and whether to back up only on mains power.
3. Under **Keep** decide how many daily, weekly and monthly states remain.

Under **States in the cloud** you see the backups of all your devices.

## Restore points
Restore points are local states of your system: System Restore on Windows, Timeshift on Linux. **＋ Create restore point** makes one, for example "before a driver update".

> Warning: **↩ Roll back** replaces system files and programs, and the computer restarts immediately afterwards. Save everything first. Two-factor sign-in is needed for it.

> Tip: Only one action runs at a time. You can keep using Korvane meanwhile.

Only backing up single folders? That is easier with [[synchronisation|Back up folders automatically]].`,
  },
  {
    id: 'laufwerk',
    gruppe: 'Your data',
    icon: '💽',
    titel: 'Mount as a drive',
    kurz: 'Open the personal area like a drive in the file manager.',
    wozu: [
      'Open and save files straight from any program.',
      'No uploading and downloading by hand.',
      'On request the whole account, the archive read-only.',
    ],
    brauchst: 'On Windows the driver WinFsp (Korvane shows the download); on Linux an empty folder.',
    text: `The card **💽 Mount as a drive** is under 🏠 Personal area → 🧰 Tools.

## Mounting
1. Choose where the drive appears: a drive letter on Windows, an empty folder on Linux (for example ~/Korvane).
2. Choose the **content**: **Personal area** or **Whole account (archive read-only)**.
3. Click **Mount**. **Disconnect** removes the drive again.

With **Mount automatically after signing in** the drive is ready by itself after every sign-in.

> Tip: For large amounts at once the upload in the [[persoenlicher-bereich|personal area]] is often faster; for continuous backups use [[synchronisation|Back up folders automatically]].`,
  },
  {
    id: 'cloud',
    gruppe: 'Your data',
    icon: '☁',
    titel: 'Cloud connections',
    kurz: 'Connect Dropbox, OneDrive or Nextcloud and copy files back and forth.',
    wozu: [
      'Move from another cloud without a detour through your own computer.',
      'Both sides next to each other, copying with one click.',
      'The files in the other cloud stay untouched.',
    ],
    brauchst: 'An account with Dropbox, OneDrive or Nextcloud; for Nextcloud the address (https://), the user name and an app password.',
    text: `You find the card **☁ Cloud connections** under 🏠 Personal area → 🧰 Tools.

## Adding a connection
1. Click **＋ Add connection** and choose the service: Dropbox, OneDrive (personal or business) or Nextcloud.
2. Enter a name (or keep the suggestion).
3. Dropbox and OneDrive open the sign-in in the browser. For Nextcloud you enter the address, the user name and an app password.
4. With OneDrive you then choose the drive; your own files are in the one marked ⭐.

## Transferring files
**Transfer files** shows the other cloud on the left and your personal area on the right. Select files or folders and copy them with **to Korvane** or **to the cloud**; on request they are moved instead of copied. While a transfer runs you see bytes and files; **Cancel** stops it.

> Safe: **Remove** deletes only the connection on this computer. The files in the other cloud stay unchanged.

> Warning: Korvane does not accept Nextcloud addresses without encryption (http://).`,
  },
  {
    id: 'abspielen',
    gruppe: 'Your data',
    icon: '🎬',
    titel: 'Playing audio and video',
    kurz: 'Play music, audiobooks and films straight from your storage.',
    wozu: [
      'Play without downloading first.',
      'Korvane remembers where you stopped.',
      'What the built-in player cannot do, an external player opens.',
    ],
    fuerWen: 'Accounts with the player right.',
    text: `A double-click on an audio or video file opens the **player** in a window of its own. The other audio and video files of the folder are in the play list beside it.

## Keys
- Space or **k**: play/pause
- ← and →: 10 seconds back or forward
- **f** full screen, **m** mute, **n** next, **p** previous file

You set the speed between 0.75 and 2 times. For files of at least one minute the player continues where you stopped.

## When a format does not work
Some formats (for example mkv, avi or wmv) or sound tracks (often AC3, E-AC3 or DTS in films) cannot be played by the built-in player. Korvane then offers to open the file in an external player such as VLC or mpv. If none is installed, [[software|Software]] helps to set one up.

> Tip: No sound? Then the built-in player usually just cannot play the sound track – in the external player you hear it.`,
  },
  {
    id: 'bilder',
    gruppe: 'Your data',
    icon: '🖼',
    titel: 'Viewing pictures',
    kurz: 'Leaf through photos, zoom, edit and take screenshots.',
    wozu: [
      'View pictures without downloading.',
      'Small edits right in the personal area.',
      'Edit and save screenshots at once.',
    ],
    text: `## The picture view
A double-click on a picture opens the view. ⏮ and ⏭ (or ← and →) leaf through the pictures of the folder, − and + zoom, **Fit** shows the whole picture. Esc closes.
Pictures above 50 MB and formats the preview does not know are downloaded with **⬇ Download**.

## Editing
In the personal area **🎨 Edit** opens the picture in the image editor of the [[office|Office]] window: crop, correct colours, filters, draw, add text, watermark, resize – and on request remove the background. **＋ New graphic** creates an empty picture.

## Screenshot
**📸 Screenshot** in the toolbar of the personal area: you choose a window or an area, and the picture opens in the image editor. There you save it into your personal area, copy it or keep it on the computer.

> Tip: For background removal Korvane downloads the model it needs the first time; after that it is there at once.`,
  },
  {
    id: 'office',
    gruppe: 'Your data',
    icon: '📝',
    titel: 'Office: PDF, spreadsheets, text',
    kurz: 'Open and edit PDF, spreadsheets and text documents right in the personal area.',
    wozu: [
      'No extra office program needed.',
      'Saved straight into your storage.',
      'Fill in PDFs, sign them, arrange pages.',
    ],
    brauchst: 'Files in the personal area (in the archive only with the matching right).',
    text: `A double-click on a PDF, a spreadsheet (xlsx, xls, ods, csv) or a text document (docx, odt, rtf, txt) opens the **document window**.

## What you can do
- **PDF:** write, draw, insert pictures and a hand-drawn signature, fill in forms, rotate, delete, insert and move pages.
- **Spreadsheets:** calculate, format and output as PDF.
- **Text documents:** write with fonts, colours, tables and pictures, and output as PDF.
- **Pictures:** the image editor, see [[bilder|Viewing pictures]].

## Creating new ones
In the [[persoenlicher-bereich|personal area]]: **＋ New PDF**, **＋ New spreadsheet** or **＋ New text document**. Korvane adds the right extension itself.

## Saving
Saving goes straight into the personal area. When the same file was changed elsewhere in the meantime, Korvane offers **Overwrite anyway** or **Save as copy** – so no version is lost unnoticed.

> Tip: **🕘 Recently edited** in the toolbar takes you quickly to your last documents.

> Warning: Documents above 100 MB cannot be saved.`,
  },
  {
    id: 'tresor',
    gruppe: 'Protection',
    icon: '🔐',
    titel: 'Password vault',
    kurz: 'All passwords and 2FA codes encrypted in one place – in the KeePass format.',
    wozu: [
      'Remember just one password: the master password.',
      'Strong passwords at the push of a button.',
      'Daily backups; nothing is lost, even without a connection.',
    ],
    brauchst: 'A master password of at least 10 characters, ideally a sentence; on request a key file as well.',
    text: `The vault is under 🏠 Personal area → **🔐 Passwords**. The file is kept encrypted in your personal area, with a copy on this device. It is an ordinary KeePass file and also opens in KeePass or KeePassXC.

## Creating and unlocking
1. Choose a master password and repeat it. Optionally create a **key file** – do not save it in the Korvane folder.
2. Confirm with the check box that you understood: without the master password nobody can get at the data.
3. To unlock, enter the master password. After 20 minutes without input the vault locks itself; **🔒 Lock** locks at once.

## Entries
Entries have a title, user name, password, address and notes and are kept in groups. **Generate password** makes a strong password (8 to 64 characters). Copied passwords are cleared from the clipboard after 30 seconds.

## 🔢 2FA codes
The second tab holds the one-time codes of your services. Add them by a QR code from a picture or a key typed by hand; **⤓ Import** takes codes over from other apps.

## Backups
Korvane backs the vault up daily and before every merge, restore or password change. Under **🕘 Backups** you bring back single missing entries or a whole state.

> Safe: When a change has not reached the server yet, it is kept encrypted on this device and is not lost.

> Warning: Nobody can reset the master password. Write it on the **🖨 Vault emergency sheet** and keep it somewhere safe.

[[mail|Mail]], [[integrationen|Integrations]], [[ssh|SSH]] and the [[notfallblatt|emergency sheet]] build on the vault.`,
  },
  {
    id: 'notfallblatt',
    gruppe: 'Protection',
    icon: '🆘',
    titel: 'Emergency sheet',
    kurz: 'The most important details for rescuers – in the vault, on the phone and to print.',
    wozu: [
      'Rescuers see contacts, allergies and medication at once.',
      'Sensitive details stay behind a PIN.',
      'As an A4 sheet or a wallet card for your wallet, fridge and car.',
    ],
    brauchst: 'A [[tresor|password vault]]; the sheet is stored in it.',
    text: `The section **🆘 Emergency sheet** leads you through the sheet in five steps.

## The five steps
1. **Person:** name, date of birth, blood type, languages and, if you like, a photo.
2. **Contacts:** up to five emergency contacts; at least one with a phone number. The first is called first.
3. **Medical:** allergies, medication, conditions and implants.
4. **Further details:** doctors, insurance, directives; after the first save also documents such as an advance directive.
5. **Access & printing:** the PIN for the emergency view and printing.

## What is visible without a PIN
Name, date of birth and blood type are always visible. Contacts, allergies, conditions, medication and implants are visible without a PIN too unless you change it; doctors, insurance, directives and documents stay behind the PIN (4 to 6 digits). The preview shows both: "Without PIN" and "Everything".

## Printing
**A4 – all details**, **A4 – only details without PIN** or **Wallet card (front/back)** – as a PDF to print.

> Tip: Check the sheet once a year. When it is older than 12 months, Korvane reminds you.

> Warning: A printed sheet shows everything you print – without a PIN. For your wallet choose the variant "only details without PIN".`,
  },
  {
    id: 'veracrypt',
    gruppe: 'Protection',
    icon: '🔒',
    titel: 'Encrypted containers (VeraCrypt)',
    kurz: 'An encrypted strongroom for whole folders, kept in the personal area.',
    wozu: [
      'Sensitive files are kept on the server only in encrypted form.',
      'Once opened you work with it like an ordinary drive.',
      'A lock keeps two devices from writing at the same time.',
    ],
    brauchst: 'VeraCrypt on this computer (Korvane shows the download) and a password of at least 10 characters.',
    text: `The card **🔒 Encrypted containers (VeraCrypt)** is under 🏠 Personal area → 🧰 Tools.

## New container
1. **＋ New container**: name, size, encryption (AES is recommended and fastest) and hash (SHA-512 recommended).
2. Choose a password of at least 10 characters; with a key file it may also stay empty.
3. Korvane creates the container and uploads it into your personal area.

You take over existing containers from this computer or from the personal area.

## Opening and closing
**Open** downloads the container, mounts it (as a drive letter on Windows, else in an empty folder) and sets a lock for this device. **Read only** opens it without changes. **Close** disconnects it and uploads it when something changed.

> Warning: When a container is open on another device you see "open on …". Close it there first, otherwise the versions overwrite each other.

> Safe: Before every upload the server keeps the previous version for 24 hours. **↩ Previous version** brings it back.

> Tip: When you quit Korvane with containers open, the program asks first so that nothing stays unsaved.`,
  },
  {
    id: 'software',
    gruppe: 'Tools',
    icon: '📦',
    titel: 'Installing software safely',
    kurz: 'Download free programs straight from their makers, check, install and keep them up to date.',
    wozu: [
      'No more dubious download sites.',
      'Every download is checked before it is installed.',
      'Updates for everything installed with one click.',
    ],
    fuerWen: 'Accounts with software switched on.',
    text: `You find the catalogue under 🏠 Personal area → **📦 Software**.

## Catalogue
In the **📋 Catalogue** you search by name, description or maker, or browse by category. Each card shows the maker, the licence and the kind of package. Korvane downloads the program from its maker's site, checks it and installs it.

## Updates and favourites
- **⬆ Updates** shows installed programs with a new version; **⬆ Update all** works through them one by one.
- **⭐ Favourites** remembers your favourite programs in the personal area – handy for a new computer: "Install all".

> Safe: Only programs from the catalogue, only from their makers, checked before installing.

> Tip: Programs that run without installation (portable) are only downloaded by Korvane; you replace new versions there by hand.`,
  },
  {
    id: 'iso-usb',
    gruppe: 'Tools',
    icon: '💿',
    titel: 'ISO downloader & USB boot stick',
    kurz: 'Download operating systems, check them and write them onto a bootable USB stick.',
    wozu: [
      'Linux, Windows and tools from official sources.',
      'Every ISO is checked against its maker’s checksum.',
      'With Ventoy several ISOs on one stick.',
    ],
    brauchst: 'A USB stick whose contents may be erased.',
    text: `## 💿 ISO downloader
Under 🏠 Personal area → **💿 ISO downloader** you choose a system from the catalogue (Linux, Windows, BSD, security & privacy, servers …). Korvane downloads it from the official source and checks it. Under **My ISOs** your files are listed with "✓ checked".

## 🔌 USB boot stick
1. **Choose ISO** – from your ISOs or another file.
2. **Choose USB stick** – internal disks are never shown.
3. **Kind:** "Write image 1:1" for Linux and tools, or **Ventoy** for Windows ISOs and several ISOs on one stick. Windows ISOs require Ventoy.
4. Click the write button and confirm.

> Warning: Writing or setting up Ventoy **erases all data on the stick**. Check the stick's name and size carefully.

> Tip: When the stick already has Ventoy, Korvane simply copies more ISOs onto it without erasing.

## 💻 Windows rescue stick
A guided variant: Korvane downloads a small auxiliary system and uses it to set up a stick with which you can rescue a Windows computer.`,
  },
  {
    id: 'integrationen',
    gruppe: 'Tools',
    icon: '🔗',
    titel: 'Integrations',
    kurz: 'Open web services in their own windows – signed in automatically from the vault.',
    wozu: [
      'One click, and you are signed in with the service.',
      '2FA codes are inserted directly.',
      'The session stays stored in the vault, never on a Korvane server.',
    ],
    fuerWen: 'Accounts with integrations switched on.',
    brauchst: 'An unlocked [[tresor|password vault]].',
    text: `The section **🔗 Integrations** lists the services on the left, the connected ones on top under "My services". On the right you see the chosen service with its state and kind of sign-in.

## Three kinds of sign-in
- **Sign-in in the browser (OAuth2):** "Connect" opens the provider's sign-in page in your browser. After the login the browser shows "Sign-in complete".
- **API key:** enter it once and save it.
- **Sign-in in the window:** you sign in in the new window. When it closes, the session is saved in the vault.

## In the open window
- **Sign in from wallet** fills the sign-in form with the stored credentials – only on the provider's sign-in page.
- **Insert 2FA code** puts the current code into the field; if it is not there, click into the code field and press again.
- **Save session & close** saves the session and closes the window.

For own instances (such as Nextcloud) you first enter the **address of your instance**.

> Safe: Sign-in only with the provider, in a separate sealed-off window. Credentials and session stay in the password vault on this device.

> Warning: **Disconnect** deletes this service's session, credentials and tokens from the vault. When the vault is locked, open integration windows close; the session stays saved.

? Why is a service grey?

Services marked "folgt" (coming) arrive in a later version. Passkeys do not work in the built-in window on Linux; foreign links open in the normal browser.`,
  },
  {
    id: 'mail',
    gruppe: 'Tools',
    icon: '📧',
    titel: 'Mail',
    kurz: 'Read and write your e-mail accounts – right in Korvane.',
    wozu: [
      'Several accounts in one window.',
      'Credentials are kept safe in the vault.',
      'Answer invitations and see them in the calendar.',
    ],
    fuerWen: 'Accounts with mail switched on.',
    brauchst: 'A [[tresor|password vault]] and the credentials of your mail account (with some providers an app password).',
    text: `The section **📧 Mail** has two tabs: **Mail** and [[kalender|Calendar]]. Because the logins are kept in the vault, you unlock the vault first.

## Adding an account
1. Click **Add mail account** and choose your provider, for example Gmail, Outlook.com or Microsoft 365 – or "Other provider (manual)".
2. With providers that sign in through the browser you click **Sign in with …** and sign in in the browser. Otherwise you enter the address and the password or app password; the server details are preset.
3. **Save** and check with **Test connection** that everything is right.

## Reading and writing
- On the left the accounts and folders, in the middle the messages, on the right the open mail.
- **Search** searches the open folder by sender, subject and text.
- **New mail**, **Reply**, **Reply all** and **Forward**, with attachments and signature.

> Safe: HTML mails are shown sealed off; pictures from the internet only after **Load external images**.

> Tip: Microsoft accounts can also show shared mailboxes.`,
  },
  {
    id: 'kalender',
    gruppe: 'Tools',
    icon: '📅',
    titel: 'Calendar',
    kurz: 'See the calendars of your mail accounts, create events and answer invitations.',
    wozu: [
      'All calendars in one view, coloured by account.',
      'Reminders as notifications on the computer.',
      'Even without a connection you see the last state.',
    ],
    brauchst: 'A [[mail|mail account]] with a calendar: Microsoft 365, Outlook.com or a CalDAV provider (for example GMX, web.de, mailbox.org, Posteo, iCloud).',
    text: `You find the calendar under 📧 Mail → **Calendar**.

## Views
**Month**, **Week**, **Day** and **Agenda** (the next 30 days). "Back", "Today" and "Next" leaf through. The legend shows your accounts with their colour; you hide and show single accounts.

## Creating an event
1. Click **Event**.
2. Choose the calendar, enter the title, start and end (or "All day"), place, attendees and a reminder.
3. Save the event.

## Invitations
You answer an invitation in your mail with **Accept**, **Tentative** or **Decline**. "View in calendar" jumps to the event.

> Tip: When the vault is locked, the calendar shows the state loaded last. Unlock the vault to synchronise.

? Why is an account grey?

There is no calendar for this provider yet, or the mail password is missing in the vault.`,
  },
  {
    id: 'ssh',
    gruppe: 'Servers & development',
    icon: '🖥',
    titel: 'SSH console & keys',
    kurz: 'Consoles to your servers, files by SFTP and tunnels – with keys in the vault.',
    wozu: [
      'One click connects, without a password – the key is kept in the vault.',
      'Several consoles side by side as tabs.',
      'Upload and download files and view web pages on the server through a tunnel.',
    ],
    fuerWen: 'Accounts with SSH switched on.',
    brauchst: 'Two-factor sign-in, a [[tresor|password vault]] and the login details of your server.',
    text: `## Saving servers
In the section **🖥 SSH** you add servers with name, address, port (usually 22) and user. They are kept in the vault in the group "SSH". A click on a server opens a console.

**🔑 Install key** makes Korvane set up an SSH key on the server; after that you connect without a password.

## The first contact
With a new server Korvane asks whether the **fingerprint** is right. Compare it with what the server itself shows.

> Warning: When Korvane reports a **changed** fingerprint for a known server, do not connect before you know why.

## Console, files, tunnels
- **⌨ Terminal** and **📁 Files** (SFTP) per session: upload, download, create folders.
- **Keep the session on the server** keeps the session running in tmux, even when the connection drops.
- **🌐 Tunnel** makes a port on the server reachable in your browser. When a program on the server announces a port, Korvane offers the tunnel by itself.

When the connection drops, Korvane reconnects several times.

[[container|My container]], [[notizen|Notes]] and the [[ki|AI assistant]] go with it.`,
  },
  {
    id: 'container',
    gruppe: 'Servers & development',
    icon: '☁',
    titel: 'My container',
    kurz: 'Your own small Linux server with the service, as a console in Korvane.',
    wozu: [
      'A Linux to try out and learn, without hardware of your own.',
      'Start, restart and connect with one click.',
      'The key is kept in your vault.',
    ],
    fuerWen: 'Accounts with a container switched on.',
    brauchst: 'Two-factor sign-in and an unlocked [[tresor|password vault]].',
    text: `The card **☁ My container** is in the section [[ssh|🖥 SSH]].

## How to use it
1. The card shows your container with package, system and state ("● running" or "○ stopped").
2. **▶ Start** or **⟳ Restart** starts it.
3. **⌨ Terminal** opens a console. Its key is kept in the vault – unlock it first.

> Tip: If it says "running · not reachable", it may still be starting. Otherwise "⟳ Restart" helps.

> Warning: If your container says "will be deleted on …", save what you want to keep in time.

Web pages you start in the container are opened through a tunnel of the [[ssh|SSH console]].`,
  },
  {
    id: 'notizen',
    gruppe: 'Servers & development',
    icon: '🗒',
    titel: 'Notes',
    kurz: 'A notepad for commands, addresses and thoughts – the same on all devices.',
    wozu: [
      'Your notes are the same on each of your devices.',
      'Saving happens automatically.',
      'Critical notes encrypted in the vault on request.',
    ],
    text: `You open the notes with **📝 Notes** in the toolbar of the section [[ssh|🖥 SSH]].

## Writing
Just start typing: commands, addresses, keywords. Shortly after the last change Korvane saves by itself ("✓ saved"). The notes are kept as a file in your personal area.

## Critical notes
With the box **Keep sensitive notes encrypted in the password vault** the notes move into the [[tresor|password vault]] (entry "📝 Notizen (Korvane)"). Reading them then needs an unlocked vault.

> Warning: Passwords belong in the vault, not in unencrypted notes.`,
  },
  {
    id: 'ki',
    gruppe: 'Servers & development',
    icon: '🤖',
    titel: 'AI assistant',
    kurz: 'Ask questions, have errors explained and insert commands into the console.',
    wozu: [
      'Help with commands and error messages, right beside the console.',
      'Insert suggested commands with one click – they run only when you press Enter.',
      'The assistant can remember things about your servers.',
    ],
    fuerWen: 'Accounts with the assistant switched on.',
    text: `You open the **🤖 AI assistant** in the section [[ssh|🖥 SSH]].

## Asking
Write your question and press Enter (Shift+Enter for a new line). **Attach the text selected in the terminal** sends an error message from the console along. At the top you see today's messages and the daily limit.

## Inserting commands
Code blocks in the answer have **⌨ Paste**. The command lands in the open console, but **without Enter** – you check it and run it yourself.

## What the assistant knows
Under **🧠 What … knows about you** you see what it remembered ("Remember that web01 runs Debian 13."). **Forget everything** deletes it.

> Safe: Korvane removes password assignments and private keys from your message before sending.

> Warning: Read every suggested command before you run it – especially when it deletes something.`,
  },
  {
    id: 'chat',
    gruppe: 'Together',
    icon: '💬',
    titel: 'Chat',
    kurz: 'The chat of the Korvane service – and, if you like, your Signal and Telegram chats with it.',
    wozu: [
      'Write with other users and with support.',
      'Signal and Telegram in the same chat window.',
      'On your phone too, with a chat app.',
    ],
    brauchst: 'A chat account; you create it in the 💬 Chat section. Two-factor sign-in for linking messengers.',
    text: `## Creating a chat account
In the section **💬 Chat** click **Create chat account** and choose a chat password of its own. Your chat name is your account name.

## Chatting
**💬 Open chat** opens the chat in a window of its own and signs you in there. Forgot the chat password? **Forgot / change chat password** sets a new one; in the chat window you then sign out and in again if needed.
**📱 On your phone** says which app to use on the go.

## 🔗 Linking accounts
Signal and Telegram can be connected with your chat:
1. **Link** and choose the way: QR code or phone number.
2. With the QR code you scan it in the app; it renews itself. With the phone number you enter the code from the app or SMS, with Telegram perhaps the password of the two-step verification.
3. Done – your chats appear in the chat window within the next minutes.

> Tip: **Disconnect** removes the link again.

? My name does not work as a chat name?

Only a–z, 0–9 and . _ - are allowed. In that case please ask an admin.`,
  },
  {
    id: 'hilfe',
    gruppe: 'Together',
    icon: '🤝',
    titel: 'Remote help',
    kurz: 'Users helping users: share your screen, watch, and on request control it.',
    wozu: [
      'Someone sees what you see and can help you step by step.',
      'A direct connection with chat, without an extra program.',
      'Quick support: help people without Korvane too.',
    ],
    fuerWen: 'Accounts with help switched on.',
    brauchst: 'Two-factor sign-in.',
    text: `In the section **🤝 Help** you find people who can help right now and ask for help – or offer it.

## Getting or giving help
1. With **I am available** you show for 30 minutes up to 4 hours that you can help, with a note if you like ("knows Windows well").
2. Under **Available now** you choose someone and send a **request**: view their screen or show your own.
3. When the other side accepts, the session starts with picture and chat.

## Controlling
The watching side can **🖱 Ask for control**. Only when you agree do mouse and keyboard go to them. **Revoke control** ends that at once.

> Safe: While your screen is shared, a red bar at the top shows "🔴 Your screen is being shared". Chat messages go straight to the other side; none of them is stored.

> Warning: Let only people you trust watch or control, and close windows with private content beforehand.

## ⚡ Quick support
**Create link** gives you a link and a code for someone without Korvane. That is how you help family and friends.

? It does not work?

The **🔧 Connection test** checks whether picture and connection work.`,
  },
  {
    id: 'support',
    gruppe: 'Together',
    icon: '🛟',
    titel: 'Support',
    kurz: 'How to reach support: by e-mail, in the chat or with a ticket.',
    wozu: [
      'Three ways, whichever you prefer.',
      'The most important details about the program are already prepared.',
      'Good details make helping easier.',
    ],
    text: `In the section **🛟 Support** you have three ways:
- **✉ E-mail:** opens your mail program with a prepared message. If Korvane finds no mail program, you see the address to copy.
- **💬 Chat:** **Open chat with support** writes to support in the [[chat|chat]]. Without a chat account you create one first.
- **🎫 Ticket:** opens the customer portal in the browser.

## Good details, quick help
Under **These details help us help you** are your user name, the program version and the system. **Copy details** puts them on the clipboard – paste them into your message.
Describe briefly:
1. What you wanted to do.
2. What happened instead, with the exact message.
3. What you clicked last.

> Warning: Support never asks for your password, master password or a 2FA code.

> Tip: Many questions are answered by the guides already – start with [[erste-schritte|First steps]], for example.`,
  },
];
