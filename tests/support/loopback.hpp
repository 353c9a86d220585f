#pragma once
// Ports on 127.0.0.1 for tests that stand in for a server or need one that is not
// there: the system picks the port, so that tests running side by side never meet.

namespace trelvik::test {

// A socket listening on 127.0.0.1 at a port the system chose; `fd` is -1 when
// none could be made. The caller closes it.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
};
LoopbackListener listen_on_loopback(int backlog);

// A port on 127.0.0.1 that was free a moment ago (nothing listens there).
int free_port();

}  // namespace trelvik::test
