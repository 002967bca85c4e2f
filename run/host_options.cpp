// The host options' one record; reading them is cli/'s, laying them out on
// the floors below is driver/host_setup.cpp's.
#include "run/host_options.h"

HostOptions host_options;
