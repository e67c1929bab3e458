#!/usr/bin/python3
"""BRQ2 machines under load: one paho client per piste on a broker on
127.0.0.1, each publishing a score with hits 1, 2, 3, ... every GAP seconds.

Usage: brq2_load.py PORT FIRST_PISTE COUNT MESSAGES GAP
Prints "ready" once every client is connected, then one line per message
sent, "sent PISTE N MS" (MS: wall clock in milliseconds), and "done"."""
import json
import sys
import threading
import time

import paho.mqtt.client as mqtt

port, first, count, messages, gap = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
out = threading.Lock()


def say(line):
    with out:
        print(line, flush=True)


clients = []
for i in range(count):
    piste = str(first + i)
    c = mqtt.Client(client_id="load-" + piste, clean_session=True, protocol=mqtt.MQTTv311)
    ready = threading.Event()
    c.on_connect = lambda cl, u, f, rc, ready=ready: rc == 0 and ready.set()
    c.connect("127.0.0.1", port, 30)
    c.loop_start()
    if not ready.wait(10):
        say("no CONNACK for " + piste)
        sys.exit(1)
    online = {"protocol": "BRQ2", "version": "1.0", "seq": 1, "ts": int(time.time() * 1000), "online": True, "device": "load"}
    c.publish("brisquard/%s/apparatus/connection" % piste, json.dumps(online), qos=1).wait_for_publish()
    clients.append((piste, c))
say("ready")
sys.stdin.readline()


def run(piste, c, offset):
    time.sleep(offset)
    start = time.time()
    for n in range(1, messages + 1):
        body = {"protocol": "BRQ2", "version": "1.0", "seq": n + 1, "ts": int(time.time() * 1000), "right": {"score": n}, "left": {"score": 0}}
        sent = time.time()
        c.publish("brisquard/%s/apparatus/score" % piste, json.dumps(body), qos=1)
        say("sent %s %d %d" % (piste, n, int(sent * 1000)))
        pause = start + n * gap - time.time()
        if pause > 0:
            time.sleep(pause)


threads = [threading.Thread(target=run, args=(p, c, i * gap / count)) for i, (p, c) in enumerate(clients)]
for t in threads:
    t.start()
for t in threads:
    t.join()
time.sleep(0.5)
for _, c in clients:
    c.disconnect()
    c.loop_stop()
say("done")
