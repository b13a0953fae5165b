#!/usr/bin/python3
"""conform lava-job's jobs run by LAVA itself: a qemu device dictionary is
rendered from the lava-server package's device-type templates, as a LAVA
server renders it for a job (the job's context included), and lava-run runs
job (a) on the LGPL Cirrus BIOS and on the ATI adapter (whose window A is
absent: every mode fails its mode information), where every case must have
the result tests/emulators/dccheck_known.txt gives the machine, as LAVA
records it, or else pass or skip. Job (b), for an x86 board, is checked
against LAVA's job schema with a lab's URLs, then run by lava-run on a
device dictionary rendered from the x86 template with QEMU as the board
(lava_board.py: its power commands start and end QEMU, its connection is
QEMU's COM1; iPXE from the NIC's ROM, memdisk and the floppy over QEMU's
user-mode TFTP, SeaBIOS's console copied to COM1 as lab PCs have it); every
case must have the result the same disk gives booted as a floppy. lava-run
runs in a mount namespace of its own in which /etc/default/tftpd-hpa names a
TFTP folder in the build tree. Part validate gives lava-run --validate a job
of every QEMU machine, of BIOSes of one's own and of the most modes a job
takes. Each is a part of its own (--part), so that
they run side by side. The templates come from `apt-get download
lava-server`, unpacked in the build folder once."""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

import jinja2
import yaml

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "emulators"))
from dccheck_lines import Run, read_known  # noqa: E402
from qemu import MACHINES, Qemu  # noqa: E402

MODES = ("110", "111", "112")
# Cases each mode must have (the others may skip for a need the mode lacks).
CHECKS = ("mode-information", "window-read-back", "stage-1", "stage-2", "stage-3")
# DCCHECK's results as the job's fixup dictionary gives them to LAVA.
LAVA_RESULT = {"PASS": "pass", "WARN": "pass", "FAIL": "fail", "SKIP": "skip", "UNVERIFIED": "unknown"}
BOARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lava_board.py")
# What QEMU's user-mode network shows the board as the TFTP server.
SLIRP_HOST = "10.0.2.2"
GUARD = 600  # seconds: a last-resort bound for one job


def templates(folder):
    """The device-type templates, unpacked from lava-server's package once;
    parts that fetch them side by side each unpack their own copy and keep
    the first that is renamed into place."""
    def found():
        return glob.glob(os.path.join(folder, "root", "usr", "share", "lava-server", "device-types"))
    if found():
        return found()[0]
    os.makedirs(folder, exist_ok=True)
    mine = os.path.join(folder, f"fetch-{os.getpid()}")
    os.makedirs(mine)
    try:
        subprocess.run(["apt-get", "download", "lava-server"], cwd=mine, check=True, stdout=subprocess.DEVNULL)
        package = glob.glob(os.path.join(mine, "lava-server_*.deb"))[0]
        subprocess.run(["dpkg-deb", "-x", package, os.path.join(mine, "root")], check=True)
        try:
            os.rename(os.path.join(mine, "root"), os.path.join(folder, "root"))
        except OSError:
            pass  # another part's copy is in place
    finally:
        shutil.rmtree(mine, ignore_errors=True)
    return found()[0]


def render_device(template_dir, device_type, context, extra=""):
    """The device configuration a server gives lava-run for this job."""
    env = jinja2.Environment(loader=jinja2.FileSystemLoader(template_dir), autoescape=False, trim_blocks=True)
    return env.from_string(f"{{% extends '{device_type}.jinja2' %}}{extra}").render(**context)


def results(log):
    """case id -> result of the dccheck test suite, from lava-run's log."""
    found = {}
    for line in log.splitlines():
        try:
            entry = yaml.safe_load(line)
        except yaml.YAMLError:
            continue
        if isinstance(entry, dict) and entry.get("lvl") == "results" and entry["msg"].get("definition") == "dccheck":
            found[entry["msg"]["extra"]["test_case_id"]] = entry["msg"]["result"]
    return found


