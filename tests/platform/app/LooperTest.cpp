// BLooper and BHandler: delivery order under posts from several threads, posting while the
// looper is locked, dispatch under the lock, quitting, handlers, and the mode bound to the
// application thread.

#include "AppTestSupport.h"

#include <AppTesting.h>
#include <EventLoop.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// A free-standing recording looper that reports its destruction.
class ProbedLooper : public RecordingLooper {
public:
	// The probe has to outlive the looper, whose destructor writes to it. The tests keep the probe
	// on the stack and the looper on the heap.
	ProbedLooper(DestructionProbe* probe, const char* name = "probed") :
		RecordingLooper(name),
		fProbe(probe)
	{
	}
	// Runs on whichever thread deletes the looper, so the probe also tells where the deletion
	// happened. It marks the start of the destruction, before the base classes are torn down.
	~ProbedLooper() override { fProbe->Mark(); }

	bool QuitRequested() override
	{
		// Counted before the answer is given, so a test can wait until a refused request has
		// really been handled.
		fAsked.Add();
		return fAllowQuit.load();
	}

	// Atomic because the test thread changes it while the looper's thread may be reading it.
	std::atomic<bool> fAllowQuit{true};
	EventCounter fAsked;

private:
	DestructionProbe* fProbe;
};

class ProbedBoundLooper : public BoundRecordingLooper {
public:
	ProbedBoundLooper(DestructionProbe* probe) : fProbe(probe) {}
	~ProbedBoundLooper() override { fProbe->Mark(); }

private:
	DestructionProbe* fProbe;
};

class RecordingHandler : public BHandler {
public:
	RecordingHandler(const char* name = "handler") : BHandler(name) {}
	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> guard(fMutex);
			fWhats.push_back(message->what);
			// Asked on the dispatching thread, since IsLocked() is true only for the thread that
			// holds the lock.
			fLooperLocked = Looper() != NULL && Looper()->IsLocked();
		}
		// Comes after the record is stored: once WaitFor(n) succeeds, Whats() holds at least n
		// entries.
		fCounter.Add();
	}
	std::vector<uint32> Whats()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fWhats;
	}
	bool LooperWasLocked()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fLooperLocked;
	}
	EventCounter fCounter;

private:
	std::mutex fMutex;
	std::vector<uint32> fWhats;
	bool fLooperLocked = false;
};

status_t
post_numbered(BLooper* looper, int32 sender, int32 sequence)
{
	// A local message is enough, because the looper queues its own copy and this one may go when
	// the function returns.
	BMessage message('numb');
	message.AddInt32("sender", sender);
	message.AddInt32("seq", sequence);
	message.AddString("text", "payload");
	return looper->PostMessage(&message);
}

// Every sender's messages arrive complete and in the order that sender posted them.
void
expect_in_order(const std::vector<Delivery>& deliveries, int senders, int perSender)
{
	// A missing sender starts at 0, so its first message must carry 0. Deliveries (0,0), (1,0),
	// (0,1) pass because senders may interleave, while (0,0), (0,0) fails, as the second should be
	// 1.
	std::map<int32, int32> next;
	for (const Delivery& delivery : deliveries) {
		// A failed ASSERT leaves only this helper; the calling test goes on.
		ASSERT_GE(delivery.sender, 0);
		ASSERT_EQ(delivery.sequence, next[delivery.sender]) << "sender " << delivery.sender;
		next[delivery.sender]++;
	}
	// A sender whose messages were all lost has no entry in the map, so only this size check
	// notices it.
	ASSERT_EQ(static_cast<int>(next.size()), senders);
	for (const auto& [sender, count] : next)
		EXPECT_EQ(count, perSender) << "sender " << sender;
}

void
quit_from_here(BLooper* looper)
{
	Watchdog watchdog("BLooper::Quit from another thread");
	// Quit() has to be called with the lock held. There is no Unlock() afterwards: the looper is
	// deleted by then and the pointer must not be used again.
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

} // namespace

