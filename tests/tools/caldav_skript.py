#!/usr/bin/env python3
"""A scripted CalDAV server for the cases Radicale does not make: redirects
(303, chains), a redirect to http or another origin, an oversized answer, a
server that stays silent, and an event query answered with server-expanded
occurrences. POST /modus/<art> changes how that event query is answered:
"still" (half the body, then silence), "trennen" (half the body, then a
reset), "halten" (held until POST /freigeben), anything else as usual. HTTPS on 127.0.0.1 with the given certificate; every request is
appended to the log as one JSON line (method, path, body, whether an
Authorization header came).

usage: caldav_skript.py <port> <cert> <key> <log>
"""
import json
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, CERT, KEY, LOG = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

MULTI = '<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">{}</d:multistatus>'

EXPANDIERT = ("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20260105T090000Z\r\n"
              "DTSTART:20260105T090000Z\r\nDTEND:20260105T100000Z\r\nSUMMARY:Serie\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20260112T090000Z\r\nDTSTART:20260112T090000Z\r\n"
              "DTEND:20260112T100000Z\r\nSUMMARY:Serie\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


MODUS = {"art": "normal"}
FREIGABE = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def antwort(self, status, body=b"", kopf=()):
        self.send_response(status)
        for k, v in kopf:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def abbrechen(self, art, body):
        """The whole length announced, half the body sent, then silence or a reset."""
        self.send_response(207)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        if art == "still":
            time.sleep(20)
        else:
            time.sleep(0.5)  # the client reads the status line and the half first
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        self.close_connection = True

    def multi(self, inhalt):
        self.antwort(207, MULTI.format(inhalt).encode(), [("Content-Type", "application/xml")])

    def alles(self):
        laenge = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(laenge).decode() if laenge else ""
        with open(LOG, "a") as f:
            f.write(json.dumps({"methode": self.command, "pfad": self.path, "body": body,
                                "auth": "Authorization" in self.headers}) + "\n")
        p = self.path
        if p.startswith("/modus/"):
            MODUS["art"] = p[len("/modus/"):]
            FREIGABE.clear()
            return self.antwort(200)
        if p == "/freigeben":
            FREIGABE.set()
            return self.antwort(200)
        if p.startswith("/umleiten/"):
            n = int(p.rsplit("/", 1)[1])
            if n > 0:
                return self.antwort(302, kopf=[("Location", "/umleiten/%d" % (n - 1))])
            return self.antwort(207, (self.command + " " + body).encode())
        if p == "/siehe-anders":
            return self.antwort(303, kopf=[("Location", "/ziel")])
        if p == "/ziel":
            return self.antwort(207, (self.command + " " + body).encode())
        if p == "/zu-http":
            return self.antwort(302, kopf=[("Location", "http://127.0.0.1:%d/ziel" % PORT)])
        if p == "/fremd":
            return self.antwort(302, kopf=[("Location", "https://localhost:%d/ziel" % PORT)])
        if p == "/gross":
            self.send_response(200)
            self.send_header("Content-Length", "52428801")
            self.end_headers()
            return
        if p == "/still":
            time.sleep(20)
            return self.antwort(200)
        if p == "/.well-known/caldav":
            return self.antwort(404)
        if p == "/":
            return self.multi("<d:response><d:href>/</d:href><d:propstat><d:prop><d:current-user-principal>"
                              "<d:href>/p/</d:href></d:current-user-principal></d:prop></d:propstat></d:response>")
        if p == "/p/":
            return self.multi("<d:response><d:href>/p/</d:href><d:propstat><d:prop><c:calendar-home-set>"
                              "<d:href>/home/</d:href></c:calendar-home-set></d:prop></d:propstat></d:response>")
        if p == "/home/":
            return self.multi("<d:response><d:href>/home/k/</d:href><d:propstat><d:prop><d:resourcetype>"
                              "<c:calendar/></d:resourcetype><d:displayname>K</d:displayname></d:prop>"
                              "</d:propstat></d:response>")
        if p == "/home/k/":
            if "<c:expand" in body:
                if MODUS["art"] == "halten":
                    FREIGABE.wait(30)
                if MODUS["art"] in ("still", "trennen"):
                    return self.abbrechen(MODUS["art"], MULTI.format(
                        "<d:response><d:href>/home/k/s.ics</d:href><d:propstat><d:prop><c:calendar-data>" +
                        EXPANDIERT + "</c:calendar-data></d:prop></d:propstat></d:response>").encode())
                return self.multi("<d:response><d:href>/home/k/s.ics</d:href><d:propstat><d:prop>"
                                  "<d:getetag>\"s1\"</d:getetag><c:calendar-data>" + EXPANDIERT +
                                  "</c:calendar-data></d:prop></d:propstat></d:response>")
            return self.antwort(400)
        return self.antwort(404)

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.alles
        raise AttributeError(name)


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
kontext.load_cert_chain(CERT, KEY)
server.socket = kontext.wrap_socket(server.socket, server_side=True)
server.serve_forever()
