#pragma once

#include <functional>

/** Runs the message loop on the calling (message) thread for a while, so that posted
    messages, async updates and timers are delivered as a running application delivers them. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds, or for at most two seconds. */
void pumpMessagesUntil (const std::function<bool()>& condition);
