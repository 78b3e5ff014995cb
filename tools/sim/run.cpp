#include "run.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <thread>

#include "card_lock.h"
#include "check/json_text.h"
#include "check/list_lines.h"
#include "check/words.h"
#include "module_file.h"
#include "observer/observer.h"
#include "png_file.h"
#include "runners.h"
#include "switching/event_log.h"
#include "switching/switch_list.h"
#include "usage_error.h"

namespace pathrotator::tools {

namespace fs = std::filesystem;

namespace {

// How long a switch's frame ran on the Memory Stick, as the simulator's model of its speed
// has it, and the first frame in which the module samples the controller again.
struct SwitchTime {
  uint64_t ns = 0;
  int next_frame = 0;
};

// "25.6 ms (1.5 frames)", or its JSON fields.
std::string duration_words(uint64_t ns) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f ms (%.1f frames)", static_cast<double>(ns) / 1e6,
                static_cast<double>(ns) / static_cast<double>(sim::kVblankPeriodNs));
  return text;
}

// The fields come without braces, so the caller can set them inside an object of its own.
std::string duration_json(uint64_t ns) {
  char text[64];
  std::snprintf(text, sizeof text, "\"ms\":%.1f,\"frames\":%.2f", static_cast<double>(ns) / 1e6,
                static_cast<double>(ns) / static_cast<double>(sim::kVblankPeriodNs));
  return text;
}

// What the module misses while a switch of frame `frame` runs.
std::string unsampled(int frame, int next_frame) {
  // For a switch in frame 10, a next frame of 11 means nothing was missed, 12 means that frame 11
  // was, and 14 means frames 11-13.
  if (next_frame <= frame + 1) return "";
  if (next_frame == frame + 2) {
    return "; frame " + std::to_string(frame + 1) + " goes by unsampled";
  }
  return "; frames " + std::to_string(frame + 1) + "-" + std::to_string(next_frame - 1) +
         " go by unsampled";
}

// Writes the events of a run, in plain words or as JSON lines.
class EventWriter {
 public:
  EventWriter(std::ostream& out, bool json) : out_(out), json_(json) {}
  // `rename_result`: the card's result, for a rename; `time`: the frame's, for a switch.
  void write(const sim::Event& event, int rename_result, const SwitchTime& time);
  void stats(const sim::Firmware::Counters& calls, const std::optional<sim::MachineStats>& machine);
  // Which folder sits at each active path now, by where it was before the run.
  void where(const std::vector<std::pair<std::string, std::string>>& now);
  void log_failed();
  // The run was stopped by `signal` after `frames` frames.
  void stopped(int signal, int frames);
  void finish(int frames);

 private:
  std::ostream& out_;
  bool json_;
};

void EventWriter::write(const sim::Event& event, int rename_result, const SwitchTime& time) {
  const std::string frame = std::to_string(event.frame);
  using Kind = sim::Event::Kind;
  if (json_) {
    out_ << "{\"frame\":" << frame << ",\"event\":";
    switch (event.kind) {
      case Kind::kSwitch:
        out_ << "\"switch\",\"took\":{" << duration_json(time.ns) << "}";
        break;
      case Kind::kRename:
        out_ << "\"rename\",\"from\":" << check::json_string(event.from)
             << ",\"to\":" << check::json_string(event.to)
             << ",\"ok\":" << (event.ok ? "true" : "false");
        if (!event.ok)
          out_ << ",\"why\":" << check::json_string(check::rename_failure(rename_result));
        break;
      case Kind::kLog:
        out_ << "\"log\",\"line\":" << check::json_string(event.text);
        break;
      case Kind::kMessage:
        if (const char* kind = check::message_kind_name(event.message)) {
          out_ << "\"message\",\"kind\":\"" << kind
               << "\",\"text\":" << check::json_string(event.text);
        } else {
          out_ << "\"message\",\"kind\":null,\"text\":null";
        }
        break;
    }
    out_ << "}\n";
    return;
  }
  out_ << "frame " << frame << ": ";
  switch (event.kind) {
    case Kind::kSwitch: {
      out_ << "chord pressed: the switch took " << duration_words(time.ns) << " on the Memory Stick"
           << unsampled(event.frame, time.next_frame);
      break;
    }
    case Kind::kRename:
      out_ << "rename " << check::printable(event.from) << " -> " << check::printable(event.to)
           << (event.ok ? " (done)" : " (FAILED: " + check::rename_failure(rename_result) + ")");
      break;
    case Kind::kLog:
      out_ << "event log: " << check::printable(event.text);
      break;
    case Kind::kMessage:
      if (const char* kind = check::message_kind_name(event.message)) {
        out_ << "screen shows the " << kind << " message \"" << check::printable(event.text)
             << "\"";
      } else {
        out_ << "screen shows no message";
      }
      break;
  }
  out_ << "\n";
}

