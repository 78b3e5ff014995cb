// The firmware services for a module whose code runs in the host's own address space
// (its shared object, the checker page's program): its pointers are the host's, so each
// call goes to the simulated firmware as it stands. The services that start, stop or
// schedule threads are the runner's, which derives from this class.
#pragma once

#include <cstdint>

#include "handheld/firmware.h"
#include "psp_firmware.h"

namespace pathrotator::sim {

class InProcessServices {
 public:
  explicit InProcessServices(Firmware& firmware) : firmware_(firmware) {}

  Firmware& firmware() { return firmware_; }

  // The rows of psp_services.h that need no thread of the runner's.
  int sceCtrlPeekBufferPositive(FwCtrlSample* pad, int count);
  int sceDisplayGetMode(int* mode, int* width, int* height);
  int sceDisplayGetFrameBuf(void** top_addr, int* buffer_width, int* pixel_format, int* sync);
  int sceIoDopen(const char* dirname) { return firmware_.io_dopen(dirname); }
  int sceIoDclose(int fd) { return firmware_.io_dclose(fd); }
  int sceIoOpen(const char* file, int flags, int mode) {
    return firmware_.io_open(file, flags, mode);
  }
  int sceIoRead(int fd, void* data, uint32_t size) { return firmware_.io_read(fd, data, size); }
  int sceIoWrite(int fd, const void* data, uint32_t size) {
    return firmware_.io_write(fd, data, size);
  }
  int64_t sceIoLseek(int fd, int64_t offset, int whence) {
    return firmware_.io_lseek(fd, offset, whence);
  }
  int sceIoClose(int fd) { return firmware_.io_close(fd); }
  int sceIoRename(const char* oldname, const char* newname) {
    return firmware_.io_rename(oldname, newname);
  }

 protected:
  Firmware& firmware_;
};

}  // namespace pathrotator::sim
