/*
 * Runs a module's MIPS code on a Unicorn processor and serves its firmware calls with C++ methods.
 * load patches the import stubs, copies the image into guest memory and runs module_start to its
 * end; after that run_frame gives the one processor to whichever thread is ready. A stub's syscall
 * reaches call_service through the interrupt hook, and a service that waits sets stop_ so that
 * resume saves the thread's registers and returns. Hooks run inside the engine, so they leave a
 * fault as text in fault_, and resume throws it once the engine has returned.
 */
#include "emu/prx_runner.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "elf_image.h"
#include "emu/emulated_runner.h"
#include "handheld/scheduler.h"
#include "imports.h"
#include "opcodes.h"
#include "prx_file.h"

namespace pathrotator::sim {

namespace {

// Unicorn maps guest memory in whole 4 KiB pages only, so sizes go through round_up before they
// are mapped.
constexpr uint32_t kPage = 0x1000;
// Unmapped memory below each region, so that a stack that overflows even by a large
// frame faults rather than reaching the region below.
constexpr uint32_t kGuard = 0x10000;
// The first call number of the patched stubs; service i is kFirstCall + i.
constexpr uint32_t kFirstCall = 0x2000;
// A word that the emulated processor refuses, in place of each word of the module's code
// that the handheld's processor cannot decode.
constexpr uint32_t kRefusedWord = 0xec000000;

// The processor's exception numbers, as Unicorn reports them.
enum : uint32_t {
  kExceptionAddressLoad = 12,
  kExceptionAddressStore = 13,
  kExceptionSyscall = 17,
  kExceptionBreak = 18,
  kExceptionCoprocessor = 19,
  kExceptionReserved = 20,
  kExceptionOverflow = 21,
  kExceptionTrap = 22,
};

enum Register : int {
  kV0 = UC_MIPS_REG_2,
  kV1 = UC_MIPS_REG_3,
  kA0 = UC_MIPS_REG_4,
  kGp = UC_MIPS_REG_28,
  kSp = UC_MIPS_REG_29,
  kRa = UC_MIPS_REG_31,
};

// 1 gives 0x1000, 0x1000 stays and 0x1001 gives 0x2000. A size above 0xfffff000 wraps to 0, which
// allocate refuses together with a true 0.
uint32_t round_up(uint32_t size) { return (size + kPage - 1) / kPage * kPage; }

std::string hex(uint64_t value) { return prx::hex(value, 8, prx::HexCase::kLower); }

}  // namespace

// A firmware function that the stubs can reach.
struct PrxRunner::Service {
  const char* library;
  const char* name;
  uint32_t nid;
  // Takes its arguments from the guest's registers and leaves its result there, so one signature
  // fits all services.
  void (PrxRunner::*serve)();
};

// Expands psp_services.h into one entry for each service. The position of an entry is its call
// number less kFirstCall: bind_imports writes it into the stubs and call_service reads it back, so
// the table is built once and its order must not change while a module is loaded.
const std::vector<PrxRunner::Service>& PrxRunner::services() {
  static const std::vector<Service> table = [] {
    std::vector<Service> list = {
#define FW_SERVICE(library, name, result, parameters, arguments) \
  {#library, #name, 0, &PrxRunner::name},
#include "psp_services.h"
    };
    // The NID is worked out from the function's name, so the list needs to hold names only.
    for (Service& service : list) service.nid = prx::nid_of(service.name);
    return list;
  }();
  return table;
}

std::unique_ptr<ModuleRunner> make_emulated_runner(Firmware& firmware) {
  return std::make_unique<PrxRunner>(firmware);
}

PrxRunner::PrxRunner(Firmware& firmware) : firmware_(firmware) {}

PrxRunner::~PrxRunner() {
  // The engine goes first: it holds pointers into the host memory that is unmapped next.
  if (uc_ != nullptr) uc_close(uc_);
  for (const Region& region : regions_) {
    // The video memory belongs to the display, so its region is not owned and stays.
    if (region.owned) munmap(region.host, region.size);
  }
}

// Creates the processor with what every module needs: the video memory, the loader's page and the
// hooks. It must run before the first map, allocate or spawn, which use uc_. A runner takes one
// module in its life; a second load ends here with a logic_error.
void PrxRunner::open_engine() {
  if (uc_ != nullptr) {
    throw std::logic_error("a module is loaded already");
  }
  uc_err error =
      uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_);
  if (error != UC_ERR_OK) {
    throw std::runtime_error(std::string("cannot start the emulated processor: ") +
                             uc_strerror(error));
  }
  // The display's own vector backs the guest's video memory, so the module's drawing lands there
  // without a copy. The vector must not be resized while the engine is open, or the mapping would
  // point at freed memory.
  std::vector<uint32_t>& video = firmware_.display().video_memory();
  if (uc_mem_map_ptr(uc_, Display::kVideoMemoryAddress, Display::kVideoMemoryBytes,
                     UC_PROT_READ | UC_PROT_WRITE, video.data()) != UC_ERR_OK) {
    throw std::runtime_error("cannot map the video memory");
  }
  regions_.push_back({Display::kVideoMemoryAddress, Display::kVideoMemoryBytes,
                      reinterpret_cast<uint8_t*>(video.data()), false});
  // The loader's page: kThreadExit, the end address of every emulation, holds a break
  // should it ever run; kCallReturn a nop.
  uint8_t* loader = map(kThreadExit, kPage, UC_PROT_READ | UC_PROT_EXEC);
  // The rest of the page is zero, as mmap gives it, and a zero word is a MIPS nop; only the break
  // has to be written.
  const uint32_t trap = 0x0000000d;
  std::memcpy(loader, &trap, 4);

  uc_hook hook;
  // A hook whose begin (1) lies above its end (0) covers all addresses.
  uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&on_interrupt), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&on_block), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_memory),
              this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&on_invalid), this, 1, 0);
}

