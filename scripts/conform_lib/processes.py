"""Every process a run starts goes through one Launcher, so that a stop
(Ctrl-C, SIGTERM) ends them all by their pids at once and none starts after it."""

import subprocess
import threading


class Stopped(Exception):
    """The run was stopped: nothing more may start."""


class Launcher:
    def __init__(self):
        self._lock = threading.Lock()
        self._running = []
        self.stopped = False

    def popen(self, *args, **kwargs):
        """subprocess.Popen, unless the run was stopped. The process gets a
        process group of its own: a Ctrl-C on the terminal reaches the runner
        alone, which ends the rest (so that what ended by it is known)."""
        with self._lock:
            if self.stopped:
                raise Stopped("the run was stopped")
            self._running = [p for p in self._running if p.poll() is None]
            process = subprocess.Popen(*args, process_group=0, **kwargs)
            self._running.append(process)
        return process

    def run(self, command, input=None, timeout=120, merge_stderr=False):
        """(status, stdout, stderr) of a command that runs to its end."""
        process = self.popen(command, stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                             stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE)
        try:
            out, err = process.communicate(input, timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise
        if self.stopped:
            raise Stopped("the run was stopped")
        return process.returncode, out, err or b""

    def stop(self):
        """Refuses every later start and kills what runs, each by its pid."""
        with self._lock:
            self.stopped = True
            running = list(self._running)
        for process in running:
            if process.poll() is None:
                process.kill()
        for process in running:
            process.wait()