TEST(LooperTest, PostsFromSeveralThreadsArriveInEachThreadsOrderUnderTheLock)
{
	DestructionProbe probe;
	ProbedLooper* looper = new ProbedLooper(&probe, "order");
	const thread_id thread = looper->Run();
	ASSERT_GE(thread, 0);
	EXPECT_EQ(looper->Thread(), thread);
	// A second Run() must be refused and must not start another thread for the same looper.
	EXPECT_EQ(looper->Run(), B_ALREADY_RUNNING);

	const int kSenders = 4;
	const int kPerSender = 2000;
	std::vector<std::thread> senders;
	for (int s = 0; s < kSenders; s++) {
		// The sender number is captured by value, because the loop variable changes while the
		// threads run.
		senders.emplace_back([looper, s] {
			for (int i = 0; i < kPerSender; i++)
				ASSERT_EQ(post_numbered(looper, s, i), B_OK);
		});
	}
	for (std::thread& sender : senders)
		sender.join();

	ASSERT_TRUE(looper->Counter().WaitFor(kSenders * kPerSender));
	// Copied out while the looper exists, since the quit below deletes it.
	const std::vector<Delivery> deliveries = looper->Deliveries();
	expect_in_order(deliveries, kSenders, kPerSender);
	for (const Delivery& delivery : deliveries) {
		ASSERT_EQ(delivery.thread, thread);
		ASSERT_TRUE(delivery.locked);
	}

	quit_from_here(looper);
	// Checked without waiting: Quit() from another thread must not return before the looper's own
	// thread has deleted it.
	EXPECT_TRUE(probe.destroyed);
	EXPECT_EQ(probe.thread, thread);
}

TEST(LooperTest, EveryPostTakesALaterNumberThanWhatItsThreadSawBefore)
{
	DestructionProbe probe;
	ProbedLooper* looper = new ProbedLooper(&probe, "post order");
	ASSERT_GE(looper->Run(), 0);
	const int kSenders = 3;
	const int kPerSender = 500;
	std::vector<std::thread> senders;
	for (int s = 0; s < kSenders; s++) {
		senders.emplace_back([looper, s] {
			for (int i = 0; i < kPerSender; i++) {
				BMessage message('numb');
				message.AddInt32("sender", s);
				message.AddInt32("seq", i);
				// Read just before the post, so the number given to the message must be larger: if
				// 7 posts are counted here, it gets at least 8.
				message.AddInt64("before", BPrivate::PostsSoFar());
				ASSERT_EQ(looper->PostMessage(&message), B_OK);
				// The sender's own message is not numbered; the looper's copy is.
				ASSERT_EQ(BPrivate::PostOrder(&message), 0);
			}
		});
	}
	for (std::thread& sender : senders)
		sender.join();
	ASSERT_TRUE(looper->Counter().WaitFor(kSenders * kPerSender));
	std::map<int32, int64> lastOfSender;
	std::set<int64> numbers;
	for (const Delivery& delivery : looper->Deliveries()) {
		ASSERT_GT(delivery.postOrder, delivery.before);
		// The map starts each sender at 0, so its first number must be positive and each later one
		// larger than the last. Numbers of other senders may lie in between.
		ASSERT_GT(delivery.postOrder, lastOfSender[delivery.sender]);
		lastOfSender[delivery.sender] = delivery.postOrder;
		ASSERT_TRUE(numbers.insert(delivery.postOrder).second) << "a number given twice";
	}
	BMessage copy(BMessage('numb'));
	EXPECT_EQ(BPrivate::PostOrder(&copy), 0);
	quit_from_here(looper);
}

TEST(LooperTest, PostingNeverWaitsForTheLockAndNothingIsDispatchedWithoutIt)
{
	RecordingLooper* looper = new RecordingLooper("locked");
	ASSERT_GE(looper->Run(), 0);

	// While this thread holds the lock the looper's thread cannot dispatch, so the messages posted
	// below have to stay in the queue.
	ASSERT_TRUE(looper->Lock());
	EventCounter posted;
	std::thread poster([&] {
		for (int i = 0; i < 100; i++)
			EXPECT_EQ(post_numbered(looper, 0, i), B_OK);
		posted.Add();
	});
	// The poster finishes while this thread still holds the lock.
	EXPECT_TRUE(posted.WaitFor(1));
	poster.join();
	// Still under the lock, so the zero is certain and does not depend on how fast the looper's
	// thread is.
	EXPECT_EQ(looper->Counter().Count(), 0);
	looper->Unlock();

	ASSERT_TRUE(looper->Counter().WaitFor(100));
	expect_in_order(looper->Deliveries(), 1, 100);
	quit_from_here(looper);
}

