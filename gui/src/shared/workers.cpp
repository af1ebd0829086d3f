#include "shared/workers.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "platform/thread_name.hpp"

namespace velto::gui {
namespace {

const log::Logger kLog("velto_gui");

// Set from the first refused thread until one starts again: the log tells
// the start of a shortage once, not each call it fails. The web engine may
// end the program when it cannot start its own threads either, and this
// record then says why.
std::atomic<bool> g_threads_refused{false};

Sender<std::function<void()>> start_serial_worker(const char* thread_name)
{
    auto [tx, rx] = make_channel<std::function<void()>>();
    std::thread([rx = std::move(rx), thread_name]() mutable {
        platform::set_current_thread_name(thread_name);
        while (auto job = rx.receive()) (*job)();
    }).detach();
    return std::move(tx);
}

} // namespace

SerialWorker::SerialWorker(const char* thread_name) : jobs_(start_serial_worker(thread_name)) {}

Status SerialWorker::post(std::function<void()> work)
{
    if (!jobs_.send(std::move(work))) return Error("the thread that runs these jobs has ended");
    return {};
}

Status ThreadPerJob::post(std::function<void()> work)
{
    try {
        std::thread([work = std::move(work), name = thread_name_] {
            platform::set_current_thread_name(name);
            work();
        }).detach();
    } catch (const std::system_error& e) {
        if (!g_threads_refused.exchange(true))
            kLog.error("The system refuses new threads ({}); calls that need one fail until it allows them again",
                       e.code().message());
        return Error(e.code().message()).context("no thread could be started");
    }
    if (g_threads_refused.exchange(false)) kLog.info("The system allows new threads again");
    return {};
}

} // namespace velto::gui
