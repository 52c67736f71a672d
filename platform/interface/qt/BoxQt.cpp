// The box's widget paints its border and label itself, so that the children stay exactly where
// their frames put them (a QGroupBox would add its own margins and title layout).

#include <Box.h>

#include "QtApplication.h"

#include <QPainter>
#include <QWidget>

namespace {

class BoxWidget : public QWidget {
public:
	QString label;
	border_style border = B_FANCY_BORDER;

protected:
	void paintEvent(QPaintEvent*) override
	{
		QPainter painter(this);
		QFontMetrics metrics(font());
		int labelHeight = label.isEmpty() ? 0 : metrics.height();
		int lineY = labelHeight / 2;
		QRect frame(0, lineY, width() - 1, height() - 1 - lineY);
		if (border == B_FANCY_BORDER) {
			painter.setPen(palette().color(QPalette::Dark));
			painter.drawRect(frame.adjusted(0, 0, -1, -1));
			painter.setPen(palette().color(QPalette::Light));
			painter.drawRect(frame.adjusted(1, 1, 0, 0));
		} else if (border == B_PLAIN_BORDER) {
			painter.setPen(palette().color(QPalette::Dark));
			painter.drawRect(frame);
		}
		if (!label.isEmpty()) {
			QRect textRect(8, 0, metrics.horizontalAdvance(label) + 4, labelHeight);
			painter.fillRect(textRect, palette().color(backgroundRole()));
			painter.setPen(palette().color(QPalette::WindowText));
			painter.drawText(textRect, Qt::AlignCenter, label);
		}
	}
};

} // namespace


QWidget*
BBox::_MakeWidget()
{
	BPrivate::EnsureQtApplication();
	BoxWidget* widget = new BoxWidget;
	widget->setAutoFillBackground(true);
	return widget;
}


void
BBox::_MirrorBox()
{
	BoxWidget* widget = static_cast<BoxWidget*>(Widget());
	if (widget == NULL)
		return;
	widget->label = fHasLabel ? QString::fromUtf8(fLabel.String()) : QString();
	widget->border = fBorder;
	widget->update();
}
