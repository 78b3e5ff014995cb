#include <stddef.h>
#include <stdint.h>

#include "overlay/overlay.h"
#include "psp_firmware.h"
#include "runtime/frame_loop.h"
#include "runtime/module_info.h"
#include "switching/switch_list.h"

#define START_DELAY_US 3000000

static const char error_message[] = ERROR_MESSAGE;
static const char load_banner[] = LOAD_BANNER;

int module_start(uint32_t args, void* argp) {
  int thread = sceKernelCreateThread("pathrotator", main_thread, 14, WORKER_STACK_SIZE, 0, NULL);
  if (thread >= 0) {
    sceKernelStartThread(thread, args, argp);
  }
  return 0;
}

// Whether a switching result ends the switch with the error message.
static int switch_failed(int result) {
  return result == SWITCH_RENAME_FAILED || result == SWITCH_LIST_MISSING;
}

// Parks the entry at its active path and brings in the next one, wrapping to the top.
// Sets the counter of the message that tells the outcome.
static void run_switch(int32_t* status_frames, int32_t* error_frames) {
  int parked = park_entry();
  if (switch_failed(parked)) {
    *error_frames = MESSAGE_FRAMES;
    return;
  }
  int activated = activate_entry(parked + 1);
  if (activated == SWITCH_NONE) {
    activated = activate_entry(0);
  }
  if (switch_failed(activated)) {
    *error_frames = MESSAGE_FRAMES;
  } else {
    *status_frames = MESSAGE_FRAMES;
  }
}

int main_thread(uint32_t args, void* argp) {
  (void)args;
  (void)argp;
  sceKernelDelayThread(START_DELAY_US);
  overlay_setup();

  int32_t status_frames = 0;
  int32_t error_frames = 0;
  int32_t banner_frames = MESSAGE_FRAMES;
  // As if the chord had been held before the loop began: a chord that is held through
  // start-up does not switch until it is pressed anew.
  uint32_t previous_buttons = CHORD_MASK;
  FwCtrlSample pad;

  for (;;) {
    sceCtrlPeekBufferPositive(&pad, 1);
    if (pad.buttons != previous_buttons && (pad.buttons & CHORD_MASK) == CHORD_MASK) {
      run_switch(&status_frames, &error_frames);
    }
    previous_buttons = pad.buttons;

    if (status_frames > 0) {
      overlay_draw_text(MESSAGE_X, MESSAGE_Y, status_message);
      status_frames--;
    } else if (error_frames > 0) {
      overlay_draw_text(MESSAGE_X, MESSAGE_Y, error_message);
      error_frames--;
    } else if (banner_frames > 0) {
      overlay_draw_text(MESSAGE_X, MESSAGE_Y, load_banner);
      banner_frames--;
    }

    sceDisplayWaitVblankStart();
  }
}
