// An alert is a non-modal QMessageBox that deletes its BAlert when it is finished.

#include <Alert.h>

#include <Invoker.h>
#include <Message.h>

#include "QtApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>


BAlert::~BAlert()
{
	delete fInvoker;
	if (fBox != NULL) {
		fBox->disconnect();
		fBox->deleteLater();
	}
}


status_t
BAlert::Go(BInvoker* invoker)
{
	if (fStarted) {
		delete invoker;
		return B_ERROR;
	}
	fStarted = true;
	fInvoker = invoker;
	if (BPrivate::IsGuiThread()) {
		_Show();
		return B_OK;
	}
	QApplication* application = BPrivate::EnsureQtApplication();
	QMetaObject::invokeMethod(
		application, [this]() { _Show(); }, Qt::QueuedConnection);
	return B_OK;
}


void
BAlert::_Show()
{
	BPrivate::EnsureQtApplication();
	QMessageBox::Icon icon = QMessageBox::NoIcon;
	switch (fType) {
		case B_INFO_ALERT:
		case B_IDEA_ALERT:
			icon = QMessageBox::Information;
			break;
		case B_WARNING_ALERT:
			icon = QMessageBox::Warning;
			break;
		case B_STOP_ALERT:
			icon = QMessageBox::Critical;
			break;
		default:
			break;
	}
	fBox = new QMessageBox(icon, QString::fromUtf8(fTitle.String()),
		QString::fromUtf8(fText.String()), QMessageBox::NoButton);
	fBox->setWindowModality(Qt::NonModal);
	QList<QAbstractButton*> buttons;
	for (int32 i = 0; i < fButtonCount; i++) {
		buttons.append(
			fBox->addButton(QString::fromUtf8(fButtons[i].String()), QMessageBox::AcceptRole));
	}
	// buttonClicked comes before the box closes and finishes, so the alert is still alive.
	QObject::connect(fBox, &QMessageBox::buttonClicked, fBox,
		[this, buttons](QAbstractButton* button) { _Pressed((int32)buttons.indexOf(button)); });
	QObject::connect(fBox, &QDialog::finished, fBox, [this](int) {
		// Closed without a button: the invoker is still there and hears "which" -1.
		_Pressed(-1);
		delete this;
	});
	fBox->show();
}


void
BAlert::_Pressed(int32 which)
{
	if (fInvoker != NULL) {
		BMessage* model = fInvoker->Message();
		if (model != NULL) {
			BMessage copy(*model);
			copy.AddInt32("which", which);
			fInvoker->Invoke(&copy);
		}
	}
	// Sent once: the box finishes right after the click and deletes the alert.
	delete fInvoker;
	fInvoker = NULL;
}


void
BAlert::SetText(const char* text)
{
	fText.SetTo(text != NULL ? text : "");
	if (fBox != NULL)
		fBox->setText(QString::fromUtf8(fText.String()));
}