void EventWriter::stats(const sim::Firmware::Counters& calls,
                        const std::optional<sim::MachineStats>& machine) {
  std::vector<std::pair<std::string, uint64_t>> figures = {
      {"getstat", calls.getstat}, {"open", calls.open},     {"read", calls.read},
      {"write", calls.write},     {"seek", calls.seek},     {"close", calls.close},
      {"rename", calls.rename},   {"vblank", calls.vblank},
  };
  if (machine) {
    auto per = [](uint64_t total, uint64_t count) { return count ? total / count : 0; };
    const std::vector<std::pair<std::string, uint64_t>> more = {
        {"worker_stack_used", machine->worker_stack_used},
        {"worker_stack_size", machine->worker_stack_size},
        {"instructions", machine->instructions},
        {"instructions_per_idle_frame", per(machine->idle_instructions, machine->idle_frames)},
        {"instructions_per_drawing_frame",
         per(machine->drawing_instructions, machine->drawing_frames)},
        {"instructions_per_switch", per(machine->switch_instructions, machine->switches)},
        {"switches", machine->switches},
        {"draw", machine->draws},
        {"examined_entries", machine->examined_entries},
        {"fb_reads", machine->fb_reads},
        {"fb_writes", machine->fb_writes},
    };
    figures.insert(figures.end(), more.begin(), more.end());
  }
  if (json_) {
    out_ << "{\"event\":\"stats\"";
    for (const auto& [name, value] : figures) out_ << ",\"" << name << "\":" << value;
    out_ << "}\n";
  } else {
    out_ << "figures:\n";
    for (const auto& [name, value] : figures) out_ << "  " << name << ": " << value << "\n";
    if (!machine) {
      out_ << "  (stack, instruction and frame-buffer figures need the PRX: --module "
              "pathrotator.prx)\n";
    }
  }
}

void EventWriter::where(const std::vector<std::pair<std::string, std::string>>& now) {
  for (const auto& [active, from] : now) {
    if (json_) {
      out_ << "{\"event\":\"at\",\"active\":" << check::json_string(active) << ",\"was_at\":";
      if (from.empty()) {
        out_ << "null}\n";
      } else {
        out_ << check::json_string(from) << "}\n";
      }
    } else if (from.empty()) {
      out_ << "at " << check::printable(active) << " now: no folder\n";
    } else if (from == active) {
      out_ << "at " << check::printable(active)
           << " now: the folder that was there before the run\n";
    } else {
      out_ << "at " << check::printable(active) << " now: the folder that was at "
           << check::printable(from) << " before the run\n";
    }
  }
}

void EventWriter::log_failed() {
  if (json_) {
    out_ << "{\"event\":\"log-failed\",\"log\":" << check::json_string(EVENT_LOG_PATH) << "}\n";
  } else {
    out_ << "the event log " << EVENT_LOG_PATH
         << " could not be written: the module's error lines are lost (is the card full or "
            "locked, or is a folder in the way?)\n";
  }
}

