#pragma once

// What the leak check of a build with AddressSanitizer leaves out of its report: what libraries
// keep for ever by design or by fault, never the program's own.

// Leaves the Wayland surfaces of the application's windows out, from now on: libwayland-client
// keeps a destroyed surface's proxy for ever when an event that arrives later names it (the
// keyboard's leave of a closed window): it clears the argument but keeps its hold. Call once the
// application is made.
void keepWaylandSurfacesFromLeakCheck();
