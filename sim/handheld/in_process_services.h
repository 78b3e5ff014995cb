// The firmware services for a module whose code runs in the host's own address space
// (its shared object, the checker page's program): its pointers are the host's, so each
// call goes to the simulated firmware as it stands. How a thread is made, sleeps and
// waits is the runner's, which derives from this class and supplies the four hooks.
#pragma once

#include <cstdint>
#include <string>

#include "handheld/firmware.h"
#include "psp_firmware.h"

namespace pathrotator::sim {

class InProcessServices {
 public:
  explicit InProcessServices(Firmware& firmware) : firmware_(firmware) {}
  virtual ~InProcessServices() = default;

  Firmware& firmware() { return firmware_; }

  // The rows of psp_services.h, one member each.
  int sceKernelCreateThread(const char* name, FwThreadEntry entry, int init_priority,
                            int stack_size, uint32_t attributes, void* option);
  int sceKernelStartThread(int thid, uint32_t arglen, void* argp);
  int sceKernelDelayThread(uint32_t microseconds);
  int sceDisplayWaitVblankStart();
  int sceCtrlPeekBufferPositive(FwCtrlSample* pad, int count);
  int sceDisplayGetMode(int* mode, int* width, int* height);
  int sceDisplayGetFrameBuf(void** top_addr, int* buffer_width, int* pixel_format, int* sync);
  int sceIoGetstat(const char* file, FwIoStat* stat) { return firmware_.io_getstat(file, stat); }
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
  // The runner's threads: the name of the one running ("" for none), a new one for a
  // started record, and the running one's sleep until a time (in the firmware's
  // nanoseconds) or until the next vertical blank, each handing control back.
  virtual std::string running_thread() const = 0;
  virtual void spawn_thread(const ThreadRecord& record, uint32_t arglen, void* argp) = 0;
  virtual void sleep_until(uint64_t wake_ns) = 0;
  virtual void wait_for_vblank() = 0;

  Firmware& firmware_;
};

}  // namespace pathrotator::sim
