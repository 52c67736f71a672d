// BMessenger and BInvoker: addressing by handler or looper, validity after the target is gone,
// replies, and an invoker sending results from a worker thread to a looper it never waits for.

#include "AppTestSupport.h"

#include <Handler.h>
#include <Invoker.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include <gtest/gtest.h>

namespace {

// Checks BInvoker and BMessenger against running loopers: which target an address resolves to,
// which status a send gives when its target is missing or gone, who owns an invoker's template and
// where replies go. A typical test starts a looper with running_looper, sends from its own or a
// worker thread, waits on an event counter before looking at what arrived, and ends the looper
// with quit. Messages are handled in the looper's thread, so the counters are what orders a check
// after the delivery it inspects.
class CountingHandler : public BHandler {
public:
	void MessageReceived(BMessage* message) override
	{
		{
			std::lock_guard<std::mutex> guard(fMutex);
			fWhats.push_back(message->what);
		}
		// Signals after the push, so a test released by WaitFor finds the value already in fWhats.
		fCounter.Add();
	}
	std::vector<uint32> Whats()
	{
		std::lock_guard<std::mutex> guard(fMutex);
		return fWhats;
	}
	EventCounter fCounter;

private:
	std::mutex fMutex;
	std::vector<uint32> fWhats;
};

// Tells when it is deleted.
class ProbedMessage : public BMessage {
public:
	ProbedMessage(uint32 what, bool* deleted) : BMessage(what), fDeleted(deleted) {}
	~ProbedMessage() override { *fDeleted = true; }

private:
	// Written by the destructor, so the flag must outlive the message.
	bool* fDeleted;
};

// Run gives a thread id, or a negative error. The looper comes from new because Quit deletes it:
// end it with quit, not with delete.
RecordingLooper*
running_looper(const char* name)
{
	RecordingLooper* looper = new RecordingLooper(name);
	EXPECT_GE(looper->Run(), 0);
	return looper;
}

// Quit needs the looper locked and deletes it, so no Unlock follows and the pointer is dead
// afterwards. The call waits for the looper's thread to end, hence the watchdog.
void
quit(BLooper* looper)
{
	Watchdog watchdog("BLooper::Quit");
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

} // namespace

TEST(InvokerTest, WorkerInvokesCopiesOfTheTemplateWithoutWaitingForTheTarget)
{
	RecordingLooper* window = running_looper("window");
	// The engine's arrangement: template 'VizP', handler NULL, the looper as target.
	BInvoker invoker(new BMessage('VizP'), NULL, window);
	EXPECT_EQ(invoker.Command(), static_cast<uint32>('VizP'));

	const int kResults = 300;
	// The window is locked the whole time the worker sends: Invoke must not wait for it.
	ASSERT_TRUE(window->Lock());
	EventCounter sent;
	std::thread worker([&] {
		for (int i = 0; i < kResults; i++) {
			BMessage copy(*invoker.Message());
			copy.AddInt8("cmd", static_cast<int8>(i % 6));
			copy.AddInt32("seq", i);
			copy.AddInt32("sender", 0);
			EXPECT_EQ(invoker.Invoke(&copy), B_OK);
		}
		sent.Add();
	});
	// The lock is released only after the join, so an Invoke that needed it would keep the worker
	// from ever reaching Add.
	EXPECT_TRUE(sent.WaitFor(1));
	worker.join();
	// A looper takes its own lock to dispatch, so all 300 messages must still be queued here.
	EXPECT_EQ(window->Counter().Count(), 0);
	window->Unlock();

	ASSERT_TRUE(window->Counter().WaitFor(kResults));
	const std::vector<Delivery> deliveries = window->Deliveries();
	for (int i = 0; i < kResults; i++) {
		ASSERT_EQ(deliveries[i].what, static_cast<uint32>('VizP'));
		// With a single sender, arrival order must equal sending order: delivery 0 carries 0 and
		// delivery 299 carries 299.
		ASSERT_EQ(deliveries[i].sequence, i);
		ASSERT_TRUE(deliveries[i].locked);
	}
	// Results were copies: the template has no fields.
	EXPECT_TRUE(invoker.Message()->IsEmpty());
	quit(window);
}

TEST(InvokerTest, InvokeReportsWhatIsMissing)
{
	RecordingLooper* looper = running_looper("target");
	BMessage message('expl');

	BInvoker nothing;
	// Without an argument Invoke falls back to the template, and having neither is a bad value.
	// Given a message, the same invoker gets as far as the missing target.
	EXPECT_EQ(nothing.Invoke(), B_BAD_VALUE);
	EXPECT_EQ(nothing.Invoke(&message), B_BAD_PORT_ID);

	BInvoker noTarget(new BMessage('tmpl'), NULL);
	EXPECT_EQ(noTarget.Invoke(), B_BAD_PORT_ID);

	BInvoker both(new BMessage('tmpl'), NULL, looper);
	EXPECT_EQ(both.Invoke(), B_OK);
	EXPECT_EQ(both.Invoke(&message), B_OK);
	ASSERT_TRUE(looper->Counter().WaitFor(2));
	EXPECT_EQ(looper->Deliveries()[0].what, static_cast<uint32>('tmpl'));
	EXPECT_EQ(looper->Deliveries()[1].what, static_cast<uint32>('expl'));

	BInvoker byMessenger(new BMessage('msgr'), BMessenger(looper));
	EXPECT_EQ(byMessenger.Invoke(), B_OK);
	// The counter is cumulative: two deliveries from before plus this one.
	ASSERT_TRUE(looper->Counter().WaitFor(3));
	quit(looper);
	// The target is gone.
	EXPECT_EQ(both.Invoke(), B_BAD_PORT_ID);
}

TEST(InvokerTest, TargetsAHandlerOrALooper)
{
	RecordingLooper* looper = running_looper("owner");
	RecordingLooper* other = running_looper("other");
	CountingHandler handler;
	CountingHandler loose;
	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(&handler);
	looper->Unlock();

	struct Case {
		const char* label;
		const BHandler* handler;
		const BLooper* looper;
		status_t status;
		BHandler* target;
		BLooper* targetLooper;
	};
	// A handler alone resolves to the looper that owns it, and a looper given as well must be that
	// same one. The last row clears the target, which succeeds yet leaves the messenger invalid.
	const Case cases[] = {
		{"handler", &handler, NULL, B_OK, &handler, looper},
		{"handler and its looper", &handler, looper, B_OK, &handler, looper},
		{"looper only", NULL, other, B_OK, NULL, other},
		{"handler of another looper", &handler, other, B_MISMATCHED_VALUES, NULL, NULL},
		{"handler without looper", &loose, NULL, B_BAD_HANDLER, NULL, NULL},
		{"nothing", NULL, NULL, B_OK, NULL, NULL},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		BInvoker invoker;
		EXPECT_EQ(invoker.SetTarget(c.handler, c.looper), c.status);
		// Neither NULL nor a real looper, so a Target that left it unwritten would fail even in
		// the rows expecting NULL. It is only compared, not dereferenced.
		BLooper* targetLooper = reinterpret_cast<BLooper*>(1);
		EXPECT_EQ(invoker.Target(&targetLooper), c.target);
		EXPECT_EQ(targetLooper, c.targetLooper);
		EXPECT_EQ(invoker.Messenger().IsValid(), c.targetLooper != NULL);
	}

	BInvoker invoker(new BMessage('hndl'), &handler);
	ASSERT_EQ(invoker.Invoke(), B_OK);
	ASSERT_TRUE(handler.fCounter.WaitFor(1));
	EXPECT_EQ(handler.Whats(), (std::vector<uint32>{'hndl'}));
	// The message went to the handler's own MessageReceived, not to the looper's.
	EXPECT_EQ(looper->Counter().Count(), 0);

	ASSERT_TRUE(looper->Lock());
	looper->RemoveHandler(&handler);
	looper->Unlock();
	// The looper still runs, so the error names the handler and not the port.
	EXPECT_EQ(invoker.Invoke(), B_BAD_HANDLER);
	quit(looper);
	quit(other);
}

TEST(InvokerTest, OwnsItsTemplate)
{
	// Declared outside the inner block because the invoker's destructor, at the block's end, still
	// sets the second flag.
	bool firstDeleted = false;
	bool secondDeleted = false;
	{
		BInvoker invoker(new ProbedMessage('one ', &firstDeleted), NULL);
		ProbedMessage* second = new ProbedMessage('two ', &secondDeleted);
		ASSERT_EQ(invoker.SetMessage(second), B_OK);
		EXPECT_TRUE(firstDeleted);
		// Setting the same message again keeps it.
		ASSERT_EQ(invoker.SetMessage(second), B_OK);
		EXPECT_FALSE(secondDeleted);
		EXPECT_EQ(invoker.Message(), second);
	}
	EXPECT_TRUE(secondDeleted);
}

TEST(MessengerTest, ConstructionChecksItsTarget)
{
	RecordingLooper* looper = running_looper("m");
	CountingHandler handler;
	CountingHandler loose;
	ASSERT_TRUE(looper->Lock());
	looper->AddHandler(&handler);
	looper->Unlock();

	status_t status = B_OK;
	EXPECT_FALSE(BMessenger(NULL, NULL, &status).IsValid());
	EXPECT_EQ(status, B_BAD_VALUE);
	EXPECT_FALSE(BMessenger(&loose, NULL, &status).IsValid());
	EXPECT_EQ(status, B_BAD_HANDLER);
	// The status still holds B_BAD_HANDLER from the check above, so success has to overwrite it.
	EXPECT_TRUE(BMessenger(&handler, NULL, &status).IsValid());
	EXPECT_EQ(status, B_OK);
	EXPECT_FALSE(BMessenger().IsValid());
	EXPECT_EQ(BMessenger().SendMessage('none'), B_BAD_PORT_ID);
	// The cast picks the overload taking a message pointer rather than a command number.
	EXPECT_EQ(BMessenger(looper).SendMessage(static_cast<BMessage*>(NULL)), B_BAD_VALUE);
	EXPECT_TRUE(BMessenger(looper) == BMessenger(looper, looper));
	// The looper itself and its preferred handler are two different targets.
	EXPECT_TRUE(BMessenger(looper) != BMessenger(NULL, looper));
	EXPECT_TRUE(BMessenger(&handler) != BMessenger(looper));

	// A messenger to a handler that died is invalid; its looper's messenger is not.
	BMessenger toHandler(&handler);
	ASSERT_TRUE(looper->Lock());
	looper->RemoveHandler(&handler);
	looper->Unlock();
	// The handler object still exists; leaving its looper is enough to make the messenger invalid.
	EXPECT_FALSE(toHandler.IsValid());
	EXPECT_EQ(toHandler.SendMessage('lost'), B_BAD_HANDLER);
	EXPECT_TRUE(BMessenger(looper).IsValid());
	quit(looper);
}

TEST(MessengerTest, SendingWhileTheTargetQuitsIsSafe)
{
	RecordingLooper* looper = running_looper("quitting");
	const BMessenger messenger(looper);
	std::atomic<int> unexpected{0};
	std::vector<std::thread> senders;
	for (int s = 0; s < 4; s++) {
		senders.emplace_back([&, s] {
			// Only a failing send ends this loop, so the looper must quit before the threads are
			// joined.
			for (int i = 0;; i++) {
				BMessage message('race');
				message.AddInt32("sender", s);
				message.AddInt32("seq", i);
				status_t status = messenger.SendMessage(&message);
				if (status == B_BAD_PORT_ID)
					return;
				if (status != B_OK) {
					unexpected++;
					return;
				}
			}
		});
	}
	// Makes sure traffic is flowing before the quit begins.
	ASSERT_TRUE(looper->Counter().WaitFor(200));
	quit(looper);
	for (std::thread& sender : senders)
		sender.join();
	EXPECT_EQ(unexpected.load(), 0);
	EXPECT_FALSE(messenger.IsValid());
}

TEST(MessengerTest, RepliesGoToTheReplyHandler)
{
	struct Replier : BLooper {
		Replier() : BLooper("replier") {}
		void MessageReceived(BMessage* message) override
		{
			returnValid = message->ReturnAddress().IsValid();
			replyStatus = message->SendReply('rply');
			// Comes last, so that both results are set once a waiter gets through.
			done.Add();
		}
		bool returnValid = false;
		status_t replyStatus = B_ERROR;
		EventCounter done;
	};
	Replier* replier = new Replier;
	ASSERT_GE(replier->Run(), 0);
	RecordingLooper* asker = running_looper("asker");

	BMessage question('ques');
	ASSERT_EQ(BMessenger(replier).SendMessage(&question, asker), B_OK);
	ASSERT_TRUE(asker->Counter().WaitFor(1));
	EXPECT_EQ(asker->Deliveries()[0].what, static_cast<uint32>('rply'));
	// The reply can reach the asker before SendReply has returned in the replier, so the asker's
	// count doesn't show that replyStatus is set.
	ASSERT_TRUE(replier->done.WaitFor(1));
	ASSERT_TRUE(replier->Lock());
	EXPECT_TRUE(replier->returnValid);
	EXPECT_EQ(replier->replyStatus, B_OK);
	replier->Unlock();

	// Without a reply address and without an application there is nobody to answer.
	ASSERT_EQ(replier->PostMessage('ques'), B_OK);
	ASSERT_TRUE(replier->done.WaitFor(2));
	ASSERT_TRUE(replier->Lock());
	EXPECT_FALSE(replier->returnValid);
	EXPECT_EQ(replier->replyStatus, B_BAD_REPLY);
	// The lock is already held from the checks above, so Quit is called directly instead of
	// through the helper.
	replier->Quit();
	quit(asker);
}
