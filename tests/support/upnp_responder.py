#!/usr/bin/env python3
"""A small UPnP root device for the test labs and benchmarks.

Answers unicast M-SEARCH requests on UDP port 1900 and serves a device
description over HTTP, for whatever local address a request arrives on (so
that one process can answer for a whole block routed to the host). What each
address is comes from its profile:

  renderer   a MediaRenderer (a TV)
  gateway    an InternetGatewayDevice with an embedded WAN device (a router)
  nas        a basic device that names a NAS's maker and model (as Synology's do)
  bomb       a description that is an XML "billion laughs" bomb
  elsewhere  a LOCATION naming the --elsewhere address instead of its own
  redirect   a description answered with a redirect to the --elsewhere address
  drip       a description that drips one byte every 200 ms and never ends
  flood      a description of 10 MB (a root device padded with blanks)
  printer    no UPnP; over DNS-SD an _ipp._tcp printer
  tv         a MediaRenderer; over DNS-SD a _googlecast._tcp TV
  all        as tv, for the benchmark's hosts that answer every source

With --dnssd the process also answers DNS-SD questions on UDP port 5353 for
the same addresses: the printer, tv and all profiles as above, the bomb with
a name that points at itself (a compression loop); the others stay silent. Every loop is bounded: a connection is
served for at most 30 s, and the process ends after --lifetime seconds.
"""

import argparse
import socket
import struct
import threading
import time

IP_PKTINFO = 8