TEST(LooperTest, OtherThreadsCannotTakeTheLockDuringADispatch)
{
	struct GatedLooper : BLooper {
		GatedLooper() : BLooper("gated") {}
		void MessageReceived(BMessage*) override
		{
			// Tells the test that the dispatch has begun. From here until the gate opens, the
			// looper's thread stays in this hook and holds the looper's lock.
			entered.Add();
			std::unique_lock<std::mutex> guard(mutex);
			condition.wait_for(guard, kWaitLimit, [this] { return open; });
		}
		EventCounter entered;
		std::mutex mutex;
		std::condition_variable condition;
		bool open = false;
	};
	GatedLooper* looper = new GatedLooper;
	ASSERT_GE(looper->Run(), 0);
	ASSERT_EQ(looper->PostMessage('gate'), B_OK);
	ASSERT_TRUE(looper->entered.WaitFor(1));

	// The time-out is in microseconds, so the attempt gives up after 20 ms.
	EXPECT_EQ(looper->LockWithTimeout(20000), B_TIMED_OUT);
	EXPECT_FALSE(looper->IsLocked());
	{
		std::lock_guard<std::mutex> guard(looper->mutex);
		// Changed under the mutex, so the change cannot fall between the hook's check of the flag
		// and its going to sleep, where the notification would be missed.
		looper->open = true;
	}
	looper->condition.notify_all();
	quit_from_here(looper);
}

TEST(LooperTest, QuitRequestedDecidesWhetherTheLooperQuits)
{
	DestructionProbe probe;
	ProbedLooper* looper = new ProbedLooper(&probe);
	const thread_id thread = looper->Run();
	ASSERT_GE(thread, 0);
	BMessenger messenger(looper);
	ASSERT_TRUE(messenger.IsValid());

	looper->fAllowQuit = false;
	ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
	ASSERT_TRUE(looper->fAsked.WaitFor(1));
	// Refused: the looper goes on and the request never reached MessageReceived.
	ASSERT_EQ(looper->PostMessage('ping'), B_OK);
	ASSERT_TRUE(looper->Counter().WaitFor(1));
	// Had the refused quit request been passed on, it would be the first entry, because it was
	// posted before the ping.
	EXPECT_EQ(looper->Deliveries()[0].what, 'ping');
	EXPECT_FALSE(probe.destroyed);

	looper->fAllowQuit = true;
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	// The looper's own thread does the deleting at a time of its choosing, so the test waits for
	// the probe before it reads it.
	ASSERT_TRUE(probe.counter.WaitFor(1));
	// Deleted by its own thread.
	EXPECT_EQ(probe.thread, thread);
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);
}

TEST(LooperTest, QuitOfALooperThatNeverRanDeletesItAtOnce)
{
	DestructionProbe probe;
	ProbedLooper* looper = new ProbedLooper(&probe);
	// Locked by its maker until Run().
	EXPECT_TRUE(looper->IsLocked());
	ASSERT_EQ(looper->PostMessage('unrd'), B_OK);
	// No Lock() is needed here, because the maker still holds the lock from construction. With no
	// thread running, the looper and its unread message go at once on this thread.
	looper->Quit();
	EXPECT_TRUE(probe.destroyed);
	EXPECT_EQ(probe.thread, find_thread(NULL));
}

TEST(LooperTest, MessagesPostedBeforeRunAreDeliveredInOrder)
{
	RecordingLooper* looper = new RecordingLooper("early");
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(post_numbered(looper, 0, i), B_OK);
	// Nothing takes messages out before Run(), so the count is exact.
	EXPECT_EQ(looper->CountQueuedMessages(), 5);
	ASSERT_GE(looper->Run(), 0);
	ASSERT_TRUE(looper->Counter().WaitFor(5));
	expect_in_order(looper->Deliveries(), 1, 5);
	quit_from_here(looper);
}