def run_job(args, scratch, machine):
    job_path = os.path.join(scratch, f"{machine}.yaml")
    subprocess.run([args.conform, "lava-job", "--build", args.build, "--machine", machine,
                    "--modes", ",".join(MODES), "--minutes", "10", "--out", job_path], check=True,
                   stdout=subprocess.DEVNULL)
    with open(job_path) as text:
        job = yaml.safe_load(text)
    device = os.path.join(scratch, f"{machine}-device.yaml")
    with open(device, "w") as out:
        out.write(render_device(args.templates, "qemu", job["context"], "{% set no_kvm = True %}"))
    started = time.monotonic()
    # The job id names LAVA's own working folder (/var/lib/lava/dispatcher/tmp/ID, removed at the
    # job's end): one of this process's, so that runs side by side do not share it.
    job_id = f"{os.getpid()}{len(machine)}"
    run = subprocess.run(["lava-run", "--job-id", job_id, "--output-dir", os.path.join(scratch, f"{machine}-out"),
                          "--device", device, job_path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=GUARD)
    log = run.stdout.decode(errors="replace")
    with open(os.path.join(scratch, f"{machine}.log"), "w") as out:
        out.write(log)
    return run.returncode, results(log), time.monotonic() - started, "Job finished correctly" in log


def validate_x86(args, scratch):
    """Job (b) against LAVA's own job schema, strictly (lava-run --validate
    would need a TFTP server's folder)."""
    from lava_common.schemas import validate
    job_path = os.path.join(scratch, "x86.yaml")
    subprocess.run([args.conform, "lava-job", "--build", args.build, "--board", "x86", "--modes", ",".join(MODES),
                    "--image-url", "http://lab.example/dccheck.img", "--memdisk-url", "http://lab.example/memdisk",
                    "--out", job_path], check=True, stdout=subprocess.DEVNULL)
    with open(job_path) as text:
        job = yaml.safe_load(text)
    try:
        validate(job, strict=True)
    except Exception as error:  # voluptuous's Invalid and its kin
        return 1, str(error)
    if job["device_type"] != "x86" or job["actions"][1]["boot"]["method"] != "ipxe":
        return 1, f"not an x86 iPXE job: {job}"
    return 0, ""


def part_machine(args, scratch, machine, problems):
    expected = {f"{m}h.{c}" for m in MODES for c in CHECKS}
    status, found, seconds, clean = run_job(args, scratch, machine)
    failed_modes = sorted({case.split(".")[0] for case, result in found.items() if result == "fail"})
    print(f"{machine}: {len(found)} cases, {sum(r == 'pass' for r in found.values())} pass, "
          f"modes failing {failed_modes} [{seconds:.1f} s]")
    if status != 0 or not clean:
        problems.append(f"{machine}: lava-run ended with {status}")
    known = read_known(machine)
    wrong = []
    for case, result in sorted(found.items()):
        want = next((LAVA_RESULT[r] for regex, r in known if regex.match(case)), None)
        mode, check = case.split(".", 1)
        # A case every mode has skips only after a failed mode information.
        may_skip = check not in CHECKS or found.get(f"{mode}.mode-information") == "fail"
        if (want is not None and result != want) or \
                (want is None and result != "pass" and not (result == "skip" and may_skip)):
            wrong.append((case, result, want or "pass"))
    if wrong or not expected <= set(found):
        problems.append(f"{machine}: (case, result, expected) {wrong}, missing {sorted(expected - set(found))}")


def part_lgpl_cirrus(args, scratch, problems):
    part_machine(args, scratch, "qemu-lgpl-cirrus", problems)


def part_ati(args, scratch, problems):
    part_machine(args, scratch, "qemu-ati", problems)


def floppy_results(args, scratch, image):
    """case id -> LAVA's result of the same disk booted as a floppy."""
    with Qemu(image, os.path.join(scratch, "floppy"), MACHINES["qemu-std"]) as vm:
        vm.start_program("DCCHECK.COM")
        vm.wait_exit(GUARD)
        run = Run(vm.transcript())
    return {case: LAVA_RESULT[result] for case, (result, _, _) in run.cases.items()}


def run_x86(args, scratch):
    """(lava-run's status, its results, seconds, whether it finished) of job
    (b) on QEMU as the board; also the disk it booted."""
    board = os.path.join(scratch, "board")
    tftp = os.path.join(board, "tftp")
    os.makedirs(tftp)
    job_path = os.path.join(scratch, "x86-run.yaml")
    subprocess.run([args.conform, "lava-job", "--build", args.build, "--board", "x86", "--modes", ",".join(MODES),
                    "--minutes", "10", "--out", job_path], check=True, stdout=subprocess.DEVNULL)
    board_command = f"{sys.executable} {BOARD}"
    device = os.path.join(scratch, "x86-device.yaml")
    with open(device, "w") as out:
        out.write(render_device(args.templates, "x86", {
            "connection_command": f"{board_command} connect {board}",
            "power_on_command": f"{board_command} on {board}",
            "power_off_command": f"{board_command} off {board}",
            "hard_reset_command": f"{board_command} on {board}"}))
    dispatcher = os.path.join(scratch, "dispatcher.yaml")
    with open(dispatcher, "w") as out:
        out.write(f"dispatcher_ip: {SLIRP_HOST}\n")
    # LAVA finds its TFTP folder in /etc/default/tftpd-hpa: a copy of
    # /etc/default with one that names the board's, seen by lava-run alone.
    etc_default = os.path.join(scratch, "etc-default")
    shutil.copytree("/etc/default", etc_default, symlinks=True)
    with open(os.path.join(etc_default, "tftpd-hpa"), "w") as out:
        out.write(f'TFTP_DIRECTORY="{tftp}"\n')
    job_id = f"{os.getpid()}86"
    started = time.monotonic()
    try:
        run = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                              'mount --bind "$0" /etc/default && exec "$@"', etc_default,
                              "lava-run", "--job-id", job_id, "--output-dir", os.path.join(scratch, "x86-out"),
                              "--device", device, "--dispatcher", dispatcher, job_path],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=GUARD * 2)
    finally:
        subprocess.run([sys.executable, BOARD, "off", board])
    log = run.stdout.decode(errors="replace")
    with open(os.path.join(scratch, "x86.log"), "w") as out:
        out.write(log)
    image = os.path.join(scratch, "x86-run.img")
    return run.returncode, results(log), time.monotonic() - started, "Job finished correctly" in log, image


