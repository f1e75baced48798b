#include <malloc.h>

#include "run/run_flow.hpp"

int main(int argc, char** argv) {
    // Template matching allocates large temporaries for every pair of frames. Keeping them
    // on the heap instead of fresh mappings spares the kernel from zeroing new pages each
    // time (32 MiB is glibc's largest mmap threshold; the trim threshold keeps freed memory).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Kept memory would otherwise pile up per thread: one arena for all threads keeps the
    // peak at what the threads use at the same time.
    mallopt(M_ARENA_MAX, 1);
    return app::run_glimmerscan(argc, argv);
}
