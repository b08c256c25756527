#include "title_bar_decoration.h"

#include "frame_layout.h"

#include <xdg-shell-client-protocol.h>

#include <algorithm>

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWindow>

namespace {

// What the compositor last said, which Qt passes on to the application's focus only later.
bool hasActiveHandle(const QWindow* window) {
    return window->handle() && window->handle()->isActive();
}

bool opensFrom(const QWindow* popup, const QWindow* window) {
    for (const QWindow* parent = popup->transientParent(); parent;
         parent = parent->transientParent()) {
        if (parent == window) {
            return true;
        }
    }
    return false;
}

// Whether the compositor has the window activated. Qt 6.4 follows the keyboard instead, which a
// menu of the window's takes while it is open; the compositor keeps the window activated then,
// and dismisses the menu as it deactivates the window.
bool isActive(const QWindow* window) {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return hasActiveHandle(window) || std::any_of(windows.begin(), windows.end(), [&](auto* popup) {
               return popup->type() == Qt::Popup && hasActiveHandle(popup) &&
                      opensFrom(popup, window);
           });
}

// The application's font, bold, no higher than the title bar holds: the desktop's text may be
// up to three times as large.
QFont titleFont(qreal barHeight) {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const qreal height = QFontMetricsF(font).height();
    if (height > barHeight) {
        font.setPixelSize(int(QFontInfo(font).pixelSize() * barHeight / height));
    }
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

TitleBarDecoration::TitleBarDecoration() {
    // Qt marks the frame for drawing only as the window itself takes or loses the keyboard, and
    // Qt 6.4 draws it only with the window's next contents: a menu of the window's taking or
    // giving back the keyboard changes how the frame is drawn too.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TitleBarDecoration::redraw);
    // So do the application's colours and font, which follow the desktop's.
    qGuiApp->installEventFilter(this);
}

bool TitleBarDecoration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && (event->type() == QEvent::ApplicationPaletteChange ||
                               event->type() == QEvent::ApplicationFontChange)) {
        redraw();
    }
    return QWaylandAbstractDecoration::eventFilter(watched, event);
}

void TitleBarDecoration::redraw() {
    update();
    if (window()) {
        window()->requestUpdate();
    }
}

QMargins TitleBarDecoration::margins(MarginsType type) const {
    return type == ShadowsOnly ? QMargins() : frameMargins();
}

QSizeF TitleBarDecoration::surfaceSize() const {
    return QSizeF(window()->size().grownBy(frameMargins()));
}

bool TitleBarDecoration::isResizable() const {
    return window()->minimumSize() != window()->maximumSize();
}

void TitleBarDecoration::sendSizeLimits() const {
    // The limits bound the window's geometry, frame included; Qt 6.4 gives the compositor those of
    // the window's contents, which a window with a fixed size then exceeds, and mutter, asking
    // for the smaller size again and again, may move the window to the screen's corner. Sent with
    // each frame, as a window shown again has a new toplevel, with Qt's limits again.
    auto* toplevel = static_cast<xdg_toplevel*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("xdg_toplevel",
                                                                            window()));
    if (!toplevel) {
        return;
    }
    const QMargins frame = frameMargins();
    const QSize minimum = window()->minimumSize().grownBy(frame);
    const QSize maximum = window()->maximumSize();
    const auto limit = [](int size, int frame) {
        return size >= QWINDOWSIZE_MAX ? 0 : size + frame;
    };
    // Taken with the frame's next commit, which carries the frame drawn here.
    xdg_toplevel_set_min_size(toplevel, minimum.width(), minimum.height());
    xdg_toplevel_set_max_size(toplevel, limit(maximum.width(), frame.left() + frame.right()),
                              limit(maximum.height(), frame.top() + frame.bottom()));
}

void TitleBarDecoration::keepFixedSize() {
    // mutter 48 checks the geometry of a commit against the limits of the commit before, so a
    // fixed-size window that grows (its menu bar, as the desktop's text grows) keeps the old size
    // there, which mutter configures with the next change of state, and Qt 6.8 takes. The window
    // takes its own size back, once for each new size, whose limits the compositor by then has.
    QWindow* shown = window();
    const QSize fixed = shown->minimumSize();
    if (fixed != shown->maximumSize()) {
        return;
    }
    if (fixed != fixedSize_) {
        outgrown_ = fixedSize_;
        fixedSize_ = fixed;
    }
    if (!outgrown_.isValid() || shown->size() != outgrown_) {
        return;
    }
    outgrown_ = QSize();
    QTimer::singleShot(0, shown, [shown, fixed] {
        if (shown->minimumSize() == fixed && shown->maximumSize() == fixed) {
            shown->resize(fixed);
        }
    });
}

void TitleBarDecoration::paint(QPaintDevice* device) {
    sendSizeLimits();
    keepFixedSize();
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
    const QRectF bar = titleRect(size);
    const QFont font = titleFont(bar.height());
    const QFontMetricsF metrics(font);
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
