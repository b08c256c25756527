// Leaks a Wayland object, as a fault of the program's own would, under the program's leak rules:
// the leak check must report it.
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

int main() {
    // Proxies are made without a compositor: what they ask is only written to the socket.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return 2;
    }
    wl_display* const display = wl_display_connect_to_fd(ends[0]);
    if (!display) {
        return 2;
    }
    wl_proxy_create_wrapper(display);  // never destroyed
    wl_display_disconnect(display);
    close(ends[1]);
    return 0;
}