// Backs a guest range with zeroed host pages of its own and returns their host address. The region
// is recorded before the engine maps it, so the destructor releases the host memory even when that
// mapping fails.
uint8_t* PrxRunner::map(uint32_t address, uint32_t size, uint32_t perms) {
  size = round_up(size);
  void* host = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (host == MAP_FAILED) {
    throw std::runtime_error("no host memory for the emulated processor");
  }
  regions_.push_back({address, size, static_cast<uint8_t*>(host), true});
  if (uc_mem_map_ptr(uc_, address, size, perms, host) != UC_ERR_OK) {
    throw std::runtime_error("cannot map guest memory at " + hex(address));
  }
  return static_cast<uint8_t*>(host);
}

// Hands out user memory from the top down and returns the low address of the block. For 0x1800
// bytes, rounded is 0x2000, low lies 0x2000 below next_top_, and the next block ends 0x10000 below
// low. Blocks stay mapped until the runner goes.
uint32_t PrxRunner::allocate(uint32_t size, uint32_t perms) {
  const uint32_t rounded = round_up(size);
  // Without an image, as under load_words, the 64 pages from kModuleBase are kept for the code.
  const uint32_t image_end =
      image_ ? round_up(image_->base + static_cast<uint32_t>(image_->memory.size()))
             : kModuleBase + 64 * kPage;
  // Room is asked for the guard as well as the block, so next_top_ does not fall below image_end
  // and the next unsigned difference does not wrap.
  if (rounded == 0 || next_top_ - image_end < rounded + kGuard) {
    throw std::runtime_error("user memory is full: no room for " + std::to_string(size) + " bytes");
  }
  const uint32_t low = next_top_ - rounded;
  map(low, rounded, perms);
  next_top_ = low - kGuard;
  return low;
}

// Gives the host address of a guest range, or null unless one region holds all of it. In a region
// of 0x1000 bytes, 0x20 bytes at offset 0xff0 fail, since only 0x10 are left, even if another
// region follows directly. The test subtracts and never adds address and size, so a range that
// runs past 4 GiB cannot wrap into a region.
uint8_t* PrxRunner::translate(uint32_t address, uint32_t size) {
  for (const Region& region : regions_) {
    if (address >= region.address && address - region.address <= region.size &&
        region.size - (address - region.address) >= size) {
      return region.host + (address - region.address);
    }
  }
  return nullptr;
}

// The order matters: the stubs are patched and the watched addresses found in image_ before start
// copies it into guest memory and sets the hooks. start stays outside the try because the faults
// of running code name the file already.
void PrxRunner::load(const std::filesystem::path& file, std::string_view start_argument) {
  file_ = file.filename().string();
  try {
    const std::vector<uint8_t> bytes = prx::read_file(file);
    image_ = emu::load_prx(bytes, kModuleBase);
    // module_info is a guest address; less the base it is the record's offset in the image's
    // bytes.
    firmware_.check_module(image_->memory.data() + (image_->module_info - image_->base));
    bind_imports();
    read_symbols(file, bytes);
    watch_symbols();
  } catch (const std::exception& error) {
    throw std::runtime_error(file.string() + ": " + error.what());
  }
  start(file, start_argument);
}

void PrxRunner::read_symbols(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  // Symbols in the file itself are enough, and then no file beside it is read.
  if (!image_->symbols.empty()) return;
  // The installed file carries no symbols; the build writes them beside it. Without them
  // the module runs as the firmware's loader runs it, and only the figures of its own
  // functions are missing.
  const std::filesystem::path symbols = prx::symbol_file_path(file);
  if (!std::filesystem::exists(symbols)) return;
  try {
    // A symbol file that does not match stops the load. Its addresses would put the watches and
    // the names in fault texts in the wrong places.
    emu::take_symbols(*image_, bytes, prx::read_file(symbols));
  } catch (const std::exception& error) {
    throw std::runtime_error(symbols.string() + ": " + error.what());
  }
}

// Points the stub of each import at its service. An import that no service matches by both library
// and NID stops the load, before any of the module's code runs.
void PrxRunner::bind_imports() {
  emu::PrxImage& image = *image_;
  const auto& table = services();
  for (const emu::PrxImport& import : image.imports) {
    auto service = std::find_if(table.begin(), table.end(), [&](const Service& s) {
      return import.library == s.library && import.nid == s.nid;
    });
    if (service == table.end()) {
      // Only for the message: tells an unknown library from an unknown function of a known one.
      const bool library_known = std::any_of(table.begin(), table.end(), [&](const Service& s) {
        return import.library == s.library;
      });
      throw std::runtime_error("import of NID " + prx::hex(import.nid, 8) + " from library \"" +
                               import.library + "\": " +
                               (library_known ? "the library has no function of that NID"
                                              : "the firmware has no such library"));
    }
    // The stub becomes a jump to $ra with the syscall in its delay slot, so the service runs first
    // and the stub then returns to its caller. The service at index 3 gets code 0x2003, and its
    // second word is 0x2003 << 6 | 0xc = 0x000800cc.
    const auto code = kFirstCall + static_cast<uint32_t>(service - table.begin());
    image.write_u32(import.stub, 0x03e00008);                  // jr $ra
    image.write_u32(import.stub + 4, code << 6 | 0x0000000c);  // syscall code
  }
}

