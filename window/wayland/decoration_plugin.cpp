#include <QtWaylandClient/private/qwaylanddecorationplugin_p.h>

#include "title_bar_decoration.h"

// Makes the title bar decoration known to Qt's Wayland plugin under the key in decoration.json.
class TitleBarDecorationPlugin : public QtWaylandClient::QWaylandDecorationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandDecorationFactoryInterface_iid FILE "decoration.json")

public:
    QtWaylandClient::QWaylandAbstractDecoration* create(const QString&,
                                                        const QStringList&) override {
        return new TitleBarDecoration;
    }
};

#include "decoration_plugin.moc"
