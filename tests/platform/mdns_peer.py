#!/usr/bin/python3
"""Another host on the test's network, speaking mDNS by itself (no daemon).

browse TYPE SECONDS
    Browses for TYPE, then resolves every instance seen and prints one line
    each, sorted: name, host, port, addresses (comma-separated) and TXT
    strings (in their order, '|'-separated), tab-separated.
hold TYPE INSTANCE HOST IP PORT
    Registers the service with its host's address, prints "ready" once it
    is announced, and withdraws it when its input closes.
"""
import socket
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceListener, Zeroconf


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


def hold(service_type, instance, host, ip, port):
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    info = ServiceInfo(service_type, f"{instance}.{service_type}", port=int(port), server=host,
                       addresses=[socket.inet_aton(ip)], properties={"app": "peer"})
    zc.register_service(info)
    print("ready", flush=True)
    sys.stdin.read()
    zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    if sys.argv[1] == "browse":
        browse(sys.argv[2], float(sys.argv[3]))
    else:
        hold(*sys.argv[2:7])