def part_x86(args, scratch, problems):
    status, log = validate_x86(args, scratch)
    if status != 0:
        problems.append(f"x86 job: not valid by LAVA's schema: {log[-400:]}")
        return
    status, found, seconds, clean, image = run_x86(args, scratch)
    expected = floppy_results(args, scratch, image)
    print(f"x86: {len(found)} cases from LAVA, {len(expected)} from the floppy boot [{seconds:.1f} s]")
    if status != 0 or not clean:
        problems.append(f"x86: lava-run ended with {status}")
    differ = sorted((case, found.get(case), expected.get(case)) for case in set(found) | set(expected)
                    if found.get(case) != expected.get(case))
    if differ or not expected:
        problems.append(f"x86: (case, LAVA's result, the floppy's) {differ[:10]}")


# Jobs lava-job writes, each given to lava-run --validate: every QEMU
# machine, a BIOS of one's own on other devices, every mode, and the most
# modes the loader's line holds (31 of three digits, 123 bytes).
MOST_MODES = ",".join(f"{n:X}" for n in range(0x100, 0x11F))
VALIDATED = [(machine, ["--machine", machine, "--modes", ",".join(MODES)]) for machine in
             ("qemu-std", "qemu-cirrus", "qemu-lgpl-std", "qemu-lgpl-cirrus", "qemu-ati")] + [
    ("rom-vga", ["--romfile", "/usr/share/vgabios/vgabios.bin", "--modes", "111"]),
    ("rom-vmware", ["--romfile", "/usr/share/seabios/vgabios-vmware.bin", "--rom-device", "vmware-svga"]),
    ("every-mode", ["--machine", "qemu-std", "--modes", "all"]),
    ("most-modes", ["--machine", "qemu-std", "--modes", MOST_MODES]),
]


def part_validate(args, scratch, problems):
    """Every job above passes lava-run --validate on the device LAVA renders
    for it (the x86 job its schema: lava-run --validate wants a TFTP server)."""
    for name, options in VALIDATED:
        job_path = os.path.join(scratch, f"{name}.yaml")
        made = subprocess.run([args.conform, "lava-job", "--build", args.build, *options, "--out", job_path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if made.returncode != 0:
            problems.append(f"{name}: lava-job ended with {made.returncode}: {made.stderr.decode()[-200:]}")
            continue
        with open(job_path) as text:
            job = yaml.safe_load(text)
        device = os.path.join(scratch, f"{name}-device.yaml")
        with open(device, "w") as out:
            out.write(render_device(args.templates, "qemu", job["context"], "{% set no_kvm = True %}"))
        run = subprocess.run(["lava-run", "--validate", "--job-id", f"{os.getpid()}{len(name)}", "--output-dir",
                              os.path.join(scratch, f"{name}-out"), "--device", device, job_path],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=GUARD)
        log = run.stdout.decode(errors="replace")
        if run.returncode != 0 or "Job finished correctly" not in log:
            problems.append(f"{name}: lava-run --validate ended with {run.returncode}: {log[-400:]}")
        else:
            print(f"{name}: valid ({job['job_name']})")
    part_x86(args, scratch, problems)


PARTS = {"qemu-lgpl-cirrus": part_lgpl_cirrus, "qemu-ati": part_ati, "x86": part_x86, "validate": part_validate}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conform", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True, help="a folder in the build tree")
    parser.add_argument("--part", choices=PARTS, required=True)
    args = parser.parse_args()
    if shutil.which("lava-run") is None:
        print("lava test: lava-run is missing (Debian: lava-dispatcher)")
        return 1
    args.templates = templates(os.path.join(os.path.abspath(args.build), "lava-server"))
    scratch = os.path.join(args.scratch, args.part)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    problems = []
    PARTS[args.part](args, scratch, problems)
    for problem in problems:
        print("FAILED:", problem)
    if not problems:
        shutil.rmtree(scratch)
    print(f"{'1 passed, 0 failed' if not problems else f'0 passed, {len(problems)} failed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
