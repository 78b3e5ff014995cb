// What the worker thread's frame loop answers to and what it shows.
#ifndef PATHROTATOR_RUNTIME_FRAME_LOOP_H
#define PATHROTATOR_RUNTIME_FRAME_LOOP_H

#include "psp_firmware.h"

// The worker thread's stack, in bytes: all that the frame loop and the switch below it
// may use. The PRX's stack check and the simulators take it from here.
#define WORKER_STACK_SIZE 4096

// The chord that switches: R trigger and D-pad Right held together, pressed anew.
#define CHORD_MASK (FW_BUTTON_R_TRIGGER | FW_BUTTON_RIGHT)

// Frames that each message stays on screen after it is set.
#define MESSAGE_FRAMES 200

// Where a message's first character lies, in pixels from the top-left corner.
#define MESSAGE_X 10
#define MESSAGE_Y 10

// Shown when a switch fails; the event log says why.
#define ERROR_MESSAGE "There has been an ERROR! Check logs for details."
// Shown once the module has started.
#define LOAD_BANNER "PATHRotator PSP 1.0 by Vorn loaded"

#endif  // PATHROTATOR_RUNTIME_FRAME_LOOP_H
