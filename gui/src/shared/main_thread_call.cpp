#include "shared/main_thread_call.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velto::gui {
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

// Settles the outcome as `dropped` when the queue destroys the work unrun.
struct Ticket {
    std::shared_ptr<Outcome> outcome;
    Error dropped;
    Ticket(std::shared_ptr<Outcome> o, Error e) : outcome(std::move(o)), dropped(std::move(e)) {}
    ~Ticket() { outcome->settle(dropped); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
};

} // namespace

Status call_on_main(const MainThread& main, std::function<Status()> work, const Error& dropped)
{
    if (std::this_thread::get_id() == main.id) return work();
    auto outcome = std::make_shared<Outcome>();
    auto ticket = std::make_shared<Ticket>(outcome, dropped);
    main.post([ticket, work = std::move(work)] { ticket->outcome->settle(work()); });
    // Released here, so that the queue holds the last reference to it.
    ticket.reset();
    std::unique_lock<std::mutex> hold(outcome->lock);
    outcome->settled.wait(hold, [&] { return outcome->status.has_value(); });
    return std::move(*outcome->status);
}

} // namespace velto::gui
