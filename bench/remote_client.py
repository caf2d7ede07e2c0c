#!/usr/bin/env python3
# A native Linux loopback client for the remote-manager server under Wine, to tell the
# server's own cost from that of a client running under Wine beside it.
#   python3 bench/remote_client.py PORT CLIENTS REQUESTS_PER_CLIENT
import socket
import sys
import threading
import time

port, clients, requests = (int(a) for a in sys.argv[1:4])
latencies, failures, lock = [], [0], threading.Lock()


def run():
    mine, bad = [], 0
    with socket.create_connection(('127.0.0.1', port), timeout=30) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for _ in range(requests):
            t0 = time.perf_counter()
            s.sendall(b'?')
            buf = b''
            while b'\0' not in buf:
                chunk = s.recv(65536)
                if not chunk:
                    bad += 1
                    break
                buf += chunk
            mine.append(time.perf_counter() - t0)
    with lock:
        latencies.extend(mine)
        failures[0] += bad


threads = [threading.Thread(target=run) for _ in range(clients)]
start = time.perf_counter()
for t in threads:
    t.start()
for t in threads:
    t.join()
elapsed = time.perf_counter() - start
latencies.sort()
print('%-28s %8d %10.0f %9.3f %9.3f %9.3f %8d' % (
    'status, native client', clients, len(latencies) / elapsed, latencies[len(latencies) // 2] * 1000,
    latencies[len(latencies) * 99 // 100] * 1000, latencies[-1] * 1000, failures[0]))
