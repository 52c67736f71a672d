#pragma once

// Shared parts of the Interface Kit tests: one application for the process (so that posted
// messages are delivered by the Qt loop), a bounded wait that lets Qt deliver events, and a
// window that records what it is sent.

#include <AppDefs.h>
#include <Application.h>
#include <Handler.h>
#include <Message.h>
#include <Window.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace KVTest {

// The process's BApplication; made on first use, on the test's (main) thread.
inline BApplication*
App()
{
	static BApplication* application = new BApplication(
		"application/x-vnd.kelpvane-interface-test");
	return application;
}


// Lets the Qt loop run until condition holds, at most timeoutMs; false on time-out. Waits for
// events rather than spinning, with a timer that ends the wait at the deadline.
inline bool
WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
	QElapsedTimer clock;
	clock.start();
	QTimer deadline;
	deadline.setSingleShot(true);
	deadline.start(timeoutMs);
	while (!condition()) {
		if (clock.elapsed() >= timeoutMs)
			return false;
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
	}
	return true;
}


// Lets Qt deliver what is queued now (posted events, zero timers), without waiting.
inline void
Settle()
{
	for (int i = 0; i < 3; i++)
		QCoreApplication::processEvents(QEventLoop::AllEvents);
}


// A handler that keeps a copy of every message it receives.
class RecordingHandler : public BHandler {
public:
	RecordingHandler(const char* name = "recorder") : BHandler(name) {}
	void MessageReceived(BMessage* message) override { received.push_back(*message); }
	std::vector<BMessage> received;
};


// A window that keeps a copy of every message dispatched to it (before the default handling),
// and tells when it is deleted.
class RecordingWindow : public BWindow {
public:
	RecordingWindow(BRect frame = BRect(100, 100, 500, 400), bool* deleted = nullptr,
		uint32 flags = 0) :
		BWindow(frame, "test window", B_TITLED_WINDOW, flags),
		fDeleted(deleted)
	{
	}

	~RecordingWindow() override
	{
		if (fDeleted != nullptr)
			*fDeleted = true;
	}

	void DispatchMessage(BMessage* message, BHandler* handler) override
	{
		received.push_back(*message);
		BWindow::DispatchMessage(message, handler);
	}

	bool QuitRequested() override { return agreeToQuit; }

	void FrameResized(float width, float height) override
	{
		resizes.push_back(BPoint(width, height));
	}

	int CountReceived(uint32 what) const
	{
		int count = 0;
		for (const BMessage& message : received)
			count += (message.what == what);
		return count;
	}

	const BMessage* Last(uint32 what) const
	{
		for (auto it = received.rbegin(); it != received.rend(); ++it) {
			if (it->what == what)
				return &*it;
		}
		return nullptr;
	}

	std::vector<BMessage> received;
	std::vector<BPoint> resizes;
	bool agreeToQuit = true;

private:
	bool* fDeleted;
};


// Shows a window on the (offscreen) screen and waits until Qt reports it exposed and active.
inline bool
ShowAndActivate(QWidget* window)
{
	window->show();
	window->raise();
	window->activateWindow();
	return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

} // namespace KVTest
