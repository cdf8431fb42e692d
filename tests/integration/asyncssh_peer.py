#!/usr/bin/env python3
"""A scripted SSH server (asyncssh) for the sign-in and host-key cases sshd
cannot produce.

    asyncssh_peer.py PORT MODE FOLDER

Listens on 127.0.0.1:PORT. Before it listens it writes its host public key
to FOLDER/host_key.pub and the key's SHA-256 fingerprint to FOLDER/host_key.fp.
It appends one JSON line per event to FOLDER/log.jsonl:
{"antworten": [...]} for every keyboard-interactive response and
{"signatur": "<algorithm>"} for every signed public-key request.

Modes (keyboard-interactive, any user):
  fragen         one request with three prompts (echo on, off, on)
  leer           a request without prompts, then one prompt
  passwort       the same single hidden password prompt twice
  passwort_echo  a single password prompt with echo on
  code           a single hidden verification-code prompt
  zwei           a hidden password prompt and a code prompt at once
  gross          a single hidden prompt in capitals and German
  trennen        one prompt; the answer ends the connection
  banner         one prompt after a banner
Modes (public key, FOLDER/client_key.pub authorized):
  zertifikat     an Ed25519 host key with a host certificate, both offered
  nur_zertifikat the same, only the certificate offered
  rsa256         an RSA host key and signatures only as rsa-sha2-256; what
                 follows its NEWKEYS (EXT_INFO first) comes a second late
  rsa_ohne_ext   an RSA host key and no "server-sig-algs" (no EXT_INFO)
  liste          SFTP: the folder "/fest" lists the entries of FESTE_LISTE in
                 that order, three names per READDIR reply, with "." and ".."
                 among them; its links resolve as FESTE_ZIELE says; the file
                 "/kurz.bin" (KURZ_INHALT) has no size attribute, and every
                 third read of it delivers half of what was asked
  ohne_status    a shell that waits for its input's end; every exec request
                 prints "KORVANE-OK" and closes without an exit status
  ohne_marker    the same, but the exec prints 250 characters and exits 0
  stumm          the same, but the exec never answers
  weiterleitung  a shell that waits for the end of its input, and
                 "direct-tcpip" opens forwarded to their target, except for
                 the ports FOLDER/ablehnen.json names ({"port": [code,
                 "reason"]}, read at each open): those it refuses with
                 that code and reason, or never answers when the value is
                 "schweigen"
"""
import asyncio
import json
import os
import signal
import struct
import sys
import warnings

warnings.simplefilter("ignore")  # the ciphers Debian's cryptography calls deprecated
import asyncssh  # noqa: E402

PORT = int(sys.argv[1])
MODE = sys.argv[2]
FOLDER = sys.argv[3]
LOG = os.path.join(FOLDER, "log.jsonl")

# Per mode: name, instructions, then the rounds as (prompts, expected answers).
KBDINT = {
    "fragen": ("Anmeldung", "Bitte alle drei Felder ausfüllen.", [
        ([("Benutzer: ", True), ("Kennwort: ", False), ("Code: ", True)], ["anna", "geheim", "123456"]),
    ]),
    "leer": ("Hinweis", "Willkommen.", [
        ([], []),
        ([("Code: ", True)], ["42"]),
    ]),
    "passwort": ("", "", [
        ([("Password: ", False)], ["gespeichert"]),
        ([("Password: ", False)], ["getippt"]),
    ]),
    "passwort_echo": ("", "", [([("Password: ", True)], ["getippt"])]),
    "code": ("", "", [([("Verification code: ", False)], ["777"])]),
    "zwei": ("", "", [([("Password: ", False), ("Code: ", False)], ["getippt", "777"])]),
    "gross": ("", "", [([("KENNWORT (PASSWORT): ", False)], ["gespeichert"])]),
    "trennen": ("", "", [([("Code: ", True)], ["777"])]),
    "banner": ("", "", [([("Code: ", True)], ["777"])]),
}


