#pragma once

// What the program asks the Wayland compositor it runs on. The program resolves it from a module
// of its own, which it loads only on Wayland: on X11 nothing of Wayland is loaded.

// Whether the compositor that Qt is connected to offers the global `interface`, asked on Qt's own
// connection; false where Qt is not on Wayland.
extern "C" bool glyphwright_compositor_offers(const char* interface);
using CompositorOffers = decltype(&glyphwright_compositor_offers);
