#include "compositor.h"

#include <wayland-client.h>
#include <QtGlobal>

#include <cstring>
#include <memory>

namespace {

struct Search {
    const char* interface;
    bool found = false;
};

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    auto* search = static_cast<Search*>(data);
    search->found = search->found || std::strcmp(interface, search->interface) == 0;
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener listener{onGlobal, onGlobalRemove};

}  // namespace

extern "C" Q_DECL_EXPORT bool glyphwright_compositor_offers(const char* interface) {
    // The compositor Qt connects to: the same WAYLAND_DISPLAY, with the same default.
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(
        wl_display_connect(nullptr), wl_display_disconnect);
    if (!display) {
        return false;
    }
    Search search{interface};
    const std::unique_ptr<wl_registry, decltype(&wl_registry_destroy)> registry(
        wl_display_get_registry(display.get()), wl_registry_destroy);
    wl_registry_add_listener(registry.get(), &listener, &search);
    // Every global is announced before the compositor answers the round trip.
    return wl_display_roundtrip(display.get()) >= 0 && search.found;
}
