// The firmware services that pathrotator calls, declared as the module sees them.
//
// On the handheld these resolve to the firmware's user-mode libraries through the
// module's import stubs; on a PC the simulated handheld supplies them. The services
// themselves, with their contracts, are the rows of psp_services.h; this header gives
// the types and constants they pass and declares each row. Only the results named in a
// row's comment are relied on; every other result is ignored.
#ifndef PATHROTATOR_FIRMWARE_PSP_FIRMWARE_H
#define PATHROTATOR_FIRMWARE_PSP_FIRMWARE_H

#include <stdint.h>

extern "C" {

// ---------------------------------------------------------------------------
// ThreadManForUser
// ---------------------------------------------------------------------------

// Entry of a thread: the argument length and pointer given to sceKernelStartThread.
typedef int (*FwThreadEntry)(uint32_t args, void* argp);

// ---------------------------------------------------------------------------
// sceCtrl
// ---------------------------------------------------------------------------

// One controller sample: 16 bytes. Only `buttons` is read.
struct FwCtrlSample {
  uint32_t timestamp;
  uint32_t buttons;
  uint8_t analog_x;
  uint8_t analog_y;
  uint8_t reserved[6];
};

// Button bits of the sample's button word that the module reads.
enum {
  FW_BUTTON_RIGHT = 0x0020,
  FW_BUTTON_R_TRIGGER = 0x0200,
};

// ---------------------------------------------------------------------------
// sceDisplay
// ---------------------------------------------------------------------------

// Pixel format code of the 32-bit format with 8 bits per channel.
enum { FW_PIXEL_FORMAT_8888 = 3 };

// When sceDisplaySetFrameBuf's change takes effect: at once, or at the next vertical blank.
enum { FW_SETBUF_IMMEDIATE = 0, FW_SETBUF_NEXT_FRAME = 1 };

// ---------------------------------------------------------------------------
// IoFileMgrForUser: what a path names
// ---------------------------------------------------------------------------

// A date and time as the firmware gives them in a stat record: 16 bytes.
struct FwIoTime {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t microsecond;
};

// What sceIoGetstat fills in: 88 bytes, little-endian. Only `mode` is read.
struct FwIoStat {
  int32_t mode;  // the item's type (FW_STAT_TYPE_MASK) and its permission bits
  uint32_t attributes;
  int64_t size;
  FwIoTime created;
  FwIoTime accessed;
  FwIoTime modified;
  uint32_t reserved[6];
};

static_assert(sizeof(FwIoTime) == 16, "the firmware's time is 16 bytes");
static_assert(sizeof(FwIoStat) == 88, "the firmware's stat record is 88 bytes");
static_assert(__builtin_offsetof(FwIoStat, attributes) == 4 &&
                  __builtin_offsetof(FwIoStat, size) == 8 &&
                  __builtin_offsetof(FwIoStat, created) == 16 &&
                  __builtin_offsetof(FwIoStat, accessed) == 32 &&
                  __builtin_offsetof(FwIoStat, modified) == 48 &&
                  __builtin_offsetof(FwIoStat, reserved) == 64,
              "the stat record's fields lie where the firmware puts them");

// The type bits of a stat record's `mode`, and the two types the Memory Stick holds.
enum {
  FW_STAT_TYPE_MASK = 0xF000,
  FW_STAT_DIRECTORY = 0x1000,
  FW_STAT_REGULAR = 0x2000,
};

// ---------------------------------------------------------------------------
// IoFileMgrForUser: files. Only the C library beneath the module's streams uses these.
// ---------------------------------------------------------------------------

enum {
  FW_O_RDONLY = 0x0001,
  FW_O_WRONLY = 0x0002,
  FW_O_RDWR = 0x0003,
  FW_O_APPEND = 0x0100,
  FW_O_CREAT = 0x0200,
  FW_O_TRUNC = 0x0400,
  FW_O_EXCL = 0x0800,
};

enum { FW_SEEK_SET = 0, FW_SEEK_CUR = 1, FW_SEEK_END = 2 };

// ---------------------------------------------------------------------------
// The services, one declaration per row of psp_services.h (the plug-in host program's
// own rows too: the module never calls them)
// ---------------------------------------------------------------------------

#define FW_SERVICE(library, name, result, parameters, arguments) result name parameters;
#define FW_HOST_SERVICE(library, name, result, parameters, arguments) result name parameters;
#include "psp_services.h"

}  // extern "C"

#endif  // PATHROTATOR_FIRMWARE_PSP_FIRMWARE_H
