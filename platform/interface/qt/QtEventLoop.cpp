#include "QtEventLoop.h"

#include "QtApplication.h"

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <atomic>

namespace BPrivate {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x4b56);


class Bridge : public QObject {
public:
	std::atomic<bool> pending{false};

protected:
	void customEvent(QEvent* event) override
	{
		if (event->type() != kWakeEvent)
			return;
		pending.store(false);
		DispatchApplicationLoopers();
	}
};


class QtEventLoop : public EventLoop {
public:
	QtEventLoop()
	{
		EnsureQtApplication();
		fBridge = new Bridge;
	}

	~QtEventLoop() override { delete fBridge; }

	void Wake() override
	{
		if (!fBridge->pending.exchange(true))
			QCoreApplication::postEvent(fBridge, new QEvent(kWakeEvent));
	}

	void Run() override
	{
		// Messages queued before the loop started are delivered first.
		Wake();
		QApplication::exec();
	}

	void Quit() override
	{
		// exit(), not quit(): Qt 6's quit() first asks every window to close and gives up when one
		// refuses, and our windows always refuse (their close goes through their own quit path).
		QMetaObject::invokeMethod(
			QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
	}

private:
	Bridge* fBridge;
};

} // namespace


EventLoop*
MakeQtEventLoop()
{
	return new QtEventLoop;
}

} // namespace BPrivate
