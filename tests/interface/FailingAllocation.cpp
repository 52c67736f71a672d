#include "FailingAllocation.h"

#include <atomic>
#include <new>

namespace {

std::atomic<std::size_t> sFailSize{0};
std::atomic<bool> sFailed{false};

} // namespace


namespace KVTest {

void
FailNextNothrowAllocation(std::size_t size)
{
	sFailed = false;
	sFailSize = size;
}


bool
NothrowAllocationFailed()
{
	return sFailed;
}

} // namespace KVTest


// The replaceable nothrow forms. The memory still comes from the ordinary operator new, so it
// pairs with the ordinary delete (and with a sanitizer's bookkeeping).
void*
operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	std::size_t armed = sFailSize.load();
	if (armed != 0 && armed == size && sFailSize.compare_exchange_strong(armed, 0)) {
		sFailed = true;
		return nullptr;
	}
	try {
		return ::operator new(size);
	} catch (...) {
		return nullptr;
	}
}


void*
operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	try {
		return ::operator new[](size);
	} catch (...) {
		return nullptr;
	}
}
