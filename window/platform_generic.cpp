#include "platform.h"

// Without a window decoration of the program's own, nothing needs setting up before the
// application starts.
void preparePlatform() {}
