// The scroll view's widget: a frame for the border and, as asked, two QScrollBars placed along
// its right and bottom edges. When the target's widget is a Qt scroll area (a list or a text
// view), its own bars are switched off and ours drive it: range and steps follow the target,
// values are kept equal in both directions.

#include <ScrollView.h>

#include "QtApplication.h"
#include "ViewWidgetAccess.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPalette>
#include <QFrame>
#include <QScrollBar>

namespace {

// Draws the border and owns the bars as Qt children, so they go with it; a bar that was not asked
// for stays null. The highlight borrows the frame's style and palette and gives them back when it
// ends.
class ScrollViewWidget : public QFrame {
public:
	ScrollViewWidget(bool horizontal, bool vertical, border_style border) :
		fBorder((int)BScrollView::BorderSize(border))
	{
		switch (border) {
			case B_FANCY_BORDER:
				setFrameStyle(QFrame::Panel | QFrame::Sunken);
				setLineWidth(2);
				break;
			case B_PLAIN_BORDER:
				setFrameStyle(QFrame::Box | QFrame::Plain);
				setLineWidth(1);
				break;
			default:
				setFrameStyle(QFrame::NoFrame);
				break;
		}
		if (horizontal)
			fHorizontal = new QScrollBar(Qt::Horizontal, this);
		if (vertical)
			fVertical = new QScrollBar(Qt::Vertical, this);
	}

	QScrollBar* HorizontalBar() const { return fHorizontal; }
	QScrollBar* VerticalBar() const { return fVertical; }

	void SetHighlighted(bool highlighted)
	{
		// Without this return, a second highlight in a row would save the highlight's own style in
		// fShape and fShadow, and the real border could not be restored.
		if (fHighlighted == highlighted)
			return;
		fHighlighted = highlighted;
		// A borderless view keeps the flag, so IsHighlighted() still answers correctly, but has no
		// frame to recolour.
		if (frameShape() == QFrame::NoFrame)
			return;
		// The same line width, so every rectangle inside stays where it was.
		if (highlighted) {
			fShadow = frameShadow();
			fShape = frameShape();
			setFrameStyle(QFrame::Box | QFrame::Plain);
			QPalette colours = palette();
			colours.setColor(QPalette::WindowText, colours.color(QPalette::Highlight));
			setPalette(colours);
		} else {
			setFrameStyle(fShape | fShadow);
			// An empty palette removes the override, so the inherited colours apply again.
			setPalette(QPalette());
		}
	}
	bool IsHighlighted() const { return fHighlighted; }

	// Watches the target's widget: its keyboard focus is the highlight.
	bool eventFilter(QObject* watched, QEvent* event) override
	{
		if (event->type() == QEvent::FocusIn)
			SetHighlighted(true);
		else if (event->type() == QEvent::FocusOut)
			SetHighlighted(false);
		// The base filter returns false, so the target still receives its focus events.
		return QFrame::eventFilter(watched, event);
	}

protected:
	void resizeEvent(QResizeEvent* event) override
	{
		QFrame::resizeEvent(event);
		int barWidth = (int)B_V_SCROLL_BAR_WIDTH;
		int barHeight = (int)B_H_SCROLL_BAR_HEIGHT;
		int w = width();
		int h = height();
		if (fVertical != NULL) {
			// Where both bars exist each stops short of the other, leaving the corner free. With h
			// 100, fBorder 2 and barHeight 14, the vertical bar is 100 - 4 - 14 = 82 pixels long.
			// The lower bound of 0 covers a view smaller than its borders and bars.
			fVertical->setGeometry(w - fBorder - barWidth, fBorder, barWidth,
				std::max(0, h - 2 * fBorder - (fHorizontal != NULL ? barHeight : 0)));
		}
		if (fHorizontal != NULL) {
			fHorizontal->setGeometry(fBorder, h - fBorder - barHeight,
				std::max(0, w - 2 * fBorder - (fVertical != NULL ? barWidth : 0)), barHeight);
		}
	}

private:
	int fBorder;
	bool fHighlighted = false;
	QFrame::Shape fShape = QFrame::NoFrame;
	QFrame::Shadow fShadow = QFrame::Plain;
	QScrollBar* fHorizontal = nullptr;
	QScrollBar* fVertical = nullptr;
};


void
Couple(QScrollBar* ours, QScrollBar* inner)
{
	// The range comes before the value, because setValue() clamps to the range in force.
	ours->setRange(inner->minimum(), inner->maximum());
	ours->setPageStep(inner->pageStep());
	ours->setSingleStep(inner->singleStep());
	ours->setValue(inner->value());
	QObject::connect(inner, &QScrollBar::rangeChanged, ours, [ours, inner](int min, int max) {
		// QScrollBar has no signal for changed steps, so they are read again whenever the range
		// changes.
		ours->setPageStep(inner->pageStep());
		ours->setSingleStep(inner->singleStep());
		ours->setRange(min, max);
	});
	QObject::connect(inner, &QScrollBar::valueChanged, ours, &QScrollBar::setValue);
	// The two connections do not chase each other: setValue() emits valueChanged only when the
	// value really changes, so the echo ends at the bar that started it.
	QObject::connect(ours, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

} // namespace


QWidget*
BScrollView::_MakeWidget(bool horizontal, bool vertical, border_style border)
{
	BPrivate::EnsureQtApplication();
	return new ScrollViewWidget(horizontal, vertical, border);
}


void
BScrollView::_ConnectTarget()
{
	ScrollViewWidget* widget = static_cast<ScrollViewWidget*>(Widget());
	QAbstractScrollArea* area = qobject_cast<QAbstractScrollArea*>(
		BPrivate::ViewWidgetAccess::Widget(fTarget));
	// A target that is not a Qt scroll area is left as it is, and the bars stay uncoupled.
	if (widget == NULL || area == NULL)
		return;
	// The scroll view draws the only border; the area's own frame would add a second one inside
	// it.
	area->setFrameShape(QFrame::NoFrame);
	area->installEventFilter(widget);
	// Switched off, the inner bars are hidden but still hold the area's range and value, which
	// Couple() depends on.
	area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	if (widget->HorizontalBar() != NULL)
		Couple(widget->HorizontalBar(), area->horizontalScrollBar());
	if (widget->VerticalBar() != NULL)
		Couple(widget->VerticalBar(), area->verticalScrollBar());
}


void
BScrollView::SetBorderHighlighted(bool highlighted)
{
	ScrollViewWidget* widget = static_cast<ScrollViewWidget*>(Widget());
	if (widget != NULL)
		widget->SetHighlighted(highlighted);
}


bool
BScrollView::IsBorderHighlighted() const
{
	const ScrollViewWidget* widget = static_cast<const ScrollViewWidget*>(Widget());
	return widget != NULL && widget->IsHighlighted();
}
