#!/usr/bin/python3
"""An SMTP sink for the tests, on a free loopback port (printed on the first line).

  smtp_senke.py <cert> <key> <settings.json> <folder>

settings: {"art": "starttls" | "ssl" | "stumm" | "klar",
                                                    "stumm" accepts and never answers,
                                                    "klar" is plain SMTP without STARTTLS
           "nutzer": {"name": "password"},          AUTH PLAIN and LOGIN, required
           "tokens": {"name": "token"},             AUTH XOAUTH2 (only when given)
           "ohne": ["PLAIN"],                       mechanisms not offered
           "abweisen": ["x@example.org"],           recipients refused with 550
           "knapp": true,                           keep only the envelope and the size
           "adresse": "127.0.0.7", "port": 465}     where to listen (default 127.0.0.1, a free port)
Every accepted message becomes <folder>/NNNN.json with mail_from, rcpt_tos,
the message bytes in Base64 and what Python's email package reads of them
("kopf": [[name, decoded value], ...], "struktur": "multipart/mixed(text/plain,
application/pdf)", "teile": [{"typ", "dateiname", "text" or "base64"}, ...]); every AUTH attempt adds "<mechanism> <user> <ok>"
to <folder>/auth.log."""
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

cert, key, einstellungen_datei, ordner = sys.argv[1:5]
with open(einstellungen_datei, encoding="utf-8") as f:
    E = json.load(f)
os.makedirs(ordner, exist_ok=True)


def auth_notieren(mech, name, ok):
    with open(os.path.join(ordner, "auth.log"), "a", encoding="utf-8") as f:
        f.write("%s %s %s\n" % (mech, name, "ok" if ok else "nein"))


def pruefen(server, session, envelope, mechanism, daten):
    name = daten.login.decode("utf-8", "replace")
    ok = isinstance(daten, LoginPassword) and E.get("nutzer", {}).get(name) == daten.password.decode("utf-8", "replace")
    auth_notieren(mechanism, name, ok)
    return AuthResult(success=ok, handled=False)


def struktur(teil):
    if not teil.is_multipart():
        return teil.get_content_type()
    return teil.get_content_type() + "(" + ",".join(struktur(t) for t in teil.iter_parts()) + ")"


def zerlegen(roh):
    m = email.message_from_bytes(roh, policy=email.policy.default)
    teile = []
    for t in m.walk():
        if t.is_multipart():
            continue
        eintrag = {"typ": t.get_content_type(), "dateiname": t.get_filename()}
        if t.get_content_maintype() == "text":
            eintrag["text"] = t.get_content()
        else:
            eintrag["base64"] = base64.b64encode(t.get_payload(decode=True)).decode()
        teile.append(eintrag)
    return {"kopf": [[k, str(v)] for k, v in m.items()], "struktur": struktur(m), "teile": teile}


class Senke:
    zaehler = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in E.get("abweisen", []):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        Senke.zaehler += 1
        with open(os.path.join(ordner, "%04d.json" % Senke.zaehler), "w", encoding="utf-8") as f:
            if E.get("knapp"):
                json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                           "groesse": len(envelope.original_content)}, f)
                return "250 2.0.0 accepted"
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "daten": base64.b64encode(envelope.original_content).decode(),
                       "zerlegt": zerlegen(envelope.original_content)}, f)
        return "250 2.0.0 accepted"


if "tokens" in E:
    async def auth_XOAUTH2(self, server, args):
        try:
            teile = base64.b64decode(args[1]).decode().split("\x01")
            name = teile[0].removeprefix("user=")
            token = teile[1].removeprefix("auth=Bearer ")
        except Exception:
            return AuthResult(success=False, handled=False)
        ok = E["tokens"].get(name) == token
        auth_notieren("XOAUTH2", name, ok)
        return AuthResult(success=ok, handled=False)
    Senke.auth_XOAUTH2 = auth_XOAUTH2


def tls_kontext():
    k = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    k.load_cert_chain(cert, key)
    return k


async def stumm(reader, writer):
    await reader.read()


async def main():
    loop = asyncio.get_running_loop()
    art = E["art"]
    if art == "stumm":
        server = await asyncio.start_server(stumm, E.get("adresse", "127.0.0.1"), E.get("port", 0))
    else:
        def fabrik():
            return SMTP(Senke(), hostname="senke.test", authenticator=pruefen, auth_required=True,
                        auth_require_tls=(art == "starttls"), auth_exclude_mechanism=E.get("ohne", []),
                        tls_context=tls_kontext() if art == "starttls" else None,
                        require_starttls=(art == "starttls"), data_size_limit=None, loop=loop)
        server = await loop.create_server(fabrik, E.get("adresse", "127.0.0.1"), E.get("port", 0),
                                          ssl=tls_kontext() if art == "ssl" else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
