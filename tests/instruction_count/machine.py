"""A minimal real-mode PC for DCTEST.COM on the Unicorn CPU emulator (an x86
in 16-bit mode running the program's 386 code): a VBE BIOS with banked video
memory behind window A, the keyboard, and the few DOS calls the program
makes. Counts executed
instructions by basic block; a REP string instruction counts once however
often it repeats."""
import bisect
import re
import struct
import subprocess

import unicorn
from unicorn import x86_const as X

PSP_SEGMENT = 0x1000
BASE = PSP_SEGMENT * 16
STOP = 0xFFF0  # a HLT the direct calls return to
VIDEO_MEMORY = 4096 * 1024


class Program:
    """The symbols and instruction starts of the linked ELF beside the COM."""

    def __init__(self, elf):
        self.functions = []  # (address, name), sorted
        self.variables = {}  # name: address in the data segment
        for line in subprocess.run(["nm", "-n", "-C", elf], check=True, capture_output=True,
                                   text=True).stdout.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "tTwW":
                self.functions.append((int(parts[0], 16), parts[2]))
            elif len(parts) == 3 and parts[1] in "bBdD":
                self.variables[parts[2]] = int(parts[0], 16)
        self.addresses = {name: address for address, name in self.functions}
        self.starts = []
        self.rep_starts = set()
        dump = subprocess.run(["objdump", "-d", "-M", "i8086", "--no-show-raw-insn", elf],
                              check=True, capture_output=True, text=True).stdout
        for match in re.finditer(r"^\s*([0-9a-f]+):\t(.*)$", dump, re.M):
            address = int(match.group(1), 16)
            self.starts.append(address)
            if re.match(r"(rep[nz]*|repz|repnz)\s+(stos|movs|lods|scas|cmps|ins|outs)", match.group(2)):
                self.rep_starts.add(address)
        self.starts.sort()
        self.function_starts = [address for address, _ in self.functions]

    def address(self, prefix):
        """The address of the function whose demangled name starts with prefix."""
        for name, address in self.addresses.items():
            if name == prefix or name.startswith(prefix + "("):
                return address
        raise KeyError(prefix)

    def function_at(self, address):
        i = bisect.bisect_right(self.function_starts, address) - 1
        return self.functions[i][1] if i >= 0 else "?"

    def block_instructions(self, address, size):
        """(instructions in [address, address + size), the last one's address)"""
        lo = bisect.bisect_left(self.starts, address)
        hi = bisect.bisect_left(self.starts, address + size)
        return hi - lo, self.starts[hi - 1] if hi > lo else address


class Mode:
    def __init__(self, number, width, height, bits, bytes_per_line, window_kb, granularity_kb, segment):
        self.number, self.width, self.height, self.bits = number, width, height, bits
        self.bytes_per_line, self.window_kb, self.granularity_kb = bytes_per_line, window_kb, granularity_kb
        self.segment = segment

    def info_block(self):
        block = bytearray(256)
        struct.pack_into("<HBBHHHHI", block, 0, 0x1B, 0x07, 0, self.granularity_kb, self.window_kb,
                         self.segment, 0, 0)
        struct.pack_into("<HHHBBBBBBBB", block, 0x10, self.bytes_per_line, self.width, self.height, 8, 16,
                         1, self.bits, 1, 6 if self.bits > 8 else 4, 0, 0)
        fields = {15: (5, 10, 5, 5, 5, 0, 1, 15), 16: (5, 11, 6, 5, 5, 0, 0, 0),
                  24: (8, 16, 8, 8, 8, 0, 0, 0), 32: (8, 16, 8, 8, 8, 0, 8, 24)}.get(self.bits)
        block[0x1E] = 1
        if fields:
            block[0x1F:0x27] = bytes(fields)
        return bytes(block)


