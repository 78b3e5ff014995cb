// The firmware services that the module and our C library import: one row per service,
// the one list of them. A row gives the library, the service's name (its NID is the
// first four bytes of the SHA-1 of the name), its result type, its parameters and the
// names that pass them on:
//
//   FW_SERVICE(library, name, result, (parameters), (arguments))
//
// The rows stand in the order of the module's import table, grouped by library. The
// build makes from them the module's import list (pathrotator_write_import_list in
// firmware/CMakeLists.txt reads the rows), psp_firmware.h's declarations, the shared
// object's table and thunks
// (sim/native/), and the service tables of the emulated handheld (sim/emu/) and of the
// checker page (web/wasm/). Each row's comment is the service's contract; only the
// results it names are relied on.
//
// FW_HOST_SERVICE rows, in the same form, are services that the module never imports:
// those of a host program that loads the module, and those that only the test modules of
// tests/prx/fixtures call. They are left out of the module's import list and of
// everything above, unless the includer defines FW_HOST_SERVICE itself; the host
// program's own import list comes from them (and any FW_SERVICE rows it needs) with
// pathrotator_write_import_list.
//
// No include guard: define FW_SERVICE, include this file, and it undefines both macros.
#ifndef FW_HOST_SERVICE
#define FW_HOST_SERVICE(library, name, result, parameters, arguments)
#endif

// ThreadManForUser

// Creates a thread that is not yet running. Returns its id, negative on failure.
FW_SERVICE(ThreadManForUser, sceKernelCreateThread, int,
           (const char* name, FwThreadEntry entry, int init_priority, int stack_size,
            uint32_t attributes, void* option),
           (name, entry, init_priority, stack_size, attributes, option))
// Runs the thread's entry with this argument block.
FW_SERVICE(ThreadManForUser, sceKernelStartThread, int, (int thid, uint32_t arglen, void* argp),
           (thid, arglen, argp))
// The calling thread sleeps this many microseconds.
FW_SERVICE(ThreadManForUser, sceKernelDelayThread, int, (uint32_t microseconds), (microseconds))

// sceCtrl

// Fills `count` samples with the current controller state. Does not wait.
FW_SERVICE(sceCtrl, sceCtrlPeekBufferPositive, int, (FwCtrlSample * pad, int count), (pad, count))

// sceDisplay

// Returns at the start of the next vertical blank.
FW_SERVICE(sceDisplay, sceDisplayWaitVblankStart, int, (), ())
// Fills in the display mode, its width and its height in pixels.
FW_SERVICE(sceDisplay, sceDisplayGetMode, int, (int* mode, int* width, int* height),
           (mode, width, height))
// Fills in the frame buffer on show: the address of its top-left pixel, its line width
// in pixels (0: no frame buffer) and its pixel format code. The overlay passes the
// address of a scratch word as the fourth argument.
FW_SERVICE(sceDisplay, sceDisplayGetFrameBuf, int,
           (void** top_addr, int* buffer_width, int* pixel_format, int* sync),
           (top_addr, buffer_width, pixel_format, sync))

// IoFileMgrForUser: what a path names

// Fills in `*stat` for the file or folder that `file` names. Returns 0, negative when the
// path names nothing (or the device cannot say).
FW_SERVICE(IoFileMgrForUser, sceIoGetstat, int, (const char* file, FwIoStat* stat), (file, stat))

// IoFileMgrForUser: files. Only the C library beneath the module's streams calls these.

// Opens a file. Returns a handle of 0 or more, negative on failure.
FW_SERVICE(IoFileMgrForUser, sceIoOpen, int, (const char* file, int flags, int mode),
           (file, flags, mode))
// Reads up to `size` bytes. Returns the count read, 0 at the end, negative on failure.
FW_SERVICE(IoFileMgrForUser, sceIoRead, int, (int fd, void* data, uint32_t size), (fd, data, size))
// Writes `size` bytes. Returns the count written, negative on failure.
FW_SERVICE(IoFileMgrForUser, sceIoWrite, int, (int fd, const void* data, uint32_t size),
           (fd, data, size))
// Moves the position. Returns the new position, negative on failure.
FW_SERVICE(IoFileMgrForUser, sceIoLseek, int64_t, (int fd, int64_t offset, int whence),
           (fd, offset, whence))
// Closes a file handle. Returns 0, negative on failure.
FW_SERVICE(IoFileMgrForUser, sceIoClose, int, (int fd), (fd))
// Renames `oldname` to `newname`. Returns 0, negative on failure.
FW_SERVICE(IoFileMgrForUser, sceIoRename, int, (const char* oldname, const char* newname),
           (oldname, newname))

// Imported only by the plug-in host program (psp/host/), which stands in on PPSSPP
// for a custom firmware's plug-in loader and for a menu that draws.

// ModuleMgrForUser

// Loads the module file at `path` (flags 0, no option record). Returns its module id,
// negative on failure.
FW_HOST_SERVICE(ModuleMgrForUser, sceKernelLoadModule, int,
                (const char* path, int flags, void* option), (path, flags, option))
// Runs the loaded module's entry with this argument block and waits for it to return;
// its result goes to `*status`. Returns the module id, negative on failure.
FW_HOST_SERVICE(ModuleMgrForUser, sceKernelStartModule, int,
                (int modid, uint32_t argsize, void* argp, int* status, void* option),
                (modid, argsize, argp, status, option))

// sceDisplay

// Puts the frame buffer at `top_addr` on show: line width in pixels, pixel format code,
// and when (FW_SETBUF_*).
FW_HOST_SERVICE(sceDisplay, sceDisplaySetFrameBuf, int,
                (void* top_addr, int buffer_width, int pixel_format, int sync),
                (top_addr, buffer_width, pixel_format, sync))

// IoFileMgrForUser: directories. Only the test modules of tests/prx/fixtures call these.

// Opens a directory. Returns a handle of 0 or more, negative when the path names no
// directory that can be opened.
FW_HOST_SERVICE(IoFileMgrForUser, sceIoDopen, int, (const char* dirname), (dirname))
// Releases a directory handle.
FW_HOST_SERVICE(IoFileMgrForUser, sceIoDclose, int, (int fd), (fd))

#undef FW_SERVICE
#undef FW_HOST_SERVICE
