#include "title_bar_decoration.h"

#include "frame_layout.h"

#include <algorithm>

#include <qpa/qplatformwindow.h>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QWindow>

namespace {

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
    return type == ShadowsOnly ? QMargins() : frameMargins();
}

QSizeF TitleBarDecoration::surfaceSize() const {
    return QSizeF(window()->size().grownBy(frameMargins()));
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
    const QRectF bar = titleRect(size);
    const QString title = metrics.elidedText(window()->title(), Qt::ElideRight, bar.width());
    QRectF text(0, bar.top(), metrics.horizontalAdvance(title), bar.height());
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
    const FramePart part = framePartAt(local, surfaceSize(), isResizable(), &edges);
    showEdgeCursor(part == FramePart::edge ? edges : Qt::Edges());
    switch (part) {
        case FramePart::content:
            pressedOnClose_ = false;
            return false;
        case FramePart::edge:
            startResize(device, edges, buttons);
            break;
        case FramePart::closeButton:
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
        case FramePart::frame:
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
