#!/usr/bin/env python3
"""A minimal StatusNotifier host for the window tests.

Owns org.kde.StatusNotifierWatcher on the session bus, waits for a tray item
to register, reads its menu through com.canonical.dbusmenu and sends a
"clicked" event to the entry whose label is the first argument. Prints what it
saw and ends with 0 once the click was delivered, 1 when the entry was not
found, 2 when no item registered in time. With the label "--symbol" it
clicks the icon itself (SecondaryActivate, the click AppIndicator answers);
with "--links" it left-clicks it (Activate, as a host does on a left click).
With "--zeigen" it clicks nothing and writes the item's title (the tooltip)
and the menu's labels as JSON {"title", "entries"} into the file named last.

usage: statusnotifier_host.py <label>|--symbol|--links|--zeigen [seconds] [file]
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

label = sys.argv[1]
frist = int(sys.argv[2]) if len(sys.argv) > 2 else 60
schleife = GLib.MainLoop()
ergebnis = {"code": 2}
items = []


def sagen(text):
    print(text, flush=True)


def eintraege(knoten):
    """(id, label) of every entry below a GetLayout node."""
    kennung, eigenschaften, kinder = knoten
    out = []
    if "label" in eigenschaften:
        out.append((kennung, eigenschaften["label"]))
    for kind in kinder:
        out.extend(eintraege(kind))
    return out


def klicken(bus, dienst, pfad):
    try:
        if label in ("--symbol", "--links"):
            methode_name = "SecondaryActivate" if label == "--symbol" else "Activate"
            bus.call_sync(dienst, pfad, "org.kde.StatusNotifierItem", methode_name,
                          GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 10000, None)
            sagen("clicked the icon")
            ergebnis["code"] = 0
            schleife.quit()
            return False
        props = bus.call_sync(dienst, pfad, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                              GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None)
        menue = props.unpack()[0]
        sagen("menu " + menue)
        if label == "--zeigen":
            titel = bus.call_sync(dienst, pfad, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
            layout = bus.call_sync(dienst, menue, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, ["label"])),
                                   None, Gio.DBusCallFlags.NONE, 10000, None).unpack()
            with open(sys.argv[3], "w", encoding="utf-8") as aus:
                json.dump({"title": titel, "entries": [t.replace("_", "") for k, t in eintraege(layout[1]) if k != 0]}, aus)
            ergebnis["code"] = 0
            schleife.quit()
            return False
        # The menu may still be filled in: ask a few times.
        gefunden = None
        for _ in range(50):
            layout = bus.call_sync(dienst, menue, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, ["label"])),
                                   None, Gio.DBusCallFlags.NONE, 10000, None).unpack()
            alle = eintraege(layout[1])
            sagen("entries " + repr(alle))
            gefunden = next((k for k, t in alle if t.replace("_", "") == label), None)
            if gefunden is not None:
                break
            GLib.usleep(100000)
        if gefunden is None:
            ergebnis["code"] = 1
        else:
            bus.call_sync(dienst, menue, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (gefunden, "clicked", GLib.Variant("s", ""), 0)),
                          None, Gio.DBusCallFlags.NONE, 10000, None)
            sagen("clicked %d" % gefunden)
            ergebnis["code"] = 0
    except GLib.Error as e:
        sagen("error " + e.message)
        ergebnis["code"] = 1
    schleife.quit()
    return False


def methode(bus, absender, pfad, schnittstelle, name, parameter, aufruf):
    if name == "RegisterStatusNotifierItem":
        wert = parameter.unpack()[0]
        dienst, objekt = (absender, wert) if wert.startswith("/") else (wert, "/StatusNotifierItem")
        items.append(dienst + objekt)
        aufruf.return_value(None)
        sagen("registered %s %s" % (dienst, objekt))
        bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                        GLib.Variant("(s)", (dienst + objekt,)))
        GLib.idle_add(klicken, bus, dienst, objekt)
    else:
        aufruf.return_value(None)


def eigenschaft(bus, absender, pfad, schnittstelle, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def bus_da(bus, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object("/StatusNotifierWatcher", info, methode, eigenschaft, None)


def name_da(bus, name):
    sagen("watcher ready")


def name_weg(bus, name):
    sagen("could not own " + name)
    schleife.quit()


Gio.bus_own_name(Gio.BusType.SESSION, WATCHER, Gio.BusNameOwnerFlags.NONE, bus_da, name_da, name_weg)
GLib.timeout_add_seconds(frist, schleife.quit)
schleife.run()
sys.exit(ergebnis["code"])
