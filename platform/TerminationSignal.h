#pragma once

#include <functional>

class QObject;

namespace platform {

// SIGTERM and SIGINT end a program through its normal shutdown: the handler only wakes the event loop, which then
// runs onSignal on owner's thread, once for every signal (a later signal may find work the first one left open).
// One owner per process; false when the signal path could not be set up.
bool handleTerminationSignals(QObject* owner, std::function<void()> onSignal);

// True once onSignal ran, also when it ran in an event loop that ended before the program's main loop began.
bool terminationRequested();

} // namespace platform
