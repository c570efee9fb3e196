"""Where liftmpi's ranks run, and mpirun's command line for each place: ranks of this machine over
shared memory, one rank per host of a hostfile over TCP, or one rank per host of a set of
network-namespace hosts on this machine (scripts/netns_hosts.sh, as root).

A place gives the mpirun words ahead of the program for R ranks (prefix), the workers a rank
takes by default, a line and an object that describe it for the reports, and close(), which
removes what it made (the namespace hosts)."""

import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from . import ROOT, Refusal

NETNS = str(ROOT / "scripts" / "netns_hosts.sh")


def netns(*args):
    """netns_hosts.sh with args; its standard output (CalledProcessError when it fails)."""
    return subprocess.run([NETNS, *args], check=True, capture_output=True, text=True).stdout


class HostSet:
    """A set of k namespace hosts, their links delayed by delay ms each way (netns_hosts.sh
    start). The set is removed by stop(), and by the script's own watch once this process has
    ended, however it ends."""

    def __init__(self, k, delay=0):
        out = netns("start", str(k), "--delay", str(delay), "--owner", str(os.getpid()))
        self.keys = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        self.name = self.keys["set"]
        self.hosts = self.keys["hosts"].split()
        self.addresses = self.keys["addresses"].split()
        self.mpirun = netns("argv", self.name).splitlines()

    def hostfile(self, ranks, folder):
        path = os.path.join(folder, "hosts-%s-%d" % (self.name, ranks))
        with open(path, "w") as f:
            for h in self.hosts[:ranks]:
                f.write("%s slots=1\n" % h)
        return path

    def command(self, ranks, folder):
        """mpirun on the head for one rank on each of the first `ranks` hosts; the binding and the
        program follow."""
        argv = list(self.mpirun)
        argv[argv.index("--hostfile") + 1] = self.hostfile(ranks, folder)
        return argv

    def rtt(self, count=50):
        """The round trip between the first two hosts in ms: {min, median, max}; None for one host."""
        if len(self.hosts) < 2:
            return None
        out = netns("rtt", self.hosts[0], self.addresses[1], str(count))
        # rtt ms: min A median B max C (N)
        words = out.split()
        return {"min": float(words[3]), "median": float(words[5]), "max": float(words[7])}

    def bandwidth(self, megabytes=16):
        """MB/s of one TCP stream from host 2 to host 1 (the path of the images to rank 0),
        from its first byte received to its last."""
        if len(self.hosts) < 2:
            return None
        n = megabytes << 20
        receiver = ("import socket,time\n"
                    "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                    "s.bind(('%s',5201));s.listen(1);s.settimeout(30);c,_=s.accept();c.settimeout(30)\n"
                    "got=0;t=None\n"
                    "while got<%d:\n b=c.recv(1<<20)\n if not b: break\n t=t or time.time();got+=len(b)\n"
                    "print(got/(time.time()-t)/1e6)\n") % (self.addresses[0], n)
        sender = ("import socket\nc=socket.create_connection(('%s',5201),timeout=30)\nb=bytes(1<<20)\n"
                  "for _ in range(%d): c.sendall(b)\nc.close()\n") % (self.addresses[0], megabytes)
        rx = subprocess.Popen([NETNS, "enter", self.hosts[0], sys.executable, "-c", receiver],
                              stdout=subprocess.PIPE, text=True)
        for _ in range(50):  # until the receiver listens
            time.sleep(0.1)
            if subprocess.run([NETNS, "enter", self.hosts[1], sys.executable, "-c", sender],
                              capture_output=True).returncode == 0:
                break
        out, _ = rx.communicate(timeout=60)
        return float(out.strip()) if out.strip() else None

    def stop(self):
        netns("stop", self.name)


# ---------------------------------------------------------------- the places


def find_mpirun():
    """mpirun on the PATH; Refusal in plain words without it."""
    path = shutil.which("mpirun")
    if path is None:
        raise Refusal("liftmpi runs under mpirun, and there is no mpirun on the PATH: install Open MPI "
                      "(apt-get install openmpi-bin) or put the folder of its mpirun on the PATH")
    return path


