/*
 * Keeps one process-wide table, under one mutex, that maps tokens to handlers and holds the set of
 * loopers. Add, Remove and the looper calls lock it themselves, while the Locked lookups rely on
 * the caller holding Mutex(), so a result can be used before the lock is dropped.
 */
#include "TokenSpace.h"

#include <unordered_map>
#include <unordered_set>

namespace BPrivate {

namespace {

struct Table {
	std::mutex mutex;
	std::unordered_map<int32, BHandler*> handlers;
	std::unordered_set<const BLooper*> loopers;
	int32 next = 1;
};

// Made on first use, so handlers constructed by static initialisers find it; never destroyed,
// so handlers destroyed at exit still find it.
Table&
table()
{
	static Table* sTable = new Table;
	return *sTable;
}

} // namespace

int32
TokenSpace::Add(BHandler* handler)
{
	Table& t = table();
	std::lock_guard<std::mutex> guard(t.mutex);
	int32 token;
	// After INT32_MAX the counter goes back to 1, so tokens stay positive and clear of the
	// negative special values; numbers still in the table are skipped.
	do {
		token = t.next;
		t.next = t.next == INT32_MAX ? 1 : t.next + 1;
	} while (t.handlers.count(token) != 0);
	t.handlers.emplace(token, handler);
	return token;
}

void
TokenSpace::Remove(int32 token)
{
	if (token < 0)
		return;
	Table& t = table();
	std::lock_guard<std::mutex> guard(t.mutex);
	t.handlers.erase(token);
}

void
TokenSpace::AddLooper(const BLooper* looper)
{
	Table& t = table();
	std::lock_guard<std::mutex> guard(t.mutex);
	t.loopers.insert(looper);
}

void
TokenSpace::RemoveLooper(const BLooper* looper)
{
	Table& t = table();
	std::lock_guard<std::mutex> guard(t.mutex);
	t.loopers.erase(looper);
}

bool
TokenSpace::IsLooperLocked(const BLooper* looper)
{
	// Takes no lock itself: std::mutex is not recursive and the caller already holds it.
	return table().loopers.count(looper) != 0;
}

std::mutex&
TokenSpace::Mutex()
{
	return table().mutex;
}

BHandler*
TokenSpace::FindLocked(int32 token)
{
	Table& t = table();
	auto found = t.handlers.find(token);
	return found == t.handlers.end() ? nullptr : found->second;
}

} // namespace BPrivate
