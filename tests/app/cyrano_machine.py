#!/usr/bin/python3
"""A Cyrano machine on piste 1, speaking from 127.0.0.2 to the program on
127.0.0.1. Usage: cyrano_machine.py PORT COMPE. Asks for its bout until the
program offers it, waits to be greeted, ends the bout 5:1 and prints
"acked" once the program acknowledges it; exits 1 when an answer is late."""
import socket
import sys
import time

port = int(sys.argv[1])
compe = sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.2", port))


def send(text):
    s.sendto(text.encode("latin-1"), ("127.0.0.1", port))


def wait_for(prefix, seconds, again=None):
    end = time.time() + seconds
    while time.time() < end:
        if again is not None:
            send(again)
        s.settimeout(1.0)
        try:
            data, _ = s.recvfrom(2048)
        except socket.timeout:
            continue
        text = data.decode("latin-1")
        print("heard " + text, flush=True)
        if text.startswith(prefix):
            return text
    print("no " + prefix, flush=True)
    sys.exit(1)


# The page offers the bout once it runs and has the competition open.
wait_for("|EFP1|DISP|1|" + compe, 90, again="|EFP1|NEXT|1|%|")
# Heard once, the piste is greeted in its own protocol.
wait_for("|EFP1|HELLO|1|", 40)
send("|EFP1|INFO|1|%s|1|1|1||||I|E|N|E|%%|a2000002|||5|V|%%|a3000003|||1|D|%%|" % compe)
wait_for("|EFP1|ACK|1|", 10)
print("acked", flush=True)
