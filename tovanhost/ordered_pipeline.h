// Items processed by worker threads and handed back in the order they
// were submitted; with one job, processed at once on the calling thread.
//
// The calling thread fills an item (next), submits it with the bytes it
// is estimated to hold, and takes finished items back in order (emit).
// What is in flight is bounded twice: by the number of slots, and by the
// bytes submitted and not yet emitted, so that a few large items do not
// fill every slot.  A slot's item is reused from round to round, keeping
// its storage.  An exception thrown while processing an item (bad_alloc,
// say) is thrown again on the calling thread, where that item would have
// been emitted.
#pragma once

#include <stddef.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovanhost {

template <class Item>
class OrderedPipeline {
public:
    // `slots` items at most in flight (at least one); `max_bytes` of
    // them, but for the last one submitted.  No more threads than slots
    // are started: another would have nothing to do.
    OrderedPipeline(unsigned jobs, size_t slots, size_t max_bytes, std::function<void(Item&)> process)
        : process_(std::move(process)), slots_(slots > 0 ? slots : 1), max_bytes_(max_bytes)
    {
        if (jobs <= 1)
            return;
        give_large_blocks_back();
        for (size_t i = 0; i < std::min(size_t{jobs}, slots_.size()); ++i)
            workers_.emplace_back([this] { work(); });
    }
    ~OrderedPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // The item to fill next; `emit` takes finished items, in order, until
    // there is room.  Null when emit asked to stop (returned false).
    template <class Emit>
    Item* next(Emit&& emit)
    {
        while (submitted_ - emitted_ >= slots_.size() || (submitted_ != emitted_ && bytes_in_flight_ >= max_bytes_))
            if (!emit_one(emit))
                return nullptr;
        return &slots_[submitted_ % slots_.size()].item;
    }

    // Hands on the item next() gave, holding about `bytes`; whatever is
    // finished already goes to `emit`.  False when emit asked to stop.
    template <class Emit>
    bool submit(size_t bytes, Emit&& emit)
    {
        Slot& slot = slots_[submitted_ % slots_.size()];
        ++submitted_;
        slot.bytes = bytes;
        bytes_in_flight_ += bytes;
        if (workers_.empty()) {
            run(slot);
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queue_.push_back(&slot);
            }
            work_ready_.notify_one();
        }
        while (emitted_ < submitted_ && finished(slots_[emitted_ % slots_.size()]))
            if (!emit_one(emit))
                return false;
        return true;
    }

    // Every item submitted, emitted.  False when emit asked to stop.
    template <class Emit>
    bool finish(Emit&& emit)
    {
        while (emitted_ < submitted_)
            if (!emit_one(emit))
                return false;
        return true;
    }

private:
    // Each worker allocates from an arena of its own (glibc's malloc),
    // which keeps what the thread frees for its later use; and a large
    // block freed raises the size from which blocks are mapped on their
    // own, so that the next ones come from the arena too.  A wide item's
    // storage would so stay behind in each thread that ever held one.
    // With the size fixed, a block this large or larger is a mapping of
    // its own, given back to the system as soon as it is freed.
    static void give_large_blocks_back()
    {
#ifdef M_MMAP_THRESHOLD
        static const bool once = mallopt(M_MMAP_THRESHOLD, 256 * 1024) != 0;
        (void)once;
#endif
    }

    struct Slot {
        Item item;
        size_t bytes = 0;
        bool done = false;
        std::exception_ptr failure;
    };

    void run(Slot& slot)
    {
        std::exception_ptr failure;
        try {
            process_(slot.item);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        slot.failure = failure;
        slot.done = true;
    }

    bool finished(Slot& slot)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return slot.done;
    }

    template <class Emit>
    bool emit_one(Emit& emit)
    {
        Slot& slot = slots_[emitted_ % slots_.size()];
        std::exception_ptr failure;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            batch_done_.wait(lock, [&] { return slot.done; });
            slot.done = false;
            failure = slot.failure;
            slot.failure = nullptr;
        }
        ++emitted_;
        bytes_in_flight_ -= slot.bytes;
        if (failure)
            std::rethrow_exception(failure);
        return emit(slot.item);
    }

    void work()
    {
        for (;;) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                slot = queue_.front();
                queue_.pop_front();
            }
            run(*slot);
            batch_done_.notify_all();
        }
    }

    std::function<void(Item&)> process_;
    std::vector<Slot> slots_;
    size_t max_bytes_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_ready_, batch_done_;
    std::deque<Slot*> queue_;
    bool closing_ = false;
    unsigned long long submitted_ = 0, emitted_ = 0;
    size_t bytes_in_flight_ = 0;  // the calling thread's alone
};

}  // namespace tovanhost
