#!/usr/bin/env python3
"""Fills and reads back a test IMAP server with Python's imaplib.

Environment: IMAP_PORT, IMAP_CA (PEM), IMAP_USER, IMAP_PASS.
  imap_werkzeug.py fuellen   stdin: {"ordner": [[raw message, flags or ""], ...], ...}
                             folders are created when missing; messages appended in order
  imap_werkzeug.py lesen     stdout: {"ordner": [{"uid": n, "flags": [...], "betreff": s}, ...], ...}
                             for every folder, in UID order"""
import email
import imaplib
import json
import os
import re
import ssl
import sys


def verbinden():
    kontext = ssl.create_default_context(cafile=os.environ["IMAP_CA"])
    m = imaplib.IMAP4_SSL("127.0.0.1", int(os.environ["IMAP_PORT"]), ssl_context=kontext)
    m.login(os.environ["IMAP_USER"], os.environ["IMAP_PASS"])
    return m


def zitiert(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def fuellen(m):
    daten = json.load(sys.stdin)
    for ordner, nachrichten in daten.items():
        if ordner != "INBOX":
            m.create(zitiert(ordner))
        for roh, flags in nachrichten:
            typ, antwort = m.append(zitiert(ordner), "(" + flags + ")" if flags else None, None,
                                    roh.replace("\n", "\r\n").encode("utf-8"))
            if typ != "OK":
                raise SystemExit("APPEND failed: %r" % antwort)


def lesen(m):
    out = {}
    typ, liste = m.list()
    for zeile in liste:
        name = re.match(rb'\(.*?\) "." (.*)$', zeile).group(1).decode()
        if name.startswith('"'):
            name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        m.select(zitiert(name), readonly=True)
        typ, daten = m.uid("FETCH", "1:*", "(UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])")
        zeilen = []
        for teil in daten:
            if not isinstance(teil, tuple):
                continue
            kopf = teil[0].decode()
            uid = int(re.search(r"UID (\d+)", kopf).group(1))
            flags = [f for f in re.search(r"FLAGS \((.*?)\)", kopf).group(1).split() if f != "\\Recent"]
            betreff = str(email.message_from_bytes(teil[1]).get("Subject", ""))
            zeilen.append({"uid": uid, "flags": sorted(flags), "betreff": betreff})
        out[name] = sorted(zeilen, key=lambda z: z["uid"])
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    verbindung = verbinden()
    {"fuellen": fuellen, "lesen": lesen}[sys.argv[1]](verbindung)
    verbindung.logout()
