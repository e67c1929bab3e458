#!/usr/bin/python3
"""A BRQ2 scoring machine on one piste, played with paho-mqtt against a broker
on 127.0.0.1.

Usage: brq2_machine.py PORT PISTE SCENARIO
  bout:  comes online, asks NEXT, reports 15:9 and ENDs the bout; its
         online message and last score are retained.
  score N S: sends N score messages S seconds apart (a load), then exits.
Prints every message it receives as one JSON line {"topic", "payload"} and
"done" at the end; exits 1 when an expected answer does not come."""
import json
import sys
import threading
import time

import paho.mqtt.client as mqtt

port = int(sys.argv[1])
piste = sys.argv[2]
scenario = sys.argv[3]

received = []
lock = threading.Condition()
connected = threading.Event()


def on_message(client, userdata, m):
    with lock:
        received.append({"topic": m.topic, "payload": m.payload.decode()})
        print(json.dumps(received[-1]), flush=True)
        lock.notify_all()


def wait_for(check, seconds=5):
    end = time.time() + seconds
    with lock:
        while not check():
            left = end - time.time()
            if left <= 0:
                print("timed out", flush=True)
                sys.exit(1)
            lock.wait(left)


def of_type(kind):
    return [m for m in received if m["topic"].endswith("/software/" + kind)]


seq = 0


def send(client, kind, body, retain=False):
    global seq
    seq += 1
    payload = {"protocol": "BRQ2", "version": "1.0", "seq": seq, "ts": int(time.time() * 1000)}
    payload.update(body)
    client.publish("brisquard/%s/apparatus/%s" % (piste, kind), json.dumps(payload), qos=1, retain=retain).wait_for_publish()


client = mqtt.Client(client_id="machine-" + piste, clean_session=True, protocol=mqtt.MQTTv311)
client.will_set("brisquard/%s/apparatus/connection" % piste, '{"online":false}', qos=1, retain=True)
client.on_connect = lambda c, u, f, rc: rc == 0 and connected.set()
client.on_message = on_message
client.connect("127.0.0.1", port, 30)
client.loop_start()
if not connected.wait(5):
    print("no CONNACK", flush=True)
    sys.exit(1)
client.subscribe("brisquard/%s/software/#" % piste, qos=1)
time.sleep(0.2)

if scenario == "bout":
    send(client, "connection", {"online": True, "device": "box-" + piste, "fw_version": "1.2"}, retain=True)
    wait_for(lambda: any('"online":true' in m["payload"] for m in of_type("connection")))
    before = len(received)
    send(client, "control", {"command": "NEXT"})
    wait_for(lambda: len(of_type("record")) >= 1 and len(received) >= before + 6)
    send(client, "score", {"right": {"score": 15, "status": "V"}, "left": {"score": 9}, "priority": "N"}, retain=True)
    send(client, "control", {"command": "END"})
    wait_for(lambda: any('"ACK"' in m["payload"] for m in of_type("control")))
    wait_for(lambda: len(of_type("record")) >= 2)
elif scenario == "score":
    count = int(sys.argv[4])
    gap = float(sys.argv[5])
    send(client, "connection", {"online": True, "device": "box-" + piste}, retain=True)
    start = time.time()
    for n in range(1, count + 1):
        # The score's hits say which message this is, for the other end to check.
        send(client, "score", {"right": {"score": n}, "left": {"score": 0}, "sent_ms": int(time.time() * 1000)})
        pause = start + n * gap - time.time()
        if pause > 0:
            time.sleep(pause)

client.disconnect()
client.loop_stop()
print("done", flush=True)
