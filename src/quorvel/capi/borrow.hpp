#pragma once

// Claims: every object of the module carries a BorrowFlag; readers take a shared claim, writers
// an exclusive one. A claim never waits: a conflicting one is refused at once.

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "quorvel/capi/py_ref.hpp"

namespace py {

class BorrowFlag {
  public:
    static constexpr std::uint64_t kExclusive = ~std::uint64_t{0};

    bool try_shared() noexcept {
        std::uint64_t seen = count_.load(std::memory_order_relaxed);
        do {
            if (seen == kExclusive) return false;
        } while (!count_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed));
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return true;
    }
    bool try_exclusive() noexcept {
        std::uint64_t expected = 0;
        return count_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void release_shared() noexcept { count_.fetch_sub(1, std::memory_order_release); }
    void release_exclusive() noexcept {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        count_.store(0, std::memory_order_release);
    }

  private:
    std::atomic<std::uint64_t> count_{0};
};

enum class ClaimMode { Shared, Exclusive };

// Sets the Python error for a refused claim: RuntimeError wherever the claim is taken. A refusal
// inside a body is no broken invariant: another thread, or Python code called back from the
// operation, holds the object.
void set_claim_refused(ClaimMode mode) noexcept;

// One held claim. It keeps the claimed object alive and releases the claim when destroyed.
template <ClaimMode Mode>
class Claim {
  public:
    Claim(Claim&& other) noexcept
        : owner_(std::move(other.owner_)), flag_(std::exchange(other.flag_, nullptr)) {}
    Claim& operator=(Claim&& other) noexcept {
        if (this != &other) {
            release();
            owner_ = std::move(other.owner_);
            flag_ = std::exchange(other.flag_, nullptr);
        }
        return *this;
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { release(); }

    // Claims without reporting; nullopt when refused.
    [[nodiscard]] static std::optional<Claim> try_take(PyObject* owner, BorrowFlag& flag) noexcept {
        const bool ok = Mode == ClaimMode::Shared ? flag.try_shared() : flag.try_exclusive();
        if (!ok) return std::nullopt;
        return Claim(PyRef::new_ref(owner), flag);
    }
    // Claims, or sets the error of a refused claim and returns nullopt.
    [[nodiscard]] static std::optional<Claim> take(PyObject* owner, BorrowFlag& flag) noexcept {
        auto claim = try_take(owner, flag);
        if (!claim) set_claim_refused(Mode);
        return claim;
    }

    // Ends the claim early (some operations trade a shared claim for an exclusive one).
    void release() noexcept {
        if (!flag_) return;
        if constexpr (Mode == ClaimMode::Shared) {
            flag_->release_shared();
        } else {
            flag_->release_exclusive();
        }
        flag_ = nullptr;
        owner_.reset();  // after the release: the flag lives in the owner
    }

    [[nodiscard]] PyObject* owner() const noexcept { return owner_.get(); }

  private:
    Claim(PyRef owner, BorrowFlag& flag) noexcept : owner_(std::move(owner)), flag_(&flag) {}
    PyRef owner_;
    BorrowFlag* flag_ = nullptr;
};

using SharedClaim = Claim<ClaimMode::Shared>;
using ExclusiveClaim = Claim<ClaimMode::Exclusive>;

}  // namespace py

namespace py {

// Claims an object of the module through its `borrow` member.
template <ClaimMode Mode, class Obj>
[[nodiscard]] std::optional<Claim<Mode>> claim(Obj* obj) noexcept {
    return Claim<Mode>::take(reinterpret_cast<PyObject*>(obj), obj->borrow);
}

}  // namespace py
