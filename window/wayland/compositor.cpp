#include "compositor.h"

#include <wayland-client.h>
#include <QGuiApplication>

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

template <auto destroy>
struct Destroy {
    template <typename T>
    void operator()(T* object) const {
        destroy(object);
    }
};

}  // namespace

extern "C" Q_DECL_EXPORT bool glyphwright_compositor_offers(const char* interface) {
    auto* wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    wl_display* const display = wayland ? wayland->display() : nullptr;
    if (!display) {
        return false;
    }
    // The registry's events go to a queue of this question's own, so that the round trip
    // dispatches none of Qt's, and Qt's thread dispatches none of these.
    const std::unique_ptr<wl_event_queue, Destroy<wl_event_queue_destroy>> queue(
        wl_display_create_queue(display));
    const std::unique_ptr<wl_display, Destroy<wl_proxy_wrapper_destroy>> wrapper(
        static_cast<wl_display*>(wl_proxy_create_wrapper(display)));
    if (!queue || !wrapper) {
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper.get()), queue.get());
    Search search{interface};
    const std::unique_ptr<wl_registry, Destroy<wl_registry_destroy>> registry(
        wl_display_get_registry(wrapper.get()));
    wl_registry_add_listener(registry.get(), &listener, &search);
    // Every global is announced before the compositor answers the round trip.
    return wl_display_roundtrip_queue(display, queue.get()) >= 0 && search.found;
}
