#include "win32/main_thread_call.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velto::gui::win32 {
namespace {

struct Outcome {
    std::mutex lock;
    std::condition_variable settled;
    std::optional<Status> status;

    void settle(Status result)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (status) return;
            status = std::move(result);
        }
        settled.notify_all();
    }
};

// Settles the outcome as `ended` when the queue destroys the work unrun.
struct Ticket {
    std::shared_ptr<Outcome> outcome;
    Error ended;
    ~Ticket() { outcome->settle(ended); }
    Ticket(std::shared_ptr<Outcome> o, Error e) : outcome(std::move(o)), ended(std::move(e)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
};

} // namespace

Status call_on_main(MainQueue& queue, DWORD main_thread, std::function<Status()> work, const Error& ended)
{
    if (::GetCurrentThreadId() == main_thread) return work();
    auto outcome = std::make_shared<Outcome>();
    auto ticket = std::make_shared<Ticket>(outcome, ended);
    queue.post([ticket, work = std::move(work)] { ticket->outcome->settle(work()); });
    // Released here, so that the queue holds the last reference to it.
    ticket.reset();
    std::unique_lock<std::mutex> hold(outcome->lock);
    outcome->settled.wait(hold, [&] { return outcome->status.has_value(); });
    return std::move(*outcome->status);
}

} // namespace velto::gui::win32
