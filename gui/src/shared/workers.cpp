#include "shared/workers.hpp"

#include <system_error>
#include <thread>

#include "platform/thread_name.hpp"

namespace velto::gui {
namespace {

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
        return Error(e.code().message()).context("no thread could be started");
    }
    return {};
}

} // namespace velto::gui
