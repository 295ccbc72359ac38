#pragma once

// The count of the live references into one document, kept the way the interpreter keeps the
// reference counts of its own objects: the thread that made the document counts in a field only
// it writes, every other thread in an atomic one. A program that makes and drops its references
// on one thread, the common case, then pays no locked instruction for them.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace document {

class ReferenceCount {
  public:
    // Counts one reference. True when the owner counted it: hand that to `remove`.
    bool add() noexcept {
        if (on_owner_thread()) {
            step_owner_part(1);
            return true;
        }
        by_others_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    // Gives back a count. One the owner made, given back by another thread, comes off the other
    // threads' part: only the owner writes its own, so only the sum means anything.
    void remove(bool counted_by_owner) noexcept {
        if (counted_by_owner && on_owner_thread()) {
            step_owner_part(-1);
            return;
        }
        by_others_.fetch_sub(1, std::memory_order_release);
    }

    // Read under the document's exclusive claim, which comes after every count made before an
    // earlier claim was released. The other threads' part is read first: a count the owner made
    // and another thread gave back is then never seen given back without being seen made.
    std::size_t total() const noexcept {
        const std::size_t others = by_others_.load(std::memory_order_acquire);
        return by_owner_.load(std::memory_order_acquire) + others;
    }

  private:
    bool on_owner_thread() const noexcept { return this_thread() == owner_; }

    // The address of a variable of the calling thread's own: distinct among live threads, and,
    // in the initial-exec model, one load off the thread pointer. A thread that reuses the
    // address of one that ended becomes the only writer in its place.
    static std::uintptr_t this_thread() noexcept {
        [[gnu::tls_model("initial-exec")]] static thread_local const char marker = 0;
        return reinterpret_cast<std::uintptr_t>(&marker);
    }

    // Only the owner writes its part, so a plain read and write make the step.
    void step_owner_part(int delta) noexcept {
        by_owner_.store(by_owner_.load(std::memory_order_relaxed) + static_cast<std::size_t>(delta),
                        std::memory_order_release);
    }

    std::uintptr_t owner_ = this_thread();
    std::atomic<std::size_t> by_owner_{0};
    std::atomic<std::size_t> by_others_{0};  // wraps below zero when owner counts come off it
};

}  // namespace document
