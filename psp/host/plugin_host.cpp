// pathrotator-host.prx: a test program for PPSSPP that stands in for a custom firmware's
// plug-in loader and for a system menu that draws, with pathrotator.prx loaded beside it.
//
// Three threads:
// - the loader (the host's own entry): reads the settings, paints both frame buffers,
//   puts buffer 0 on show, starts the other two threads, then loads and starts
//   ms0:/seplugins/pathrotator.prx as a plug-in loader does (once, or twice as for a
//   line in two plug-in lists) and writes the results;
// - the menu: after each vertical blank repaints a backdrop, into the buffer not on show
//   that it then puts on show from the next vertical blank (two buffers), or into the one
//   buffer; at the priority the settings give;
// - the recorder, above every other thread: in each frame, half a frame after the
//   vertical blank, when the menu and the module have drawn, notes which buffer is on
//   show and how many of the overlay's white pixels each buffer holds in its top lines,
//   and copies those lines of the buffer on show at the frames the settings name. After
//   the frames it records it writes everything to the card, and done.txt last.
//
// Files, all in ms0:/pathrotator-host/ (the folder must exist):
// - settings.txt, read at start: words and numbers, each setting a name and its value:
//     buffers 1|2      (2)  frame buffers the menu draws into
//     priority N       (15) the menu thread's priority; the module's thread has 14, and a
//                           smaller number runs first
//     frames N         (600, at most 1200) frames the recorder records
//     snapshot N       (none, up to 4 times) a frame whose top lines are copied
//     loads N          (1, at most 2) times the loader loads and starts the plug-in's
//                      file, as two plug-in lists that both name it do
// - results.txt: for each load, "load 0x%08X" with sceKernelLoadModule's result, then,
//   once sceKernelStartModule returns, "start 0x%08X status 0x%08X frame N": its result,
//   the module's start status, and the recorder's frame at that moment; a load that fails
//   is not started;
// - frames.txt: a line per recorded frame, from frame 0: the buffer on show (0, 1, or -
//   for neither) and the count of pixels 0x00ffffff in the top lines of buffer 0 and 1;
// - frame-N.raw: the top lines of the buffer on show in frame N, 512 little-endian words
//   a line;
// - done.txt, written after all the others.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "psp_firmware.h"
#include "runtime/module_info.h"

__attribute__((section(MODULE_INFO_SECTION), used)) const module_info_record module_info = {
    0, {1, 1}, "PathrotatorHost", 0, 0, 0, 0, 0,
};

#define FOLDER "ms0:/pathrotator-host/"
#define LINE_WIDTH 512
#define LINES 272
#define VISIBLE_WIDTH 480
#define BUFFER_WORDS (LINE_WIDTH * LINES)
// The lines that the recorder counts and copies: the overlay's text lies in them.
#define BAND_LINES 32
#define MAX_FRAMES 1200
#define MAX_SNAPSHOTS 4
// The menu's backdrop. Its top byte is 0xff, so it never equals a pixel that the overlay
// stores (top byte 0).
#define BACKDROP 0xff603818u
#define OVERLAY_WHITE 0x00ffffffu
#define RECORDER_PRIORITY 8
#define HALF_FRAME_US 8000

static char plugin_path[] = "ms0:/seplugins/pathrotator.prx";

static uint32_t* const frame_buffers[2] = {
    reinterpret_cast<uint32_t*>(0x04000000),
    reinterpret_cast<uint32_t*>(0x04000000 + BUFFER_WORDS * 4),
};

static int setting_buffers = 2;
static int setting_priority = 15;
static int setting_frames = 600;
static int setting_loads = 1;
static int setting_snapshots[MAX_SNAPSHOTS];
static int snapshot_count = 0;

// The recorder's frame, counted from its first vertical blank.
static volatile int recorder_frame = 0;

struct frame_record {
  int8_t shown;  // 0, 1, or -1 for neither buffer
  uint16_t white[2];
};
static frame_record frame_records[MAX_FRAMES];
static uint32_t snapshots[MAX_SNAPSHOTS][BAND_LINES * LINE_WIDTH];

// ---------------------------------------------------------------------------
// Text and files
// ---------------------------------------------------------------------------

// Appends `text` at `*end`.
static void put_text(char** end, const char* text) {
  while (*text != '\0') *(*end)++ = *text++;
}

