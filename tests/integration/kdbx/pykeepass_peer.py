#!/usr/bin/env python3
"""Creates and reads vault files with pykeepass, the second peer of the
vault-file interoperability tests.

  pykeepass_peer.py create PATH [--password P] [--keyfile F] --cipher C --kdf K
  pykeepass_peer.py dump PATH [--password P] [--keyfile F]
  pykeepass_peer.py info PATH [--password P] [--keyfile F]

`dump` prints every current entry as JSON (fields, attachments in hex,
number of history items); `info` prints the format, the key derivation,
the names of the database and the root group and the root's subgroups."""
import argparse
import json
import os
import sys

from pykeepass import PyKeePass, create_database

KDF_UUIDS = {
    "argon2d": b"\xefcm\xdf\x8c)DK\x91\xf7\xa9\xa4\x03\xe3\n\x0c",
    "argon2id": b"\x9e)\x8b\x19V\xdbGs\xb2=\xfc>\xc6\xf0\xa1\xe6",
}


def create(args):
    kp = create_database(args.path, password=args.password, keyfile=args.keyfile)
    header = kp.kdbx.header.value.dynamic_header
    header.cipher_id.data = args.cipher
    header.encryption_iv.data = os.urandom(12 if args.cipher == "chacha20" else 16)
    kdf = header.kdf_parameters.data.dict
    kdf["$UUID"].value = KDF_UUIDS[args.kdf]
    kdf["M"].value = 1 << 20
    kdf["I"].value = 2
    del kp.kdbx.header["data"]  # rebuild the header from the edited fields

    web = kp.add_group(kp.root_group, "Web")
    entry = kp.add_entry(web, "Mail", "alice", "first password", url="https://mail.example.org",
                         notes="two\nlines", tags=["mail", "work"])
    entry.otp = "otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP"
    entry.set_custom_property("PIN", "1234")
    for string in entry._element.findall("String"):  # protect the custom fields in memory
        if string.findtext("Key") in ("otp", "PIN"):
            string.find("Value").set("Protected", "True")
    binary_id = kp.add_binary(b"attachment \x00\x01 bytes")
    entry.add_attachment(binary_id, "note.bin")
    entry.save_history()
    entry.password = "second password"
    kp.add_entry(kp.root_group, "Bank", "bob", "bank password")
    kp.save()


def dump(args):
    kp = PyKeePass(args.path, password=args.password, keyfile=args.keyfile)
    out = []
    for e in kp.entries:
        out.append({
            "group": e.group.name or "",
            "title": e.title or "",
            "username": e.username or "",
            "password": e.password or "",
            "url": e.url or "",
            "notes": e.notes or "",
            "custom": e.custom_properties,
            "attachments": {a.filename: a.data.hex() for a in e.attachments},
            "history": len(e.history),
        })
    json.dump({"version": list(kp.version), "cipher": kp.encryption_algorithm, "entries": out}, sys.stdout)


def info(args):
    kp = PyKeePass(args.path, password=args.password, keyfile=args.keyfile)
    kdf = kp.kdbx.header.value.dynamic_header.kdf_parameters.data.dict
    json.dump({
        "version": list(kp.version),
        "kdf": next((name for name, uuid in KDF_UUIDS.items() if uuid == kdf["$UUID"].value), None),
        "kdf_version": kdf["V"].value,
        "iterations": kdf["I"].value,
        "memory": kdf["M"].value,
        "parallelism": kdf["P"].value,
        "name": kp.tree.find("Meta/DatabaseName").text,
        "root": kp.root_group.name,
        "groups": [g.name for g in kp.root_group.subgroups],
    }, sys.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["create", "dump", "info"])
    parser.add_argument("path")
    parser.add_argument("--password")
    parser.add_argument("--keyfile")
    parser.add_argument("--cipher", default="aes256")
    parser.add_argument("--kdf", default="argon2id")
    args = parser.parse_args()
    {"create": create, "dump": dump, "info": info}[args.command](args)


if __name__ == "__main__":
    main()
