#pragma once

#include <QtWaylandClient/private/qwaylandabstractdecoration_p.h>

#include <QMargins>
#include <QPointF>
#include <QSize>
#include <QSizeF>

// The frame Qt draws around a window on a Wayland compositor that leaves decorations to the
// program: a title bar with the title and a close button, and a thin border. It offers no
// minimize and no maximize button, and resize edges only on windows whose size may change.
class TitleBarDecoration : public QtWaylandClient::QWaylandAbstractDecoration {
public:
    TitleBarDecoration();

    QMargins margins(MarginsType type = Full) const override;
    bool handleMouse(QtWaylandClient::QWaylandInputDevice* device, const QPointF& local,
                     const QPointF& global, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers) override;
    bool handleTouch(QtWaylandClient::QWaylandInputDevice* device, const QPointF& local,
                     const QPointF& global, QEventPoint::State state,
                     Qt::KeyboardModifiers modifiers) override;

protected:
    void paint(QPaintDevice* device) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    [[nodiscard]] QSizeF surfaceSize() const;
    [[nodiscard]] bool isResizable() const;
    void sendSizeLimits() const;
    void keepFixedSize();
    void showEdgeCursor(Qt::Edges edges);
    bool handlePress(QtWaylandClient::QWaylandInputDevice* device, const QPointF& local,
                     Qt::MouseButtons buttons);

    bool pressedOnClose_ = false;
    // The window's fixed size, and the one it had before, which the compositor may still give it.
    QSize fixedSize_;
    QSize outgrown_;
    Qt::Edges cursorEdges_;
};