static void put_decimal(char** end, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *(*end)++ = digits[--count];
}

static void put_hex(char** end, uint32_t value) {
  put_text(end, "0x");
  for (int shift = 28; shift >= 0; shift -= 4) {
    *(*end)++ = "0123456789ABCDEF"[(value >> shift) & 0xf];
  }
}

// Writes `size` bytes to the file, created or emptied, or appended to its end.
static void write_file(const char* path, const void* data, uint32_t size, int append) {
  int flags = FW_O_WRONLY | FW_O_CREAT | (append ? FW_O_APPEND : FW_O_TRUNC);
  int fd = sceIoOpen(path, flags, 0777);
  if (fd < 0) return;
  sceIoWrite(fd, data, size);
  sceIoClose(fd);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

static int is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The word at `*at`, NUL-terminated in place; `*at` moves past it. Empty at the end.
static char* next_word(char** at) {
  while (is_space(**at)) (*at)++;
  char* word = *at;
  while (**at != '\0' && !is_space(**at)) (*at)++;
  if (**at != '\0') *(*at)++ = '\0';
  return word;
}

static int to_number(const char* word) {
  int value = 0;
  for (; *word >= '0' && *word <= '9'; word++) value = value * 10 + (*word - '0');
  return value;
}

static void apply_setting(const char* name, int value) {
  if (strcmp(name, "buffers") == 0 && (value == 1 || value == 2)) setting_buffers = value;
  if (strcmp(name, "priority") == 0 && value > 0) setting_priority = value;
  if (strcmp(name, "frames") == 0 && value > 0 && value <= MAX_FRAMES) setting_frames = value;
  if (strcmp(name, "loads") == 0 && (value == 1 || value == 2)) setting_loads = value;
  if (strcmp(name, "snapshot") == 0 && snapshot_count < MAX_SNAPSHOTS) {
    setting_snapshots[snapshot_count++] = value;
  }
}

// Reads settings.txt; without it the defaults stand.
static void read_settings(void) {
  static char text[512];
  int fd = sceIoOpen(FOLDER "settings.txt", FW_O_RDONLY, 0);
  if (fd < 0) return;
  int length = sceIoRead(fd, text, sizeof text - 1);
  sceIoClose(fd);
  text[length > 0 ? length : 0] = '\0';
  char* at = text;
  for (;;) {
    char* name = next_word(&at);
    char* value = next_word(&at);
    if (*name == '\0' || *value == '\0') return;
    apply_setting(name, to_number(value));
  }
}

// ---------------------------------------------------------------------------
// The menu
// ---------------------------------------------------------------------------

static void paint_backdrop(uint32_t* buffer) {
  for (uint32_t* p = buffer; p < buffer + BUFFER_WORDS; p += 4) {
    p[0] = BACKDROP;
    p[1] = BACKDROP;
    p[2] = BACKDROP;
    p[3] = BACKDROP;
  }
}

static void show(int buffer, int sync) {
  sceDisplaySetFrameBuf(frame_buffers[buffer], LINE_WIDTH, FW_PIXEL_FORMAT_8888, sync);
}

static int menu_thread(uint32_t, void*) {
  int shown = 0;
  for (;;) {
    sceDisplayWaitVblankStart();
    if (setting_buffers == 1) {
      paint_backdrop(frame_buffers[0]);
      continue;
    }
    shown = 1 - shown;
    paint_backdrop(frame_buffers[shown]);
    show(shown, FW_SETBUF_NEXT_FRAME);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The recorder
// ---------------------------------------------------------------------------

static uint16_t white_in_band(const uint32_t* buffer) {
  uint32_t count = 0;
  for (int y = 0; y < BAND_LINES; y++) {
    for (int x = 0; x < VISIBLE_WIDTH; x++) count += buffer[y * LINE_WIDTH + x] == OVERLAY_WHITE;
  }
  return static_cast<uint16_t>(count);
}

static int buffer_on_show(void) {
  void* top = 0;
  int width = 0, format = 0;
  // The fourth argument, taken as a number, asks for the buffer on show now (0) or from the
  // next vertical blank (1).
  sceDisplayGetFrameBuf(&top, &width, &format, NULL);
  uint32_t address = reinterpret_cast<uintptr_t>(top) & 0x0fffffff;
  for (int i = 0; i < 2; i++) {
    if (address == reinterpret_cast<uintptr_t>(frame_buffers[i])) return i;
  }
  return -1;
}

static void record_frame(int frame) {
  frame_record* record = &frame_records[frame];
  record->shown = static_cast<int8_t>(buffer_on_show());
  record->white[0] = white_in_band(frame_buffers[0]);
  record->white[1] = white_in_band(frame_buffers[1]);
  for (int i = 0; i < snapshot_count; i++) {
    if (setting_snapshots[i] == frame && record->shown >= 0) {
      memcpy(snapshots[i], frame_buffers[record->shown], sizeof snapshots[i]);
    }
  }
}

static void write_frames(void) {
  static char text[MAX_FRAMES * 16];
  char* end = text;
  for (int frame = 0; frame < setting_frames; frame++) {
    const frame_record* record = &frame_records[frame];
    if (record->shown < 0) {
      put_text(&end, "-");
    } else {
      put_decimal(&end, static_cast<uint32_t>(record->shown));
    }
    put_text(&end, " ");
    put_decimal(&end, record->white[0]);
    put_text(&end, " ");
    put_decimal(&end, record->white[1]);
    put_text(&end, "\n");
  }
  write_file(FOLDER "frames.txt", text, static_cast<uint32_t>(end - text), 0);
}

static void write_snapshots(void) {
  for (int i = 0; i < snapshot_count; i++) {
    char path[64];
    char* end = path;
    put_text(&end, FOLDER "frame-");
    put_decimal(&end, static_cast<uint32_t>(setting_snapshots[i]));
    put_text(&end, ".raw");
    *end = '\0';
    write_file(path, snapshots[i], sizeof snapshots[i], 0);
  }
}

static int recorder_thread(uint32_t, void*) {
  for (int frame = 0; frame < setting_frames; frame++) {
    sceDisplayWaitVblankStart();
    recorder_frame = frame;
    sceKernelDelayThread(HALF_FRAME_US);
    record_frame(frame);
  }
  write_frames();
  write_snapshots();
  write_file(FOLDER "done.txt", "done\n", 5, 0);
  for (;;) sceKernelDelayThread(1000000);
  return 0;
}

// ---------------------------------------------------------------------------
// The loader
// ---------------------------------------------------------------------------

static void start_thread(const char* name, FwThreadEntry entry, int priority) {
  int thread = sceKernelCreateThread(name, entry, priority, 16384, 0, NULL);
  if (thread >= 0) sceKernelStartThread(thread, 0, NULL);
}

// Loads and starts the plug-in as a custom firmware's loader does, with its path as the
// start argument, and writes each result to results.txt as it comes, after those of an
// earlier load when `again`: a start that never returns leaves the load's line alone.
static void load_plugin(int again) {
  char line[80];
  char* end = line;
  int module = sceKernelLoadModule(plugin_path, 0, NULL);
  put_text(&end, "load ");
  put_hex(&end, static_cast<uint32_t>(module));
  put_text(&end, "\n");
  write_file(FOLDER "results.txt", line, static_cast<uint32_t>(end - line), again);
  if (module < 0) return;

  int status = 0;
  int started = sceKernelStartModule(module, strlen(plugin_path) + 1, plugin_path, &status, NULL);
  end = line;
  put_text(&end, "start ");
  put_hex(&end, static_cast<uint32_t>(started));
  put_text(&end, " status ");
  put_hex(&end, static_cast<uint32_t>(status));
  put_text(&end, " frame ");
  put_decimal(&end, static_cast<uint32_t>(recorder_frame));
  put_text(&end, "\n");
  write_file(FOLDER "results.txt", line, static_cast<uint32_t>(end - line), 1);
}

int module_start(uint32_t, void*) {
  read_settings();
  paint_backdrop(frame_buffers[0]);
  paint_backdrop(frame_buffers[1]);
  show(0, FW_SETBUF_IMMEDIATE);
  start_thread("host_recorder", recorder_thread, RECORDER_PRIORITY);
  start_thread("host_menu", menu_thread, setting_priority);
  for (int load = 0; load < setting_loads; load++) load_plugin(load > 0);
  for (;;) sceKernelDelayThread(1000000);
  return 0;
}
