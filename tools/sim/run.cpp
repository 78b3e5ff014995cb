#include "run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <thread>

#include "handheld/handheld.h"
#include "json_text.h"
#include "png_file.h"
#include "switching/switch_list.h"

namespace pathrotator::tools {

namespace fs = std::filesystem;

namespace {

std::string results(const std::vector<int>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) out += ',';
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

const char* message_kind_name(sim::Event::Message kind) {
  switch (kind) {
    case sim::Event::Message::kStatus:
      return "status";
    case sim::Event::Message::kError:
      return "error";
    case sim::Event::Message::kBanner:
      return "banner";
    case sim::Event::Message::kNone:
      break;
  }
  return nullptr;
}

std::string describe_result(int result) {
  switch (result) {
    case SWITCH_NONE:
      return "-1 (nothing to do)";
    case SWITCH_RENAME_FAILED:
      return "-2 (rename failed)";
    case SWITCH_LIST_MISSING:
      return "-3 (switch list cannot be opened)";
    default:
      return std::to_string(result);
  }
}

fs::path default_module() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (error ? fs::path(".") : self.parent_path()) / PATHROTATOR_NATIVE_MODULE_NAME;
}

void check_run(const RunConfig& config) {
  if (config.ms0.empty()) throw UsageError("--ms0 DIR is required");
  if (!fs::is_directory(config.ms0)) {
    throw UsageError(config.ms0.string() + ": no such folder for the Memory Stick");
  }
  if (!fs::is_regular_file(config.module)) {
    throw UsageError(config.module.string() + ": no such module file");
  }
  if (config.frames < 0) throw UsageError("--frames must be 0 or more");
  if (config.background) {
    try {
      const sim::Image image = read_png(*config.background);
      if (image.width != 480 || image.height != 272) {
        throw UsageError(config.background->string() + ": the background must be 480x272, not " +
                         std::to_string(image.width) + "x" + std::to_string(image.height));
      }
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      throw UsageError(e.what());
    }
  }
  for (const auto& [frame, file] : config.screenshots) {
    if (frame >= config.frames) {
      throw UsageError("--screenshot " + std::to_string(frame) + ":" + file.string() +
                       ": the run has only " + std::to_string(config.frames) + " frames");
    }
    const bool existed = fs::exists(file);
    std::ofstream probe(file, std::ios::binary | std::ios::app);
    if (!probe) throw UsageError(file.string() + ": cannot write a screenshot there");
    probe.close();
    if (!existed) fs::remove(file);
  }
}

void EventWriter::write(const sim::Event& event) {
  const std::string frame = std::to_string(event.frame);
  using Kind = sim::Event::Kind;
  if (json_) {
    out_ << "{\"frame\":" << frame << ",\"event\":";
    switch (event.kind) {
      case Kind::kSwitch:
        out_ << "\"switch\",\"park\":" << event.park << ",\"activate\":" << results(event.activate);
        break;
      case Kind::kRename:
        out_ << "\"rename\",\"from\":" << json_string(event.from)
             << ",\"to\":" << json_string(event.to) << ",\"ok\":" << (event.ok ? "true" : "false");
        break;
      case Kind::kLog:
        out_ << "\"log\",\"line\":" << json_string(event.text);
        break;
      case Kind::kMessage:
        if (const char* kind = message_kind_name(event.message)) {
          out_ << "\"message\",\"kind\":\"" << kind << "\",\"text\":" << json_string(event.text);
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
      out_ << "chord pressed: park_entry gave " << describe_result(event.park);
      for (size_t i = 0; i < event.activate.size(); i++) {
        out_ << (i == 0 ? ", activate_entry gave " : ", then from the top ")
             << describe_result(event.activate[i]);
      }
      break;
    }
    case Kind::kRename:
      out_ << "rename " << printable(event.from) << " -> " << printable(event.to)
           << (event.ok ? " (done)" : " (FAILED)");
      break;
    case Kind::kLog:
      out_ << "event log: " << printable(event.text);
      break;
    case Kind::kMessage:
      if (const char* kind = message_kind_name(event.message)) {
        out_ << "screen shows the " << kind << " message \"" << printable(event.text) << "\"";
      } else {
        out_ << "screen shows no message";
      }
      break;
  }
  out_ << "\n";
}

void EventWriter::end(int frames) {
  if (json_) {
    out_ << "{\"frame\":" << frames << ",\"event\":\"end\"}\n";
  } else {
    out_ << frames << " frames run\n";
  }
}

void EventWriter::stats(const sim::Firmware::Counters& calls,
                        const std::optional<sim::MachineStats>& machine) {
  std::vector<std::pair<std::string, uint64_t>> figures = {
      {"dopen", calls.dopen}, {"dclose", calls.dclose}, {"open", calls.open},
      {"read", calls.read},   {"write", calls.write},   {"seek", calls.seek},
      {"close", calls.close}, {"rename", calls.rename}, {"draw", calls.draw},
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

RunResult run_module(const RunConfig& config, std::ostream& out) {
  check_run(config);
  sim::HandheldOptions options;
  options.ms0 = config.ms0;
  options.module = config.module;
  if (config.background) options.backdrop = read_png(*config.background);
  sim::Handheld handheld(std::move(options));
  handheld.boot();

  EventWriter writer(out, config.json);
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  for (int frame = 0; frame < config.frames; frame++) {
    handheld.set_buttons(config.input.at(frame));
    for (const sim::Event& event : handheld.step()) {
      writer.write(event);
      result.events.push_back(event);
    }
    for (const auto& [shot_frame, file] : config.screenshots) {
      if (shot_frame == frame) {
        write_rgb_png(file, 480, 272, handheld.display().screen_rgb());
      }
    }
    if (config.realtime) {
      std::this_thread::sleep_until(
          start +
          std::chrono::nanoseconds(sim::kVblankPeriodNs * static_cast<uint64_t>(frame + 1)));
    }
  }
  result.frames = config.frames;
  writer.end(config.frames);
  if (config.stats) writer.stats(handheld.firmware().counters(), handheld.runner().stats());
  out.flush();
  return result;
}

}  // namespace pathrotator::tools
