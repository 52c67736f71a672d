// Frames, bounds and the resizing rules of views, with and without a window; the widget mirror
// of a frame; the frame a scroll view builds around its target.

#include <Box.h>
#include <InterfaceDefs.h>
#include <ScrollView.h>
#include <View.h>

#include "InterfaceTesting.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using BPrivate::InterfaceTesting;

namespace {

// Builds small view trees, mostly on the stack and without a window, changes them, and compares
// the resulting frames, tree links and widget geometry with values worked out by hand. Helper
// views record hook calls and destruction in variables owned by the test. Children are allocated
// with new because a view deletes its subtree; only a child that was removed again is deleted by
// the test. Table-driven tests pass the case name along so that a failure says which row broke.
void
ExpectRect(const BRect& expected, const BRect& actual, const std::string& what)
{
	EXPECT_FLOAT_EQ(expected.left, actual.left) << what;
	EXPECT_FLOAT_EQ(expected.top, actual.top) << what;
	EXPECT_FLOAT_EQ(expected.right, actual.right) << what;
	EXPECT_FLOAT_EQ(expected.bottom, actual.bottom) << what;
}


// A view that logs its hooks, with the frame of its first child at the time of the hook.
class HookView : public BView {
public:
	HookView(BRect frame, uint32 mode, uint32 flags, std::vector<std::string>* log,
		const char* name) :
		BView(frame, name, mode, flags),
		fLog(log)
	{
	}

	// Logs the new size and, if there is a child, its right edge, as in "middle resized 300x180
	// child right 120". The child's edge shows whether the layout of the children had already
	// happened when the hook ran.
	void FrameResized(float width, float height) override
	{
		std::string entry = std::string(Name()) + " resized " + std::to_string((int)width) + "x"
			+ std::to_string((int)height);
		if (ChildAt(0) != nullptr)
			entry += " child right " + std::to_string((int)ChildAt(0)->Frame().right);
		fLog->push_back(entry);
	}

	void FrameMoved(BPoint where) override
	{
		fLog->push_back(std::string(Name()) + " moved " + std::to_string((int)where.x) + ","
			+ std::to_string((int)where.y));
	}

private:
	// Borrowed from the test, which has to keep the log alive longer than the view.
	std::vector<std::string>* fLog;
};


// Raises a flag in its destructor, so a test can tell that a view was deleted without touching the
// dead object. The flag must outlive the view.
class DeletionView : public BView {
public:
	DeletionView(bool* deleted) :
		BView(BRect(0, 0, 10, 10), "d", B_FOLLOW_NONE, 0),
		fDeleted(deleted)
	{
	}
	~DeletionView() override { *fDeleted = true; }

private:
	bool* fDeleted;
};

} // namespace