// Finds the functions whose entries and returns feed the figures. With a symbol table all three
// must be in it, since a missing one would leave its figure silently at 0; with no symbols probes_
// is not set and start adds no watches.
void PrxRunner::watch_symbols() {
  if (image_->symbols.empty()) return;
  struct Watched {
    const char* name;
    uint32_t* address;
  };
  for (const Watched& watched :
       {Watched{"park_entry", &park_}, Watched{"overlay_draw_text", &draw_},
        Watched{"switch_list_reduce", &reduce_}}) {
    auto address = image_->symbol(watched.name);
    if (!address) {
      throw std::runtime_error(std::string("the symbol table has no ") + watched.name +
                               ", which the figures watch");
    }
    *watched.address = *address;
  }
  probes_ = true;
}

// Copies the prepared image into guest memory and runs module_start on a thread of its own.
// Threads that module_start starts are only queued here; they first run in run_frame.
void PrxRunner::start(const std::filesystem::path& file, std::string_view start_argument) {
  emu::PrxImage& image = *image_;
  // Done on the image before it is copied, so the guest never sees the original words. Only the
  // code extents are scanned, because data may hold any word at all; an image without extents is
  // left as it is.
  for (const emu::PrxImage::Range& range : image.code) {
    refuse_undecodable(image.memory.data() + (range.begin - image.base), range.begin,
                       range.end - range.begin);
  }
  open_engine();
  // One segment holds both code and data, so its pages must be readable, writable and executable
  // together.
  uint8_t* module = map(image.base, static_cast<uint32_t>(image.memory.size()), UC_PROT_ALL);
  std::memcpy(module, image.memory.data(), image.memory.size());
  for (uint32_t address : {park_, draw_, reduce_}) {
    if (!probes_) break;
    // Begin and end are the same address, so on_watched is called only when the function's first
    // instruction is reached.
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_watched), this, address,
                address);
  }

  const std::string argument(start_argument);
  // The closing NUL is counted, so an empty argument is 1 byte long and still has an address;
  // allocate would refuse 0 bytes.
  const auto length = static_cast<uint32_t>(argument.size() + 1);
  const uint32_t argp = allocate(length, UC_PROT_READ | UC_PROT_WRITE);
  std::memcpy(translate(argp, length), argument.c_str(), length);
  Thread& loader = spawn("loader", image.entry, kLoaderStackSize, length, argp);
  // The limit is set relative to the count so far and holds for module_start alone; on_block takes
  // 0 as no limit.
  instruction_limit_ = figures_.instruction_count() + kStartInstructions;
  resume(loader);
  instruction_limit_ = 0;
  // A module_start that sleeps or waits makes resume return with the thread unfinished, which
  // counts as a failed start.
  if (!loader.finished) {
    throw std::runtime_error(file.string() + ": module_start did not return");
  }
  record_start_result(file, loader.result);
}

// Runs bare machine words without a PRX, so there are no imports, no symbols and a $gp of 0. The
// thread is only made ready; the first run_frame starts it.
void PrxRunner::load_words(std::span<const uint32_t> words, std::string thread_name,
                           uint32_t stack_size) {
  file_ = "machine words";
  open_engine();
  const auto size = static_cast<uint32_t>(words.size_bytes());
  // An empty span still gets one page, since mmap refuses a size of 0.
  uint8_t* module = map(kModuleBase, std::max<uint32_t>(size, 4), UC_PROT_ALL);
  std::memcpy(module, words.data(), size);
  refuse_undecodable(module, kModuleBase, size);
  spawn(std::move(thread_name), kModuleBase, stack_size, 0, 0);
}

// Replaces each word that decode_mips2 does not allow, so that running it raises an exception, and
// keeps the original by its guest address for instruction_at to show. `code` is the host memory
// and `address` the guest address of the same word. A tail of fewer than 4 bytes is left alone.
void PrxRunner::refuse_undecodable(uint8_t* code, uint32_t address, uint32_t size) {
  for (uint32_t at = 0; at + 4 <= size; at += 4) {
    uint32_t word;
    std::memcpy(&word, code + at, 4);
    if (!prx::decode_mips2(word).allowed) {
      undecodable_[address + at] = word;
      std::memcpy(code + at, &kRefusedWord, 4);
    }
  }
}

std::optional<uint32_t> PrxRunner::symbol(std::string_view name) const {
  return image_ ? image_->symbol(name) : std::nullopt;
}

// Runs one function of the module on a thread of its own, with `argument` in $a0, and returns its
// $v0. The function must return without sleeping or waiting, because nothing would resume it. The
// stack is as large as the worker's, or 4096 bytes while no worker has been started.
int32_t PrxRunner::call(std::string_view function, uint32_t argument) {
  const std::optional<uint32_t> entry = symbol(function);
  if (!entry) throw std::runtime_error(file_ + ": no symbol " + std::string(function));
  Thread& thread = spawn(std::string(function), *entry,
                         worker_stack_size_ ? worker_stack_size_ : 4096, argument, 0);
  resume(thread);
  // Copied out first: the erase below destroys the thread that the reference names.
  const bool finished = thread.finished;
  const int32_t result = thread.result;
  std::erase_if(threads_, [&](const auto& t) { return t.get() == &thread; });
  if (!finished) throw std::runtime_error(std::string(function) + " waited instead of returning");
  return result;
}

// The symbol must be the characters themselves, not a pointer to them: its own address is read as
// the text.
std::string PrxRunner::text_of(std::string_view object) {
  const std::optional<uint32_t> address = symbol(object);
  if (!address) throw std::runtime_error(file_ + ": no symbol " + std::string(object));
  return guest_string(*address, "text_of", 0);
}