# Per entry of "/fest": name, then (size, permissions, mtime), None for an
# attribute left out.
FESTE_LISTE = [
    ("b", (1, 0o100644, 1000)),
    ("Äb", (2, 0o100644, None)),
    (".", (0, 0o040755, 1)),
    ("Zeta", (0, 0o040755, 2000)),
    ("a", (3, 0o100600, 3000)),
    ("äa", (4, 0o100644, 4000)),
    ("A", (5, 0o104755, 5000)),
    ("zum_ordner", (9, 0o120777, 6000)),
    ("..", (0, 0o040755, 1)),
    ("kaputt", (7, 0o120777, 7000)),
    ("ohne", (None, None, None)),
    ("sockel", (0, 0o140755, 8000)),
]
# What STAT gives for a link of "/fest"; a link not named here is broken.
FESTE_ZIELE = {"zum_ordner": (4096, 0o041750, 9000)}


def attribute(werte):
    groesse, rechte, zeit = werte
    return asyncssh.SFTPAttrs(size=groesse, permissions=rechte, mtime=zeit, atime=zeit)


KURZ_INHALT = bytes((i * 7) % 251 for i in range(300000))


class FesteListe(asyncssh.SFTPServer):
    lesungen = 0

    def open(self, path, pflags, attrs):
        if path != b"/kurz.bin":
            raise asyncssh.SFTPNoSuchFile("not here")
        return path

    def read(self, file_obj, offset, size):
        self.lesungen += 1
        if self.lesungen % 3 == 0:
            size //= 2
        return KURZ_INHALT[offset:offset + size]

    def close(self, file_obj):
        pass

    def listdir(self, path):
        if path.rstrip(b"/") != b"/fest":
            raise asyncssh.SFTPNoSuchFile("not here")
        return [asyncssh.SFTPName(n.encode(), attrs=attribute(w)) for n, w in FESTE_LISTE]

    def stat(self, path):
        if path == b"/kurz.bin":
            return asyncssh.SFTPAttrs(permissions=0o100644)
        ordner, _, name = path.decode().rpartition("/")
        if ordner == "/fest" and name in FESTE_ZIELE:
            return attribute(FESTE_ZIELE[name])
        raise asyncssh.SFTPNoSuchFile("broken link")


async def sitzung(process):
    """The shell waits for the end of its input; exec requests act by mode."""
    if process.command is None:
        while not process.stdin.at_eof():
            if not await process.stdin.read(4096):
                break
        process.exit(0)
        return
    if MODE == "ohne_status":
        process.stdout.write("KORVANE-OK\n")
        process.channel.close()
    elif MODE == "ohne_marker":
        process.stdout.write("x" * 99 + " ü " + "y" * 148 + "\n")
        process.exit(0)
    else:  # stumm
        await asyncio.sleep(3600)


def log(eintrag):
    with open(LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps(eintrag) + "\n")


class Server(asyncssh.SSHServer):
    def __init__(self):
        self.runde = 0
        self.verbindung = None

    def connection_made(self, conn):
        self.verbindung = conn

    def begin_auth(self, username):
        return True

    def public_key_auth_supported(self):
        return MODE not in KBDINT

    def password_auth_supported(self):
        return False

    def kbdint_auth_supported(self):
        return MODE in KBDINT

    def _frage(self):
        name, anleitung, runden = KBDINT[MODE]
        return name, anleitung, "", runden[self.runde][0]

    def get_kbdint_challenge(self, username, lang, submethods):
        self.runde = 0
        if MODE == "banner":
            self.verbindung.send_auth_banner("Willkommen auf dem Testserver.\n")
        return self._frage()

    def connection_requested(self, dest_host, dest_port, orig_host, orig_port):
        if MODE != "weiterleitung":
            return False
        try:
            with open(os.path.join(FOLDER, "ablehnen.json"), encoding="utf-8") as f:
                ablehnen = json.load(f)
        except FileNotFoundError:
            ablehnen = {}
        if ablehnen.get(str(dest_port)) == "schweigen":
            return asyncio.get_running_loop().create_future()
        if str(dest_port) in ablehnen:
            code, grund = ablehnen[str(dest_port)]
            raise asyncssh.ChannelOpenError(code, grund)
        return True

    def validate_kbdint_response(self, username, responses):
        log({"antworten": list(responses)})
        if MODE == "trennen":
            self.verbindung.abort()
            return False
        runden = KBDINT[MODE][2]
        if list(responses) != runden[self.runde][1]:
            return False
        self.runde += 1
        return True if self.runde == len(runden) else self._frage()


