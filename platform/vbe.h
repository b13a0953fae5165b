// VESA BIOS Extension: function numbers and the block layouts the program reads.
#pragma once
#include <stddef.h>
#include <stdint.h>

const uint16_t kVbeOk = 0x004F;  // AL 4Fh: supported, AH 00h: successful

enum VbeFunction : uint16_t {
    kVbeGetControllerInfo = 0x4F00,
    kVbeGetModeInfo = 0x4F01,
    kVbeSetMode = 0x4F02,
    kVbeGetMode = 0x4F03,
    kVbeWindowControl = 0x4F05,
    kVbeScanLineLength = 0x4F06,
    kVbeDisplayStart = 0x4F07,
    kVbeDacFormat = 0x4F08,
    kVbePalette = 0x4F09,
    kVbeProtectedModeTable = 0x4F0A,
};
const uint16_t kVgaSetDacBlock = 0x1012;

struct __attribute__((packed)) ModeInfoBlock {
    uint16_t ModeAttributes;
    uint8_t WinAAttributes, WinBAttributes;
    uint16_t WinGranularity, WinSize, WinASegment, WinBSegment;
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution, YResolution;
    uint8_t XCharSize, YCharSize, NumberOfPlanes, BitsPerPixel, NumberOfBanks;
    uint8_t MemoryModel, BankSize, NumberOfImagePages, Reserved0;
    uint8_t RedMaskSize, RedFieldPosition, GreenMaskSize, GreenFieldPosition;
    uint8_t BlueMaskSize, BlueFieldPosition, RsvdMaskSize, RsvdFieldPosition;
    uint8_t DirectColorModeInfo;
    uint32_t PhysBasePtr;
    uint32_t OffScreenMemOffset;
    uint16_t OffScreenMemSize;
    // VBE 3.0
    uint16_t LinBytesPerScanLine;
    uint8_t BnkNumberOfImagePages, LinNumberOfImagePages;
    uint8_t LinRedMaskSize, LinRedFieldPosition, LinGreenMaskSize, LinGreenFieldPosition;
    uint8_t LinBlueMaskSize, LinBlueFieldPosition, LinRsvdMaskSize, LinRsvdFieldPosition;
    uint32_t MaxPixelClock;
    uint8_t Reserved1[190];
};
static_assert(sizeof(ModeInfoBlock) == 256, "VBE mode information is 256 bytes");
static_assert(offsetof(ModeInfoBlock, WinGranularity) == 0x04, "");
static_assert(offsetof(ModeInfoBlock, WinSize) == 0x06, "");
static_assert(offsetof(ModeInfoBlock, WinASegment) == 0x08, "");
static_assert(offsetof(ModeInfoBlock, BytesPerScanLine) == 0x10, "");
static_assert(offsetof(ModeInfoBlock, XResolution) == 0x12, "");
static_assert(offsetof(ModeInfoBlock, YResolution) == 0x14, "");
static_assert(offsetof(ModeInfoBlock, BitsPerPixel) == 0x19, "");
static_assert(offsetof(ModeInfoBlock, PhysBasePtr) == 0x28, "");
static_assert(offsetof(ModeInfoBlock, LinBytesPerScanLine) == 0x32, "");
static_assert(offsetof(ModeInfoBlock, MaxPixelClock) == 0x3E, "");

const uint16_t kModeKeepMemory = 0x8000;  // bit 15 of a mode number: don't clear
const uint16_t kModeLinear = 0x4000;      // bit 14: linear frame buffer
