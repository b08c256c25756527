#include "frame_layout.h"

namespace {

constexpr int border = 3;         // wide enough to grab where the window may be resized
constexpr int title_height = 30;  // the title bar, below the top border
constexpr qreal button_size = 20;
constexpr qreal padding = 8;

}  // namespace

QMargins frameMargins() { return {border, border + title_height, border, border}; }

QRectF closeButtonRect(QSizeF surface) {
    const qreal top = border + (title_height - button_size) / 2;
    return {surface.width() - border - padding / 2 - button_size, top, button_size, button_size};
}

QRectF titleRect(QSizeF surface) {
    const qreal left = border + padding;
    return {left, qreal(border), closeButtonRect(surface).left() - padding - left,
            qreal(title_height)};
}

FramePart framePartAt(QPointF point, QSizeF surface, bool resizable, Qt::Edges* edges) {
    if (QRectF(QPointF(), surface).marginsRemoved(frameMargins()).contains(point)) {
        return FramePart::content;
    }
    const bool onBorder = point.x() < border || point.x() >= surface.width() - border ||
                          point.y() < border || point.y() >= surface.height() - border;
    if (resizable && onBorder) {
        // Corners reach a title bar's height along each side, so they are easy to grab.
        Qt::Edges found;
        if (point.x() < title_height) {
            found |= Qt::LeftEdge;
        } else if (point.x() >= surface.width() - title_height) {
            found |= Qt::RightEdge;
        }
        if (point.y() < title_height) {
            found |= Qt::TopEdge;
        } else if (point.y() >= surface.height() - title_height) {
            found |= Qt::BottomEdge;
        }
        *edges = found;
        return FramePart::edge;
    }
    return closeButtonRect(surface).contains(point) ? FramePart::closeButton : FramePart::frame;
}
