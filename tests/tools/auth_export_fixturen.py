#!/usr/bin/python3
"""Writes authenticator export files into a folder, built here from the
formats' descriptions: Google migration lines in three parts, Aegis and 2FAS
plain and encrypted, Bitwarden, FreeOTP+, andOTP and an otpauth list.

usage: auth_export_fixturen.py <folder> [scrypt-log2-N]
"""
import base64
import json
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives.kdf.scrypt import Scrypt

ordner = sys.argv[1]
scrypt_n = 1 << int(sys.argv[2]) if len(sys.argv) > 2 else 1 << 10
os.makedirs(ordner, exist_ok=True)

B32 = "JBSWY3DPEHPK3PXP"  # "Hello!\xde\xad\xbe\xef"
B32_2 = "GEZDGNBVGY3TQOJQ"  # "1234567890"
B32_3 = "KRSXG5CTMVRXEZLUKRSXG5CT"


def schreiben(name, inhalt):
    modus = "wb" if isinstance(inhalt, bytes) else "w"
    with open(os.path.join(ordner, name), modus) as f:
        f.write(inhalt)


# --- Google: protocol buffers by hand -------------------------------------
def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def feld_varint(nr, wert):
    return varint(nr << 3) + varint(wert)


def feld_bytes(nr, daten):
    if isinstance(daten, str):
        daten = daten.encode()
    return varint(nr << 3 | 2) + varint(len(daten)) + daten


def satz(secret, name, issuer="", algo=None, digits=None, typ=None):
    out = feld_bytes(1, base64.b32decode(secret)) + feld_bytes(2, name)
    if issuer:
        out += feld_bytes(3, issuer)
    for nr, wert in ((4, algo), (5, digits), (6, typ)):
        if wert is not None:
            out += feld_varint(nr, wert)
    return out


def google_zeile(saetze, index, anzahl, url_sicher=False):
    nutzlast = b"".join(feld_bytes(1, s) for s in saetze)
    nutzlast += feld_varint(2, 1) + feld_varint(3, anzahl) + feld_varint(4, index) + feld_varint(5, 77)
    if url_sicher:
        daten = base64.urlsafe_b64encode(nutzlast).decode().rstrip("=")
    else:
        daten = base64.b64encode(nutzlast).decode().replace("+", "%2B").replace("/", "%2F").replace("=", "%3D")
    return "otpauth-migration://offline?data=" + daten


schreiben("google-1.txt", google_zeile([satz(B32, "Bank:anna", "Bank", 1, 1, 2),
                                        satz(B32_2, "Mail:bob@x.ch", "", 2, 2, 2)], 0, 3) + "\n")
schreiben("google-2.txt", google_zeile([satz(B32_3, "zähler", "Alt", 1, 1, 1),
                                        satz(B32_3, "Alt:md5", "Alt", 4, 1, 2)], 1, 3, url_sicher=True) + "\n")
schreiben("google-3.txt", "\ufeff\n" + google_zeile([satz(B32, "Anders:anna", "Bank", 3, 1, 0)], 2, 3) + "\r\nandere Zeile\n")


# --- Aegis --------------------------------------------------------------------
aegis_eintraege = {
    "version": 2,
    "entries": [
        {"type": "totp", "uuid": "1", "name": "anna@bank.ch", "issuer": "Bank",
         "info": {"secret": B32, "algo": "SHA256", "digits": 8, "period": 60}},
        {"type": "hotp", "name": "zaehler", "issuer": "Alt", "info": {"secret": B32_2, "counter": 1}},
        {"type": "steam", "name": "spiel", "issuer": "", "info": {"secret": B32_2}},
        {"type": "TOTP", "name": "ohne", "issuer": "Kurz", "info": {"secret": "ABC", "digits": "6", "period": "+30"}},
    ],
}
schreiben("aegis-klar.json", json.dumps({"version": 1, "header": {"slots": None, "params": None},
                                         "db": aegis_eintraege}))


def aegis_slot(passwort, haupt, n=scrypt_n, r=8, p=1, typ=1):
    salz = os.urandom(32)
    abgeleitet = Scrypt(salt=salz, length=32, n=n, r=r, p=p).derive(passwort.encode()) if typ == 1 and n > 1 and n & (n - 1) == 0 else os.urandom(32)
    nonce = os.urandom(12)
    ct = AESGCM(abgeleitet).encrypt(nonce, haupt, None)
    return {"type": typ, "uuid": "s", "key": ct[:-16].hex(), "key_params": {"nonce": nonce.hex(), "tag": ct[-16:].hex()},
            "n": n, "r": r, "p": p, "salt": salz.hex(), "repaired": True}


