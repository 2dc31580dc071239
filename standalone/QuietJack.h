#pragma once

namespace halvorn
{
// libjack prints its errors and notes to stderr until a client sets handlers of its own,
// and JUCE sets its handler only once a client has opened. So every probe for a JACK
// server that is not running ("Cannot connect to server socket", "jack server is not
// running or cannot be started", ...) would land on the user's terminal. This sets
// silent handlers in the libjack that JUCE loads, before the first probe. Where there
// is no libjack it does nothing.
void silenceJackMessages();
}
