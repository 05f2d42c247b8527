"""The figures of docs/reliability.md's gateway section: orvel-modbus on the
simulated board, six well-behaved masters polling it while a slow sender (a
byte every 0.4 s) and a non-reader (requests, never a reply read) attack it,
each reconnecting whenever it is dropped. Then the masters stop, and the
attackers go on: when does the comm-loss safe state fire? Then SIGTERM: how
soon does the server end, boards safe?

    under_attack.py path/to/orvel-modbus [seconds] [quiet]

With `quiet`, the same masters without the attackers: what the machine's
own load costs them.
"""
import multiprocessing
import os
import signal
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import program  # noqa: E402

SERVER = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 20
QUIET = sys.argv[3:] == ["quiet"]
COMM_TIMEOUT = 2.0
GOOD = 6


def frame(unit, pdu, transaction=1):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, unit) + pdu


def receive(s, length):
    data = b""
    while len(data) < length:
        chunk = s.recv(length - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def good_master(port, until, results):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    waits, last = [], None
    while time.monotonic() < until:
        sent = time.monotonic()
        s.sendall(frame(1, b"\x04\x00\x0c\x00\x01"))   # the status register
        header = receive(s, 6)
        receive(s, struct.unpack(">H", header[4:6])[0])
        last = time.monotonic()
        waits.append(last - sent)
        time.sleep(0.01)
    s.close()
    results.append((waits, last))


def slow_sender(port, until, drops):
    while time.monotonic() < until:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            for byte in frame(1, b"\x04\x00\x0c\x00\x01"):
                s.send(bytes([byte]))
                time.sleep(0.4)
        except OSError:
            drops.append(time.monotonic())
        finally:
            s.close()


def non_reader(port, until, drops):
    burst = frame(1, b"\x03\x00\x00\x00\x05") * 100
    while time.monotonic() < until:
        s = socket.create_connection(("127.0.0.1", port))
        s.setblocking(False)
        try:
            while time.monotonic() < until:
                try:
                    s.send(burst)
                except BlockingIOError:
                    time.sleep(0.005)
        except OSError:
            drops.append(time.monotonic())
        finally:
            s.close()


def main():
    multiprocessing.set_start_method("fork")
    env = program.shared_machine("under-attack")
    with program.Server(SERVER, arguments=["--comm-timeout", str(COMM_TIMEOUT), "--safe-on-exit"], env=env) as server:
        start = time.monotonic()
        masters_until = start + SECONDS
        attack_until = masters_until + COMM_TIMEOUT + 3
        results = []
        # The attackers in processes of their own: the masters' waits are the server's, not this interpreter's.
        attackers = [] if QUIET else [
            multiprocessing.Process(target=slow_sender, args=(server.port, attack_until, [])),
            multiprocessing.Process(target=non_reader, args=(server.port, masters_until, []))]
        threads = [threading.Thread(target=good_master, args=(server.port, masters_until, results))
                   for _ in range(GOOD)]
        for t in attackers + threads:
            t.start()
        for t in attackers + threads:
            t.join()
        time.sleep(max(0.0, attack_until - time.monotonic()))
        waits = sorted(w for ws, _ in results for w in ws)
        last_good = max(last for _, last in results)
        safe = server.logged("boards in the safe state")
        flood_dropped = [at for at, line in server.log if "replies not taken" in line]
        slow_dropped = [at for at, line in server.log if "frame not whole" in line]
        last_request = max([last_good] + flood_dropped)
        print(f"{GOOD} masters for {SECONDS:g} s" + (", no attacker:" if QUIET else " beside a slow sender and a non-reader:"))
        print(f"  requests answered: {len(waits)} ({len(waits) / SECONDS:.0f} a second)")
        print(f"  wait for a reply: median {waits[len(waits) // 2] * 1000:.2f} ms, "
              f"99.9% {waits[int(len(waits) * 0.999)] * 1000:.2f} ms, longest {waits[-1] * 1000:.2f} ms")
        print(f"  slow sender dropped {len(slow_dropped)} times, non-reader dropped {len(flood_dropped)} times")
        if safe:
            print(f"  safe state {(safe - last_request) * 1000:.0f} ms after the last request answered "
                  f"(--comm-timeout {COMM_TIMEOUT:g} s: {(safe - last_request - COMM_TIMEOUT) * 1000:.0f} ms late)")
        else:
            print("  safe state never fired")
        print(f"  load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
        sent = time.monotonic()
        server.process.send_signal(signal.SIGTERM)
        code = server.process.wait(timeout=10)
        print(f"  SIGTERM: exit {code} after {(time.monotonic() - sent) * 1000:.0f} ms")
    program.remove_machine(env)


if __name__ == "__main__":
    main()