def aegis_verschluesselt(slots, haupt):
    nonce = os.urandom(12)
    ct = AESGCM(haupt).encrypt(nonce, json.dumps(aegis_eintraege).encode(), None)
    return json.dumps({"version": 1, "header": {"slots": slots, "params": {"nonce": nonce.hex(), "tag": ct[-16:].hex()}},
                       "db": base64.b64encode(ct[:-16]).decode()})


haupt = os.urandom(32)
schreiben("aegis-verschluesselt.json", aegis_verschluesselt(
    [aegis_slot("anderes", haupt), aegis_slot("aegis-pw", haupt, typ=2), aegis_slot("aegis-pw", haupt)], haupt))
schreiben("aegis-ein-slot.json", aegis_verschluesselt([aegis_slot("aegis-pw", haupt)], haupt))
schreiben("aegis-n3.json", aegis_verschluesselt([aegis_slot("aegis-pw", haupt, n=3)], haupt))
schreiben("aegis-n-gross.json", aegis_verschluesselt([dict(aegis_slot("aegis-pw", haupt), n=1 << 23)], haupt))
# Real slots at the memory limit of 128 · r · N bytes: 256 MiB opens, 272 MiB is refused.
schreiben("aegis-256mib.json", aegis_verschluesselt([aegis_slot("aegis-pw", haupt, n=1 << 18, r=8)], haupt))
schreiben("aegis-272mib.json", aegis_verschluesselt([aegis_slot("aegis-pw", haupt, n=1 << 17, r=17)], haupt))

# --- 2FAS ----------------------------------------------------------------------
zweifas_dienste = [
    {"name": "Shop", "secret": B32_3, "otp": {"account": "kunde", "tokenType": "TOTP", "digits": 7, "period": 20,
                                                "algorithm": "SHA512"}},
    {"name": " ", "secret": B32_2, "otp": {"issuer": "Forum", "label": "nick", "tokenType": "HOTP"}},
    {"name": "", "secret": B32, "otp": {"issuer": "Forum", "label": "nick"}},
]
schreiben("2fas-klar.json", json.dumps({"services": zweifas_dienste, "schemaVersion": 4}))
salz, iv = os.urandom(256), os.urandom(12)
schluessel = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salz, iterations=10000).derive(b"2fas-pw")
ct = AESGCM(schluessel).encrypt(iv, json.dumps(zweifas_dienste).encode(), None)
teile = [base64.b64encode(x).decode() for x in (ct, salz, iv)]
schreiben("2fas-verschluesselt.json", json.dumps({"services": [], "servicesEncrypted": ":".join(teile)}))
schreiben("2fas-vier-teile.json", json.dumps({"services": [], "servicesEncrypted": ":".join(teile + ["QQ=="])}))

# --- Bitwarden, FreeOTP+, andOTP, otpauth list -------------------------------------
schreiben("bitwarden.json", json.dumps({"encrypted": False, "items": [
    {"name": "GitHub", "login": {"username": "anna", "totp": "otpauth://totp/GitHub:anna?secret=" + B32 + "&issuer=GitHub"}},
    {"name": "Roh", "login": {"username": "", "totp": B32_2.lower()}},
    {"name": "Spiel", "login": {"totp": " STEAM://ABCDEF"}},
    {"name": "Ohne", "login": {"username": "x"}},
]}))
schreiben("bitwarden-verschluesselt.json", json.dumps({"encrypted": True, "passwordProtected": True, "data": "x"}))
schreiben("freeotp.json", json.dumps({"tokens": [
    {"issuerExt": "", "issuerInt": "Wolke", "label": "anna", "secret": [72, 101, 108, 108, 111, 33, -34, -83, -66, -17, 1.5],
     "type": "TOTP", "digits": 6, "period": 30, "algo": "SHA1"},
    {"issuerExt": "Zähler", "label": "z", "secret": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], "type": "HOTP"},
]}))
schreiben("andotp.json", json.dumps([
    {"secret": B32, "issuer": "Bank", "label": "anna", "digits": 6, "type": "TOTP", "algorithm": "SHA1", "period": 30},
    {"secret": B32_2, "issuer": "Alt", "label": "x", "digits": 6, "type": "HOTP", "algorithm": "SHA1", "counter": 3},
    {"secret": B32_3, "issuer": "", "label": "nur-label", "digits": 9, "type": "totp"},
]))
schreiben("otpauth-liste.txt",
          "Meine Schlüssel:\n"
          "OTPAUTH://totp/Bank:anna?secret=" + B32 + "&issuer=Bank,otpauth://totp/Mail:bob?secret=" + B32_2 + ";"
          "otpauth://hotp/Alt:z?secret=" + B32_3 + "&counter=1\n"
          "{\"u\": \"otpauth://totp\\/Web:carla?secret=" + B32_3 + "\\u0026period=60\"}\n"
          "otpauth://totp/?secret=XYZ1\n")
