#include "quorvel/python/borrow.hpp"

#include "quorvel/python/errors.hpp"

namespace py {

void set_claim_refused(ClaimMode mode, ClaimSite site) noexcept {
    const bool shared = mode == ClaimMode::Shared;
    if (site == ClaimSite::OnEntry) {
        PyErr_SetString(PyExc_RuntimeError,
                        shared ? "Already mutably borrowed" : "Already borrowed");
        return;
    }
    // Inside a body the receiver and its document were already checked, so a conflict here is a
    // broken invariant (or a call back from Python that writes what this operation holds).
    set_internal_failure(shared ? "Already mutably borrowed: exclusive claim held"
                                : "Already borrowed: claim held");
}

}  // namespace py
