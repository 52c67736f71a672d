// The string view's widget is a QLabel that shows plain text only, so that no text the program
// passes on (a file name from the device, say) is ever read as markup.

#include <StringView.h>

#include "QtApplication.h"

#include <QLabel>

QWidget*
BStringView::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	QLabel* label = new QLabel;
	label->setTextFormat(Qt::PlainText);
	label->setAutoFillBackground(true);
	return label;
}


void
BStringView::_MirrorText()
{
	QLabel* label = static_cast<QLabel*>(Widget());
	if (label == NULL)
		return;
	label->setText(QString::fromUtf8(fText.String()));
	Qt::Alignment horizontal = Qt::AlignLeft;
	if (fAlignment == B_ALIGN_RIGHT)
		horizontal = Qt::AlignRight;
	else if (fAlignment == B_ALIGN_CENTER)
		horizontal = Qt::AlignHCenter;
	label->setAlignment(horizontal | Qt::AlignVCenter);
}
