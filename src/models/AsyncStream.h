// A one-reader asynchronous sequence: a producing task pushes values and ends
// it, normally or with an error; the reader awaits them one by one in order.
// Values wait in an unbounded buffer until read. When the reader stops
// listening (cancel(), or dropping the stream), the producer's cancel handler
// runs (aborting its request) and nothing more is delivered.
//
// Reader:
//     while (std::optional<T> v = co_await stream.next()) { ... }
//   `next()` gives nothing at the end and throws the sequence's error.
//
// Producer and reader run on the thread that created the stream; the reader is
// always resumed from that thread's event loop, never inside the producer.
#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrin {

template <typename T> class AsyncStream {
public:
    // The state shared by the stream and its producing task.
    class Channel {
    public:
        // Hands a value to the reader. False when the reader has stopped
        // listening, so the producer can stop.
        bool push(T value)
        {
            if (cancelled_ || ended_)
                return false;
            queue_.push_back(std::move(value));
            wake();
            return true;
        }
        void finish()
        {
            if (ended_)
                return;
            ended_ = true;
            wake();
        }
        void fail(std::exception_ptr error)
        {
            if (ended_)
                return;
            error_ = std::move(error);
            ended_ = true;
            wake();
        }
        bool isCancelled() const { return cancelled_; }
        bool isEnded() const { return ended_; }

        // Runs when the reader stops listening; at once when it already has.
        void onCancel(std::function<void()> handler)
        {
            if (cancelled_) {
                if (handler)
                    handler();
                return;
            }
            onCancel_ = std::move(handler);
        }

    private:
        friend class AsyncStream;

        void cancel()
        {
            if (cancelled_)
                return;
            cancelled_ = true;
            queue_.clear();
            if (auto handler = std::exchange(onCancel_, nullptr))
                handler();
            wake();
        }

        bool ready() const { return !queue_.empty() || ended_ || cancelled_; }

        void wake()
        {
            const std::coroutine_handle<> reader = std::exchange(waiter_, nullptr);
            if (!reader)
                return;
            if (context_)
                QMetaObject::invokeMethod(
                    context_, [reader] { reader.resume(); }, Qt::QueuedConnection);
        }

        std::deque<T> queue_;
        std::exception_ptr error_;
        bool ended_ = false;
        bool cancelled_ = false;
        std::function<void()> onCancel_;
        std::coroutine_handle<> waiter_;
        QPointer<QObject> context_;
    };

    AsyncStream() : channel_(std::make_shared<Channel>()), context_(std::make_unique<QObject>())
    {
        channel_->context_ = context_.get();
    }
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            channel_ = std::move(other.channel_);
            context_ = std::move(other.context_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // The producer's end.
    std::shared_ptr<Channel> channel() const { return channel_; }

    // Awaitable: the next value, nothing at the end (or after cancel()), or
    // the sequence's error thrown.
    auto next()
    {
        struct Next {
            Channel* ch;
            bool await_ready() const noexcept { return !ch || ch->ready(); }
            void await_suspend(std::coroutine_handle<> h) noexcept { ch->waiter_ = h; }
            std::optional<T> await_resume()
            {
                if (!ch || ch->cancelled_)
                    return std::nullopt;
                if (!ch->queue_.empty()) {
                    T v = std::move(ch->queue_.front());
                    ch->queue_.pop_front();
                    return v;
                }
                if (ch->error_)
                    std::rethrow_exception(ch->error_);
                return std::nullopt;
            }
        };
        return Next{channel_.get()};
    }

    // Stops listening: the producer is told (its request aborted), buffered
    // values are dropped, and next() gives nothing from now on.
    void cancel()
    {
        if (channel_)
            channel_->cancel();
    }

    // True once the producer has ended the sequence and every value was read.
    bool atEnd() const { return !channel_ || (channel_->ended_ && channel_->queue_.empty()); }

private:
    std::shared_ptr<Channel> channel_;
    std::unique_ptr<QObject> context_;
};

} // namespace kestrin
