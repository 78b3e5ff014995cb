#include "native/native_runner.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "native/elf_section.h"

namespace pathrotator::sim {

namespace {

NativeRunner& runner(void* context) { return *static_cast<NativeRunner*>(context); }

}  // namespace

NativeRunner::NativeRunner(Firmware& firmware) : CoroutineRunner(firmware) {
  host_.context = this;
  // Each row of psp_services.h: the thunk's call goes to the member of its name, and a
  // thread whose call met a power loss stops there.
#define FW_SERVICE(library, name, result, parameters, arguments) \
  host_.name = [] NATIVE_HOST_PARAMETERS parameters -> result {  \
    NativeRunner& self = runner(context);                        \
    const result value = self.name arguments;                    \
    self.after_call();                                           \
    return value;                                                \
  };
#include "psp_services.h"
}

NativeRunner::~NativeRunner() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
  if (!copy_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(copy_, ignored);
  }
}

void NativeRunner::load(const std::filesystem::path& file, std::string_view start_argument) {
  // A private copy, so that every load gets fresh module-wide variables.
  static std::atomic<unsigned> serial{0};
  copy_ =
      std::filesystem::temp_directory_path() /
      ("pathrotator-module-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".so");
  std::error_code error;
  std::filesystem::copy_file(file, copy_, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    copy_.clear();
    throw std::runtime_error(file.string() + ": cannot read the module: " + error.message());
  }
  auto section = find_elf_section(file, ".rodata.sceModuleInfo");
  if (!section || section->size < 52) {
    throw std::runtime_error(file.string() + ": no module information record");
  }
  handle_ = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Loaded, the copy is needed no more: gone now, it is not left behind when the process
  // is interrupted or killed.
  std::filesystem::remove(copy_, error);
  copy_.clear();
  if (handle_ == nullptr) {
    throw std::runtime_error(file.string() + ": " + dlerror());
  }
  link_map* map = nullptr;
  dlinfo(handle_, RTLD_DI_LINKMAP, &map);
  firmware_.check_module(reinterpret_cast<const uint8_t*>(map->l_addr + section->address));

  auto bind = reinterpret_cast<native_bind_fn>(symbol(NATIVE_BIND_SYMBOL));
  auto start = reinterpret_cast<FwThreadEntry>(symbol("module_start"));
  if (bind == nullptr || start == nullptr) {
    throw std::runtime_error(file.string() + ": not a module for the simulated handheld");
  }
  bind(&host_);
  start_module(file, start, start_argument);
}

void* NativeRunner::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

}  // namespace pathrotator::sim
