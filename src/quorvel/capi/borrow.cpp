/*
 * Reports a refused claim as a RuntimeError, its message chosen by mode.
 */
#include "quorvel/capi/borrow.hpp"

namespace py {

void set_claim_refused(ClaimMode mode) noexcept {
    // Shared claims fail only against an exclusive holder.
    PyErr_SetString(PyExc_RuntimeError,
                    mode == ClaimMode::Shared ? "Already mutably borrowed" : "Already borrowed");
}

}  // namespace py
