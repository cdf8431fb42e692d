#!/usr/bin/python3
"""What the vault holds of the emergency sheet, read with pykeepass.

  notfall_peer.py show PATH PASSWORD
prints one JSON object: the root's groups and every entry that has a field
"Notfall-Daten" (group, title, both fields with their protection, the number
of history versions), and whether the stored PIN hash is PBKDF2-HMAC-SHA256
of the PIN given in NOTFALL_PIN.
"""
import hashlib
import json
import os
import sys

from pykeepass import PyKeePass


def feld(eintrag, name):
    werte = eintrag._element.xpath('String/Key[text()="%s"]/../Value' % name)
    if not werte:
        return None
    return {"wert": werte[0].text or "", "geschuetzt": werte[0].get("Protected") == "True"}


def pin_stimmt(daten):
    pin = os.environ.get("NOTFALL_PIN")
    blatt = json.loads(daten)["blaetter"][0]
    if pin is None or "pin" not in blatt:
        return None
    p = blatt["pin"]
    wert = hashlib.pbkdf2_hmac("sha256", pin.encode(), bytes.fromhex(p["salz"]), p["runden"]).hex()
    return wert == p["wert"]


befehl, pfad, passwort = sys.argv[1:4]
if befehl != "show":
    sys.exit("unknown command " + befehl)
kp = PyKeePass(pfad, password=passwort)
aus = {"gruppen": [g.name for g in kp.root_group.subgroups], "eintraege": []}
for e in kp.entries:
    daten = feld(e, "Notfall-Daten")
    if daten is None:
        continue
    aus["eintraege"].append({
        "gruppe": e.group.name, "titel": e.title, "daten": daten, "dokumente": feld(e, "Notfall-Dokumente"),
        "historie": len(e.history), "pin_stimmt": pin_stimmt(daten["wert"]) if daten["wert"].strip() else None,
    })
print(json.dumps(aus))
