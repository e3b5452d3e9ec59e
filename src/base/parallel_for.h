// Running independent pieces of work on every core.
#pragma once

#include <cstddef>
#include <functional>

namespace herald {

// Calls body(i) for every i in [0, count), spread over one thread per core
// (the calling thread included, never more threads than pieces), and returns
// when all are done. Pieces are handed out one at a time, so slow and fast
// pieces balance; each piece should write only its own result slot.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace herald
