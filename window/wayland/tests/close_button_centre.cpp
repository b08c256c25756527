// Prints where the frame puts the centre of its close button on a window of the size given, in
// logical pixels from the window's top left corner: the end-to-end test clicks there.
// Usage: close_button_centre WIDTH HEIGHT

#include <QPointF>
#include <QSizeF>

#include <cstdio>
#include <cstdlib>

#include "frame_layout.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const QSizeF surface(std::atof(argv[1]), std::atof(argv[2]));
    const QPointF centre = closeButtonRect(surface).center();
    std::printf("%g %g\n", centre.x(), centre.y());
    return 0;
}