TEST(LooperTest, MessagesReachTheirHandler)
{
	RecordingLooper* looper = new RecordingLooper("handlers");
	RecordingHandler* handler = new RecordingHandler;
	RecordingHandler* preferred = new RecordingHandler("preferred");
	RecordingHandler stranger("stranger");
	// Handlers are added before Run(), while this thread still holds the lock from construction.
	looper->AddHandler(handler);
	looper->AddHandler(preferred);
	EXPECT_EQ(handler->Looper(), looper);
	// The looper counts as its own first handler: with the two added ones that makes 3, and the
	// first added one has index 1.
	EXPECT_EQ(looper->CountHandlers(), 3);
	EXPECT_EQ(looper->IndexOf(handler), 1);
	ASSERT_GE(looper->Run(), 0);

	// The stranger was never added to this looper, so it is not accepted as a target.
	EXPECT_EQ(looper->PostMessage('bad ', &stranger), B_MISMATCHED_VALUES);
	// The cast picks the overload that takes a message pointer.
	EXPECT_EQ(looper->PostMessage(static_cast<BMessage*>(NULL)), B_BAD_VALUE);

	// A quit request aimed at a handler is just a message for it.
	ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED, handler), B_OK);
	ASSERT_EQ(looper->PostMessage('hand', handler), B_OK);
	ASSERT_TRUE(handler->fCounter.WaitFor(2));
	EXPECT_EQ(handler->Whats(), (std::vector<uint32>{B_QUIT_REQUESTED, 'hand'}));
	EXPECT_TRUE(handler->LooperWasLocked());

	// A handler that leaves before its message is dispatched gets nothing.
	ASSERT_TRUE(looper->Lock());
	// The lock is held from before the post until after the removal, so the message cannot be
	// dispatched while the handler is still attached.
	ASSERT_EQ(looper->PostMessage('gone', handler), B_OK);
	EXPECT_TRUE(looper->RemoveHandler(handler));
	EXPECT_FALSE(looper->RemoveHandler(handler));
	EXPECT_EQ(handler->Looper(), nullptr);
	// From here on a message posted without a target goes to this handler instead of the looper.
	looper->SetPreferredHandler(preferred);
	looper->Unlock();
	ASSERT_EQ(looper->PostMessage('pref'), B_OK);
	ASSERT_TRUE(preferred->fCounter.WaitFor(1));
	EXPECT_EQ(preferred->Whats(), (std::vector<uint32>{'pref'}));
	// Messages are taken in order, so once 'pref' has arrived, 'gone' has already been passed
	// over. The handler keeps its two earlier entries.
	EXPECT_EQ(handler->Whats().size(), 2u);
	// Zero shows that 'gone' did not fall back to the looper when its handler was missing.
	EXPECT_EQ(looper->Counter().Count(), 0);

	delete handler;
	ASSERT_TRUE(looper->Lock());
	// The handler leaves its looper when destroyed.
	delete preferred;
	// Only the looper itself is left, and the deleted handler must no longer be the preferred one
	// either.
	EXPECT_EQ(looper->CountHandlers(), 1);
	EXPECT_EQ(looper->PreferredHandler(), nullptr);
	looper->Quit();
}

TEST(LooperTest, HandlerLocksItsLooper)
{
	RecordingLooper* looper = new RecordingLooper("lock");
	RecordingHandler handler;
	// Without a looper there is nothing to lock, so the plain form gives false and the timed one
	// an error.
	EXPECT_FALSE(handler.LockLooper());
	EXPECT_EQ(handler.LockLooperWithTimeout(1000), B_BAD_VALUE);
	looper->AddHandler(&handler);
	ASSERT_GE(looper->Run(), 0);

	ASSERT_TRUE(handler.LockLooper());
	EXPECT_TRUE(looper->IsLocked());
	// Recursive, and only the holder counts as locked.
	ASSERT_TRUE(looper->Lock());
	// One lock was taken through the handler and one directly. Both must be released before
	// another thread can get in.
	EXPECT_EQ(looper->CountLocks(), 2);
	std::thread other([&] {
		EXPECT_FALSE(looper->IsLocked());
		EXPECT_EQ(looper->LockWithTimeout(1000), B_TIMED_OUT);
	});
	other.join();
	looper->Unlock();
	handler.UnlockLooper();
	EXPECT_FALSE(looper->IsLocked());

	ASSERT_TRUE(looper->Lock());
	// The handler lives on the stack, so it is taken out under the lock before the looper that
	// points to it is deleted.
	looper->RemoveHandler(&handler);
	looper->Quit();
}