def as_root():
    """mpirun refuses root without this."""
    return ["--allow-run-as-root"] if hasattr(os, "geteuid") and os.geteuid() == 0 else []


class OneMachine:
    """R ranks of this machine over shared memory, not bound to cores (their workers share the
    machine), more ranks than cores allowed."""

    kind = "one machine"

    def __init__(self, mpirun=None):
        self.mpirun = mpirun or shutil.which("mpirun") or "mpirun"

    def prefix(self, ranks):
        return [self.mpirun, "-np", str(ranks), "--bind-to", "none", "--oversubscribe", "--mca", "btl",
                "self,vader"] + as_root()

    def default_workers(self, ranks, threads):
        """The machine's threads shared among the ranks."""
        return max(1, threads // ranks)

    def text(self):
        return "ranks of this machine over shared memory (`--mca btl self,vader`, `--bind-to none`)"

    def short(self):
        return "ranks of this machine, shared memory"

    def json(self):
        return {"kind": self.kind}

    def close(self):
        pass


def read_hostfile(path):
    """The lines of a hostfile that name a host (comments and blank lines aside)."""
    try:
        text = Path(path).read_text()
    except OSError as e:
        raise Refusal(f"--hosts {path}: cannot read it ({e.strerror})")
    lines = [line.split("#", 1)[0].strip() for line in text.splitlines()]
    lines = [line for line in lines if line]
    if not lines:
        raise Refusal(f"--hosts {path}: it names no host (one host a line, e.g. `node1 slots=1`)")
    return lines


class Hostfile:
    """One rank per host of a hostfile, over TCP (on the interface given, else on every one that
    Open MPI finds), not bound: R ranks on the first R hosts."""

    kind = "hostfile"

    def __init__(self, path, mpirun, interface, folder):
        self.path, self.mpirun, self.interface, self.folder = str(path), mpirun, interface, Path(folder)
        self.lines = read_hostfile(path)
        self.hosts = [line.split()[0] for line in self.lines]
        self.processors = None  # per host, as probed

    def hostfile(self, ranks):
        self.folder.mkdir(parents=True, exist_ok=True)
        path = self.folder / f"hosts-{ranks}"
        path.write_text("".join(line + "\n" for line in self.lines[:ranks]))
        return str(path)

    def prefix(self, ranks):
        argv = [self.mpirun] + as_root() + ["--hostfile", self.hostfile(ranks), "--map-by", "ppr:1:node",
                                            "--bind-to", "none", "--mca", "btl", "self,tcp"]
        if self.interface:
            argv += ["--mca", "btl_tcp_if_include", self.interface, "--mca", "oob_tcp_if_include", self.interface]
        return argv

    def probe(self, ranks, timeout=120):
        """The processors of the first `ranks` hosts, from one mpirun of nproc there: it checks
        that mpirun reaches them before any run. Refusal with mpirun's last lines when not."""
        try:
            p = subprocess.run(self.prefix(ranks) + ["nproc"], capture_output=True, text=True, timeout=timeout,
                               stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise Refusal(f"--hosts {self.path}: mpirun did not start nproc on its first {ranks} hosts within "
                          f"{timeout} s")
        counts = [int(w) for w in p.stdout.split() if w.isdigit()]
        if p.returncode != 0 or len(counts) != ranks:
            said = " / ".join(line.strip() for line in (p.stderr or p.stdout).strip().splitlines()[-3:])
            raise Refusal(f"--hosts {self.path}: mpirun could not start one process on each of its first {ranks} "
                          f"hosts (status {p.returncode}): {said or 'no output'}")
        self.processors = counts
        return counts

    def default_workers(self, ranks, threads):
        """All of a host's processors: those of the smallest host (every rank takes the same)."""
        return min(self.processors) if self.processors else threads

    def text(self):
        via = f" on the interface {self.interface}" if self.interface else ""
        procs = ""
        if self.processors:
            procs = "; processors " + ", ".join(str(c) for c in self.processors)
        return (f"one rank per host of the hostfile `{self.path}` ({', '.join(self.hosts)}) over TCP{via} "
                f"(`--map-by ppr:1:node --bind-to none --mca btl self,tcp`{procs})")

    def short(self):
        return f"one rank per host of {self.path}, TCP"

    def json(self):
        return {"kind": self.kind, "hostfile": self.path, "hosts": self.hosts, "interface": self.interface,
                "processors": self.processors}

    def close(self):
        pass


def namespaces_possible(delay):
    """Refusal in plain words where namespace hosts cannot be made here: not root, or what
    netns_hosts.sh check says."""
    if hasattr(os, "geteuid") and os.geteuid() != 0:
        import pwd

        user = pwd.getpwuid(os.geteuid()).pw_name
        raise Refusal(f"--namespaces makes network namespaces, which only root can, and this is user {user}: run the "
                      f"study as root, or give the hosts of a real cluster with --hosts FILE")
    args = ["check"] + (["--delay", str(delay)] if delay else [])
    try:
        p = subprocess.run([NETNS, *args], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Refusal(f"--namespaces: {NETNS} check could not run: {e}")
    if p.returncode != 0:
        said = (p.stdout.strip() or p.stderr.strip()).splitlines()
        raise Refusal(f"--namespaces: hosts cannot be made on this machine: {said[-1] if said else 'no reason given'}")


class Namespaces:
    """One rank per host of k network-namespace hosts on this machine, over TCP on their links
    (delayed by delay ms each way): R ranks on the first R hosts. The set is made here and removed
    by close(), also when the study ends by a signal (SIGTERM and SIGHUP end it as Ctrl-C does)."""

    kind = "namespaces"

    def __init__(self, k, delay, folder):
        self.k, self.delay, self.folder = k, delay, Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.old_handlers = {s: signal.signal(s, interrupted) for s in (signal.SIGTERM, signal.SIGHUP)}
        try:
            self.set = HostSet(k, f"{delay:g}")
        except subprocess.CalledProcessError as e:
            self.restore()
            said = (e.stderr or "").strip().splitlines()
            raise Refusal(f"--namespaces {k}: the hosts could not be made: {said[-1] if said else e}")
        self.round_trip = None
        try:
            self.round_trip = self.set.rtt(20)
        except (subprocess.CalledProcessError, ValueError, IndexError):
            pass

    def prefix(self, ranks):
        return self.set.command(ranks, str(self.folder)) + ["--bind-to", "none"]

    def default_workers(self, ranks, threads):
        """All of a host's processors: the hosts share this machine's."""
        return threads

    def text(self):
        rtt = self.round_trip
        trip = f"; round trip between two hosts {rtt['median']:.3f} ms (median of 20)" if rtt else ""
        return (f"one rank per host of {self.k} network-namespace hosts of this machine (`scripts/netns_hosts.sh`, "
                f"set {self.set.name}) over TCP, {self.delay:g} ms each way on every link{trip}; the hosts share "
                f"this machine's processors")

    def short(self):
        return f"one rank per namespace host of this machine, TCP, {self.delay:g} ms each way on every link"

    def json(self):
        return {"kind": self.kind, "hosts": self.set.hosts, "namespaces": self.k, "delay_ms": self.delay,
                "delay_by": self.set.keys.get("delay_by"), "round_trip_ms": self.round_trip}

    def close(self):
        """Removes the hosts (every process left in them, their links, the namespaces)."""
        try:
            if self.set is not None:
                self.set.stop()
                self.set = None
        except subprocess.CalledProcessError as e:
            print(f"bench: the namespace hosts {self.set.name} were not all removed: {(e.stderr or '').strip()} "
                  f"(scripts/netns_hosts.sh stop {self.set.name})", file=sys.stderr)
        finally:
            self.restore()

    def restore(self):
        for s, h in self.old_handlers.items():
            signal.signal(s, h)


def interrupted(signum, frame):
    """SIGTERM or SIGHUP: ends the study as Ctrl-C does, so that what it made is removed."""
    raise KeyboardInterrupt(signal.Signals(signum).name)
