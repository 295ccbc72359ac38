"""The clock every Python benchmark reads."""

import gc
import time


def timed(loop):
    """Seconds that loop() takes, with the cyclic collector off: its passes over the benchmark's
    own objects belong to no library."""
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        loop()
        return time.perf_counter() - start
    finally:
        gc.enable()
