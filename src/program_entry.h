// The entry shared by the console programs: each defines `run`, which takes the command line
// in the platform's own characters and returns the exit status.
#pragma once

#include "platform.h"

int run(int argc, native_char** argv);
