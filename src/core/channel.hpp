#pragma once
// A first-in first-out channel between threads. A send never waits; it fails
// once every receiver is gone. A receive fails once every sender is gone and
// the queue is empty. The queue is unbounded, unless a sender gives a limit.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace velto {

template <class T>
class ChannelState {
public:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state))
    {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender()
    {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->ready.notify_all();
    }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value)
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        state_->ready.notify_one();
        return true;
    }

    // As send, but a value that finds `limit` values or more queued is
    // dropped (and true returned: the receiver is still there).
    bool send_within(T value, std::size_t limit)
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        if (state_->queue.size() >= limit) return true;
        state_->queue.push_back(std::move(value));
        state_->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver()
    {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // Without waiting: a value, or nothing when the queue is empty.
    std::optional<T> try_receive()
    {
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Waits up to `timeout`; nothing on time-out or when every sender is gone.
    template <class Rep, class Period>
    std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Waits until a value arrives; nothing once every sender is gone.
    std::optional<T> receive()
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // How many values wait to be received.
    std::size_t queued() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    // True when every sender is gone (values may still be queued).
    bool disconnected() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

private:
    std::optional<T> pop_locked()
    {
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace velto
