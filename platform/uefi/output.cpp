/*
 * Sends each line out at once on a serial channel and keeps a copy for the screen. OutputOpen must
 * come first, as it picks the channel: the debug port if it answers, else a serial protocol if
 * there is one, else none. OutputLine then feeds both ways, and OutputFlushScreen prints the kept
 * copy and empties it.
 */
#include "output.h"

#include "port_io.h"
#include "uefi.h"

namespace {

// QEMU's isa-debugcon (and Bochs' port E9h) answers a read with E9h.
const uint16_t kDebugPort = 0xE9;
bool debugPort;
EFI_SERIAL_IO_PROTOCOL* serial;

// Lines for ConOut, kept until the checks end; what does not fit is cut
// with a note.
char screen[128 * 1024];
uint32_t screenLength;
bool screenCut;

void ScreenKeep(const char* text) {
    const char kCut[] = "(the rest of the lines on the serial console only)\n";
    for (; *text; ++text) {
        // sizeof kCut counts its final zero, so room for the whole note is kept free until it is
        // needed.
        if (screenLength + sizeof kCut >= sizeof screen) {
            if (!screenCut) {
                for (const char* c = kCut; *c; ++c) screen[screenLength++] = *c;
                screenCut = true;
            }
            return;
        }
        screen[screenLength++] = *text;
    }
}

void SerialWrite(const char* text) {
    UINTN length = 0;
    while (text[length]) ++length;
    if (debugPort) {
        for (UINTN i = 0; i < length; ++i) PortOut8(kDebugPort, uint8_t(text[i]));
    } else if (serial) {
        UINTN size = length;
        serial->Write(serial, &size, const_cast<char*>(text));
    }
}

void ConOutWrite(const char* text, uint32_t length) {
    CHAR16 chunk[129];
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '\n') chunk[n++] = '\r';
        chunk[n++] = CHAR16(uint8_t(text[i]));
        // A newline adds two characters, so n can go from 126 to 128; the closing zero then takes
        // the last of the 129 places.
        if (n >= 127 || i + 1 == length) {
            chunk[n] = 0;
            uefiSystem->ConOut->OutputString(uefiSystem->ConOut, chunk);
            n = 0;
        }
    }
}

}  // namespace

void OutputOpen() {
    debugPort = PortIn8(kDebugPort) == 0xE9;
    if (debugPort) return;
    EFI_GUID guid = SERIAL_IO_PROTOCOL;
    VOID* found = nullptr;
    if (Boot()->LocateProtocol(&guid, nullptr, &found) == EFI_SUCCESS) serial = static_cast<EFI_SERIAL_IO_PROTOCOL*>(found);
}

void OutputLine(const Line& line) {
    SerialWrite(line.Text());
    SerialWrite("\r\n");
    ScreenKeep(line.Text());
    ScreenKeep("\n");
}

void OutputFlushScreen() {
    ConOutWrite(screen, screenLength);
    screenLength = 0;
}
