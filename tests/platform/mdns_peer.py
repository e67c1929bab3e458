#!/usr/bin/python3
"""Another host on the test's network, browsing by itself (no daemon).

mdns_peer.py TYPE SECONDS
    Browses for TYPE, then resolves every instance seen and prints one line
    each, sorted: name, host, port, addresses (comma-separated) and TXT
    strings (in their order, '|'-separated), tab-separated.
"""
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf


def txt_strings(raw):
    out, i = [], 0
    while i < len(raw):
        n = raw[i]
        out.append(raw[i + 1:i + 1 + n].decode("utf-8", "replace"))
        i += 1 + n
    return [s for s in out if s]


def browse(service_type, seconds):
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    names = set()

    class Listener(ServiceListener):
        def add_service(self, zc, type_, name):
            names.add(name)

        def update_service(self, zc, type_, name):
            names.add(name)

        def remove_service(self, zc, type_, name):
            names.discard(name)

    ServiceBrowser(zc, service_type, Listener())
    time.sleep(seconds)
    lines = []
    for name in sorted(names):
        info = zc.get_service_info(service_type, name, timeout=3000)
        if info is None:
            continue
        lines.append("\t".join([name, info.server or "", str(info.port),
                                ",".join(sorted(info.parsed_addresses())), "|".join(txt_strings(info.text))]))
    zc.close()
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    browse(sys.argv[1], float(sys.argv[2]))
