// GOPCHECK.EFI: an unattended self-check of the firmware's Graphics Output
// Protocol (gopcheck.cpp). The mode list from NAME.ARG; the exit status
// through QEMU's isa-debug-exit, else the machine is switched off.
#include "arguments.h"
#include "gopcheck.h"
#include "output.h"
#include "port_io.h"

EFI_SYSTEM_TABLE* uefiSystem;

namespace {

const uint16_t kDebugExitPort = 0x501;

[[noreturn]] void Finish(int status) {
    OutputFlushScreen();
    PortOut8(kDebugExitPort, uint8_t(status));
    // No isa-debug-exit: a minute to read the screen (or a key), then off.
    EFI_EVENT events[2] = {uefiSystem->ConIn->WaitForKey, nullptr};
    UINTN which = 0;
    if (Boot()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &events[1]) == EFI_SUCCESS &&
        Boot()->SetTimer(events[1], TimerRelative, 600000000ull) == EFI_SUCCESS) {
        Boot()->WaitForEvent(2, events, &which);
    }
    uefiSystem->RuntimeServices->ResetSystem(EfiResetShutdown, status ? EFI_ABORTED : EFI_SUCCESS, 0, nullptr);
    for (;;) __asm__ volatile("hlt");
}

}  // namespace

void EndRun(int status) { Finish(status); }

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system) {
    uefiSystem = system;
    OutputOpen();
    // A slow emulator takes minutes for every mode; a SetMode that hangs is
    // bounded on its own (bounded_set_mode.h) and ends the run with its END line.
    Boot()->SetWatchdogTimer(0, 0, 0, nullptr);

    Arguments arguments;
    Line why;
    bool argumentsRead = ReadArguments(image, arguments, why);
    Finish(RunGopCheck(arguments, argumentsRead ? nullptr : why.Text()));
}
