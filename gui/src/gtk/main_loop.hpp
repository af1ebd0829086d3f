#pragma once
// Hands work to the main (event-loop) thread, which owns every GTK object.

#include <functional>

namespace velto::gui {

// Queues `work` to run on the main thread; callable from any thread. Work
// posted from one thread runs in the order it was posted.
void post_to_main(std::function<void()> work);

} // namespace velto::gui