def modes_of(host, options=()):
    """The host build's mode table (the default one, or as options make it),
    from --list-modes."""
    modes = {}
    for line in subprocess.run([host, *options, "--list-modes"], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        m = re.match(r"([0-9A-F]+)h\s+(\d+)x(\d+)\s+(\d+)\s+(\d+)\s+(\d+) KB\s+(\d+) KB\s+([0-9A-F]+)h", line)
        if m:
            number = int(m.group(1), 16)
            modes[number] = Mode(number, int(m.group(2)), int(m.group(3)), int(m.group(4)),
                                 int(m.group(5)), int(m.group(6)), int(m.group(7)), int(m.group(8), 16))
    return modes


class Machine:
    def __init__(self, program, com, modes, reply=b"", keys=32, tail=b"", watch=(), memory_end=0xA000,
                 move_us=0, mips=10):
        """tail: the command tail; watch: functions whose calls are counted
        whole, callees included (see calls); memory_end: the first segment
        beyond the program's memory, as DOS gives it in the PSP."""
        self.program = program
        self.modes = modes
        self.uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        self.uc.mem_map(0, 0x100000)
        self.pit_latched = []
        image = open(com, "rb").read()
        psp = bytearray(0x100)
        psp[0:2] = b"\xCD\x20"
        psp[2:4] = struct.pack("<H", memory_end)
        psp[0x80] = len(tail)
        psp[0x81:0x82 + len(tail)] = tail + b"\r"
        self.uc.mem_write(BASE, bytes(psp))
        if image[:2] == b"MZ":  # two segments: the image after the header, no relocations
            header_paragraphs, _, _, ss, sp, _, ip, cs = struct.unpack_from("<HHHHHHHH", image, 8)
            load = PSP_SEGMENT + 0x10
            self.code_segment, self.data_segment, self.entry = load + cs, load + ss, ip
            self.uc.mem_write(load * 16, image[header_paragraphs * 16:])
            # What the start-up notes, for the calls that skip it.
            self.uc.mem_write(self.data_segment * 16 + program.variables["dosPspSegment"],
                              struct.pack("<H", PSP_SEGMENT))
        else:
            self.code_segment = self.data_segment = PSP_SEGMENT
            self.entry = 0x100
            self.uc.mem_write(BASE + 0x100, image)
            sp = 0xFFFE
        self.code_base, self.data_base = self.code_segment * 16, self.data_segment * 16
        # Past the code; in two segments, between .bss and the stack.
        self.uc.mem_write(self.code_base + STOP, b"\xF4")  # HLT
        self.uc.reg_write(X.UC_X86_REG_CS, self.code_segment)
        for reg in (X.UC_X86_REG_DS, X.UC_X86_REG_ES):
            self.uc.reg_write(reg, PSP_SEGMENT)
        self.uc.reg_write(X.UC_X86_REG_SS, self.data_segment)
        self.uc.reg_write(X.UC_X86_REG_ESP, sp)
        self.vram = bytearray(VIDEO_MEMORY)
        self.mode = None
        self.window = 0
        self.moves = 0
        self.move_ticks = move_us * 1.193182
        self.pit_per_instruction = self.PIT_PER_INSTRUCTION * 10 / mips
        self.positions = []  # every window position set, in order
        self.reply = bytearray(reply)
        self.keys = keys
        self.stdout = bytearray()
        self.key_waits = []  # instructions counted at each key wait
        self.moves_at_key_waits = []
        self.stage_images = []  # video memory at each key wait in a graphics mode
        self.exit_status = None
        self.lines = []  # (instructions counted, every REP element, its text) at the end of each output line
        self.count = 0
        self.repeats = 0  # REP iterations after the first, uncounted
        self.by_function = {}
        self.last_instruction = None
        self.uc.hook_add(unicorn.UC_HOOK_INTR, self._interrupt)
        self.uc.hook_add(unicorn.UC_HOOK_BLOCK, self._block)
        self.uc.hook_add(unicorn.UC_HOOK_INSN, self._in, None, 1, 0, X.UC_X86_INS_IN)
        self.uc.hook_add(unicorn.UC_HOOK_INSN, self._out, None, 1, 0, X.UC_X86_INS_OUT)
        self.block_cache = {}
        self.watched = {program.address(name): name for name in watch}
        # Per call: instructions, REP repeats, window positions set, the window at entry.
        self.calls = {name: [] for name in watch}
        self.open_calls = []  # (return offset, stack pointer after the return, name, state at entry)

    # --- counting ---

    def _block(self, uc, address, size, _):
        offset = address - self.code_base
        key = (offset, size)
        cached = self.block_cache.get(key)
        if cached is None:
            count, last = self.program.block_instructions(offset, size)
            cached = (count, last, self.program.function_at(offset))
            self.block_cache[key] = cached
        count, last, function = cached
        if self.open_calls and offset == self.open_calls[-1][0] and self._reg("SP") == self.open_calls[-1][1]:
            _, _, name, (instructions, repeats, positions, window) = self.open_calls.pop()
            self.calls[name].append((self.count - instructions, self.repeats - repeats,
                                     self.positions[positions:], window))
        if offset in self.watched:
            sp = self._reg("SP")
            back = struct.unpack("<I", self.uc.mem_read(self.data_base + sp, 4))[0]
            self.open_calls.append((back, (sp + 4) & 0xFFFF, self.watched[offset],
                                    (self.count, self.repeats, len(self.positions), self.window)))
        if offset in self.program.rep_starts and self.last_instruction == offset:
            count = 0  # the same REP instruction going on
            self.repeats += 1
        self.last_instruction = last
        self.count += count
        if count:
            self.by_function[function] = self.by_function.get(function, 0) + count

    # --- video memory behind window A ---

    def _window_bytes(self):
        return self.mode.window_kb * 1024

    def _window_start(self):
        return self.window * self.mode.granularity_kb * 1024

    def flush_window(self):
        if self.mode is None:
            return
        size = self._window_bytes()
        start = self._window_start()
        data = self.uc.mem_read(self.mode.segment * 16, size)
        end = min(start + size, VIDEO_MEMORY)
        if start < end:
            self.vram[start:end] = data[:end - start]

    def _load_window(self):
        size = self._window_bytes()
        start = self._window_start()
        data = bytes(self.vram[start:start + size]).ljust(size, b"\0")
        self.uc.mem_write(self.mode.segment * 16, data)

    # --- BIOS and DOS ---

    def _reg(self, name):
        return self.uc.reg_read(getattr(X, "UC_X86_REG_" + name))

    def _set(self, name, value):
        self.uc.reg_write(getattr(X, "UC_X86_REG_" + name), value)

    def _carry(self, on):
        flags = self._reg("EFLAGS")
        self._set("EFLAGS", flags | 1 if on else flags & ~1)

    # The timer runs with the instructions, as on a 386 of about 10 million a
    # second: the PIT's channel 0 (1,193,182 Hz, read back with command C2h
    # in mode 2) and the BIOS's tick count at 40:6Ch that follows it. Video
    # BIOS calls cost no time here, as on a card whose window moves are
    # cheap, but for a window move's move_us if one is given.
    PIT_PER_INSTRUCTION = 1_193_182 / 10_000_000

    def _pit_ticks(self):
        return int((self.count + self.repeats) * self.pit_per_instruction + self.moves * self.move_ticks)

    def _in(self, uc, port, size, _):
        if port == 0x40 and self.pit_latched:
            return self.pit_latched.pop(0)
        return 0

    def _out(self, uc, port, size, value, _):
        if port == 0x43 and value & 0xFF == 0xC2:
            ticks = self._pit_ticks()
            count = -ticks & 0xFFFF  # counting down from 65536
            self.pit_latched = [0x34, count & 0xFF, count >> 8]
            self.uc.mem_write(0x46C, struct.pack("<I", (ticks >> 16) & 0xFFFFFFFF))

    def _interrupt(self, uc, number, _):
        ax = self._reg("AX")
        if number == 0x10:
            self._video(ax)
        elif number == 0x16:
            if ax >> 8 == 0x01:  # no key waiting: ZF set
                self._set("EFLAGS", self._reg("EFLAGS") | 0x40)
            else:
                self._set("AX", 0x3920)
        elif number == 0x15:
            self._carry(False)  # the delay is over at once
        elif number == 0x21:
            self._dos(ax)
        else:
            raise RuntimeError(f"INT {number:02X}h at {self._reg('IP'):04X}h")

    def _video(self, ax):
        es, di = self._reg("ES"), self._reg("DI")
        if ax == 0x4F00:
            block = bytearray(256)
            block[0:4] = b"VESA"
            struct.pack_into("<HIIHI", block, 4, 0x0200, 0, 0, 0, 0)
            struct.pack_into("<HH", block, 0x0E, di + 0x22, es)
            struct.pack_into("<H", block, 0x12, VIDEO_MEMORY // 65536)
            at = 0x22
            for number in sorted(self.modes):
                struct.pack_into("<H", block, at, number)
                at += 2
            struct.pack_into("<H", block, at, 0xFFFF)
            self.uc.mem_write(es * 16 + di, bytes(block))
            self._set("AX", 0x004F)
        elif ax == 0x4F01:
            mode = self.modes.get(self._reg("CX") & 0x7FFF)
            if mode is None:
                self._set("AX", 0x014F)
                return
            self.uc.mem_write(es * 16 + di, mode.info_block())
            self._set("AX", 0x004F)
        elif ax == 0x4F02:
            number = self._reg("BX") & 0x7FFF
            if number < 0x100:  # a VGA mode: the text screen
                self.flush_window()
                self.mode = None
                self._set("AX", 0x004F)
                return
            mode = self.modes.get(number)
            if mode is None:
                self._set("AX", 0x014F)
                return
            self.flush_window()
            self.mode = mode
            self.window = 0
            self.line_bytes = mode.bytes_per_line
            self.display_start = (0, 0)
            if not self._reg("BX") & 0x8000:
                self.vram[:] = bytes(VIDEO_MEMORY)
            self._load_window()
            self._set("AX", 0x004F)
        elif ax == 0x4F03:
            self._set("BX", self.mode.number if self.mode else 0x0003)
            self._set("AX", 0x004F)
        elif ax == 0x4F05:
            bx = self._reg("BX")
            if bx == 0x0000 and self.mode:
                self.flush_window()
                self.window = self._reg("DX")
                self.moves += 1
                self.positions.append(self.window)
                self._load_window()
            elif bx == 0x0100:
                self._set("DX", self.window)
            self._set("AX", 0x004F)
        elif ax == 0x4F06 and self.mode:
            self._scan_line(self._reg("BX") & 0xFF, self._reg("CX"))
        elif ax == 0x4F07 and self.mode:
            bx = self._reg("BX")
            if bx & 0x7F == 0x00:
                self.display_start = (self._reg("CX"), self._reg("DX"))
            elif bx == 0x0001:
                self._set("BX", 0x0001)
                self._set("CX", self.display_start[0])
                self._set("DX", self.display_start[1])
            else:
                self._set("AX", 0x014F)
                return
            self._set("AX", 0x004F)
        elif ax >> 8 == 0x4F:
            self._set("AX", 0x014F)
        elif ax == 0x0F00:
            self._set("AX", 0x5003 if self.mode is None else 0x5062)
        elif ax >> 8 == 0x00:
            self.flush_window()
            self.mode = None
        # 1012h (DAC block) and anything else: nothing to keep

    def _scan_line(self, sub, cx):
        """VBE 06h: set in pixels (00h) or bytes (02h), get (01h), the
        maximum (03h); BX bytes, CX pixels, DX the lines memory holds."""
        pixel = (self.mode.bits + 7) // 8
        most = min(VIDEO_MEMORY // self.mode.height, 0x7FFF) // pixel * pixel
        if sub in (0x00, 0x02):
            wanted = cx * pixel if sub == 0x00 else (cx + pixel - 1) // pixel * pixel
            if wanted > most:
                self._set("AX", 0x024F)
                return
            self.line_bytes = wanted
        elif sub not in (0x01, 0x03):
            self._set("AX", 0x014F)
            return
        line = most if sub == 0x03 else self.line_bytes
        self._set("BX", line)
        self._set("CX", line // pixel)
        self._set("DX", min(VIDEO_MEMORY // line, 0xFFFF))
        self._set("AX", 0x004F)

    def _dos(self, ax):
        ah = ax >> 8
        if ah == 0x40:
            count, ds, dx = self._reg("CX"), self._reg("DS"), self._reg("DX")
            text = self.uc.mem_read(ds * 16 + dx, count)
            self.stdout += text
            if b"\n" in text:
                self.lines.append((self.count + self.repeats, self.stdout.decode("latin-1").split("\n")[-2]))
            self._set("AX", count)
            self._carry(False)
        elif ah == 0x3F:
            count, ds, dx = self._reg("CX"), self._reg("DS"), self._reg("DX")
            data = bytes(self.reply[:count])
            del self.reply[:count]
            self.uc.mem_write(ds * 16 + dx, data)
            self._set("AX", len(data))
            self._carry(False)
        elif ax == 0x4400:
            self._set("DX", 0x0000)  # a file, not the console
            self._carry(False)
        elif ah == 0x07:
            self.key_waits.append(self.count)
            self.moves_at_key_waits.append(self.moves)
            if self.mode is not None:
                self.flush_window()
                self.stage_images.append((self.mode, bytes(self.vram)))
            if self.keys == 0:
                raise RuntimeError("more key waits than keys")
            self.keys -= 1
            self._set("AX", 0x0720)
        elif ah == 0x25:
            pass
        elif ah == 0x35:
            self._set("ES", 0)
            self._set("BX", 0)
        elif ah == 0x4C:
            self.exit_status = ax & 0xFF
            self.uc.emu_stop()
        else:
            raise RuntimeError(f"INT 21h AX={ax:04X}h")

    # --- running ---

    def run_program(self):
        self.uc.emu_start(self.code_base + self.entry, 0)
        if self.exit_status is None:
            raise RuntimeError("the program stopped without exiting")

    def call_repeats(self, function, *args):
        """The REP iterations of one call (string elements moved, less one a REP)."""
        before = self.repeats
        self.call(function, *args)
        return self.repeats - before

    def call(self, function, *args, in_registers=0):
        """Instructions of one call of function(args), from its first to its
        RETL; the arguments are pushed as dwords, as -m16 code passes them,
        but for the first in_registers of them in EAX, EDX and ECX, as a
        build with -mregparm passes them."""
        for register, value in zip(("EAX", "EDX", "ECX"), args[:in_registers]):
            self._set(register, value & 0xFFFFFFFF)
        args = args[in_registers:]
        sp = 0xFF00
        frame = struct.pack("<I", STOP) + b"".join(struct.pack("<I", a & 0xFFFFFFFF) for a in args)
        sp -= len(frame)
        self.uc.mem_write(self.data_base + sp, frame)
        for register in ("DS", "ES", "SS"):
            self._set(register, self.data_segment)
        self._set("ESP", sp)
        self._set("EFLAGS", 0x0002)
        self.last_instruction = None
        before = self.count
        self.uc.emu_start(self.code_base + self.program.address(function), self.code_base + STOP)
        return self.count - before

    def write(self, offset, data):
        """Bytes into the program's data segment."""
        self.uc.mem_write(self.data_base + offset, bytes(data))

    def window_bytes(self, count):
        """The first count bytes of window A as the program sees them."""
        return bytes(self.uc.mem_read(self.mode.segment * 16, count))


def _word_table(bits):
    table = []
    for w in range(65536):
        if bits == 16:
            r, g, b = w >> 11, (w >> 5) & 0x3F, w & 0x1F
            table.append(bytes(((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))))
        else:
            r, g, b = (w >> 10) & 0x1F, (w >> 5) & 0x1F, w & 0x1F
            table.append(bytes(((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2))))
    return table


def image_rgb(mode, vram):
    """The screen as 8-bit RGB rows, components widened by bit replication."""
    rows = []
    table = _word_table(mode.bits) if mode.bits in (15, 16) else None
    for row in range(mode.height):
        at = row * mode.bytes_per_line
        if mode.bits == 24:
            line = bytearray(vram[at:at + mode.width * 3])
            line[0::3], line[2::3] = line[2::3], line[0::3]
            rows.append(bytes(line))
        else:
            words = struct.unpack_from(f"<{mode.width}H", vram, at)
            rows.append(b"".join(table[w] for w in words))
    return b"".join(rows)
