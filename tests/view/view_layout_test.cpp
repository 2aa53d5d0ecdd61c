// The window on a small screen and its property fields as a person uses them: all of the
// Camera column within reach, fields that stay where they are while answers come, a refused
// value that gives way to the camera's, and one request per edit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFocusEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <vector>

#include "ViewerFixture.h"
#include "lxcam-view/ControlsPanel.h"
#include "lxcam-view/CountersPanel.h"
#include "lxcam-view/HistogramBox.h"

namespace {

using lxviewtest::makeWindow;
using lxviewtest::ViewerTest;

QScrollArea* columnOf(const lxview::MainWindow& window) {
    return window.findChild<QScrollArea*>(QStringLiteral("controlsScroll"));
}

// Lays the window out at size, as a window manager would on a screen of that size.
void layOut(lxview::MainWindow& window, QSize size) {
    window.resize(size);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

// The user's side of an edit: the text typed, Return, then the focus going elsewhere.
void typeAndLeave(QSpinBox* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// The offscreen platform's own font, 12 points, is larger than desktops' usual 9 to 11.
class AtDesktopFontSize {
public:
    AtDesktopFontSize() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 11)); }
    ~AtDesktopFontSize() { QApplication::setFont(m_saved); }
    AtDesktopFontSize(const AtDesktopFontSize&) = delete;
    AtDesktopFontSize& operator=(const AtDesktopFontSize&) = delete;

private:
    const QFont m_saved = QApplication::font();
};

// Whether all of w shows, within its window and every widget around it.
bool wholeInSight(const QWidget& w) {
    const QWidget* window = w.window();
    const QRect place(w.mapTo(window, QPoint(0, 0)), w.size());
    QRect shown = place;
    for (const QWidget* p = w.parentWidget(); p != nullptr; p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return shown == place;
}

// Before, the window asked for 906 x 933 and cut the column off at the foot of a lower screen.
TEST_F(ViewerTest, TheWholeWindowFitsSmallScreens) {
    const AtDesktopFontSize font;
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    window->setCameraProperty(PropExposureTime, 5);  // a refusal, with the module's reason
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(least.width(), 1024) << least.height();
    EXPECT_LE(least.height(), 768) << least.width();

    QScrollArea* scroll = columnOf(*window);
    ASSERT_NE(scroll, nullptr);
    layOut(*window, QSize(1280, 800));
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
        << "the Camera column does not fit a 1280 x 800 window whole: "
        << scroll->widget()->height() << " px in " << scroll->viewport()->height();
    EXPECT_GE(scroll->viewport()->width(), scroll->widget()->minimumSizeHint().width())
        << "the column is cut off at its side";
    EXPECT_TRUE(wholeInSight(*scroll)) << "the column lies partly beyond the window's edge";
    const auto* dock = window->findChild<QDockWidget*>(QStringLiteral("controlsDock"));
    ASSERT_NE(dock, nullptr);
    EXPECT_LE(dock->width(), std::max(380, dock->minimumSizeHint().width()))
        << "the column takes the picture's room";

    // Lower, it scrolls, with its scroll bar in sight: the histogram at its foot can be
    // brought into view.
    layOut(*window, QSize(1024, 768));
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(wholeInSight(*bar)) << "the scroll bar lies beyond the window's edge";
    auto* histogram = window->findChild<lxview::HistogramBox*>();
    ASSERT_NE(histogram, nullptr);
    scroll->ensureWidgetVisible(histogram, 0, 0);
    const QRect box(histogram->mapTo(scroll->viewport(), QPoint(0, 0)), histogram->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(box)) << "the histogram box lies out of reach";
}

// Before, each answer put a line under its field and moved every field below it: a click
// aimed at Gain landed in Exposure.
TEST_F(ViewerTest, FieldsStayWhereTheyAreWhileAnswersCome) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    layOut(*window, QSize(1280, 800));
    const char* const names[] = {"exposure", "gain", "balanceRed", "balanceBlue"};
    std::vector<QWidget*> watched;
    for (const char* name : names) watched.push_back(window->findChild<QSpinBox*>(name));
    watched.push_back(window->findChild<lxview::CountersPanel*>());
    watched.push_back(window->findChild<lxview::HistogramBox*>());
    auto places = [&] {
        std::vector<QPoint> at;
        for (QWidget* w : watched)
            at.push_back(w ? w->mapTo(window.get(), QPoint(0, 0)) : QPoint());
        return at;
    };
    const std::vector<QPoint> before = places();
    struct Row {
        const char* name;
        CameraPropertyId id;
        std::int32_t value;
    };
    const Row rows[] = {{"a refused exposure, with the module's reason", PropExposureTime, 5},
                        {"a gain taken", PropGain, 1},
                        {"a refused gain", PropGain, 1000},
                        {"a balance ratio taken", PropBalanceRatioRed, 2000}};
    for (const Row& row : rows) {
        window->setCameraProperty(row.id, row.value);
        layOut(*window, QSize(1280, 800));
        EXPECT_EQ(places(), before) << row.name;
    }
    // The refusal reads whole in the room kept for it.
    auto* status = window->findChild<QLabel*>(QStringLiteral("exposureStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QStringLiteral("CCameraHik::ISetProperty")))
        << status->text().toStdString();
    const QRect needed = status->fontMetrics().boundingRect(
        QRect(0, 0, status->contentsRect().width(), 10000), Qt::TextWordWrap, status->text());
    EXPECT_LE(needed.height(), status->contentsRect().height()) << "the refusal is clipped";
}

TEST_F(ViewerTest, ARefusedValueGivesWayToTheCamerasValue) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    auto* exposure = window->findChild<QSpinBox*>(QStringLiteral("exposure"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("exposureStatus"));
    ASSERT_NE(exposure, nullptr);
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(window->setCameraProperty(PropExposureTime, 20000));

    struct Row {
        const char* name;
        std::function<void()> refuse;
    } rows[] = {{"typed", [&] { typeAndLeave(exposure, QStringLiteral("5")); }},
                {"asked for", [&] { window->setCameraProperty(PropExposureTime, 7); }}};
    for (const Row& row : rows) {
        row.refuse();
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("refused"))) << row.name;
        EXPECT_EQ(exposure->value(), 20000) << row.name << ": the field shows what was refused";
        EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("color"))) << "not in red";
        EXPECT_EQ(status->toolTip(), status->text()) << "the whole reason is not at hand";
    }
    ASSERT_TRUE(window->setCameraProperty(PropExposureTime, 20000));
    EXPECT_EQ(status->styleSheet(), QString()) << "a value taken still reads as a refusal";
    // With no camera to ask, the field keeps no value that no camera took either.
    window->closeCamera();
    typeAndLeave(exposure, QStringLiteral("30000"));
    EXPECT_EQ(status->text(), QStringLiteral("open a camera first"));
    EXPECT_EQ(exposure->value(), 20000);
}