def _nach_newkeys_verzoegern(sekunden):
    """Holds back every byte sent after the first NEWKEYS for a while, so the
    client is past its handshake before EXT_INFO arrives."""
    klasse = asyncssh.connection.SSHServerConnection
    senden, paket_senden = klasse._send, klasse.send_packet

    def _send(self, data):
        if getattr(self, "_puffer", None) is not None:
            self._puffer.append(data)
        else:
            senden(self, data)

    def send_packet(self, pkttype, *args, **kwargs):
        paket_senden(self, pkttype, *args, **kwargs)
        if pkttype == asyncssh.connection.MSG_NEWKEYS and not hasattr(self, "_puffer"):
            self._puffer = []

            def los():
                puffer, self._puffer = self._puffer, None
                for data in puffer:
                    senden(self, data)

            asyncio.get_running_loop().call_later(sekunden, los)

    klasse._send, klasse.send_packet = _send, send_packet


async def _schale(process):
    """A shell that says nothing and ends with its input."""
    await process.stdin.read()
    process.exit(0)


def _signatur_festhalten(erlaubt):
    """Logs the algorithm of each signature and refuses those not allowed."""
    pruefen = asyncssh.connection.SSHServerConnection.validate_public_key

    async def validate_public_key(self, username, key_data, msg, signature):
        if signature:
            (laenge,) = struct.unpack(">I", signature[:4])
            alg = signature[4:4 + laenge].decode("ascii")
            log({"signatur": alg})
            if erlaubt and alg not in erlaubt:
                return False
        return await pruefen(self, username, key_data, msg, signature)

    asyncssh.connection.SSHServerConnection.validate_public_key = validate_public_key


async def main():
    if MODE in ("rsa256", "rsa_ohne_ext"):
        host = asyncssh.generate_private_key("ssh-rsa", key_size=2048)
        schluessel = [host]
    else:
        host = asyncssh.generate_private_key("ssh-ed25519")
        schluessel = [host]
        if MODE in ("zertifikat", "nur_zertifikat"):
            ca = asyncssh.generate_private_key("ssh-ed25519")
            zert = ca.generate_host_certificate(host, "box", principals=["127.0.0.1", "box"])
            schluessel = [(host, zert)]
    host.write_public_key(os.path.join(FOLDER, "host_key.pub"))
    with open(os.path.join(FOLDER, "host_key.fp"), "w", encoding="ascii") as f:
        f.write(host.get_fingerprint("sha256"))

    paare = asyncssh.load_keypairs(schluessel)
    angeboten = {"rsa256": lambda alg: alg == b"rsa-sha2-256",
                 "nur_zertifikat": lambda alg: alg.endswith(b"-cert-v01@openssh.com")}.get(MODE)
    if angeboten:
        for paar in paare:
            paar.host_key_algorithms = [alg for alg in paar.host_key_algorithms if angeboten(alg)]
    _signatur_festhalten({"rsa-sha2-256"} if MODE == "rsa256" else set())
    if MODE == "rsa256":
        _nach_newkeys_verzoegern(1.0)
    if MODE == "rsa_ohne_ext":
        asyncssh.connection.SSHServerConnection._send_ext_info = lambda self: None

    zusatz = {}
    if MODE == "liste":
        asyncssh.sftp._MAX_READDIR_NAMES = 3
        zusatz["sftp_factory"] = FesteListe
    if MODE in BEFEHLE:
        zusatz["process_factory"] = sitzung
    if MODE == "weiterleitung":
        zusatz["process_factory"] = _schale
    client = os.path.join(FOLDER, "client_key.pub")
    server = await asyncssh.listen(
        "127.0.0.1", PORT, server_factory=Server, server_host_keys=paare,
        authorized_client_keys=client if os.path.exists(client) else None,
        signature_algs=["rsa-sha2-256"] if MODE == "rsa256" else (), **zusatz)
    ende = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, ende.set_result, None)
    await ende
    server.close()


BEFEHLE = ("ohne_status", "ohne_marker", "stumm")
if MODE not in KBDINT and MODE not in ("zertifikat", "nur_zertifikat", "rsa256", "rsa_ohne_ext", "liste", "weiterleitung") + BEFEHLE:
    sys.exit("unknown mode " + MODE)
asyncio.run(main())
