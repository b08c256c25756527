#include "title_bar_decoration.h"

#include <algorithm>

#include <qpa/qplatformwindow.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QWindow>

namespace {

constexpr qreal border = 3;         // wide enough to grab where the window may be resized
constexpr qreal title_height = 30;  // the title bar, below the top border's line
constexpr qreal button_size = 20;
constexpr qreal padding = 8;

// What the compositor last said, which Qt passes on to the application's focus only later.
bool isActive(const QWindow* window) { return window->handle() && window->handle()->isActive(); }

QFont titleFont() {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    return font;
}

Qt::CursorShape edgeCursor(Qt::Edges edges) {
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
        return Qt::SizeFDiagCursor;
    }
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) {
        return Qt::SizeBDiagCursor;
    }
    return edges & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

QMargins TitleBarDecoration::margins(MarginsType type) const {
    if (type == ShadowsOnly) {
        return {};
    }
    const int side = int(border);
    return {side, side + int(title_height), side, side};
}

TitleBarDecoration::Part TitleBarDecoration::partAt(QPointF point, QSizeF size, bool resizable,
                                                    Qt::Edges* edges) {
    const QRectF content =
        QRectF(QPointF(), size).adjusted(border, border + title_height, -border, -border);
    if (content.contains(point)) {
        return Part::content;
    }
    const bool onBorder = point.x() < border || point.x() >= size.width() - border ||
                          point.y() < border || point.y() >= size.height() - border;
    if (resizable && onBorder) {
        // Corners reach a title bar's height along each side, so they are easy to grab.
        Qt::Edges found;
        if (point.x() < title_height) {
            found |= Qt::LeftEdge;
        } else if (point.x() >= size.width() - title_height) {
            found |= Qt::RightEdge;
        }
        if (point.y() < title_height) {
            found |= Qt::TopEdge;
        } else if (point.y() >= size.height() - title_height) {
            found |= Qt::BottomEdge;
        }
        if (edges != nullptr) {
            *edges = found;
        }
        return Part::edge;
    }
    return closeButtonRect(size).contains(point) ? Part::close_button : Part::frame;
}

QRectF TitleBarDecoration::closeButtonRect(QSizeF size) {
    const qreal top = border + (title_height - button_size) / 2;
    return {size.width() - border - padding / 2 - button_size, top, button_size, button_size};
}

QSizeF TitleBarDecoration::surfaceSize() const {
    const QMargins frame = margins();
    return QSizeF(window()->size().grownBy(frame));
}

bool TitleBarDecoration::isResizable() const {
    return window()->minimumSize() != window()->maximumSize();
}

void TitleBarDecoration::paint(QPaintDevice* device) {
    const QSizeF size = surfaceSize();
    const QPalette palette = QGuiApplication::palette();
    const QPalette::ColorGroup group = isActive(window()) ? QPalette::Active : QPalette::Inactive;

    QPainter painter(device);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface(QPointF(), size);
    painter.fillRect(surface, palette.color(group, QPalette::Window));
    painter.setPen(palette.color(group, QPalette::Mid));
    painter.drawRect(surface.adjusted(0.5, 0.5, -0.5, -0.5));

    // The close button: a cross in the title's colour.
    const QColor ink = isActive(window()) ? palette.color(QPalette::Active, QPalette::WindowText)
                                          : palette.color(QPalette::Disabled, QPalette::WindowText);
    const QRectF button = closeButtonRect(size);
    const QRectF cross = button.adjusted(6, 6, -6, -6);
    painter.setPen(QPen(ink, 1.5));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.bottomLeft(), cross.topRight());

    // The title, centred on the window where it fits beside the button, else from the left.
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const QRectF bar(border + padding, border, button.left() - padding - border - padding,
                     title_height);
    const QString title = metrics.elidedText(window()->title(), Qt::ElideRight, bar.width());
    QRectF text(0, bar.top(), metrics.horizontalAdvance(title), title_height);
    text.moveLeft(std::max(
        bar.left(), std::min((size.width() - text.width()) / 2, bar.right() - text.width())));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, title);
}

bool TitleBarDecoration::handleMouse(QtWaylandClient::QWaylandInputDevice* device,
                                     const QPointF& local, const QPointF&, Qt::MouseButtons buttons,
                                     Qt::KeyboardModifiers) {
    const bool handled = handlePress(device, local, buttons);
    setMouseButtons(buttons);
    return handled;
}

bool TitleBarDecoration::handleTouch(QtWaylandClient::QWaylandInputDevice* device,
                                     const QPointF& local, const QPointF&, QEventPoint::State state,
                                     Qt::KeyboardModifiers) {
    // A finger on the frame works as the left button does.
    const Qt::MouseButtons buttons =
        state == QEventPoint::Released ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    const bool handled = handlePress(device, local, buttons);
    setMouseButtons(buttons);
    return handled;
}

bool TitleBarDecoration::handlePress(QtWaylandClient::QWaylandInputDevice* device,
                                     const QPointF& local, Qt::MouseButtons buttons) {
    Qt::Edges edges;
    const Part part = partAt(local, surfaceSize(), isResizable(), &edges);
    showEdgeCursor(part == Part::edge ? edges : Qt::Edges());
    switch (part) {
        case Part::content:
            pressedOnClose_ = false;
            return false;
        case Part::edge:
            startResize(device, edges, buttons);
            break;
        case Part::close_button:
            // Closes on release over the button, as buttons do, so a press can still be taken
            // back by moving away.
            if (isLeftClicked(buttons)) {
                pressedOnClose_ = true;
            } else if (isLeftReleased(buttons) && pressedOnClose_) {
                pressedOnClose_ = false;
                QMetaObject::invokeMethod(
                    window(), [window = window()] { window->close(); }, Qt::QueuedConnection);
            }
            return true;
        case Part::frame:
            if (isRightClicked(buttons)) {
                showWindowMenu(device);
            } else {
                startMove(device, buttons);
            }
            break;
    }
    if (isLeftReleased(buttons)) pressedOnClose_ = false;
    return true;
}

void TitleBarDecoration::showEdgeCursor(Qt::Edges edges) {
    if (edges == cursorEdges_) {
        return;
    }
    cursorEdges_ = edges;
    if (edges) {
        window()->setCursor(edgeCursor(edges));
    } else {
        window()->unsetCursor();
    }
}