TEST(LooperTest, DetachedMessageBelongsToTheHandler)
{
	struct Detacher : BLooper {
		Detacher() : BLooper("detach") {}
		void MessageReceived(BMessage* message) override
		{
			// Detaching hands the message to this hook: the looper no longer deletes it after the
			// dispatch, so someone else must.
			kept = DetachCurrentMessage();
			sameAsCurrent = kept == message;
			afterDetach = CurrentMessage();
			got.Add();
		}
		BMessage* kept = NULL;
		BMessage* afterDetach = NULL;
		bool sameAsCurrent = false;
		EventCounter got;
	};
	Detacher* looper = new Detacher;
	ASSERT_GE(looper->Run(), 0);
	BMessage message('keep');
	message.AddString("fname", "bar");
	ASSERT_EQ(looper->PostMessage(&message), B_OK);
	EXPECT_FALSE(message.WasDelivered());
	ASSERT_TRUE(looper->got.WaitFor(1));

	// The counter is raised inside the hook. Taking the lock makes sure that the dispatch has
	// ended before the looper's fields are read.
	ASSERT_TRUE(looper->Lock());
	// The pointer is copied out because Quit() deletes the looper that stores it, while the
	// message lives on until the delete below.
	BMessage* kept = looper->kept;
	EXPECT_TRUE(looper->sameAsCurrent);
	EXPECT_EQ(looper->afterDetach, nullptr);
	looper->Quit();

	ASSERT_NE(kept, nullptr);
	EXPECT_TRUE(kept->WasDelivered());
	const char* name = NULL;
	EXPECT_EQ(kept->FindString("fname", &name), B_OK);
	EXPECT_STREQ(name, "bar");
	delete kept;
}

TEST(LooperTest, BoundLooperIsDrainedOnTheCallingThreadInOrder)
{
	DestructionProbe probe;
	ProbedBoundLooper* looper = new ProbedBoundLooper(&probe);
	// Unlike a free-standing looper, a bound one does not start out locked by its maker.
	EXPECT_FALSE(looper->IsLocked());

	std::vector<std::thread> senders;
	for (int s = 0; s < 3; s++) {
		senders.emplace_back([looper, s] {
			for (int i = 0; i < 300; i++)
				ASSERT_EQ(post_numbered(looper, s, i), B_OK);
		});
	}
	for (std::thread& sender : senders)
		sender.join();
	// Nothing runs the application loop: the messages wait.
	EXPECT_EQ(looper->Counter().Count(), 0);

	// One call must empty the queue, all 3 * 300 = 900 messages, and run the hooks on this thread.
	BPrivate::DispatchApplicationLoopers();
	const std::vector<Delivery> deliveries = looper->Deliveries();
	ASSERT_EQ(deliveries.size(), 900u);
	expect_in_order(deliveries, 3, 300);
	for (const Delivery& delivery : deliveries) {
		ASSERT_EQ(delivery.thread, find_thread(NULL));
		ASSERT_TRUE(delivery.locked);
	}

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	EXPECT_TRUE(probe.destroyed);
}

