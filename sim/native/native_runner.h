// Runs the module's shared object on the simulated handheld, its threads as coroutines
// (coroutine_runner.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "native/coroutine_runner.h"
#include "native/host_abi.h"

namespace pathrotator::sim {

class NativeRunner : public CoroutineRunner {
 public:
  explicit NativeRunner(Firmware& firmware);
  ~NativeRunner() override;

  void load(const std::filesystem::path& file, std::string_view start_argument) override;

  // A symbol of the loaded module, for tests that call its functions directly.
  void* symbol(const char* name) const;
  template <typename T>
  T* function(const char* name) const {
    return reinterpret_cast<T*>(symbol(name));
  }

 private:
  native_host host_{};
  void* handle_ = nullptr;
  std::filesystem::path copy_;
};

}  // namespace pathrotator::sim
