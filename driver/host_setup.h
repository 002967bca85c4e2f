// Laying the host options (run/host_options.h) out on the floors below:
// each is handed the values it needs through its own set-up call.
#pragma once

#include <string>

// Applies host_options: drive mapping (or the documented defaults, with
// diskette images read into their folders), free-space caps, memory and
// clock to the DOS layer; the time limit and --unconfined-programs to the
// command processor; the key script, --screen-dump, --quiet and whether
// the answers come from a file to the terminal side; --kit-key to the kit.
// 0, or -1 with *error set.
int host_options_apply(std::string* error);

// The hooks through which the terminal side reaches the DOS layer: F4's
// diskette swap and the console held while the terminal is the screen.
void register_lower_hooks();
