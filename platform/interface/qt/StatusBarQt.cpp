// The status bar's widget: a line of two plain-text labels (label and text at the left, trailing
// text and trailing label at the right) above a QProgressBar. The determinate bar runs over a
// fixed range of kSteps, so any float maximum maps onto it; the indeterminate bar is Qt's busy
// form (range 0 to 0), which Qt animates by itself.

#include <StatusBar.h>

#include "QtApplication.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace {

const int kSteps = 10000;


QString
Joined(const BString& first, const BString& second)
{
	QString a = QString::fromUtf8(first.String());
	QString b = QString::fromUtf8(second.String());
	if (a.isEmpty() || b.isEmpty())
		return a + b;
	return a + QLatin1Char(' ') + b;
}

} // namespace


QWidget*
BStatusBar::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	QWidget* widget = new QWidget;
	widget->setAutoFillBackground(true);
	QVBoxLayout* column = new QVBoxLayout(widget);
	column->setContentsMargins(0, 0, 0, 0);
	column->setSpacing(2);
	QHBoxLayout* line = new QHBoxLayout;
	line->setContentsMargins(0, 0, 0, 0);
	QLabel* leading = new QLabel;
	leading->setObjectName(QStringLiteral("leading"));
	leading->setTextFormat(Qt::PlainText);
	QLabel* trailing = new QLabel;
	trailing->setObjectName(QStringLiteral("trailing"));
	trailing->setTextFormat(Qt::PlainText);
	trailing->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	line->addWidget(leading, 1);
	line->addWidget(trailing, 0);
	column->addLayout(line);
	QProgressBar* bar = new QProgressBar;
	bar->setObjectName(QStringLiteral("bar"));
	bar->setTextVisible(false);
	column->addWidget(bar, 1);
	return widget;
}


void
BStatusBar::_MirrorTexts()
{
	QWidget* widget = Widget();
	if (widget == NULL)
		return;
	if (QLabel* leading = widget->findChild<QLabel*>(QStringLiteral("leading")))
		leading->setText(Joined(fLabel, fText));
	if (QLabel* trailing = widget->findChild<QLabel*>(QStringLiteral("trailing")))
		trailing->setText(Joined(fTrailingText, fTrailingLabel));
}


void
BStatusBar::_MirrorBar()
{
	QWidget* widget = Widget();
	QProgressBar* bar = widget != NULL ? widget->findChild<QProgressBar*>(QStringLiteral("bar"))
									   : NULL;
	if (bar == NULL)
		return;
	if (fIndeterminate) {
		bar->setRange(0, 0);
		return;
	}
	bar->setRange(0, kSteps);
	int steps = fMax > 0 ? (int)std::lround(fValue / fMax * kSteps) : 0;
	bar->setValue(steps);
}
