#!/usr/bin/env python3
"""The farm example (examples/slurm/split-meshes.sbatch) under a real
scheduler: a single-node Slurm of its own (munged, slurmctld and slurmd,
configured in a scratch folder and ended afterwards, whatever happens) runs
the array job over a few dozen generated meshes, is cancelled midway with
scancel, and runs it again. Then every mesh's tiles must be those of a split
run alone, with no temporary left, every manifest right, and the meshes done
before the cancel skipped.

    slurm_farm_test.py SCRATCH BIN_FOLDER JOB_SCRIPT

Exits 77 (skipped) where Slurm cannot run here: not root, or its programs
or daemons missing or not starting."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

SKIP = 77
MESHES = 36
CPUS = 4


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def big(index):
    """Whether mesh `index` is one of the few that take long enough to be
    caught running by the cancel."""
    return index % 6 == 5


def generate_meshes(folder):
    """Meshes of a few tiles each, different from each other, some with CR LF
    line ends, every sixth big."""
    meshes = []
    for index in range(MESHES):
        path = os.path.join(folder, "mesh%02d.obj" % index)
        tiles = [(u % 10, u // 10) for u in range(index % 5 + 1)] + [(index % 7, 2)]
        end = "\r\n" if index % 4 == 3 else "\n"
        lines = ["# mesh %d" % index, "o part%d" % index]
        for n in range(200000 if big(index) else 5000):
            u, v = tiles[n % len(tiles)]
            lines.append("v %d.0 %d.5 -1" % (n, index))
            lines.append("vt %d.%06d %d.%06d" % (u, (n * 37) % 999999, v, (n * 91) % 999999))
            if n % 3 == 2:
                lines.append("f %d/%d %d/%d %d/%d" % (n - 1, n - 1, n, n, n + 1, n + 1))
        with open(path, "w", newline="") as mesh:
            mesh.write(end.join(lines) + end)
        meshes.append(path)
    return meshes


class Slurm:
    """munged, slurmctld and slurmd of this test, in `scratch`."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.pid_files = []
        self.env = dict(os.environ, SLURM_CONF=os.path.join(scratch, "slurm.conf"))

    def start(self):
        s = self.scratch
        for folder in ("state", "spool", "log", "munge"):
            os.makedirs(os.path.join(s, folder), exist_ok=True)
        os.chmod(os.path.join(s, "munge"), 0o700)
        key = os.path.join(s, "munge", "munge.key")
        munge_socket = os.path.join(s, "munge", "socket")
        daemon(["mungekey", "--create", "--keyfile=" + key])
        self.pid_files.append(os.path.join(s, "munge", "munged.pid"))
        daemon(["munged", "--force", "--socket=" + munge_socket, "--key-file=" + key,
             "--log-file=" + os.path.join(s, "log", "munged.log"),
             "--pid-file=" + self.pid_files[-1], "--seed-file=" + os.path.join(s, "munge", "seed")])
        node = socket.gethostname().split(".")[0]
        settings = {
            "ClusterName": "quarneltest", "SlurmctldHost": "%s(127.0.0.1)" % node,
            "SlurmctldPort": free_port(), "SlurmdPort": free_port(),
            "SlurmUser": "root", "SlurmdUser": "root",
            "AuthType": "auth/munge", "AuthInfo": "socket=" + munge_socket,
            "CredType": "cred/munge",
            "StateSaveLocation": os.path.join(s, "state"),
            "SlurmdSpoolDir": os.path.join(s, "spool"),
            "SlurmctldPidFile": os.path.join(s, "slurmctld.pid"),
            "SlurmdPidFile": os.path.join(s, "slurmd.pid"),
            "SlurmctldLogFile": os.path.join(s, "log", "slurmctld.log"),
            "SlurmdLogFile": os.path.join(s, "log", "slurmd.log"),
            # No cgroups: the test runs in containers too.
            "ProctrackType": "proctrack/linuxproc", "TaskPlugin": "task/none",
            "SelectType": "select/cons_tres", "SelectTypeParameters": "CR_CPU",
            # Each task's end starts the next at once, not 3 s later.
            "SchedulerParameters": "batch_sched_delay=0,sched_min_interval=0",
            "ReturnToService": 2, "MpiDefault": "none", "JobCompType": "jobcomp/none",
            "AccountingStorageType": "accounting_storage/none",
            "JobAcctGatherType": "jobacct_gather/none",
            # After SIGTERM, a task has this long before SIGKILL.
            "KillWait": 10,
        }
        with open(self.env["SLURM_CONF"], "w") as conf:
            for key_name, value in settings.items():
                conf.write("%s=%s\n" % (key_name, value))
            conf.write("NodeName=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN\n" % (node, CPUS))
            conf.write("PartitionName=farm Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n")
        for name, pid_file in (("slurmctld", "slurmctld.pid"), ("slurmd", "slurmd.pid")):
            self.pid_files.append(os.path.join(s, pid_file))
            daemon([name] + (["-i"] if name == "slurmctld" else []), env=self.env)
        deadline = time.time() + 30
        while time.time() < deadline:
            state = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   universal_newlines=True).stdout.strip()
            if state == "idle":
                return
            time.sleep(0.3)
        logs = ""
        for log in ("slurmctld.log", "slurmd.log"):
            path = os.path.join(s, "log", log)
            if os.path.exists(path):
                logs += "\n".join(open(path).read().splitlines()[-5:]) + "\n"
        skip("the Slurm node did not come up within 30 s:\n" + logs)

    def stop(self):
        subprocess.run(["scancel", "--full", "--user=root"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for pid_file in reversed(self.pid_files):  # slurmd, slurmctld, munged
            end_daemon(pid_file)
        self.end_leftovers()

    def end_leftovers(self):
        """Ends every process of this test's cluster still there: the daemons
        and tasks of a run of this test that was itself killed (a timeout),
        or a task that outlived its job. They are told by the configuration
        in their environment, which no other process has."""
        marker = ("SLURM_CONF=" + self.env["SLURM_CONF"]).encode()
        for _ in range(3):
            ours = []
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == os.getpid():
                    continue
                try:
                    with open("/proc/%s/environ" % entry, "rb") as environ:
                        variables = environ.read().split(b"\0")
                    with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                        command = cmdline.read()
                except OSError:
                    continue
                if marker in variables or self.scratch.encode() + b"/munge/" in command:
                    ours.append(int(entry))
            if not ours:
                return
            for pid in ours:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.2)


    def submit(self, *arguments):
        return run(["sbatch", "--parsable", "--array=1-%d" % MESHES,
                    "--chdir=" + self.scratch] + list(arguments), env=self.env).strip()

    def running(self, job):
        listed = subprocess.run(["squeue", "-h", "-j", job, "-o", "%i"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                universal_newlines=True).stdout
        return bool(listed.strip())

    def wait(self, job, seconds=120):
        deadline = time.time() + seconds
        while self.running(job):
            if time.time() > deadline:
                fail("job %s still running after %d s" % (job, seconds))
            time.sleep(0.2)


def end_daemon(pid_file):
    """Ends the daemon of `pid_file` and waits until it has gone, so the next
    one's ports and socket are free; only a process of Slurm or munge, never
    another that took over a stale number."""
    try:
        pid = int(open(pid_file).read())
        with open("/proc/%d/comm" % pid) as comm:
            if comm.read().strip() not in ("slurmd", "slurmctld", "munged"):
                return
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        return
    for _ in range(300):
        try:
            os.kill(pid, 0)
        except OSError:
            return
        time.sleep(0.05)

def daemon(command, env=None):
    """Starts a daemon (it forks and its first process ends); one that cannot
    start is a reason to skip, not a failure of what is tested."""
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    if done.returncode != 0:
        skip("%s cannot start (status %d): %s" % (command[0], done.returncode, done.stdout))


def run(command, env=None):
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True)
    if done.returncode != 0:
        fail("%s: status %d\n%s%s" % (" ".join(command), done.returncode, done.stdout,
                                      done.stderr))
    return done.stdout


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def read_json(path):
    with open(path) as text:
        return json.load(text)


def writing(folder):
    """Whether a program writes there now: a temporary of its is there."""
    try:
        return any(name.startswith(".~") for name in os.listdir(folder))
    except OSError:
        return False


def temporaries(folder):
    return [os.path.join(at, name) for at, _, names in os.walk(folder)
            for name in names if name.startswith(".~") or name.endswith(".part")]


def check_cancelled(out, meshes):
    """After the cancel: no temporary, and every manifest there either a
    whole run's or an interrupted one's; answers the meshes whose split was
    done."""
    left = temporaries(out)
    if left:
        fail("temporaries left after the cancel: %s" % left)
    done = []
    interrupted = 0
    for mesh in meshes:
        name = os.path.basename(mesh)[:-4]
        manifest_path = os.path.join(out, name, "split.json")
        if not os.path.exists(manifest_path):
            continue
        for manifest_path in (manifest_path, os.path.join(out, name, "unpack.json")):
            if os.path.exists(manifest_path):
                failure = read_json(manifest_path)["failure"]
                if failure is not None and failure.get("kind") != "interrupted":
                    fail("%s: the cancel left the failure %s" % (manifest_path, failure))
                interrupted += failure is not None
        if read_json(os.path.join(out, name, "split.json"))["failure"] is None:
            done.append(name)
    print("%d runs stopped by the cancel, with their manifests saying so" % interrupted)
    return done


def check_complete(out, meshes, reference, done_before, times_before):
    for mesh in meshes:
        name = os.path.basename(mesh)[:-4]
        folder = os.path.join(out, name)
        manifest = read_json(os.path.join(folder, "split.json"))
        if manifest["failure"] is not None:
            fail("%s: %s after the second run" % (name, manifest["failure"]))
        tiles = {t["name"]: t for t in manifest["tiles"]}
        expected = sorted(os.listdir(os.path.join(reference, name)))
        files = sorted(f for f in os.listdir(folder)
                       if f not in ("split.json", "unpack.json", "unpacked"))
        if files != expected or sorted(tiles) != expected:
            fail("%s: tiles %s, manifest %s, a split alone %s" % (name, files, sorted(tiles),
                                                                   expected))
        for tile in expected:
            with open(os.path.join(folder, tile), "rb") as ours, \
                    open(os.path.join(reference, name, tile), "rb") as alone:
                if ours.read() != alone.read():
                    fail("%s: %s differs from a split run alone" % (name, tile))
            if tiles[tile]["bytes"] != os.path.getsize(os.path.join(folder, tile)):
                fail("%s: the manifest's size of %s is not the file's" % (name, tile))
        if manifest.get("skipped", False) != (name in done_before):
            fail("%s: skipped %s, done before the cancel %s" % (
                name, manifest.get("skipped"), name in done_before))
        if name in done_before:
            for tile in expected:
                if os.stat(os.path.join(folder, tile)).st_mtime_ns != times_before[name][tile]:
                    fail("%s: %s was written again though current" % (name, tile))
        unpacked = read_json(os.path.join(folder, "unpack.json"))
        if not unpacked["written"] or not all(os.path.exists(o["path"])
                                              for o in unpacked["outputs"]):
            fail("%s: the unpack is not complete: %s" % (name, unpacked["failure"]))
    left = temporaries(out)
    if left:
        fail("temporaries left after the second run: %s" % left)


def main():
    scratch, binaries, job_script = (os.path.abspath(a) for a in sys.argv[1:4])
    if os.geteuid() != 0:
        skip("a Slurm node of its own needs root")
    for command in ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scancel",
                    "sinfo"):
        if shutil.which(command) is None:
            skip(command + " is not installed (slurm-wlm and munge; scripts/install-deps.sh)")
    Slurm(os.path.join(scratch, "slurm")).end_leftovers()
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "meshes"))
    meshes = generate_meshes(os.path.join(scratch, "meshes"))
    listing = os.path.join(scratch, "meshes.txt")
    with open(listing, "w") as names:
        names.write("".join(mesh + "\n" for mesh in meshes))
    # Each mesh split alone, for the comparison.
    split = os.path.join(binaries, "quarnel-split")
    reference = os.path.join(scratch, "alone")
    for mesh in meshes:
        run([split, mesh, "--out", os.path.join(reference, os.path.basename(mesh)[:-4]),
             "--names", "<NAME>.<UDIM>.obj", "--quiet"])

    slurm = Slurm(os.path.join(scratch, "slurm"))
    try:
        slurm.start()
        slurm.env["PATH"] = binaries + os.pathsep + slurm.env["PATH"]
        out = os.path.join(scratch, "tiles")
        job = slurm.submit(job_script, listing, out)
        # Cancelled once a few meshes are done, while a big one is split
        # or unpacked.
        deadline = time.time() + 60
        while time.time() < deadline and slurm.running(job):
            folders = [os.path.join(out, os.path.basename(m)[:-4]) for m in meshes]
            done = sum(os.path.exists(os.path.join(f, "unpack.json")) for f in folders)
            running = any(writing(f) for index, f in enumerate(folders) if big(index))
            if done >= 4 and running:
                break
            time.sleep(0.005)
        run(["scancel", job], env=slurm.env)
        slurm.wait(job)
        done_before = check_cancelled(out, meshes)
        print("%d of %d meshes split before the cancel" % (len(done_before), MESHES))
        times_before = {name: {tile: os.stat(os.path.join(out, name, tile)).st_mtime_ns
                               for tile in os.listdir(os.path.join(reference, name))}
                        for name in done_before}
        job = slurm.submit(job_script, listing, out)
        slurm.wait(job)
        check_complete(out, meshes, reference, set(done_before), times_before)
    finally:
        slurm.stop()
    print("every mesh complete and clean after the cancel and the second run")
    shutil.rmtree(scratch, ignore_errors=True)  # kept after a failure, to look at
    return 0


if __name__ == "__main__":
    sys.exit(main())