// Makes a thread that is ready to run from `entry`, and runs nothing; resume loads these registers
// later.
PrxRunner::Thread& PrxRunner::spawn(std::string name, uint32_t entry, uint32_t stack_size,
                                    uint32_t a0, uint32_t a1) {
  auto thread = std::make_unique<Thread>();
  thread->name = std::move(name);
  thread->stack_low = allocate(stack_size, UC_PROT_READ | UC_PROT_WRITE);
  // Rounded down to a multiple of 8 for the stack pointer: a size of 0x1004 puts the top 0x1000
  // above the low end.
  thread->stack_top = (thread->stack_low + stack_size) & ~7u;
  auto* words = reinterpret_cast<uint32_t*>(translate(thread->stack_low, stack_size));
  // Fills the stack with a known word, so that stats can tell how deep it was ever written.
  std::fill(words, words + stack_size / 4, kStackPaint);
  thread->regs[4] = a0;
  thread->regs[5] = a1;
  thread->regs[28] = image_ ? image_->gp : 0;
  thread->regs[29] = thread->stack_top;
  // The entry function returns to kThreadExit, the address at which resume has the engine stop, so
  // a plain return ends the thread.
  thread->regs[31] = kThreadExit;
  thread->pc = entry;
  // Threads are held by pointer, so a reference such as resume's stays valid when the running
  // thread starts another and the vector grows.
  threads_.push_back(std::move(thread));
  return *threads_.back();
}

namespace {

// Register ids in the order Thread keeps them: $0-$31, hi, lo.
struct RegisterIds {
  // save and restore pair this list with their value pointers by position, so all three must keep
  // the same order.
  int ids[34];
  RegisterIds() {
    for (int i = 0; i < 32; i++) ids[i] = UC_MIPS_REG_0 + i;
    ids[32] = UC_MIPS_REG_HI;
    ids[33] = UC_MIPS_REG_LO;
  }
};
const RegisterIds& register_ids() {
  static const RegisterIds ids;
  return ids;
}

}  // namespace

// The caller gives the pc to go on from, as it is not among the 34 registers read here.
void PrxRunner::save(Thread& thread, uint32_t pc) {
  void* values[34];
  for (int i = 0; i < 32; i++) values[i] = &thread.regs[i];
  values[32] = &thread.hi;
  values[33] = &thread.lo;
  uc_reg_read_batch(uc_, const_cast<int*>(register_ids().ids), values, 34);
  thread.pc = pc;
}

void PrxRunner::restore(const Thread& thread) {
  void* values[34];
  // The batch write takes pointers to non-const values but only reads through them.
  for (int i = 0; i < 32; i++) values[i] = const_cast<uint32_t*>(&thread.regs[i]);
  values[32] = const_cast<uint32_t*>(&thread.hi);
  values[33] = const_cast<uint32_t*>(&thread.lo);
  uc_reg_write_batch(uc_, const_cast<int*>(register_ids().ids), values, 34);
}