// Before, Return sent the value and leaving the field sent it again.
TEST_F(ViewerTest, EachEditIsSentOnce) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    auto* panel = window->findChild<lxview::ControlsPanel*>();
    ASSERT_NE(panel, nullptr);
    std::vector<std::int32_t> sent;
    QObject::connect(panel, &lxview::ControlsPanel::propertyEdited,
                     [&](CameraPropertyId, std::int32_t value) { sent.push_back(value); });
    struct Row {
        const char* name;
        const char* field;
        const char* typed;
    } rows[] = {{"an exposure taken", "exposure", "20000"},
                {"an exposure refused", "exposure", "5"},
                {"a gain taken", "gain", "2"},
                {"a balance ratio taken", "balanceGreen", "1500"}};
    for (const Row& row : rows) {
        auto* field = window->findChild<QSpinBox*>(QLatin1String(row.field));
        ASSERT_NE(field, nullptr) << row.name;
        sent.clear();
        typeAndLeave(field, QLatin1String(row.typed));
        ASSERT_EQ(sent.size(), 1) << row.name;
        EXPECT_EQ(sent[0], QByteArray(row.typed).toInt()) << row.name;
    }
}

// Before, a camera opened after another took no value the field already showed: the panel
// held it as the earlier camera's answer (or as the field's first value) and sent nothing. A
// first edit that the new camera refuses still goes once.
TEST_F(ViewerTest, ACameraJustOpenedTakesTheValueTheFieldShows) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    auto* panel = window->findChild<lxview::ControlsPanel*>();
    auto* exposure = window->findChild<QSpinBox*>(QStringLiteral("exposure"));
    auto* gain = window->findChild<QSpinBox*>(QStringLiteral("gain"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(exposure, nullptr);
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(window->setCameraProperty(PropExposureTime, 20000));
    std::vector<std::int32_t> sent;
    QObject::connect(panel, &lxview::ControlsPanel::propertyEdited,
                     [&](CameraPropertyId, std::int32_t value) { sent.push_back(value); });
    struct Row {
        const char* name;
        QSpinBox* field;
        const char* typed;  // empty: the value the field shows
    } rows[] = {{"a value the earlier camera took", exposure, ""},
                {"the field's first value", gain, ""},
                {"a value refused", exposure, "5"}};
    for (const Row& row : rows) {
        ASSERT_TRUE(window->openCamera(QStringLiteral("1"))) << row.name;
        sent.clear();
        const QString typed =
            *row.typed ? QLatin1String(row.typed) : QString::number(row.field->value());
        typeAndLeave(row.field, typed);
        ASSERT_EQ(sent.size(), 1) << row.name;
        EXPECT_EQ(sent[0], typed.toInt()) << row.name;
    }
}

}  // namespace
