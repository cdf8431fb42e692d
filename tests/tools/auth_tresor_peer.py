#!/usr/bin/python3
"""The vault side of the authenticator tests, written with pykeepass.

  auth_tresor_peer.py create PATH PASSWORD   a vault with keys in "otp" as KeePassXC writes them
  auth_tresor_peer.py change-otp PATH PASSWORD TITLE NEW   changes one key, stamped a day ahead
"""
import datetime
import sys

from pykeepass import PyKeePass, create_database


def otp_setzen(eintrag, wert):
    """Sets "otp" as a protected value, as KeePassXC keeps it."""
    eintrag.otp = wert
    eintrag._element.xpath('String/Key[text()="otp"]/../Value')[0].set("Protected", "True")


befehl, pfad, passwort = sys.argv[1:4]
if befehl == "create":
    kp = create_database(pfad, password=passwort)
    web = kp.add_group(kp.root_group, "Web")
    e = kp.add_entry(web, "Forum", "anna", "pw")
    otp_setzen(e, "otpauth://totp/Forum:anna?secret=GEZDGNBVGY3TQOJQ&period=30&digits=8"
                                 "&issuer=Forum&algorithm=SHA256")
    e = kp.add_entry(kp.root_group, "Bank", "bob", "pw")
    otp_setzen(e, "JBSWY3DPEHPK3PXP")
    e = kp.add_entry(kp.root_group, "Shop", "carla", "pw")
    otp_setzen(e, "otpauth://totp/Shop:carla?secret=KRSXG5CTMVRXEZLUKRSXG5CT&period=60&algorithm=SHA512")
    kp.save()
elif befehl == "change-otp":
    titel, neu = sys.argv[4:6]
    kp = PyKeePass(pfad, password=passwort)
    e = kp.find_entries(title=titel, first=True)
    otp_setzen(e, neu)
    e.mtime = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=1)
    kp.save()
else:
    sys.exit("unknown command " + befehl)
