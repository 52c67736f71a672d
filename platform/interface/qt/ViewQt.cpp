// The Qt mirror of BView: a plain widget that paints the view colour, and the functions that
// push a view's frame, parent, visibility, colour and tool tip to whichever widget the view owns.

#include <View.h>

#include "QtApplication.h"
#include "ViewWidgetAccess.h"

#include <QPalette>
#include <QWidget>

namespace {

class PlainViewWidget : public QWidget {
public:
	PlainViewWidget() { setAutoFillBackground(true); }
};

} // namespace


QWidget*
BView::_MakePlainWidget()
{
	BPrivate::EnsureQtApplication();
	return new PlainViewWidget;
}


void
BView::_MirrorGeometry()
{
	if (fWidget != NULL)
		fWidget->setGeometry(BPrivate::PixelRect(fFrame));
}


void
BView::_MirrorParent()
{
	if (fWidget == NULL)
		return;
	QWidget* parentWidget = fParent != NULL ? fParent->fWidget : NULL;
	fWidget->setParent(parentWidget);
	_MirrorGeometry();
	// A widget given a new parent is hidden; a child shows with its parent unless hidden itself.
	if (parentWidget != NULL)
		fWidget->setVisible(!_IsHiddenHere());
}


void
BView::_MirrorVisibility()
{
	if (fWidget == NULL)
		return;
	if (fParent != NULL || fWindow != NULL)
		fWidget->setVisible(!_IsHiddenHere());
}


void
BView::_MirrorViewColor()
{
	if (fWidget == NULL)
		return;
	QPalette palette = fWidget->palette();
	palette.setColor(QPalette::Window,
		QColor(fViewColor.red, fViewColor.green, fViewColor.blue, fViewColor.alpha));
	fWidget->setPalette(palette);
}


void
BView::_MirrorInvalidate()
{
	if (fWidget != NULL)
		fWidget->update();
}


void
BView::_MirrorToolTip()
{
	if (fWidget != NULL)
		fWidget->setToolTip(QString::fromUtf8(fToolTip.String()));
}


void
BView::_DestroyWidget()
{
	delete fWidget;
	fWidget = NULL;
}
