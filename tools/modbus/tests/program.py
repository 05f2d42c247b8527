"""orvel-modbus as a process, for the tests that drive the real program: its
log kept line by line with the time each came, its port once it listens."""
import os
import re
import subprocess
import threading
import time


class Server:
    """orvel-modbus on a free loopback port, serving board 0 at 0x300 unless
    told other boards; `arguments` are added to the command line."""

    def __init__(self, program, boards=("--board", "0=0x300"), arguments=(), env=None):
        self.arguments = [program, "--listen", "127.0.0.1:0", *boards, *arguments]
        self.env = env
        self.log = []          # (time.monotonic(), line)
        self.port = None

    def _read_log(self):
        for line in self.process.stderr:
            self.log.append((time.monotonic(), line.rstrip("\n")))

    def __enter__(self):
        self.process = subprocess.Popen(self.arguments, stderr=subprocess.PIPE, text=True, env=self.env)
        for line in self.process.stderr:
            self.log.append((time.monotonic(), line.rstrip("\n")))
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if found:
                self.port = int(found.group(1))
                # Keep reading its log, so that the server never waits on a full pipe.
                self.reader = threading.Thread(target=self._read_log, daemon=True)
                self.reader.start()
                return self
        self.process.wait(timeout=10)
        raise RuntimeError("orvel-modbus did not start: " + " / ".join(line for _, line in self.log))

    def stop(self):
        """Ends the server if it still runs; its exit code."""
        if self.process.poll() is None:
            self.process.terminate()
        code = self.process.wait(timeout=10)
        if hasattr(self, "reader"):
            self.reader.join(timeout=10)
        self.process.stderr.close()
        return code

    def __exit__(self, *exc):
        self.stop()

    def logged(self, text):
        """When the first log line containing `text` came, or None."""
        return next((at for at, line in self.log if text in line), None)

    def lines(self):
        return [line for _, line in self.log]


def shared_machine(name):
    """The environment of processes that share one simulated machine, named
    for this test and process alone; remove_machine() removes it after."""
    return {**os.environ, "ORVEL_SIM_SHARED": f"{name}-{os.getpid()}"}


def remove_machine(env):
    try:
        os.unlink("/dev/shm/orvel-sim-" + env["ORVEL_SIM_SHARED"])
    except FileNotFoundError:
        pass