uint32_t PrxRunner::reg(int id) {
  uint32_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void PrxRunner::set_reg(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }

// The EABI's argument registers: $a0-$a3, then $t0-$t3.
uint32_t PrxRunner::arg(int n) { return reg(UC_MIPS_REG_4 + n); }

// Runs one thread until it returns, waits, loses power or faults. Each service call stops the
// engine, so the loop goes round once for each call, and in_call_ tells such a stop from the end
// of the run.
void PrxRunner::resume(Thread& thread) {
  current_ = &thread;
  restore(thread);
  uint32_t pc = thread.pc;
  stop_ = Stop::kNone;
  for (;;) {
    in_call_ = false;
    const uc_err error = uc_emu_start(uc_, pc, kThreadExit, 0, 0);
    // Looked at before the engine's own error: a fault seen by a hook also makes the engine fail,
    // but the hook's text names the address and the instruction.
    if (stop_ == Stop::kFault) {
      throw std::runtime_error(fault_);
    }
    if (error != UC_ERR_OK) {
      fault_from_error(error);
      throw std::runtime_error(fault_);
    }
    if (!in_call_ || stop_ == Stop::kAbandon) break;
    // The syscall sits in the delay slot of the stub's jr $ra, and the processor goes on
    // still inside that slot: a nop there completes the jump to $ra. A call that sleeps
    // or waits stops at the start of the caller's next block.
    pc = kCallReturn;
  }
  // After a wait the loop went round once more: the nop at kCallReturn ran, the jump went to $ra,
  // and on_block stopped there with in_call_ false. The processor must therefore stand at
  // resume_pc_, and that is where the thread goes on.
  const uint32_t at = reg(UC_MIPS_REG_PC);
  if (stop_ == Stop::kYield && at == resume_pc_) {
    save(thread, resume_pc_);
  } else if (stop_ == Stop::kAbandon || at == kThreadExit) {
    // A loss of power ends the thread too, so it is never resumed; its result is then whatever $v0
    // holds.
    thread.finished = true;
    thread.result = static_cast<int32_t>(reg(kV0));
  } else {
    throw std::runtime_error(fault_text("the processor stopped unexpectedly", at));
  }
  current_ = nullptr;
}

// Runs the threads until next_thread finds none ready. False means that there is nothing more to
// run: no module, no power, or all threads finished.
bool PrxRunner::run_frame() {
  if (firmware_.power_lost() || uc_ == nullptr) {
    return false;
  }
  figures_.begin_frame();
  for (auto& thread : threads_) {
    // The start of a frame stands for the vblank that sceDisplayWaitVblankStart waits for.
    thread->waiting_vblank = false;
  }
  // The list is searched anew each time, since the thread just run may have finished, gone to
  // sleep or started another.
  while (Thread* ready = next_thread(threads_, firmware_)) {
    resume(*ready);
    if (firmware_.power_lost()) break;
  }
  // Called after a loss of power as well, so the instructions of the cut frame are still booked.
  figures_.end_frame();
  if (firmware_.power_lost()) return false;
  return std::any_of(threads_.begin(), threads_.end(),
                     [](const auto& thread) { return !thread->finished; });
}

// Adds the worker's stack to the figures, once the module has started a thread.
std::optional<MachineStats> PrxRunner::stats() const {
  MachineStats stats = figures_.stats();
  if (worker_ != nullptr) {
    stats.worker_stack_size = worker_stack_size_;
    const Region* region = nullptr;
    for (const Region& r : regions_) {
      // allocate maps each stack as a region of its own, so the region begins exactly at
      // stack_low.
      if (r.address == worker_->stack_low) region = &r;
    }
    if (region != nullptr) {
      const auto* words = reinterpret_cast<const uint32_t*>(region->host);
      // Counts paint from the low end, which the stack reaches last. If the lowest 0x300 words of
      // a 0x1000-byte stack are untouched, 0x1000 - 0xc00 = 0x400 bytes were used. Space that a
      // frame reserved below the deepest write does not show.
      uint32_t unused = 0;
      while (unused < worker_stack_size_ / 4 && words[unused] == kStackPaint) unused++;
      stats.worker_stack_used = worker_->stack_top - (worker_->stack_low + unused * 4);
    }
  }
  return stats;
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void PrxRunner::on_interrupt(uc_engine* uc, uint32_t number, void* context) {
  auto& self = *static_cast<PrxRunner*>(context);
  // The engine calls this from its own C code, which an exception must not cross, so whatever is
  // thrown becomes a fault.
  try {
    if (number == kExceptionSyscall) {
      self.call_service(self.reg(UC_MIPS_REG_PC));
      // call_service returns early on a fault without stopping the engine, so it is stopped here.
      if (self.stop_ == Stop::kAbandon || self.stop_ == Stop::kFault) uc_emu_stop(uc);
      return;
    }
    uc_emu_stop(uc);
    // A break or an undecodable word ends its block, so it is taken as the last word: a block at
    // 0x1000 of 12 bytes gives 0x1008.
    const uint32_t end = static_cast<uint32_t>(self.last_block_ + self.last_block_size_);
    switch (number) {
      case kExceptionAddressLoad:
      case kExceptionAddressStore: {
        const bool write = number == kExceptionAddressStore;
        self.fault(
            std::string("unaligned ") + (write ? "write of " : "read of ") + hex(self.last_access_),
            self.find_access(static_cast<uint32_t>(self.last_access_), write));
        break;
      }
      case kExceptionReserved:
      case kExceptionCoprocessor:
        self.fault("an instruction the processor cannot decode", end - 4);
        break;
      case kExceptionBreak:
        self.fault("a break instruction", end - 4);
        break;
      case kExceptionOverflow:
        // Where in the block this happened is not known; without an address the text names the
        // block instead.
        self.fault("an integer overflow", std::nullopt);
        break;
      case kExceptionTrap:
        self.fault("a trap instruction", std::nullopt);
        break;
      default:
        self.fault("processor exception " + std::to_string(number), std::nullopt);
        break;
    }
  } catch (const std::exception& error) {
    uc_emu_stop(uc);
    self.fault(error.what(), std::nullopt);
  }
}

// Called before each block runs. The test for a waiting thread comes ahead of the count, so a
// block stopped there is counted once only, when the thread is resumed and the block really runs.
void PrxRunner::on_block(uc_engine* uc, uint64_t address, uint32_t size, void* context) {
  auto& self = *static_cast<PrxRunner*>(context);
  // The loader's page is no code of the module and stays out of the figures.
  if (address - kThreadExit < kPage) return;
  if (self.stop_ == Stop::kYield && address == self.resume_pc_) {
    // Stopped before the block runs: the thread goes on here when it is resumed.
    uc_emu_stop(uc);
    return;
  }
  // Instructions are 4 bytes long, so a block of 12 bytes counts as 3. The whole block is counted
  // on entry, even if a fault then cuts it short.
  self.figures_.instructions(size / 4);
  if (self.instruction_limit_ != 0 && self.figures_.instruction_count() > self.instruction_limit_) {
    self.fault("module_start ran " + std::to_string(kStartInstructions) +
                   " instructions without returning",
               std::nullopt);
    uc_emu_stop(uc);
    return;
  }
  self.last_block_ = address;
  self.last_block_size_ = size;
  // A watched function has returned when its caller's next instruction starts a block
  // with the stack pointer back where it was at the call.
  if (!self.pending_.empty() && address == self.pending_.back().ra &&
      self.reg(kSp) == self.pending_.back().sp) {
    const Pending pending = self.pending_.back();
    self.pending_.pop_back();
    try {
      self.returned(pending);
    } catch (const std::exception& error) {
      self.fault(error.what(), std::nullopt);
    }
  }
}

void PrxRunner::on_memory(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t,
                          void* context) {
  auto& self = *static_cast<PrxRunner*>(context);
  self.last_access_ = address;
  self.last_access_write_ = type == UC_MEM_WRITE;
  // The subtraction is unsigned: an address below the video memory wraps to a huge number, so one
  // comparison tests both ends.
  if (address - Display::kVideoMemoryAddress < Display::kVideoMemoryBytes) {
    self.figures_.frame_buffer_access(type == UC_MEM_WRITE);
  }
}

// Called for an access that the guest's mappings do not allow. Returning false makes the engine
// give up the access and end the run with an error; resume then throws the text stored here.
bool PrxRunner::on_invalid(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t,
                           void* context) {
  auto& self = *static_cast<PrxRunner*>(context);
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  if (fetch) {
    // The jump is the branch before the delay slot that ends the last block.
    const uint32_t end = static_cast<uint32_t>(self.last_block_ + self.last_block_size_);
    // A block of under 8 bytes has no room for a branch and its delay slot, so no instruction is
    // named.
    self.fault("a jump to " + hex(address) + ", outside the module's code",
               self.last_block_size_ >= 8 ? std::optional<uint32_t>(end - 8) : std::nullopt);
    return false;
  }
  std::string what =
      std::string(write ? "a write of " : "a read of ") + hex(address) + ", outside mapped memory";
  // An access up to 0x10000 bytes below a stack falls in the unmapped guard that allocate leaves
  // there, so it is told as an overflow of that thread's stack: with the stack's low end at
  // 0x9000, one at 0x8ff0 is.
  for (const auto& thread : self.threads_) {
    if (address < thread->stack_low && thread->stack_low - address <= kGuard) {
      what = "a stack overflow: " + std::string(write ? "a write of " : "a read of ") +
             hex(address) + ", below the stack of thread \"" + thread->name + "\" (" +
             hex(thread->stack_low) + "-" + hex(thread->stack_top) + ")";
    }
  }
  self.fault(what, self.find_access(static_cast<uint32_t>(address), write));
  return false;
}

void PrxRunner::on_watched(uc_engine*, uint64_t address, uint32_t, void* context) {
  auto& self = *static_cast<PrxRunner*>(context);
  // This one is counted on entry; the other two matter only once they have returned.
  if (address == self.reduce_) {
    self.figures_.entry_examined();
    return;
  }
  // At the first instruction $ra and $sp are still as the call left them, which is what on_block
  // compares. The stack pointer tells apart nested calls that return to the same address.
  self.pending_.push_back({address == self.draw_, self.reg(kRa), self.reg(kSp)});
}

void PrxRunner::returned(const Pending& pending) {
  if (pending.draw) {
    // The caller's next block has not run yet, so $v0 still holds the function's result.
    figures_.text_drawn(static_cast<int32_t>(reg(kV0)));
  } else {
    figures_.switch_ran();
  }
}

// ---------------------------------------------------------------------------
// Faults
// ---------------------------------------------------------------------------

std::string PrxRunner::instruction_at(uint32_t pc) const {
  uint32_t word = 0;
  // Guest memory holds kRefusedWord at such an address, so the module's own word must come from
  // the saved ones.
  if (auto found = undecodable_.find(pc); found != undecodable_.end()) {
    word = found->second;
  } else if (uc_mem_read(uc_, pc, &word, 4) != UC_ERR_OK) {
    return "the instruction at " + hex(pc);
  }
  std::string text = "the instruction at " + hex(pc);
  if (image_) {
    if (std::string symbol = image_->describe(pc); !symbol.empty()) text += " (" + symbol + ")";
  }
  return text + ", " + hex(word) + " " + prx::decode_mips2(word).mnemonic;
}

// Names the instruction when its address is known, else the last block entered. Before any block
// has run there is neither, and the text ends with `what`.
std::string PrxRunner::fault_text(const std::string& what, std::optional<uint32_t> pc) const {
  std::string text = file_ + ": thread \"" + (current_ ? current_->name : std::string("?")) +
                     "\" stopped: " + what;
  if (pc) {
    text += ", by " + instruction_at(*pc);
  } else if (last_block_size_ > 0) {
    text += ", in the block of instructions at " + hex(last_block_);
  }
  return text;
}

std::optional<uint32_t> PrxRunner::find_access(uint32_t address, bool write) const {
  // The registers are those the faulting instruction saw: the one load or store of the
  // last block whose address they give is it.
  uint32_t regs[32] = {};
  void* values[32];
  for (int i = 0; i < 32; i++) values[i] = &regs[i];
  uc_reg_read_batch(uc_, const_cast<int*>(register_ids().ids), values, 32);
  for (uint32_t pc = static_cast<uint32_t>(last_block_); pc < last_block_ + last_block_size_;
       pc += 4) {
    uint32_t word = 0;
    if (uc_mem_read(uc_, pc, &word, 4) != UC_ERR_OK) break;
    const auto access = prx::decode_mips2(word).access;
    // Loads are passed over when a store is sought, and stores when a load is.
    if (!access || access->write != write) continue;
    // A MIPS load or store adds a signed 16-bit offset to the register in bits 21 to 25. With
    // 0x1000 in the register, an offset field of 0xfffc is -4 and gives 0xffc.
    const uint32_t target =
        regs[word >> 21 & 31] + static_cast<uint32_t>(int32_t{static_cast<int16_t>(word & 0xffff)});
    // Another byte of the same word matches as well: 0x1002 fits a target of 0x1000. The first
    // match in the block is taken.
    if (target == address || (target & ~3u) == (address & ~3u)) return pc;
  }
  return std::nullopt;
}

// Only records the fault, as it is called from within hooks. The text is made at once, while the
// last block and the guest's registers are still those of the fault.
void PrxRunner::fault(std::string what, std::optional<uint32_t> pc) {
  if (stop_ == Stop::kFault) return;  // the first fault is the one to tell
  stop_ = Stop::kFault;
  fault_ = fault_text(what, pc);
}

// For an engine error that no hook has explained; resume calls it only when no fault is recorded.
void PrxRunner::fault_from_error(uc_err error) {
  stop_ = Stop::kFault;
  fault_ = fault_text(std::string("the processor reports: ") + uc_strerror(error), std::nullopt);
}

// ---------------------------------------------------------------------------
// The firmware services
// ---------------------------------------------------------------------------

void PrxRunner::call_service(uint32_t pc) {
  // The processor stops at the word after the syscall, the stub's second word.
  const uint32_t site = pc - 4;
  uint32_t word = 0;
  uc_mem_read(uc_, site, &word, 4);
  // Undoes the shift of bind_imports: the code is the 20 bits from bit 6 up, so 0x000800cc gives
  // 0x2003.
  const uint32_t code = word >> 6 & 0xfffff;
  const auto& table = services();
  // The word must be a syscall, with major opcode 0 and function 0x0c, and its code must lie
  // within the table. Anything else was not written by bind_imports.
  if ((word & 0xfc00003f) != 0x0000000c || code < kFirstCall || code - kFirstCall >= table.size()) {
    fault("a call of an unresolved import (syscall " + hex(code) + ")", site);
    return;
  }
  // Cleared before the service runs, which may set kYield or kAbandon; a stale kYield would stop
  // the thread after a call that does not wait.
  stop_ = Stop::kNone;
  // Where the caller goes on after the stub, and so where a waiting thread is stopped and later
  // resumed.
  resume_pc_ = reg(kRa);
  try {
    (this->*table[code - kFirstCall].serve)();
  } catch (const std::exception& error) {
    // Told at the caller's call of the stub.
    fault(error.what(), resume_pc_ - 8);
    return;
  }
  // The engine is stopped even when the service does not wait, because resume has to start it
  // again at kCallReturn to finish the stub's jump.
  in_call_ = true;
  uc_emu_stop(uc_);
}

// Copies a NUL-terminated text out of guest memory. `call` and `argument` serve only the error
// text, where arguments count from 1, so arg(0) is argument 1.
std::string PrxRunner::guest_string(uint32_t address, const char* call, int argument) {
  for (const Region& region : regions_) {
    if (address >= region.address && address - region.address < region.size) {
      const auto* start = reinterpret_cast<const char*>(region.host + (address - region.address));
      const size_t room = region.size - (address - region.address);
      const size_t length = strnlen(start, room);
      // strnlen gives `room` when no NUL comes before the region's end, so a text that runs off
      // the region is refused and never read past it.
      if (length < room) return std::string(start, length);
      break;
    }
  }
  throw std::runtime_error(std::string(call) + ": argument " + std::to_string(argument) + " (" +
                           hex(address) + ") is not a NUL-terminated text in mapped memory");
}

// Writes all of the data or, when the range does not lie within one region, throws and writes
// nothing.
void PrxRunner::guest_write(uint32_t address, const void* data, uint32_t size, const char* call,
                            int argument) {
  uint8_t* host = translate(address, size);
  if (host == nullptr) {
    throw std::runtime_error(std::string(call) + ": argument " + std::to_string(argument) + " (" +
                             hex(address) + ") does not point into mapped memory");
  }
  std::memcpy(host, data, size);
}

// Each sceIo service ends with this: a call during which the power went must not return to the
// module, so resume drops the thread.
void PrxRunner::after_io() {
  if (firmware_.power_lost()) {
    stop_ = Stop::kAbandon;
  }
}

void PrxRunner::sceKernelCreateThread() {
  // A null name is passed on as an empty one; any other address must hold a text.
  const std::string name = arg(0) == 0 ? "" : guest_string(arg(0), "sceKernelCreateThread", 1);
  const int id = firmware_.create_thread(current_ ? current_->name : "", name, arg(1),
                                         static_cast<int32_t>(arg(2)), static_cast<int32_t>(arg(3)),
                                         arg(4), arg(5));
  set_reg(kV0, static_cast<uint32_t>(id));
}

// Gives a created thread its stack and registers. It does not run yet: the caller goes on, and the
// new thread gets its turn from run_frame.
void PrxRunner::sceKernelStartThread() {
  const uint32_t arglen = arg(1);
  const uint32_t argp = arg(2);
  ThreadRecord* record = firmware_.start_thread(static_cast<int32_t>(arg(0)), arglen, argp);
  if (record == nullptr) {
    set_reg(kV0, static_cast<uint32_t>(kCardBadHandle));
    return;
  }
  // Checked while still signed, since a negative size would turn into one of nearly 4 GiB in the
  // cast below.
  if (record->stack_size <= 0 || record->stack_size > 16 * 1024 * 1024) {
    throw std::runtime_error("sceKernelStartThread: thread \"" + record->name +
                             "\" asks for a stack of " + std::to_string(record->stack_size) +
                             " bytes");
  }
  const auto size = static_cast<uint32_t>(record->stack_size);
  Thread& thread = spawn(record->name, static_cast<uint32_t>(record->entry), size, arglen, argp);
  // The first thread started is the worker, whose stack stats measures and whose stack size call
  // borrows.
  if (worker_ == nullptr) {
    worker_ = &thread;
    worker_stack_size_ = size;
  }
  set_reg(kV0, 0);
}

void PrxRunner::sceKernelDelayThread() {
  firmware_.counters().delay++;
  // The argument is in microseconds. It is widened before the multiplication, as 5,000,000 * 1000
  // no longer fits in 32 bits.
  current_->wake_ns = firmware_.now_ns() + uint64_t{arg(0)} * 1000;
  set_reg(kV0, 0);
  // The thread runs on to its return address and stops there; the result set above is then saved
  // with its registers.
  stop_ = Stop::kYield;
}

void PrxRunner::sceCtrlPeekBufferPositive() {
  const uint32_t pad = arg(0);
  const auto count = static_cast<int32_t>(arg(1));
  // Samples are 16 bytes each and lie one after another from `pad`. A count of 0 or less writes
  // nothing and comes back as the result.
  for (int32_t i = 0; i < count; i++) {
    uint8_t sample[16];
    firmware_.ctrl_sample(sample);
    guest_write(pad + 16 * static_cast<uint32_t>(i), sample, sizeof sample,
                "sceCtrlPeekBufferPositive", 1);
  }
  set_reg(kV0, static_cast<uint32_t>(count));
}

void PrxRunner::sceDisplayWaitVblankStart() {
  firmware_.counters().vblank++;
  // Stays set until the next run_frame clears it.
  current_->waiting_vblank = true;
  set_reg(kV0, 0);
  stop_ = Stop::kYield;
}

void PrxRunner::sceDisplayGetMode() {
  int mode = 0, width = 0, height = 0;
  firmware_.display_mode(mode, width, height);
  guest_write(arg(0), &mode, 4, "sceDisplayGetMode", 1);
  guest_write(arg(1), &width, 4, "sceDisplayGetMode", 2);
  guest_write(arg(2), &height, 4, "sceDisplayGetMode", 3);
  set_reg(kV0, 0);
}

void PrxRunner::sceDisplayGetFrameBuf() {
  int line_width = 0, format = 0;
  const int buffer = firmware_.display_framebuf(line_width, format);
  // A negative buffer number means that there is none to show, and the module gets a null address.
  const uint32_t base =
      buffer < 0 ? 0 : Display::kVideoMemoryAddress + firmware_.display().buffer_offset(buffer);
  guest_write(arg(0), &base, 4, "sceDisplayGetFrameBuf", 1);
  guest_write(arg(1), &line_width, 4, "sceDisplayGetFrameBuf", 2);
  guest_write(arg(2), &format, 4, "sceDisplayGetFrameBuf", 3);
  set_reg(kV0, 0);
}

void PrxRunner::sceIoGetstat() {
  const std::string path = guest_string(arg(0), "sceIoGetstat", 1);
  FwIoStat stat{};
  const int result = firmware_.io_getstat(path, &stat);
  // The record is written only on success, and byte for byte, so FwIoStat must have the layout
  // that the module expects.
  if (result == 0) guest_write(arg(1), &stat, sizeof stat, "sceIoGetstat", 2);
  set_reg(kV0, static_cast<uint32_t>(result));
  after_io();
}

void PrxRunner::sceIoOpen() {
  const std::string path = guest_string(arg(0), "sceIoOpen", 1);
  set_reg(kV0, static_cast<uint32_t>(firmware_.io_open(path, static_cast<int32_t>(arg(1)),
                                                       static_cast<int32_t>(arg(2)))));
  after_io();
}

void PrxRunner::sceIoRead() {
  const uint32_t size = arg(2);
  // The firmware reads straight into guest memory through this pointer. The whole buffer must
  // therefore be mapped, even if the file holds fewer bytes than were asked for.
  uint8_t* data = translate(arg(1), size);
  if (data == nullptr) {
    throw std::runtime_error("sceIoRead: argument 2 (" + hex(arg(1)) + ") is no buffer of " +
                             std::to_string(size) + " bytes in mapped memory");
  }
  set_reg(kV0, static_cast<uint32_t>(firmware_.io_read(static_cast<int32_t>(arg(0)), data, size)));
  after_io();
}

void PrxRunner::sceIoWrite() {
  const uint32_t size = arg(2);
  const uint8_t* data = translate(arg(1), size);
  if (data == nullptr) {
    throw std::runtime_error("sceIoWrite: argument 2 (" + hex(arg(1)) + ") is no buffer of " +
                             std::to_string(size) + " bytes in mapped memory");
  }
  set_reg(kV0, static_cast<uint32_t>(firmware_.io_write(static_cast<int32_t>(arg(0)), data, size)));
  after_io();
}

void PrxRunner::sceIoLseek() {
  // A 64-bit argument takes the next even register pair: the offset is $a2:$a3 (low:high),
  // the whence $t0; the 64-bit result is $v0:$v1.
  const auto offset = static_cast<int64_t>(uint64_t{arg(2)} | uint64_t{arg(3)} << 32);
  const int64_t result =
      firmware_.io_lseek(static_cast<int32_t>(arg(0)), offset, static_cast<int32_t>(arg(4)));
  // Both halves are set for errors too: -1 puts 0xffffffff in each, so the module sees a negative
  // 64-bit number.
  set_reg(kV0, static_cast<uint32_t>(static_cast<uint64_t>(result)));
  set_reg(kV1, static_cast<uint32_t>(static_cast<uint64_t>(result) >> 32));
  after_io();
}

void PrxRunner::sceIoClose() {
  set_reg(kV0, static_cast<uint32_t>(firmware_.io_close(static_cast<int32_t>(arg(0)))));
  after_io();
}

void PrxRunner::sceIoRename() {
  // Both names are read before anything is renamed, so a bad second pointer leaves the card as it
  // was.
  const std::string from = guest_string(arg(0), "sceIoRename", 1);
  const std::string to = guest_string(arg(1), "sceIoRename", 2);
  set_reg(kV0, static_cast<uint32_t>(firmware_.io_rename(from, to)));
  after_io();
}

}  // namespace pathrotator::sim
