// A virtual X screen of a size a test asks for, its own for the test's span:
// a test that needs a window wider than the screen the run was given (a
// 1024 x 768 one, say) must not pass or fail by it. The server (Xvfb) runs
// in a process group of its own that dies with the test program, DISPLAY
// names it while this lives, and the test's windows open on it (the video
// driver starts again for each window).
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "child_process.h"
#include "scoped_env.h"

class OwnScreen {
public:
    OwnScreen(int width, int height)
    {
        int ready[2];
        if (pipe(ready) != 0) return;
        const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(ready[1]);
        server_ = child_process::Fork([&] {
            close(ready[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            return 127;
        });
        close(ready[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd wait {ready[0], POLLIN, 0};
        char c = 0;
        while (server_ > 0 && poll(&wait, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (!number.empty()) display_.emplace("DISPLAY", (":" + number).c_str());
    }
    ~OwnScreen()
    {
        display_.reset();
        if (server_ <= 0) return;
        kill(-server_, SIGTERM);
        child_process::Wait(server_, 10, "the test's own X server");
    }
    OwnScreen(const OwnScreen&) = delete;
    OwnScreen& operator=(const OwnScreen&) = delete;

    // The screen takes connections, and DISPLAY names it.
    bool Up() const { return display_.has_value(); }

private:
    pid_t server_ = -1;
    std::optional<ScopedEnv> display_;
};
