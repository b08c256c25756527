#pragma once

#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <Qt>

// Where the parts of the program's own window frame lie on the window's surface, frame included,
// in logical pixels.

// What lies under a point of the surface: the frame is the title bar and the border, where a
// press moves the window.
enum class FramePart { content, frame, closeButton, edge };

// The frame's thickness on each side of the content; the top one holds the title bar.
[[nodiscard]] QMargins frameMargins();
[[nodiscard]] QRectF closeButtonRect(QSizeF surface);
// Where the title may go: the title bar beside the close button.
[[nodiscard]] QRectF titleRect(QSizeF surface);
// The part under `point`, and for an edge which edges. Resize edges only where `resizable`.
[[nodiscard]] FramePart framePartAt(QPointF point, QSizeF surface, bool resizable,
                                    Qt::Edges* edges);
