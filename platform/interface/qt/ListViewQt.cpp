// The list view's widget: a QListView over a model that reads the BListView's own item array.
// Every change of the array is announced to the model as it happens (insert, remove, reset), so
// the widget never shows a row that the array no longer has. Rows have uniform heights, which
// keeps appending an item constant time for the widget.
//
// Invocation: a double click on an entry, or Enter/Return on the current entry. The platform's
// "activated" signal is not used, as some desktop styles activate on a single click.

#include <ListView.h>

#include <Message.h>
#include <StringItem.h>

#include "InterfaceTesting.h"
#include "QtApplication.h"

#include <QAbstractListModel>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>

namespace BPrivate {

class ListModel : public QAbstractListModel {
public:
	explicit ListModel(QObject* parent) : QAbstractListModel(parent) {}

	BListView* owner = nullptr;

	int rowCount(const QModelIndex& parent) const override
	{
		if (parent.isValid() || owner == nullptr)
			return 0;
		return owner->CountItems();
	}

	// An entry shows its text with each control character as \xNN (a font draws them as
	// boxes, or not at all); its tool tip shows the same whole, for a text the list cuts.
	QVariant data(const QModelIndex& index, int role) const override
	{
		if (owner == nullptr || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
			return QVariant();
		const BStringItem* item = dynamic_cast<const BStringItem*>(owner->ItemAt(index.row()));
		if (item == nullptr || item->Text() == nullptr)
			return QVariant();
		return Shown(QString::fromUtf8(item->Text()));
	}

	static QString Shown(const QString& text)
	{
		QString shown;
		shown.reserve(text.size());
		for (QChar c : text) {
			if (c.category() == QChar::Other_Control)
				shown += QStringLiteral("\\x")
					+ QString::number(c.unicode(), 16)
						  .toUpper()
						  .rightJustified(2, QLatin1Char('0'));
			else
				shown += c;
		}
		return shown;
	}

	Qt::ItemFlags flags(const QModelIndex& index) const override
	{
		BListItem* item = owner != nullptr ? owner->ItemAt(index.row()) : nullptr;
		if (item == nullptr || !item->IsEnabled())
			return Qt::NoItemFlags;
		return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
	}

	void WillInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
	void DidInsert() { endInsertRows(); }
	void WillRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
	void DidRemove() { endRemoveRows(); }
	void WillReset() { beginResetModel(); }
	void DidReset() { endResetModel(); }
	void Changed(int row) { emit dataChanged(index(row), index(row)); }
};


// What an entry dragged from a list carries: the list's message, for a drop on a list of this
// program. Other programs see only the format name, with no data.
class EntryMimeData : public QMimeData {
public:
	explicit EntryMimeData(BMessage* message) : fMessage(message)
	{
		setData(QStringLiteral("application/x-vnd.kelpvane-list-entry"), QByteArray());
	}

	~EntryMimeData() override { delete fMessage; }

	const BMessage* Message() const { return fMessage; }

private:
	BMessage* fMessage;
};


// The message a drop of data becomes, or NULL when there is nothing to take.
static BMessage*
DroppedMessage(const QMimeData* data)
{
	if (data == nullptr)
		return NULL;
	if (const EntryMimeData* entry = dynamic_cast<const EntryMimeData*>(data))
		return entry->Message() != NULL ? new (std::nothrow) BMessage(*entry->Message()) : NULL;
	if (!data->hasUrls())
		return NULL;
	BMessage* message = new (std::nothrow) BMessage(B_SIMPLE_DATA);
	if (message == NULL)
		return NULL;
	int32 taken = 0;
	for (const QUrl& url : data->urls()) {
		// A file on another host, or reached through another scheme, is not a local path.
		if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty())
			continue;
		QByteArray path = url.toLocalFile().toUtf8();
		if (path.isEmpty() || path.at(0) != '/' || path.contains('\0'))
			continue;
		if (message->AddString("refs", path.constData()) == B_OK)
			taken++;
	}
	if (taken == 0) {
		delete message;
		return NULL;
	}
	return message;
}


class ListViewWidget : public QListView {
public:
	ListViewWidget()
	{
		fModel = new ListModel(this);
		setModel(fModel);
		setUniformItemSizes(true);
		setEditTriggers(QAbstractItemView::NoEditTriggers);
		setFrameShape(QFrame::NoFrame);
		setAcceptDrops(true);
		setDropIndicatorShown(false);
	}

	ListModel* Model() const { return fModel; }

	void SetOwner(BListView* owner) { fModel->owner = owner; }

protected:
	void mouseDoubleClickEvent(QMouseEvent* event) override
	{
		QListView::mouseDoubleClickEvent(event);
		QModelIndex index = indexAt(event->position().toPoint());
		if (index.isValid() && event->button() == Qt::LeftButton)
			_Invoke(index.row());
	}

