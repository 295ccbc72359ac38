"""What the interpreter running the tests is: the free-threaded build, or the default one."""

import sysconfig

import pytest

FREE_THREADED = sysconfig.get_config_var("Py_GIL_DISABLED") == 1

# With the GIL, no two calls into the module overlap, so no claim is ever refused between threads.
needs_parallel_threads = pytest.mark.skipif(
    not FREE_THREADED,
    reason="needs threads that run in parallel: with the GIL, calls into the module never overlap, "
           "so no claim is refused between threads")
