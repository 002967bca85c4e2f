// The target analysis: whether the chosen installation root holds an
// installation to update or takes a fresh one, the checks that the kit
// fits what is installed, the questions about document forms, the file
// "version", the free space and the kit's control flags. Every refusal is
// a fatal report. Keeping the previous version is existing/previous_version's.
#pragma once

#include <cstdint>

// One step of the run, after the distribution has been checked. Returns
// with install_state.install_kind set (1 update, 2 fresh), or ends the run.
// `default_root` is entry 0 as the control file gave it, before the target
// dialog moved it.
void analyse_target(const char* default_root);

// 0x2000 when `drive` has at least `required_kb` kilobytes free, else 1.
// *free_kb gets the free kilobytes (clusters x sector size x sectors per
// cluster / 1024, in 32 bits; 0 for an unmapped drive).
int check_free_space(int drive, int32_t required_kb, uint32_t* free_kb);

// The install-time question over the title screen: five text lines and
// the list " ДА " / " НЕТ " (initially " НЕТ "). 0 for " ДА ", 1 for
// " НЕТ "; Esc, F10 or Tab end the run without a message. The keyboard's
// form of the install-time question (AnswerSource::question).
int ask_question(const char* const lines[5]);
