#include <QtTest>

#include "frame_layout.h"

Q_DECLARE_METATYPE(FramePart)

namespace {

// The surface of the main window: its 433 x 341 content in the frame.
const QSizeF surface = QSizeF(433, 341).grownBy(frameMargins());

}  // namespace

class FrameLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void title_beside_close_button();
};

void FrameLayoutTest::parts_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<FramePart>("part");
    QTest::addColumn<Qt::Edges>("edges");

    const qreal w = surface.width(), h = surface.height();
    const QPointF close = closeButtonRect(surface).center();
    const struct {
        const char* name;
        QPointF point;
        FramePart fixed;      // on a window of fixed size
        FramePart resizable;  // on one whose size may change
        Qt::Edges edges;      // there
    } rows[] = {
        {"middle of the window", {w / 2, h / 2}, FramePart::content, FramePart::content, {}},
        {"first pixel of the content", {3, 33}, FramePart::content, FramePart::content, {}},
        {"last pixel of the content", {w - 4, h - 4}, FramePart::content, FramePart::content, {}},
        {"middle of the title bar", {w / 2, 18}, FramePart::frame, FramePart::frame, {}},
        {"close button", close, FramePart::closeButton, FramePart::closeButton, {}},
        {"left of the close button",
         close - QPointF(14, 0),
         FramePart::frame,
         FramePart::frame,
         {}},
        {"left border", {1, h / 2}, FramePart::frame, FramePart::edge, Qt::LeftEdge},
        {"right border", {w - 1, h / 2}, FramePart::frame, FramePart::edge, Qt::RightEdge},
        {"bottom border", {w / 2, h - 1}, FramePart::frame, FramePart::edge, Qt::BottomEdge},
        {"top border", {w / 2, 0}, FramePart::frame, FramePart::edge, Qt::TopEdge},
        {"top left corner", {0, 0}, FramePart::frame, FramePart::edge, Qt::TopEdge | Qt::LeftEdge},
        {"top border near the right",
         {w - 10, 1},
         FramePart::frame,
         FramePart::edge,
         Qt::TopEdge | Qt::RightEdge},
        {"left border near the bottom",
         {1, h - 20},
         FramePart::frame,
         FramePart::edge,
         Qt::BottomEdge | Qt::LeftEdge},
        {"bottom right corner",
         {w - 1, h - 1},
         FramePart::frame,
         FramePart::edge,
         Qt::BottomEdge | Qt::RightEdge},
    };
    for (const auto& row : rows) {
        QTest::addRow("%s, fixed size", row.name) << row.point << false << row.fixed << Qt::Edges();
        QTest::addRow("%s, resizable", row.name) << row.point << true << row.resizable << row.edges;
    }
}

void FrameLayoutTest::parts() {
    QFETCH(QPointF, point);
    QFETCH(bool, resizable);
    QFETCH(FramePart, part);
    QFETCH(Qt::Edges, edges);

    Qt::Edges found;
    QCOMPARE(framePartAt(point, surface, resizable, &found), part);
    QCOMPARE(found, edges);
}

void FrameLayoutTest::title_beside_close_button() {
    const QRectF title = titleRect(surface);
    const QRectF close = closeButtonRect(surface);
    QVERIFY(title.right() < close.left());
    QVERIFY(title.left() >= frameMargins().left());
    QVERIFY(close.right() <= surface.width() - frameMargins().right());
    QVERIFY(close.top() >= 0 && close.bottom() <= frameMargins().top());
}

QTEST_APPLESS_MAIN(FrameLayoutTest)
#include "tst_frame_layout.moc"