void EventWriter::stopped(int signal, int frames) {
  // The handler is installed for two signals, so whatever is not SIGINT is SIGTERM. A third signal
  // would need a name here.
  const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  if (json_) {
    // Frames count from 0, so after 5 frames the last one run is frame 4.
    out_ << "{\"frame\":" << frames - 1 << ",\"event\":\"stopped\",\"signal\":\"" << name
         << "\"}\n";
  } else {
    out_ << "stopped by " << (signal == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM") << " after frame "
         << frames - 1 << ", once the frame and any switch in it had finished\n";
  }
}

void EventWriter::finish(int frames) {
  if (json_) {
    out_ << "{\"frame\":" << frames << ",\"event\":\"end\"}\n";
  } else {
    out_ << frames << " frames run\n";
  }
}

// A volatile sig_atomic_t is what a signal handler may portably write while the program reads it.
// 0 means that no signal has come.
volatile std::sig_atomic_t stop_signal = 0;

// The handler does no more than store the number, because little else may be done inside one. If
// two signals come, the later one is kept.
extern "C" void note_stop(int signal) { stop_signal = signal; }

// While it lives, SIGINT and SIGTERM only ask the run to stop after its frame, so that a
// switch that has begun always ends.
class StopOnSignals {
 public:
  StopOnSignals() {
    // Clearing comes before the handlers go in: a signal left from an earlier run must not stop
    // this one, and one that arrives just after installation must not be wiped out.
    stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, a restartable system call that a signal interrupts is resumed instead of
    // failing with EINTR, so a file operation on the card is not cut short.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopOnSignals() {
    // The handling that was in force before is put back, so Ctrl-C acts afterwards as it did for
    // the caller.
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  // A copy would put the old handlers back when it died, while the original still counted on its
  // own.
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  int signal() const { return stop_signal; }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

using sim::folded;

// Where the folders went: each folder's path before the run, by the item it is on the
// card now. Items are named as the card names them (its stored paths, case aside), so that
// two spellings of one path, such as "ms0:/PSP//GAME" and "ms0:/PSP/GAME", are one place.
class FolderTrail {
 public:
  explicit FolderTrail(const sim::Card& card) : card_(card) {}

  // A rename that was made: the item stays in its folder under the last part of `to`.
  void follow_rename(const std::string& from, const std::string& to) {
    const std::string old_key = place_of(from);
    const size_t slash = old_key.rfind('/');
    const std::string_view name = std::string_view(to).substr(to.rfind('/') + 1);
    const std::string new_key =
        (slash == std::string::npos ? std::string() : old_key.substr(0, slash + 1)) + folded(name);
    auto it = was_at_.find(old_key);
    const std::string origin = it == was_at_.end() ? from : it->second;
    if (it != was_at_.end()) was_at_.erase(it);
    was_at_[new_key] = origin;
    gone_.insert(old_key);
    gone_.erase(new_key);
  }
  // Where the folder now at `path` was before the run; `path` itself when it has not moved,
  // and "" when it left and nothing came in.
  std::string was_at(const std::string& path) const {
    const std::string k = place_of(path);
    if (auto it = was_at_.find(k); it != was_at_.end()) return it->second;
    return gone_.contains(k) ? "" : path;
  }

  // The item that `path` names on the card, case aside; the text itself where the card
  // places nothing.
  std::string place_of(const std::string& path) const {
    const std::optional<std::string> stored = card_.resolve(path);
    return stored ? folded(*stored) : "?" + path;
  }

 private:
  const sim::Card& card_;
  std::map<std::string, std::string> was_at_;
  std::set<std::string> gone_;
};

// The active paths of the card's switch list as the module reads it, in list order, each
// once, comment lines left out: for the closing words on where the folders are. The
// module's own reader runs in a handheld of its own on the same card: the shared object
// of --module, or the one beside this program when that is a PRX.
std::vector<std::string> active_paths(const RunConfig& config) {
  sim::HandheldOptions options;
  options.ms0 = config.ms0;
  options.module = sim::is_prx_file(config.module) ? default_module() : config.module;
  options.runner = sim::native_runner();
  sim::ObservedHandheld reader(std::move(options));
  reader.boot();
  std::vector<check::ModuleEntry> entries;
  try {
    entries = module_list_entries(reader);
  } catch (const UsageError&) {
    return {};  // no list: no active paths to tell of
  }
  std::vector<std::string> paths;
  std::set<std::string> seen;
  const FolderTrail card(reader.card());
  for (size_t i = 0; i < entries.size(); i++) {
    const std::string& active = entries[i].active;
    if (active.empty() || check::comment_text(active, i == 0)) continue;
    if (seen.insert(card.place_of(active)).second) paths.push_back(active);
  }
  return paths;
}

// Looks at the PNG's header alone. The image is decoded later, by read_png in run_module, which
// can still fail on damaged pixel data.
void validate_background(const fs::path& file) {
  std::pair<uint32_t, uint32_t> size;
  try {
    size = png_size(file);
  } catch (const std::exception& e) {
    throw UsageError(file.string() +
                     ": not a readable PNG file: --background takes a 480x272 "
                     "PNG image");
  }
  if (size.first != 480 || size.second != 272) {
    throw UsageError(file.string() + ": the background must be 480x272, not " +
                     std::to_string(size.first) + "x" + std::to_string(size.second) +
                     " pixels: resize it to 480 wide and 272 high");
  }
}

}  // namespace

void validate_run_config(const RunConfig& config) {
  require_card_and_module(config.ms0, config.module);
  if (const auto why = not_a_memory_stick(config.ms0)) {
    throw UsageError(*why + ". Nothing was written");
  }
  if (config.frames < 0) throw UsageError("--frames must be 0 or more");
  // With 600 frames the last one is 599, so input at frame 600 is refused. The advice is then 602,
  // which leaves one frame after the last input.
  if (const auto last = config.input.last_frame(); last && *last >= config.frames) {
    throw UsageError("--input: buttons at frame " + std::to_string(*last) +
                     ", but the run has only frames 0 to " + std::to_string(config.frames - 1) +
                     ": give --frames " + std::to_string(*last + 2) + " or more");
  }
  if (config.background) validate_background(*config.background);
  if (config.menu_buffers != 1 && config.menu_buffers != 2) {
    throw UsageError("--menu-buffers " + std::to_string(config.menu_buffers) +
                     ": the menu draws with 1 or 2 frame buffers: give 1 or 2");
  }
  for (const auto& [frame, file] : config.screenshots) {
    if (frame >= config.frames) {
      throw UsageError("--screenshot " + std::to_string(frame) + ":" + file.string() +
                       ": the run has only " + std::to_string(config.frames) +
                       " frames: give --frames " + std::to_string(frame + 1) + " or more");
    }
    // Whether the file exists is noted before the probe, because opening it for append creates it.
    // Append mode leaves an existing file's content as it was, and a file that the probe made is
    // removed again.
    const bool existed = fs::exists(file);
    std::ofstream probe(file, std::ios::binary | std::ios::app);
    if (!probe) throw UsageError(file.string() + ": cannot write a screenshot there");
    probe.close();
    if (!existed) fs::remove(file);
  }
}

RunResult run_module(const RunConfig& config, std::ostream& out, std::ostream* progress) {
  validate_run_config(config);
  const CardLock lock(config.ms0, true);
  sim::HandheldOptions options;
  options.ms0 = config.ms0;
  options.module = config.module;
  options.runner = sim::runner_for(options.module);
  if (config.background) options.backdrop = read_png(*config.background);
  options.menu_buffers = config.menu_buffers;
  options.firmware = config.firmware;
  sim::ObservedHandheld handheld(std::move(options));
  const std::vector<std::string> actives = active_paths(config);
  handheld.boot();

  EventWriter writer(out, config.json);
  RunResult result;
  FolderTrail trail(handheld.card());
  const auto start = std::chrono::steady_clock::now();
  auto shown = start;
  const StopOnSignals stop;
  int frames = config.frames;
  for (int frame = 0; frame < config.frames; frame++) {
    const std::vector<sim::Event> events = handheld.step_refresh(config.input.at(frame));
    const SwitchTime time{handheld.last_pass_ns(), handheld.next_pass_refresh()};
    for (const sim::Event& event : events) {
      if (event.kind == sim::Event::Kind::kRename && event.ok)
        trail.follow_rename(event.from, event.to);
      writer.write(event, event.result, time);
      result.events.push_back(event);
    }
    out.flush();
    for (const auto& [shot_frame, file] : config.screenshots) {
      if (shot_frame == frame) {
        write_rgb_png(file, 480, 272, handheld.display().screen_rgb());
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress && now - start > std::chrono::seconds(2) &&
        now - shown > std::chrono::milliseconds(250)) {
      *progress << "\rframe " << frame + 1 << " of " << config.frames << std::flush;
      shown = now;
    }
    if (stop.signal() != 0) {
      frames = frame + 1;
      break;
    }
    if (config.realtime) {
      std::this_thread::sleep_until(
          start +
          std::chrono::nanoseconds(sim::kVblankPeriodNs * static_cast<uint64_t>(frame + 1)));
    }
  }
  if (progress && shown != start) *progress << "\n";
  result.signal = stop.signal();
  if (result.signal != 0) writer.stopped(result.signal, frames);
  if (handheld.observer().log_failed()) writer.log_failed();
  std::vector<std::pair<std::string, std::string>> now;
  for (const std::string& active : actives) {
    const bool folder = handheld.card().type(active) == sim::StoredType::kFolder;
    const std::string from = folder ? trail.was_at(active) : "";
    now.emplace_back(
        active, !from.empty() && trail.place_of(from) == trail.place_of(active) ? active : from);
  }
  writer.where(now);
  if (config.stats) writer.stats(handheld.firmware().counters(), handheld.runner().stats());
  result.frames = frames;
  writer.finish(frames);
  out.flush();
  return result;
}

}  // namespace pathrotator::tools
