#include "WindowTestSupport.h"

#include <KVPorts.h>
#include <KVWindow.h>

#include <Application.h>
#include <TextView.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class QuietApplication : public BApplication {
public:
	QuietApplication() : BApplication("application/x-vnd.brackenfold.Kelpvane") {}
	bool QuitRequested() override { return false; }
};

QuietApplication* sApplication = nullptr;

class ApplicationEnvironment : public testing::Environment {
public:
	void SetUp() override { sApplication = new QuietApplication; }
};

const testing::Environment* sEnvironment = testing::AddGlobalTestEnvironment(
	new ApplicationEnvironment);

// The window finds its ports as the program does, from KELPVANE_PORTS read once at start (the
// test's environment names a port that cannot exist), so that a connect never reaches the
// machine's own serial devices unless a test asks for them.
const bool sPortsFromEnvironment = (KVUsePortList(getenv("KELPVANE_PORTS")), true);

} // namespace

BApplication*
test_application()
{
	return sApplication;
}

void
settle()
{
	for (int i = 0; i < 5; i++)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::vector<std::string>
open_alerts()
{
	std::vector<std::string> alerts;
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box == nullptr || !box->isVisible())
			continue;
		std::string shown = box->windowTitle().toStdString() + " | " + box->text().toStdString()
			+ " |";
		for (QAbstractButton* button : box->buttons())
			shown += " " + button->text().toStdString();
		alerts.push_back(shown);
	}
	return alerts;
}

void
close_alerts()
{
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		QMessageBox* box = qobject_cast<QMessageBox*>(widget);
		if (box != nullptr && box->isVisible() && !box->buttons().isEmpty())
			QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
	}
	settle();
}

std::string
log_text(KVWindow* window)
{
	BView* box = window->FindView("log view");
	for (int32 i = 0; box != nullptr && i < box->CountChildren(); i++) {
		if (BTextView* text = dynamic_cast<BTextView*>(box->ChildAt(i)))
			return text->Text();
	}
	return std::string();
}
