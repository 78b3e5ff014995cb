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
