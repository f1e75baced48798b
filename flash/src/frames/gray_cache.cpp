/*
 * Holds each thread's current GrayCache pointer. GrayCacheScope swaps it in and later restores the
 * previous pointer, so scopes nest.
 */
#include "frames/gray_cache.hpp"

namespace flash {

namespace {
thread_local GrayCache* current_cache = nullptr;
}

GrayCache* GrayCache::current() { return current_cache; }

GrayCacheScope::GrayCacheScope(GrayCache* cache) : previous_(current_cache) {
    current_cache = cache;
}

GrayCacheScope::~GrayCacheScope() { current_cache = previous_; }

}  // namespace flash
