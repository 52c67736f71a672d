// The button's widget is a QPushButton; its clicked signal (a full press and release inside the
// button, or Space) invokes the button. Qt sends no click for a disabled widget.

#include <Button.h>

#include "QtApplication.h"

#include <QPushButton>

QWidget*
BButton::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	QPushButton* button = new QPushButton;
	// A button does not take Enter for itself; the window's own keys stay the window's.
	button->setAutoDefault(false);
	return button;
}


void
BButton::_ConnectWidget()
{
	QPushButton* button = static_cast<QPushButton*>(Widget());
	if (button == NULL)
		return;
	QObject::connect(button, &QPushButton::clicked, button, [this]() {
		if (IsEnabled())
			Invoke();
	});
}


void
BButton::_MirrorButton()
{
	QPushButton* button = static_cast<QPushButton*>(Widget());
	if (button == NULL)
		return;
	// '&' would mark a mnemonic; the label is shown as it is.
	QString text = Label() != NULL ? QString::fromUtf8(Label()) : QString();
	button->setText(text.replace(QLatin1Char('&'), QLatin1String("&&")));
	button->setEnabled(IsEnabled());
}
