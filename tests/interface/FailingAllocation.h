#pragma once

// Makes the next nothrow allocation of one size fail, so that a test can reach the paths of a
// class whose inner view could not be created. Only allocations made with new (std::nothrow) of
// exactly that size are affected, and only once.

#include <cstddef>

namespace KVTest {

void FailNextNothrowAllocation(std::size_t size);
// true when the armed failure has happened.
bool NothrowAllocationFailed();

} // namespace KVTest
