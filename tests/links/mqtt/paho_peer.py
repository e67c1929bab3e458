#!/usr/bin/python3
"""Scenarios a paho-mqtt client plays against the broker on 127.0.0.1.

Usage: paho_peer.py PORT SCENARIO. Prints what it observed, one fact a line,
and exits 0 when every expectation held."""
import sys
import threading
import time

import paho.mqtt.client as mqtt

port = int(sys.argv[1])
scenario = sys.argv[2]


class Peer:
    def __init__(self, client_id, protocol=mqtt.MQTTv311, will=None, keepalive=30):
        self.messages = []
        self.disconnected = threading.Event()
        self.disconnect_rc = None
        self.connected = threading.Event()
        self.published = set()
        self.lock = threading.Lock()
        self.c = mqtt.Client(client_id=client_id, clean_session=True, protocol=protocol)
        if will:
            self.c.will_set(will[0], will[1], qos=1, retain=False)
        self.c.on_connect = lambda c, u, f, rc: rc == 0 and self.connected.set()
        self.c.on_message = self._message
        self.c.on_publish = lambda c, u, mid: self.published.add(mid)
        self.c.on_disconnect = self._disconnect
        self.c.connect("127.0.0.1", port, keepalive)
        self.c.loop_start()
        if not self.connected.wait(5):
            fail("no CONNACK for " + client_id)

    def _message(self, c, u, m):
        with self.lock:
            self.messages.append((m.topic, m.payload.decode(), m.qos, m.retain))

    def _disconnect(self, c, u, rc):
        self.disconnect_rc = rc
        self.disconnected.set()
        if rc != 0:
            c.disconnect()  # no automatic reconnection

    def subscribe(self, filt, qos):
        done = threading.Event()
        granted = []
        self.c.on_subscribe = lambda c, u, mid, g: (granted.extend(g), done.set())
        self.c.subscribe(filt, qos)
        if not done.wait(5):
            fail("no SUBACK")
        return granted

    def wait_messages(self, n, timeout=5):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                if len(self.messages) >= n:
                    return list(self.messages)
            time.sleep(0.02)
        with self.lock:
            return list(self.messages)

    def stop(self):
        self.c.loop_stop()


def fail(why):
    print("FAIL", why)
    sys.exit(1)


def expect(cond, why):
    if not cond:
        fail(why)


if scenario == "qos-flows":
    for proto in (mqtt.MQTTv311, mqtt.MQTTv31):
        sub = Peer("sub", proto)
        expect(sub.subscribe("flow/#", 2) == [1], "QoS 2 is granted as 1")
        pub = Peer("pub", proto)
        infos = [pub.c.publish("flow/q%d" % q, "m%d" % q, qos=q) for q in (0, 1, 2)]
        for info in infos[1:]:
            info.wait_for_publish(5)
            expect(info.is_published(), "QoS %d flow completes" % infos.index(info))
        got = sorted(sub.wait_messages(3))
        expect(got == [("flow/q0", "m0", 0, False), ("flow/q1", "m1", 1, False), ("flow/q2", "m2", 1, False)],
               "delivered at min(QoS, grant): %r" % got)
        pub.c.disconnect()
        sub.c.disconnect()
        pub.stop()
        sub.stop()
    print("ok")

elif scenario == "will":
    watcher = Peer("watcher")
    watcher.subscribe("wills/#", 1)
    abrupt = Peer("abrupt", will=("wills/abrupt", "lost"))
    polite = Peer("polite", will=("wills/polite", "lost"))
    polite.c.disconnect()
    polite.stop()
    abrupt.c.loop_stop()
    abrupt.c.socket().close()
    got = watcher.wait_messages(1)
    time.sleep(0.5)
    got = watcher.wait_messages(2, 0.1)
    expect(got == [("wills/abrupt", "lost", 1, False)], "only the abrupt loss publishes its will: %r" % got)
    print("ok")

elif scenario == "takeover":
    watcher = Peer("watcher")
    watcher.subscribe("wills/#", 1)
    first = Peer("same", will=("wills/same", "lost"))
    second = Peer("same")
    expect(first.disconnected.wait(5), "the older connection is closed")
    time.sleep(0.3)
    expect(watcher.wait_messages(1, 0.1) == [], "a taken-over session leaves no will")
    second.c.publish("takeover/x", "still here", qos=1).wait_for_publish(5)
    print("ok")

else:
    fail("unknown scenario " + scenario)
