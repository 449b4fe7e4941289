// ParallelFor: runs a function for each index of a range on a few threads, this one included,
// each taking the next index as it finishes the last. For passes over many independent files
// whose results go into slots of their own, so their order does not depend on the threads.
#pragma once

#include <cstddef>
#include <functional>

namespace vq {

// The threads worth starting for `n` items: none below a small batch, else up to the cores.
unsigned workerThreads(std::size_t n);

// Calls f(i) once for every i in [0, n), on up to `threads` threads; returns when all are done.
// When the system gives no new thread, the work runs on the threads it has. `f` must not throw.
void ParallelFor(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& f);

}  // namespace vq