TEST(ResizingModeTest, ConstantsHaveTheClassicEncoding)
{
	// Each hex digit says which parent edge one side of the view follows, in the order top, left,
	// bottom, right, with top 1, left 2, bottom 3 and right 4. Left is 0x0202: its left and right
	// sides both follow the left edge. Combining it with top fills the empty digits and gives
	// 0x1212.
	struct Case {
		uint32 value;
		uint32 expected;
		const char* name;
	} cases[] = {
		{B_FOLLOW_LEFT, 0x0202, "left"},
		{B_FOLLOW_RIGHT, 0x0404, "right"},
		{B_FOLLOW_BOTTOM, 0x3030, "bottom"},
		{B_FOLLOW_LEFT | B_FOLLOW_TOP, 0x1212, "left|top"},
		{B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, 0x1214, "left-right|top"},
		{B_FOLLOW_ALL_SIDES, 0x1234, "all sides"},
		{B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE, 0xa0000000u, "drawing flags"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, c.value) << c.name;
}


// A parent of frame (0, 0, 200, 100) grows by 40 x 20; each child (20, 10, 60, 50) moves and
// resizes by its mode.
TEST(ResizingModeTest, ChildrenFollowTheirParentByMode)
{
	// A side tied to the right or bottom edge moves by the full growth, one tied to the centre by
	// half, and one tied to the left or top not at all. With 40 x 20 of growth, "right" moves
	// 20..60 to 60..100, "centres" moves the view by 20 and 10, and the last row moves only the
	// right side to 80 and the bottom to 60.
	struct Case {
		uint32 mode;
		BRect expected;
		const char* name;
	} cases[] = {
		{B_FOLLOW_NONE, BRect(20, 10, 60, 50), "none is left and top"},
		{B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(20, 10, 60, 50), "left|top"},
		{B_FOLLOW_LEFT, BRect(20, 10, 60, 50), "left alone keeps top"},
		{B_FOLLOW_RIGHT, BRect(60, 10, 100, 50), "right"},
		{B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(60, 30, 100, 70), "right|bottom"},
		{B_FOLLOW_BOTTOM, BRect(20, 30, 60, 70), "bottom"},
		{B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(20, 10, 100, 50), "left-right|top"},
		{B_FOLLOW_TOP_BOTTOM, BRect(20, 10, 60, 70), "top-bottom"},
		{B_FOLLOW_ALL_SIDES, BRect(20, 10, 100, 70), "all sides"},
		{B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(40, 20, 80, 60), "centres"},
		{B_FOLLOW_RULE_SET(B_FOLLOW_RULE_TOP, B_FOLLOW_RULE_LEFT, B_FOLLOW_RULE_CENTER,
			 B_FOLLOW_RULE_CENTER),
			BRect(20, 10, 80, 60), "near edges fixed, far edges centred"},
	};
	for (const Case& c : cases) {
		// A fresh tree for each mode, so no rounding or movement carries over from the previous
		// row. The parent deletes the child at the end of the pass.
		BView parent(BRect(0, 0, 200, 100), "parent", B_FOLLOW_NONE, 0);
		BView* child = new BView(BRect(20, 10, 60, 50), "child", c.mode, 0);
		parent.AddChild(child);
		parent.ResizeBy(40, 20);
		ExpectRect(c.expected, child->Frame(), c.name);
		// The rule is the same when the parent shrinks back: the child returns.
		parent.ResizeBy(-40, -20);
		ExpectRect(BRect(20, 10, 60, 50), child->Frame(), std::string(c.name) + " back");
	}
}


TEST(ResizingModeTest, GrandchildrenFollowAndHooksSeeTheirChildrenLaidOut)
{
	// Declared before the root so that it is destroyed after the views that hold a pointer to it.
	std::vector<std::string> log;
	BView root(BRect(0, 0, 300, 200), "root", B_FOLLOW_NONE, 0);
	HookView* middle = new HookView(BRect(10, 10, 290, 190), B_FOLLOW_ALL_SIDES, B_FRAME_EVENTS,
		&log, "middle");
	HookView* inner = new HookView(BRect(5, 5, 100, 50), B_FOLLOW_RIGHT, B_FRAME_EVENTS, &log,
		"inner");
	HookView* silent = new HookView(BRect(0, 0, 10, 10), B_FOLLOW_ALL_SIDES, 0, &log, "silent");
	root.AddChild(middle);
	middle->AddChild(inner);
	middle->AddChild(silent);

	// The middle view goes from 280 to 300 wide, which passes the same 20 on to its children:
	// inner shifts from 5..100 to 25..120 and silent stretches from 0..10 to 0..30.
	root.ResizeBy(20, 0);

	ExpectRect(BRect(10, 10, 310, 190), middle->Frame(), "middle");
	ExpectRect(BRect(25, 5, 120, 50), inner->Frame(), "inner moves with the right edge");
	ExpectRect(BRect(0, 0, 30, 10), silent->Frame(), "silent view still follows");
	// The inner view only moved: FrameMoved, no FrameResized. The middle view's hook comes
	// after its children were laid out. A view without B_FRAME_EVENTS hears nothing.
	std::vector<std::string> expected = {"inner moved 25,5",
		"middle resized 300x180 child right 120"};
	EXPECT_EQ(expected, log);

	log.clear();
	// Both calls ask for what is already so: growth by zero, and a move to the position the middle
	// view still has.
	root.ResizeBy(0, 0);
	middle->MoveTo(10, 10);
	EXPECT_TRUE(log.empty()) << "no change, no hook";
}


TEST(ViewTreeTest, AddChildRefusesWhatWouldBreakTheTree)
{
	BView parent(BRect(0, 0, 100, 100), "parent", B_FOLLOW_NONE, 0);
	BView* child = new BView(BRect(0, 0, 10, 10), "child", B_FOLLOW_NONE, 0);
	BView* grandchild = new BView(BRect(0, 0, 5, 5), "grandchild", B_FOLLOW_NONE, 0);
	parent.AddChild(child);
	child->AddChild(grandchild);

	// Every call in this block must leave the tree as it was; the checks below then find one
	// child, the old parent links, and other still without a parent.
	parent.AddChild(nullptr);
	parent.AddChild(&parent);
	parent.AddChild(grandchild);   // already has a parent
	grandchild->AddChild(&parent); // an ancestor: would make a cycle
	BView stray(BRect(0, 0, 1, 1), "stray", B_FOLLOW_NONE, 0);
	BView* other = new BView(BRect(0, 0, 1, 1), "other", B_FOLLOW_NONE, 0);
	parent.AddChild(other, &stray); // before is not a child

	EXPECT_EQ(1, parent.CountChildren());
	EXPECT_EQ(child, parent.ChildAt(0));
	EXPECT_EQ(nullptr, parent.ChildAt(1));
	EXPECT_EQ(nullptr, parent.ChildAt(-1));
	EXPECT_EQ(child, grandchild->Parent());
	EXPECT_EQ(nullptr, other->Parent());
	// Only a direct child can be removed; a grandchild is refused although it is below this view.
	EXPECT_FALSE(parent.RemoveChild(grandchild));
	EXPECT_FALSE(parent.RemoveChild(nullptr));

	parent.AddChild(other, child);
	EXPECT_EQ(other, parent.ChildAt(0)) << "before puts the child in front";
	EXPECT_TRUE(parent.RemoveChild(other));
	EXPECT_EQ(nullptr, other->Parent());
	// Removing a view hands it back to the caller, so the parent will not delete it.
	delete other;
}


TEST(ViewTreeTest, FindViewSearchesTheViewAndEverythingBelow)
{
	BView root(BRect(0, 0, 100, 100), "root", B_FOLLOW_NONE, 0);
	BView* a = new BView(BRect(0, 0, 10, 10), "a", B_FOLLOW_NONE, 0);
	BView* b = new BView(BRect(0, 0, 10, 10), "b", B_FOLLOW_NONE, 0);
	BView* deep = new BView(BRect(0, 0, 10, 10), "deep", B_FOLLOW_NONE, 0);
	// A view without a name must not stop the search from reaching what lies below it, and it must
	// not match a search for a null name either.
	BView* unnamed = new BView(BRect(0, 0, 10, 10), nullptr, B_FOLLOW_NONE, 0);
	root.AddChild(a);
	root.AddChild(b);
	a->AddChild(unnamed);
	unnamed->AddChild(deep);

	EXPECT_EQ(&root, root.FindView("root"));
	EXPECT_EQ(b, root.FindView("b"));
	EXPECT_EQ(deep, root.FindView("deep"));
	EXPECT_EQ(nullptr, b->FindView("deep"));
	EXPECT_EQ(nullptr, root.FindView("missing"));
	EXPECT_EQ(nullptr, root.FindView(nullptr));
}


TEST(ViewTreeTest, DeletingAViewDeletesItsSubtreeAndLeavesItsParent)
{
	// Both flags are declared before the parent: the marker is still its child at the end, so the
	// parent's destruction writes to childDeleted once more.
	bool childDeleted = false;
	bool grandchildDeleted = false;
	BView parent(BRect(0, 0, 100, 100), "parent", B_FOLLOW_NONE, 0);
	BView* child = new BView(BRect(0, 0, 50, 50), "child", B_FOLLOW_NONE, 0);
	DeletionView* marker = new DeletionView(&childDeleted);
	parent.AddChild(child);
	parent.AddChild(marker);
	child->AddChild(new DeletionView(&grandchildDeleted));

	// Deleting the child directly must also unlink it from the parent, or the parent would later
	// delete it a second time.
	delete child;
	EXPECT_TRUE(grandchildDeleted);
	EXPECT_FALSE(childDeleted);
	ASSERT_EQ(1, parent.CountChildren()) << "the deleted child left its parent";
	EXPECT_EQ(marker, parent.ChildAt(0));
}


TEST(ViewTest, BoundsAndWidgetMirrorTheFrame)
{
	BView parent(BRect(0, 0, 400, 300), "parent", B_FOLLOW_NONE, 0);
	BView* view = new BView(BRect(10, 20, 100, 100), "view", B_FOLLOW_NONE, 0);
	parent.AddChild(view);
	QWidget* widget = InterfaceTesting::WidgetOf(view);
	ASSERT_NE(nullptr, widget);
	EXPECT_EQ(InterfaceTesting::WidgetOf(&parent), widget->parentWidget());

	// A frame's edges are inclusive, so pixels are right - left + 1: 10..100 gives 91. Fractional
	// edges are rounded first: 5.5..340.5 becomes 6..341, 336 pixels, and 7.25..247.25 becomes
	// 7..247, 241 pixels. A negative size is kept in the frame, but the widget gets 0 x 0.
	struct Case {
		BRect frame;
		QRect pixels;
		const char* name;
	} cases[] = {
		{BRect(10, 20, 100, 100), QRect(10, 20, 91, 81), "width + 1 pixels"},
		{BRect(0, 0, 0, 0), QRect(0, 0, 1, 1), "a point is one pixel"},
		{BRect(5.5f, 7.25f, 340.5f, 247.25f), QRect(6, 7, 336, 241), "edges rounded"},
		{BRect(3, 4, -20, -20), QRect(3, 4, 0, 0), "negative size shows nothing"},
	};
	for (const Case& c : cases) {
		view->MoveTo(c.frame.left, c.frame.top);
		view->ResizeTo(c.frame.Width(), c.frame.Height());
		ExpectRect(c.frame, view->Frame(), c.name);
		// Bounds have the frame's size but start at 0, 0, wherever the view sits in its parent.
		ExpectRect(BRect(0, 0, c.frame.Width(), c.frame.Height()), view->Bounds(), c.name);
		EXPECT_EQ(c.pixels, widget->geometry()) << c.name;
	}
}


TEST(ViewTest, HideAndShowNestAndHidingAParentHidesItsChildren)
{
	BView parent(BRect(0, 0, 100, 100), "parent", B_FOLLOW_NONE, 0);
	BView* child = new BView(BRect(0, 0, 10, 10), "child", B_FOLLOW_NONE, 0);
	parent.AddChild(child);
	EXPECT_FALSE(child->IsHidden());
	// Hides are counted: after two Hide() and one Show() the view is still hidden, and only the
	// second Show() brings it back.
	child->Hide();
	child->Hide();
	child->Show();
	EXPECT_TRUE(child->IsHidden());
	// Asks isHidden() rather than isVisible(), because nothing here is on screen and isVisible()
	// would be false in both states.
	EXPECT_TRUE(InterfaceTesting::WidgetOf(child)->isHidden());
	child->Show();
	EXPECT_FALSE(child->IsHidden());
	EXPECT_FALSE(InterfaceTesting::WidgetOf(child)->isHidden());
	parent.Hide();
	// The child has no Hide() of its own outstanding at this point; the answer comes from its
	// parent.
	EXPECT_TRUE(child->IsHidden());
}


TEST(ViewTest, ViewColourReachesTheWidget)
{
	BView view(BRect(0, 0, 10, 10), "view", B_FOLLOW_NONE, 0);
	view.SetViewColor(224, 224, 224, 255);
	EXPECT_EQ(make_color(224, 224, 224, 255), view.ViewColor());
	EXPECT_EQ(QColor(224, 224, 224),
		InterfaceTesting::WidgetOf(&view)->palette().color(QPalette::Window));
}


TEST(BoxTest, LabelAndBorder)
{
	BBox box(BRect(10, 10, 0, 0), "host", B_FOLLOW_LEFT, B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE,
		B_FANCY_BORDER);
	EXPECT_STREQ("host", box.Name());
	EXPECT_EQ(nullptr, box.Label());
	EXPECT_EQ(B_FANCY_BORDER, box.Border());
	box.SetLabel("びぃ");
	EXPECT_STREQ("びぃ", box.Label());
	// An empty string and a null pointer are different states: the first is stored as a label, the
	// second removes it.
	box.SetLabel("");
	EXPECT_STREQ("", box.Label()) << "an empty label is still a label";
	box.SetLabel(nullptr);
	EXPECT_EQ(nullptr, box.Label());
	box.SetBorder(B_NO_BORDER);
	EXPECT_EQ(B_NO_BORDER, box.Border());
	EXPECT_EQ((uint32)B_FOLLOW_LEFT, box.ResizingMode());
}


TEST(ScrollViewTest, TakesTheTargetsPlaceAndGrowsByBorderAndBars)
{
	// The target is 90 x 80 at (10, 20). Each border adds its inset on both sides and each bar
	// adds 14. Fancy with both bars is 90 + 4 + 14 = 108 wide, so the right edge is 118, and 80 +
	// 4 + 14 = 98 high, so the bottom is 118 too. A vertical bar adds only width, a horizontal one
	// only height.
	struct Case {
		border_style border;
		bool horizontal;
		bool vertical;
		BRect expected;
		float inset;
		const char* name;
	} cases[] = {
		{B_FANCY_BORDER, true, true, BRect(10, 20, 118, 118), 2, "fancy, both bars"},
		{B_FANCY_BORDER, false, true, BRect(10, 20, 118, 104), 2, "fancy, vertical bar"},
		{B_PLAIN_BORDER, false, true, BRect(10, 20, 116, 102), 1, "plain, vertical bar"},
		{B_NO_BORDER, true, false, BRect(10, 20, 100, 114), 0, "no border, horizontal bar"},
		{B_NO_BORDER, false, false, BRect(10, 20, 100, 100), 0, "no border, no bars"},
	};
	for (const Case& c : cases) {
		// Taken over by the scroll view, which deletes it at the end of each pass.
		BView* target = new BView(BRect(10, 20, 100, 100), "target", B_FOLLOW_ALL_SIDES, 0);
		BScrollView scroll("scroll", target, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, c.horizontal,
			c.vertical, c.border);
		ExpectRect(c.expected, scroll.Frame(), c.name);
		EXPECT_EQ(target, scroll.Target()) << c.name;
		EXPECT_EQ(&scroll, target->Parent()) << c.name;
		// The target keeps its size, but its frame is now in the scroll view's coordinates: with
		// an inset of 2 it becomes (2, 2, 92, 82).
		ExpectRect(BRect(c.inset, c.inset, c.inset + 90, c.inset + 80), target->Frame(), c.name);
	}
}


TEST(ScrollViewTest, ATargetThatHasAParentIsNotTaken)
{
	BView parent(BRect(0, 0, 100, 100), "parent", B_FOLLOW_NONE, 0);
	BView* target = new BView(BRect(10, 20, 100, 100), "target", B_FOLLOW_NONE, 0);
	parent.AddChild(target);
	// Taking the target would pull it out of a tree that already owns it, so the scroll view goes
	// without one and the target's parent and frame stay unchanged.
	BScrollView scroll("scroll", target, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true);
	EXPECT_EQ(nullptr, scroll.Target());
	EXPECT_EQ(&parent, target->Parent());
	ExpectRect(BRect(10, 20, 100, 100), target->Frame(), "left where it was");

	// Without a target there are no children at all, even though both bars were asked for.
	BScrollView empty("empty", nullptr, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, true, true);
	EXPECT_EQ(nullptr, empty.Target());
	EXPECT_EQ(0, empty.CountChildren());
}
