"""A simulated station on one end of a socat pty pair (StationLine), and
`fieldlink serve` on the other (ServeStack): the simulator answers from a copy
of a station file and follows its changes; serve polls it and listens on the
given address."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile

from devtools import poll


def stop_processes(processes):
    """Ctrl-C to every process, the last started first."""
    for process in reversed(processes):
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class StationLine:
    """The pty pair and the simulator; `master` is the end for the tool."""

    def __init__(self, tool, station, sim_args=("-v",)):
        self.tool = tool
        self.work = tempfile.mkdtemp(prefix="fieldlink-serve.")
        self.station_file = os.path.join(self.work, "station.json")
        shutil.copy(station, self.station_file)
        self.processes = []
        self.sim_log = os.path.join(self.work, "sim.log")
        try:
            self._start_line(sim_args)
        except BaseException:
            self.stop()
            raise

    def spawn(self, args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        process = subprocess.Popen(args, stdout=stdout, stderr=stderr)
        self.processes.append(process)
        return process

    def _start_line(self, sim_args):
        self.master, station = os.path.join(self.work, "a"), os.path.join(self.work, "b")
        self.spawn(["socat", f"pty,raw,echo=0,link={self.master}", f"pty,raw,echo=0,link={station}"])
        poll(lambda: os.path.exists(self.master) and os.path.exists(station), 10, "the pty pair")
        with open(self.sim_log, "w") as log:
            self.sim = self.spawn([self.tool, "sim", self.station_file, "--port", station,
                                   "--watch", *sim_args], stderr=log)
        poll(lambda: "Ctrl-C" in self.sim_text(), 10, "the simulator")

    def sim_text(self):
        with open(self.sim_log, errors="replace") as log:
            return log.read()

    def change_station(self, edit):
        """edit(station_json) changes the station file; the simulator reloads it."""
        with open(self.station_file) as source:
            station = json.load(source)
        edit(station)
        reloads = self.sim_text().count("reloaded")
        with open(self.station_file + ".new", "w") as out:
            json.dump(station, out)
        os.replace(self.station_file + ".new", self.station_file)
        poll(lambda: self.sim_text().count("reloaded") > reloads, 10, "the simulator to reload")

    def pause_station(self):
        """The station falls silent, its end of the line still open."""
        self.sim.send_signal(signal.SIGSTOP)

    def resume_station(self):
        self.sim.send_signal(signal.SIGCONT)

    def stop(self):
        stop_processes(self.processes)
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class ServeStack(StationLine):
    def __init__(self, tool, device, station, http="127.0.0.1:0", serve_args=(), sim_args=()):
        super().__init__(tool, station, ("-v", *sim_args))
        self.serve_out = os.path.join(self.work, "serve.out")
        try:
            with open(self.serve_out, "w") as out:
                self.serve = self.spawn([tool, "serve", device, "--port", self.master, "--http",
                                         http, *serve_args], stdout=out)
            line = poll(lambda: re.search(r"fieldlink serve: (http://\S+/) .*\n",
                                          self.serve_text()), 20, "serve's start-up line")
        except BaseException:
            self.stop()
            raise
        self.url = line.group(1)
        token = re.search(r"#token=([0-9a-f]+)", line.group(0))
        self.token = token.group(1) if token else None

    def serve_text(self):
        with open(self.serve_out, errors="replace") as out:
            return out.read()