	void keyPressEvent(QKeyEvent* event) override
	{
		if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
			QModelIndex index = currentIndex();
			if (index.isValid())
				_Invoke(index.row());
			event->accept();
			return;
		}
		// A list that was emptied and refilled has no current entry, and Qt spends the first
		// move key on making the first entry current. For the keys that go to a place of their
		// own (End, a page down) the first entry counts as current, so the first press goes
		// there; the arrows still start at the first entry.
		if (!currentIndex().isValid() && fModel->rowCount(QModelIndex()) > 0) {
			switch (event->key()) {
				case Qt::Key_End:
				case Qt::Key_Home:
				case Qt::Key_PageDown:
				case Qt::Key_PageUp:
					selectionModel()->setCurrentIndex(fModel->index(0, 0),
						QItemSelectionModel::NoUpdate);
					break;
				default:
					break;
			}
		}
		QListView::keyPressEvent(event);
	}

	void startDrag(Qt::DropActions) override
	{
		QModelIndex index = currentIndex();
		if (fModel->owner == nullptr || !index.isValid())
			return;
		QMimeData* data = InterfaceTesting::DragDataOf(fModel->owner, index.row());
		if (data == nullptr)
			return;
		QDrag* drag = new QDrag(this);
		drag->setMimeData(data);
		drag->exec(Qt::CopyAction);
	}

	void dragEnterEvent(QDragEnterEvent* event) override { _AcceptIfTaken(event); }
	void dragMoveEvent(QDragMoveEvent* event) override { _AcceptIfTaken(event); }

	void dropEvent(QDropEvent* event) override
	{
		BMessage* message = fModel->owner != nullptr ? DroppedMessage(event->mimeData()) : NULL;
		if (message == NULL) {
			event->ignore();
			return;
		}
		event->setDropAction(Qt::CopyAction);
		event->accept();
		fModel->owner->_Dropped(message);
		delete message;
	}

private:
	void _AcceptIfTaken(QDragMoveEvent* event)
	{
		const QMimeData* data = event->mimeData();
		if (fModel->owner != nullptr && data != nullptr
			&& (dynamic_cast<const EntryMimeData*>(data) != nullptr || data->hasUrls())) {
			event->setDropAction(Qt::CopyAction);
			event->accept();
		} else
			event->ignore();
	}

	void _Invoke(int row)
	{
		if (fModel->owner != nullptr)
			fModel->owner->_InvokeAt(NULL, row);
	}

	ListModel* fModel;
};

} // namespace BPrivate


using BPrivate::ListViewWidget;


QMimeData*
BPrivate::InterfaceTesting::DragDataOf(const BListView* list, int32 index)
{
	BMessage* message = list != NULL ? list->MakeDragMessage(index) : NULL;
	if (message == NULL)
		return NULL;
	return new BPrivate::EntryMimeData(message);
}


QWidget*
BListView::_MakeWidget(list_view_type type)
{
	BPrivate::EnsureQtApplication();
	ListViewWidget* widget = new ListViewWidget;
	widget->setSelectionMode(type == B_MULTIPLE_SELECTION_LIST
			? QAbstractItemView::ExtendedSelection
			: QAbstractItemView::SingleSelection);
	return widget;
}


static ListViewWidget*
WidgetOf(QWidget* widget)
{
	return static_cast<ListViewWidget*>(widget);
}


void
BListView::_DragMessageChanged()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->setDragEnabled(fDragMessage != NULL);
}


void
BListView::_ConnectWidget()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->SetOwner(this);
}


void
BListView::_DisconnectWidget()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->SetOwner(nullptr);
}


void
BListView::_WillInsert(int32 index)
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->Model()->WillInsert(index);
}


void
BListView::_DidInsert()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->Model()->DidInsert();
}


void
BListView::_WillRemove(int32 index)
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->Model()->WillRemove(index);
}


void
BListView::_DidRemove()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->Model()->DidRemove();
}


void
BListView::_WillReset()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->Model()->WillReset();
}


void
BListView::_DidReset()
{
	ListViewWidget* widget = WidgetOf(Widget());
	if (widget == nullptr)
		return;
	widget->Model()->DidReset();
}


int32
BListView::CurrentSelection(int32 index) const
{
	ListViewWidget* widget = WidgetOf(Widget());
	if (widget == nullptr || index < 0)
		return -1;
	QModelIndexList rows = widget->selectionModel()->selectedRows();
	if (index >= rows.size())
		return -1;
	std::sort(rows.begin(), rows.end(),
		[](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
	return rows.at(index).row();
}


void
BListView::Select(int32 index, bool extend)
{
	ListViewWidget* widget = WidgetOf(Widget());
	if (widget == nullptr || index < 0 || index >= CountItems())
		return;
	QModelIndex row = widget->Model()->index(index);
	QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select;
	if (!extend || fListType == B_SINGLE_SELECTION_LIST)
		flags |= QItemSelectionModel::Clear;
	widget->selectionModel()->setCurrentIndex(row, flags);
}


void
BListView::DeselectAll()
{
	if (ListViewWidget* widget = WidgetOf(Widget()))
		widget->selectionModel()->clearSelection();
}


bool
BListView::IsItemSelected(int32 index) const
{
	ListViewWidget* widget = WidgetOf(Widget());
	if (widget == nullptr || index < 0 || index >= CountItems())
		return false;
	return widget->selectionModel()->isRowSelected(index, QModelIndex());
}


void
BListView::InvalidateItem(int32 index)
{
	ListViewWidget* widget = WidgetOf(Widget());
	if (widget != nullptr && index >= 0 && index < CountItems())
		widget->Model()->Changed(index);
}