TEST(LooperTest, NestedDrainKeepsTheOrder)
{
	struct Nesting : BoundRecordingLooper {
		void MessageReceived(BMessage* message) override
		{
			// Recorded before the nested drain; otherwise messages 3 and later could enter the
			// list ahead of 2.
			BoundRecordingLooper::MessageReceived(message);
			int32 sequence = -1;
			message->FindInt32("seq", &sequence);
			// Only message 2 starts a nested drain, so the nesting goes one level deep. Message 5
			// joins the queue behind 3 and 4 and must not overtake them.
			if (sequence == 2) {
				// A nested loop inside a handler (a modal dialog would run one).
				post_numbered(this, 0, 5);
				BPrivate::DispatchApplicationLoopers();
			}
		}
	};
	Nesting* looper = new Nesting;
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(post_numbered(looper, 0, i), B_OK);
	BPrivate::DispatchApplicationLoopers();
	// Picks up anything the first call may have left, so the check below is about order and not
	// about which drain delivered a message.
	BPrivate::DispatchApplicationLoopers();
	expect_in_order(looper->Deliveries(), 1, 6);

	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

TEST(LooperTest, BoundLooperQuitFromAnotherThreadIsDeletedOnTheApplicationThread)
{
	DestructionProbe probe;
	ProbedBoundLooper* looper = new ProbedBoundLooper(&probe);
	ASSERT_EQ(looper->PostMessage('queu'), B_OK);
	std::thread other([looper] {
		ASSERT_TRUE(looper->Lock());
		looper->Quit();
		// The object still exists at this point, since its deletion is left to the application
		// thread, but Quit() has given up this thread's lock.
		EXPECT_FALSE(looper->IsLocked());
	});
	other.join();
	EXPECT_FALSE(probe.destroyed);
	// Quitting: it takes nothing more.
	EXPECT_EQ(looper->PostMessage('late'), B_BAD_PORT_ID);

	BPrivate::DispatchApplicationLoopers();
	// The quit was requested elsewhere, but the drain on this thread carries out the deletion.
	EXPECT_TRUE(probe.destroyed);
	EXPECT_EQ(probe.thread, find_thread(NULL));
}

TEST(LooperTest, BoundLooperQuittingInItsOwnHandlerGoesAfterTheDispatch)
{
	// Kept outside the looper, because the results are read after the looper has been deleted.
	struct Seen {
		int messages = 0;
		bool aliveAfterQuit = false;
	};
	struct SelfQuitting : BoundLooperBase {
		SelfQuitting(DestructionProbe* probe, Seen* seen) : fProbe(probe), fSeen(seen) {}
		~SelfQuitting() override { fProbe->Mark(); }
		void MessageReceived(BMessage*) override
		{
			fSeen->messages++;
			Quit();
			// Deletion waits until this dispatch has returned.
			fSeen->aliveAfterQuit = !fProbe->destroyed;
		}
		DestructionProbe* fProbe;
		Seen* fSeen;
	};
	DestructionProbe probe;
	Seen seen;
	SelfQuitting* looper = new SelfQuitting(&probe, &seen);
	ASSERT_EQ(looper->PostMessage('one '), B_OK);
	ASSERT_EQ(looper->PostMessage('two '), B_OK);
	BMessenger messenger(looper);
	BPrivate::DispatchApplicationLoopers();
	EXPECT_TRUE(probe.destroyed);
	EXPECT_TRUE(seen.aliveAfterQuit);
	// The second message was dropped with the looper.
	EXPECT_EQ(seen.messages, 1);
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);
}

TEST(LooperTest, LockFailsOnceTheLooperIsGone)
{
	// The gate lives outside the looper, because the looper deletes itself and the test still has
	// to use the mutex and the condition.
	struct Gate {
		EventCounter inside;
		std::mutex mutex;
		std::condition_variable condition;
		bool open = false;
	};
	struct QuittingLooper : BLooper {
		QuittingLooper(Gate* gate, DestructionProbe* probe) :
			BLooper("quitting"),
			fGate(gate),
			fProbe(probe)
		{
		}
		~QuittingLooper() override { fProbe->Mark(); }
		void MessageReceived(BMessage*) override
		{
			fGate->inside.Add();
			std::unique_lock<std::mutex> guard(fGate->mutex);
			fGate->condition.wait_for(guard, kWaitLimit, [this] { return fGate->open; });
			// Lets go of the gate's mutex first, so that it is not held while the looper quits.
			guard.unlock();
			Quit();
		}
		Gate* fGate;
		DestructionProbe* fProbe;
	};
	Gate gate;
	DestructionProbe probe;
	QuittingLooper* looper = new QuittingLooper(&gate, &probe);
	ASSERT_GE(looper->Run(), 0);
	ASSERT_EQ(looper->PostMessage('quit'), B_OK);
	ASSERT_TRUE(gate.inside.WaitFor(1));

	// Another thread waits for the lock while the looper's thread holds it.
	std::atomic<int> locked{-1};
	std::thread waiter([&] { locked = looper->Lock() ? 1 : 0; });
	const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
	// The gate may open only when the waiter is known to be blocked inside Lock(). Otherwise the
	// looper could be gone before the call is even made. The deadline keeps a waiter that never
	// shows up from hanging the test.
	while (BPrivate::CountLockWaitersForTesting(looper) == 0
		&& std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	ASSERT_EQ(BPrivate::CountLockWaitersForTesting(looper), 1);
	{
		std::lock_guard<std::mutex> guard(gate.mutex);
		gate.open = true;
	}
	gate.condition.notify_all();
	waiter.join();
	// It woke to a looper that had been deleted meanwhile.
	EXPECT_EQ(locked.load(), 0);
	EXPECT_TRUE(probe.destroyed);
}
