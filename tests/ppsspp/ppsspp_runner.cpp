#include "ppsspp/ppsspp_runner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "runners.h"

extern char** environ;

namespace pathrotator::testing {

namespace {

namespace fs = std::filesystem;

// The runner stops by itself after this many seconds of the host's time; a run ends much
// sooner, when its last hook has acted.
constexpr int kRunnerTimeoutSeconds = 60;
// The last hook: a clear this long after every other one, so that they have all acted.
constexpr int kLastHookDelayMs = 100;

fs::path dump_path(const fs::path& scratch, size_t i) {
  return scratch / ("dump-" + std::to_string(i) + ".png");
}

std::vector<std::string> hook_settings(const PpssppPlan& plan, const fs::path& scratch,
                                       int last_ms) {
  std::string presses, clears, dumps;
  auto add = [](std::string& list, const std::string& item) {
    if (!list.empty()) list += ';';
    list += item;
  };
  for (const PpssppPress& p : plan.presses) {
    char item[64];
    std::snprintf(item, sizeof item, "%d:%d:%x", p.start_ms, p.end_ms, p.buttons);
    add(presses, item);
  }
  for (int at : plan.clears_ms) add(clears, std::to_string(at));
  add(clears, std::to_string(last_ms));
  for (size_t i = 0; i < plan.dumps_ms.size(); i++) {
    add(dumps, std::to_string(plan.dumps_ms[i]) + ":" + dump_path(scratch, i).string());
  }
  return {"PPSSPP_HL_PRESS=" + presses, "PPSSPP_HL_CLEARVRAM=" + clears,
          "PPSSPP_HL_SHOTS=" + dumps};
}

// The emulated time in microseconds of a hook's line "[HLINJECT] t=5004273 us: ...", or
// -1 for any other line.
long long hook_time_us(const std::string& line) {
  long long us = -1;
  if (std::sscanf(line.c_str(), "[HLINJECT] t=%lld us:", &us) != 1) return -1;
  return us;
}

FrameBufferDump read_dump(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  FrameBufferDump pixels(kDumpLineWidth * kDumpLines);
  in.read(reinterpret_cast<char*>(pixels.data()),
          static_cast<std::streamsize>(pixels.size() * sizeof(uint32_t)));
  if (!in) throw std::runtime_error("PPSSPP wrote no whole frame-buffer dump " + file.string());
  return pixels;
}

// Lines of the whole log that come many times a frame.
bool frame_noise(const std::string& line) {
  return line.find("sceDisplayWaitVblankStart") != std::string::npos ||
         line.find("Context switch") != std::string::npos;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A copy of the file to boot in a folder of its own, removed again afterwards. PPSSPP
// handles files of random names in the folder of the file it boots: runs side by side in
// one folder have warned that another's had gone ("IsDirectory: stat failed on ...").
class PrivateCopy {
 public:
  explicit PrivateCopy(const fs::path& prx) {
    std::string pattern = (fs::temp_directory_path() / "pathrotator-ppsspp-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder for PPSSPP's copy of " + prx.string());
    }
    folder_ = pattern;
    file_ = folder_ / prx.filename();
    fs::copy_file(prx, file_);
  }
  ~PrivateCopy() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  const fs::path& file() const { return file_; }

 private:
  fs::path folder_;
  fs::path file_;
};

// Starts the runner with these settings added to the environment and these options, reads
// what it prints until `enough` is true of a line, then stops it. Returns the lines read,
// frame noise left out.
std::vector<std::string> run(const fs::path& runner, const fs::path& prx, const fs::path& memstick,
                             const std::vector<std::string>& settings,
                             const std::vector<std::string>& options,
                             const std::function<bool(const std::string&)>& enough) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; e++) {
    if (std::strncmp(*e, "PPSSPP_HL_", 10) != 0) environment.emplace_back(*e);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  std::vector<std::string> args = {runner.string(), "--graphics=software",
                                   "--memstick=" + fs::absolute(memstick).string(),
                                   "--timeout=" + std::to_string(kRunnerTimeoutSeconds)};
  args.insert(args.end(), options.begin(), options.end());
  const PrivateCopy copy(prx);
  args.push_back(copy.file().string());
  std::vector<char*> argv = pointers(args), envp = pointers(environment);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("cannot make a pipe for PPSSPP");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + runner.string() + ": " + std::strerror(spawned));
  }

  FILE* out = fdopen(pipe_fds[0], "r");
  std::vector<std::string> lines;
  bool finished = false;
  char* text = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while (!finished && (length = getline(&text, &capacity, out)) > 0) {
    std::string line(text, length);
    if (line.back() == '\n') line.pop_back();
    finished = enough(line);
    if (!frame_noise(line)) lines.push_back(std::move(line));
  }
  free(text);
  if (finished) kill(pid, SIGKILL);
  fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!finished) {
    std::string printed;
    for (const std::string& line : lines) printed += line + "\n";
    throw std::runtime_error("PPSSPP ended (wait status " + std::to_string(status) +
                             ") before the run was over; it printed:\n" + printed);
  }
  return lines;
}

}  // namespace

std::vector<FrameBufferDump> run_ppsspp(const fs::path& runner, const fs::path& prx,
                                        const fs::path& memstick, const fs::path& scratch,
                                        const PpssppPlan& plan) {
  int last_ms = 0;
  for (const PpssppPress& p : plan.presses) last_ms = std::max({last_ms, p.start_ms, p.end_ms});
  for (int at : plan.clears_ms) last_ms = std::max(last_ms, at);
  for (int at : plan.dumps_ms) last_ms = std::max(last_ms, at);
  last_ms += kLastHookDelayMs;

  run(runner, prx, memstick, hook_settings(plan, scratch, last_ms), {},
      [&](const std::string& line) { return hook_time_us(line) >= last_ms * 1000LL; });
  std::vector<FrameBufferDump> dumps;
  for (size_t i = 0; i < plan.dumps_ms.size(); i++) {
    dumps.push_back(read_dump(dump_path(scratch, i).string() + ".vram.raw"));
  }
  return dumps;
}

std::vector<std::string> run_ppsspp_logged(const fs::path& runner, const fs::path& prx,
                                           const fs::path& memstick,
                                           const std::function<bool(const std::string&)>& enough) {
  return run(runner, prx, memstick, {}, {"-l"}, enough);
}

std::string ppsspp_missing(const std::filesystem::path& runner, bool built,
                           const std::vector<std::filesystem::path>& programs) {
  namespace fs = std::filesystem;
  if (!fs::exists(runner)) {
    return "PPSSPP's headless runner is not at " + runner.string() +
           " (the CMake cache variable PATHROTATOR_PPSSPP names it)";
  }
  std::string names;
  for (const fs::path& program : programs) {
    names += (names.empty() ? "" : " and ") + program.filename().string();
  }
  const bool all_there =
      std::ranges::all_of(programs, [](const fs::path& p) { return fs::exists(p); });
  if (!built || !all_there || !sim::can_run_prx()) {
    return "this build made no " + names + ", or cannot run it";
  }
  return "";
}

}  // namespace pathrotator::testing
