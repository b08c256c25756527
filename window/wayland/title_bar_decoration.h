#pragma once

#include <QtWaylandClient/private/qwaylandabstractdecoration_p.h>

#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The frame Qt draws around a window on a Wayland compositor that leaves decorations to the
// program: a title bar with the title and a close button, and a thin border. It offers no
// minimize and no maximize button, and resize edges only on windows whose size may change.
class TitleBarDecoration : public QtWaylandClient::QWaylandAbstractDecoration {
public:
    QMargins margins(MarginsType type = Full) const override;
    bool handleMouse(QtWaylandClient::QWaylandInputDevice* device, const QPointF& local,
                     const QPointF& global, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers) override;
    bool handleTouch(QtWaylandClient::QWaylandInputDevice* device, const QPointF& local,
                     const QPointF& global, QEventPoint::State state,
                     Qt::KeyboardModifiers modifiers) override;

protected:
    void paint(QPaintDevice* device) override;

private:
    // What lies under a point of the window's surface: the frame is the title bar and the
    // border, where a press moves the window.
    enum class Part { content, frame, close_button, edge };

    // The part under `point` of a surface of `size` (logical pixels, decoration included),
    // and for an edge which edges; resize edges only where `resizable`.
    static Part partAt(QPointF point, QSizeF size, bool resizable, Qt::Edges* edges);
    static QRectF closeButtonRect(QSizeF size);

    [[nodiscard]] QSizeF surfaceSize() const;
    [[nodiscard]] bool isResizable() const;
    void showEdgeCursor(Qt::Edges edges);
    bool handlePress(QtWaylandClient::QWaylandInputDevice* device, const QPointF& local,
                     Qt::MouseButtons buttons);

    bool pressedOnClose_ = false;
    Qt::Edges cursorEdges_;
};
