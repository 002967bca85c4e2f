// The terminal side's set-up record and its hooks; what they mean is
// term_setup.h's.
#include "term/term_setup.h"

namespace {

TermSetup settings;

}  // namespace

TermHooks term_hooks;

void term_setup(const TermSetup& setup) { settings = setup; }

const TermSetup& term_settings() { return settings; }
