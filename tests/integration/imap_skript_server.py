#!/usr/bin/env python3
"""A scripted IMAP server over TLS for what a real server does not do on
request: silence, BYE, early close, NO and BAD answers, FETCH without UID.

Usage: imap_skript_server.py CERT KEY SCRIPT.json LOG
Prints the port it listens on (127.0.0.1) as its first line. Every line a
client sends is appended to LOG. SCRIPT holds "begruessung" (a line, or
"STILL" for silence, "ZU" to close at once) and "antworten": command verb
("LOGIN", "SELECT", "UID SEARCH", ...) -> the lines to send, "{tag}" replaced
by the command's tag; a line "STILL" stops answering, "ZU" closes. A list
of such lists answers the command's first, second, ... use in turn (the
last one stays). A literal in a command is logged in place, right after its
"{n}" or "{n+}"."""
import json
import re
import socket
import ssl
import sys
import threading
import time

cert, key, skript_pfad, log_pfad = sys.argv[1:5]
with open(skript_pfad, encoding="utf-8") as f:
    skript = json.load(f)

STANDARD = {
    "LOGIN": ["{tag} OK logged in"],
    "SELECT": ["* FLAGS (\\Seen \\Deleted)", "* 3 EXISTS", "* OK [UIDVALIDITY 1] ok", "{tag} OK [READ-WRITE] selected"],
    "LOGOUT": ["* BYE bye", "{tag} OK logged out"],
    "CAPABILITY": ["* CAPABILITY IMAP4rev1", "{tag} OK done"],
}
antworten = dict(STANDARD)
antworten.update(skript.get("antworten", {}))
log_sperre = threading.Lock()
gezaehlt = {}


def protokoll(zeile):
    with log_sperre, open(log_pfad, "a", encoding="utf-8", errors="replace") as f:
        f.write(zeile + "\n")


def verb(zeile):
    teile = zeile.split(" ")
    if len(teile) < 2:
        return ""
    v = teile[1].upper()
    if v == "UID" and len(teile) > 2:
        v += " " + teile[2].upper()
    return v


def senden(conn, zeilen, tag):
    for z in zeilen:
        if z == "STILL":
            time.sleep(3600)
        if z == "ZU":
            return False
        conn.sendall((z.replace("{tag}", tag) + "\r\n").encode("utf-8", "surrogateescape"))
    return True


def literale_lesen(conn, roh, puffer):
    """A line ending in a literal announcement takes the literal's bytes and
    the rest of the command; the bytes are logged where they stand. A
    synchronizing literal gets "+" first, or a tagged BAD when its bytes came
    before it."""
    while True:
        literal = re.search(rb"\{(\d+)(\+?)\}$", roh)
        if not literal:
            return roh, puffer
        n = int(literal.group(1))
        if not literal.group(2):
            if puffer:
                conn.sendall(roh.split(b" ", 1)[0] + b" BAD literal sent before the continuation\r\n")
            else:
                conn.sendall(b"+ go ahead\r\n")
        while len(puffer) < n or b"\r\n" not in puffer[n:]:
            daten = conn.recv(65536)
            if not daten:
                return None, b""
            puffer += daten
        inhalt = puffer[:n]
        rest, puffer = puffer[n:].split(b"\r\n", 1)
        roh = roh + inhalt + rest


def bedienen(conn):
    try:
        gruss = skript.get("begruessung", "* OK scripted server ready")
        if not senden(conn, [gruss], ""):
            return
        puffer = b""
        while True:
            daten = conn.recv(65536)
            if not daten:
                return
            puffer += daten
            while b"\r\n" in puffer:
                roh, puffer = puffer.split(b"\r\n", 1)
                roh, puffer = literale_lesen(conn, roh, puffer)
                if roh is None:
                    return
                zeile = roh.decode("utf-8", "replace")
                protokoll(zeile)
                tag = zeile.split(" ", 1)[0]
                v = verb(zeile)
                zeilen = antworten.get(v, ["{tag} BAD unknown command"])
                if zeilen and isinstance(zeilen[0], list):
                    with log_sperre:
                        n = gezaehlt.get(v, 0)
                        gezaehlt[v] = n + 1
                    zeilen = zeilen[min(n, len(zeilen) - 1)]
                if not senden(conn, zeilen, tag):
                    return
                if v == "LOGOUT":
                    return
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    kontext.load_cert_chain(cert, key)
    roh = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    roh.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    roh.bind(("127.0.0.1", 0))
    roh.listen(8)
    print(roh.getsockname()[1], flush=True)
    while True:
        conn, _ = roh.accept()
        try:
            tls = kontext.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()
            continue
        threading.Thread(target=bedienen, args=(tls,), daemon=True).start()


if __name__ == "__main__":
    main()
