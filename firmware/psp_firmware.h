// The firmware services that pathrotator calls, declared as the module sees them.
//
// On the handheld these resolve to the firmware's user-mode libraries through the
// module's import stubs; on a PC the simulated handheld supplies them. Only the
// results named in a comment are relied on; every other result is ignored.
#ifndef PATHROTATOR_FIRMWARE_PSP_FIRMWARE_H
#define PATHROTATOR_FIRMWARE_PSP_FIRMWARE_H

#include <stdint.h>

extern "C" {

// ---------------------------------------------------------------------------
// ThreadManForUser
// ---------------------------------------------------------------------------

// Entry of a thread: the argument length and pointer given to sceKernelStartThread.
typedef int (*FwThreadEntry)(uint32_t args, void* argp);

// Creates a thread that is not yet running. Returns its id, negative on failure.
int sceKernelCreateThread(const char* name, FwThreadEntry entry, int init_priority, int stack_size,
                          uint32_t attributes, void* option);

// Runs the thread's entry with this argument block.
int sceKernelStartThread(int thid, uint32_t arglen, void* argp);

// The calling thread sleeps this many microseconds.
int sceKernelDelayThread(uint32_t microseconds);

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

// Fills `count` samples with the current controller state. Does not wait.
int sceCtrlPeekBufferPositive(FwCtrlSample* pad, int count);

// ---------------------------------------------------------------------------
// sceDisplay
// ---------------------------------------------------------------------------

// Pixel format code of the 32-bit format with 8 bits per channel.
enum { FW_PIXEL_FORMAT_8888 = 3 };

// Returns at the start of the next vertical blank.
int sceDisplayWaitVblankStart(void);

// Fills in the display mode, its width and its height in pixels.
int sceDisplayGetMode(int* mode, int* width, int* height);

// Fills in the frame buffer on show: the address of its top-left pixel, its line width
// in pixels (0: no frame buffer) and its pixel format code. The overlay passes the
// address of a scratch word as the fourth argument.
int sceDisplayGetFrameBuf(void** top_addr, int* buffer_width, int* pixel_format, int* sync);

// ---------------------------------------------------------------------------
// IoFileMgrForUser: directories
// ---------------------------------------------------------------------------

// Opens a directory. Returns a handle of 0 or more, negative when the path names no
// directory that can be opened.
int sceIoDopen(const char* dirname);

// Releases a directory handle.
int sceIoDclose(int fd);

// ---------------------------------------------------------------------------
// IoFileMgrForUser: files. Only the C library beneath the module's streams calls these.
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

// Opens a file. Returns a handle of 0 or more, negative on failure.
int sceIoOpen(const char* file, int flags, int mode);

// Reads up to `size` bytes. Returns the count read, 0 at the end, negative on failure.
int sceIoRead(int fd, void* data, uint32_t size);

// Writes `size` bytes. Returns the count written, negative on failure.
int sceIoWrite(int fd, const void* data, uint32_t size);

// Moves the position. Returns the new position, negative on failure.
int64_t sceIoLseek(int fd, int64_t offset, int whence);

// Closes a file handle. Returns 0, negative on failure.
int sceIoClose(int fd);

// Renames `oldname` to `newname`. Returns 0, negative on failure.
int sceIoRename(const char* oldname, const char* newname);

// ===========================================================================
// Used by the plug-in host program only (handheld/host/), never by the module or our
// C library: the module manager's two calls and the frame-buffer setting, with which the
// host stands in for a custom firmware's plug-in loader and for a menu that draws.
// ===========================================================================

// ModuleMgrForUser

// Loads the module file at `path` (flags 0, no option record). Returns its module id,
// negative on failure.
int sceKernelLoadModule(const char* path, int flags, void* option);

// Runs the loaded module's entry with this argument block and waits for it to return;
// its result goes to `*status`. Returns the module id, negative on failure.
int sceKernelStartModule(int modid, uint32_t argsize, void* argp, int* status, void* option);

// sceDisplay

// Frame-buffer change takes effect at once, or at the next vertical blank.
enum { FW_SETBUF_IMMEDIATE = 0, FW_SETBUF_NEXT_FRAME = 1 };

// Puts the frame buffer at `top_addr` on show: line width in pixels, pixel format code,
// and when (FW_SETBUF_*).
int sceDisplaySetFrameBuf(void* top_addr, int buffer_width, int pixel_format, int sync);

}  // extern "C"

#endif  // PATHROTATOR_FIRMWARE_PSP_FIRMWARE_H
