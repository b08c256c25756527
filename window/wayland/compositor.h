#pragma once

// What the program asks the Wayland compositor it runs on. The program resolves it from its
// Wayland plugin, which it loads only on Wayland: on X11 nothing of Wayland is loaded.

// Whether the compositor offers the global `interface`, asked on a connection of its own; false
// where there is no compositor to ask.
extern "C" bool glyphwright_compositor_offers(const char* interface);
using CompositorOffers = decltype(&glyphwright_compositor_offers);
