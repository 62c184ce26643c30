#pragma once

// An Xvfb of the test process's own, for tests that need a screen whatever
// display the machine has (or lacks).

typedef struct _XDisplay Display;

namespace testDisplay
{
    // Starts the server, points DISPLAY at it and returns a connection to it,
    // or nullptr where Xvfb cannot start. The server ends by itself once its
    // last client, this process included, has gone.
    Display* startPrivateDisplay();
}
