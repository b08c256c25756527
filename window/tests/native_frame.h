#pragma once

// The frame that the window system itself draws around a window, where it draws one that a test
// can read: on Windows.

#include <QGuiApplication>
#include <QWidget>

#include <optional>

#if defined(_WIN32)
#include <windows.h>
#endif

struct NativeFrame {
    bool minimizeBox;
    bool maximizeBox;
    bool resizable;
    bool systemMenu;  // the menu behind the close box
};

inline std::optional<NativeFrame> nativeFrame([[maybe_unused]] QWidget& window) {
#if defined(_WIN32)
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        const LONG_PTR style = GetWindowLongPtrW(reinterpret_cast<HWND>(window.winId()), GWL_STYLE);
        return NativeFrame{(style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
                           (style & WS_THICKFRAME) != 0, (style & WS_SYSMENU) != 0};
    }
#endif
    return std::nullopt;
}
