// The scenario menu: when the distribution directory holds "scen.set", the
// user (or the answer file) picks one of the kit's variants and the run
// loads that variant's control file. The file's format and parser are
// scenario_file.h's; the title screen under the menu is the driver's.
#pragma once

#include <cstdint>

struct ScenarioFile;

// `name` holds the first control file found (a buffer of at least 80
// bytes) and *size its length. Without "scen.set" both stay as they are.
// Otherwise the menu is shown: 0 with name and size those of the chosen
// variant, or -1 when the user left it with Esc or F10 (nothing has been
// written anywhere). A damaged "scen.set", or a chosen variant whose
// control file is missing, ends the run with code 0x107 (0x001 when the
// file cannot be read, 0x101 without memory for it).
int scenario_menu(char* name, uint32_t* size);

// The menu's keyboard form, for the answer sources (AnswerSource::variant):
// the variants' titles in a pick list in the dialog box; the index chosen,
// or a negative value for Esc or F10. The answer file's form is
// answer_variant of run/answers.h.
int scenario_menu_keyboard(const ScenarioFile& menu);