DEVICE = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>{type}</deviceType>
<friendlyName>{name}</friendlyName>
<manufacturer>{maker}</manufacturer>
<modelName>{model}</modelName>
{embedded}</device>
</root>
"""

PROFILES = {
    "renderer": dict(type="urn:schemas-upnp-org:device:MediaRenderer:1",
                     name="Living Room TV", maker="Samsung Electronics",
                     model="UE55TU7100", embedded=""),
    "gateway": dict(type="urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                    name="Home Router", maker="AVM", model="FRITZ!Box 7590",
                    embedded="<deviceList><device><deviceType>"
                             "urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
                             "<modelName>WAN side</modelName></device></deviceList>\n"),
    "nas": dict(type="urn:schemas-upnp-org:device:Basic:1", name="DiskStation (DS920+)",
                maker="Synology", model="DS920+", embedded=""),
}


def billion_laughs():
    lines = ['<?xml version="1.0"?>', "<!DOCTYPE root [", '<!ENTITY a0 "lol">']
    for level in range(1, 10):
        lines.append('<!ENTITY a%d "%s">' % (level, ("&a%d;" % (level - 1)) * 10))
    lines.append("]>")
    lines.append("<root><device><deviceType>&a9;</deviceType>"
                 "<modelName>&a9;</modelName></device></root>")
    return "\n".join(lines).encode()


class Responder:
    def __init__(self, args):
        self.args = args
        self.profiles = dict(item.split("=", 1) for item in args.at)

    def profile(self, address):
        return self.profiles.get(address, self.args.profile)

    # Every datagram on the port, with the local address it was sent to;
    # answer() gives the reply (or None), sent back from that address.
    def serve_udp(self, port, answer):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        sock.bind(("0.0.0.0", port))
        while True:
            data, ancillary, _, sender = sock.recvmsg(2048, 256)
            local = self.destination(ancillary)
            reply = answer(data, local, sender) if local is not None else None
            if reply is not None:
                source = struct.pack("=I4s4s", 0, socket.inet_aton(local),
                                     socket.inet_aton(local))
                sock.sendmsg([reply], [(socket.IPPROTO_IP, IP_PKTINFO, source)], 0, sender)

    # SSDP: the LOCATION the profile gives.
    def ssdp_answer(self, data, local, sender):
        if not data.startswith(b"M-SEARCH"):
            return None
        if self.args.log:
            with open(self.args.log, "a") as log:
                log.write("%s %s\n" % (sender[0], local))
        profile = self.profile(local)
        if profile == "printer":
            return None
        host = self.args.elsewhere if profile == "elsewhere" else local
        return ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                "LOCATION: http://%s:%d/description.xml\r\n"
                "SERVER: Linux/6.1 UPnP/1.0 LabResponder/1.0\r\n"
                "ST: upnp:rootdevice\r\nUSN: uuid:lab-%s::upnp:rootdevice\r\n\r\n"
                % (host, self.args.http_port, local)).encode()

    @staticmethod
    def destination(ancillary):
        for level, kind, data in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                return socket.inet_ntoa(data[8:12])
        return None

    def serve_http(self):
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("0.0.0.0", self.args.http_port))
        server.listen(512)
        while True:
            conn, _ = server.accept()
            threading.Thread(target=self.answer_http, args=(conn,), daemon=True).start()

    def answer_http(self, conn):
        conn.settimeout(30)
        try:
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 8192:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            profile = self.profile(conn.getsockname()[0])
            ends = time.monotonic() + 30
            if profile == "redirect":
                conn.sendall(("HTTP/1.1 302 Found\r\nLocation: http://%s:%d/description.xml\r\n"
                              "Content-Length: 0\r\n\r\n"
                              % (self.args.elsewhere, self.args.http_port)).encode())
            elif profile == "drip":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root><device>")
                while time.monotonic() < ends:
                    conn.sendall(b" ")
                    time.sleep(0.2)
            elif profile == "flood":
                # A valid root device but for its size: 10 MB of blanks inside it.
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root><device>"
                             b"<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1"
                             b"</deviceType><modelName>Flood</modelName>")
                for _ in range(10 * 1024):
                    if time.monotonic() > ends:
                        break
                    conn.sendall(b" " * 1024)
                conn.sendall(b"</device></root>")
            else:
                body = billion_laughs() if profile == "bomb" else \
                    DEVICE.format(**PROFILES.get(profile, PROFILES["renderer"])).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                             + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
        except OSError:
            pass
        finally:
            conn.close()

    # DNS-SD: the answers after the query's ID.
    def dnssd(self, data, local, sender):
        return self.dnssd_answer(data, self.profile(local)) if len(data) >= 12 else None

    @staticmethod
    def dnssd_answer(query, profile):
        def name(dotted):
            return b"".join(bytes([len(l)]) + l.encode() for l in dotted.split(".")) + b"\0"

        def record(owner, kind, data):
            return name(owner) + struct.pack(">HHIH", kind, 1, 10, len(data)) + data

        if profile == "bomb":
            return query[:2] + struct.pack(">HHHHH", 0x8400, 0, 1, 0, 0) + \
                b"\xc0\x0c" + struct.pack(">HHIH", 12, 1, 10, 2) + b"\xc0\x0c"
        if profile in ("tv", "all"):
            kind, instance, txt = "_googlecast._tcp", "Living Room TV", [b"md=Chromecast Ultra",
                                                                        b"fn=Living Room TV"]
        elif profile != "printer":
            return None
        else:
            kind, instance, txt = "_ipp._tcp", "Office Printer", [b"ty=HP LaserJet Pro M404dn"]
        full = instance + "." + kind + ".local"
        records = [record("_services._dns-sd._udp.local", 12, name(kind + ".local")),
                   record(kind + ".local", 12, name(full)),
                   record(full, 16, b"".join(bytes([len(t)]) + t for t in txt))]
        return query[:2] + struct.pack(">HHHHH", 0x8400, 0, len(records), 0, 0) + b"".join(records)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--profile", default="renderer")
    parser.add_argument("--at", action="append", default=[], help="ADDRESS=PROFILE")
    parser.add_argument("--http-port", type=int, default=49152)
    parser.add_argument("--elsewhere", default="10.200.0.250")
    parser.add_argument("--dnssd", action="store_true")
    parser.add_argument("--log", help="a file that gets a line per search received")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()
    responder = Responder(args)
    servers = [(responder.serve_udp, (1900, responder.ssdp_answer)), (responder.serve_http, ())]
    if args.dnssd:
        servers.append((responder.serve_udp, (5353, responder.dnssd)))
    for serve, arguments in servers:
        threading.Thread(target=serve, args=arguments, daemon=True).start()
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
