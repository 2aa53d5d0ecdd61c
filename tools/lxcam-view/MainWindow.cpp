#include "MainWindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>

#include "CameraBar.h"
#include "ControlsDock.h"
#include "ControlsPanel.h"
#include "CountersPanel.h"
#include "FrameAnalysis.h"
#include "HistogramBox.h"
#include "HistogramView.h"
#include "ImageView.h"
#include "LogCollector.h"
#include "LogPane.h"
#include "PictureArea.h"
#include "host/CameraKey.h"
#include "host/CameraModule.h"

namespace lxview {

namespace {

// The module's reason for a refusal: its latest warning among lines, without the level.
QString lastWarning(const QStringList& lines) {
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(QLatin1String("warning: ")))
            return it->mid(9);
    }
    return {};
}

// Only the stand-in's simulated cameras have a line 0 the viewer can reach.
bool canPulseLine0(const lxcam::StandInControl& control, const QString& key) {
    return control.canPulseLine0() && control.hasLine0(key).value_or(false);
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<lxcam::CameraModule> module, const QString& moduleError,
                       int family)
    : m_module(std::move(module)), m_family(family) {
    if (m_module)
        m_controls = std::make_unique<lxcam::StandInControl>(*m_module);
    buildUi();
    if (QScreen* screen = this->screen(); screen && screen->refreshRate() >= 1)
        m_displayIntervalMs = std::max(1, static_cast<int>(1000 / screen->refreshRate()));

    connect(&m_frameTimer, &QTimer::timeout, this, &MainWindow::collectFrame);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.start(m_displayIntervalMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &MainWindow::refreshStatus);
    m_statusTimer.start(250);
    connect(&m_softwareTimer, &QTimer::timeout, this, [this] {
        if (m_session && m_session->mode() == TriggerMode::Software)
            m_session->snap();
    });
    connect(&m_lineTimer, &QTimer::timeout, this, [this] {
        if (m_session)
            m_controls->pulseLine0(m_session->key());
    });

    if (!m_module)
        showBanner(tr("The camera module cannot be used: %1").arg(moduleError));
    else
        refreshCameras();
    updateActions();
}

MainWindow::~MainWindow() {
    closeCamera();
}

void MainWindow::buildUi() {
    setWindowTitle(QStringLiteral("lxcam-view"));
    m_bar = new CameraBar(this);
    addToolBar(m_bar);
    buildParts();
    m_pixelLabel = new QLabel;
    statusBar()->addWidget(m_pixelLabel, 1);
    connectControls();
    // Within the screen: a window taller than a 1280 x 800 screen would hide its own bottom.
    QSize size(1180, 760);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

// The picture in the middle, the controls in a column on the right from the toolbar to the
// status bar (the most height it can have), the module's log under the picture.
void MainWindow::buildParts() {
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    m_picture = new PictureArea(m_module.get(), m_family);
    m_view = m_picture->view();
    setCentralWidget(m_picture);
    auto* controlsDock = new ControlsDock(this);
    m_panel = controlsDock->controls();
    m_countersPanel = controlsDock->counters();
    m_histogramBox = controlsDock->histogramBox();
    addDockWidget(Qt::RightDockWidgetArea, controlsDock);

    auto* logDock = new QDockWidget(tr("Module log"), this);
    logDock->setObjectName(QStringLiteral("logDock"));
    logDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    m_log = new LogPane;
    logDock->setWidget(m_log);
    addDockWidget(Qt::BottomDockWidgetArea, logDock);
    resizeDocks({logDock}, {110}, Qt::Vertical);
}

void MainWindow::connectControls() {
    connect(m_bar, &CameraBar::refreshRequested, this, &MainWindow::refreshCameras);
    connect(m_bar, &CameraBar::openRequested, this, &MainWindow::openCamera);
    connect(m_bar, &CameraBar::closeRequested, this, &MainWindow::closeCamera);
    connect(m_bar, &CameraBar::startRequested, this,
            [this] { startStreaming(m_panel->selectedMode()); });
    connect(m_bar, &CameraBar::stopRequested, this, &MainWindow::stopStreaming);
    connect(m_bar, &CameraBar::triggerRequested, this, &MainWindow::fireTrigger);
    connect(m_bar, &CameraBar::fitRequested, this, [this] { m_view->fit(); });
    connect(m_bar, &CameraBar::actualSizeRequested, this, [this] { m_view->setZoom(1.0); });
    connect(m_bar, &CameraBar::saveRequested, this, &MainWindow::saveSnapshotInteractively);
    connect(m_panel, &ControlsPanel::modeActivated, this, [this] {
        if (streaming())
            startStreaming(m_panel->selectedMode());
        updateActions();
    });
    connect(m_panel, &ControlsPanel::ratesChanged, this, &MainWindow::updateTriggerControls);
    connect(m_panel, &ControlsPanel::triggerRequested, this, &MainWindow::fireTrigger);
    connect(m_panel, &ControlsPanel::propertyEdited, this, &MainWindow::applyProperty);
    connect(m_histogramBox, &HistogramBox::rangeChosen, this, &MainWindow::showFrame);
    connect(m_view, &ImageView::hovered, this, [this](QPoint p) {
        m_hovered = p;
        m_pixelLabel->setText(pixelText(m_frame, p.x(), p.y()));
    });
}

HistogramView* MainWindow::histogramView() const {
    return m_histogramBox->histogramView();
}

// The lines logged since the last collection, also added to the log pane (as a paragraph of
// their own, an empty one for none).
QStringList MainWindow::takeLog() {
    const QStringList lines = logcollector::takeLines();
    m_log->append(lines);
    return lines;
}

void MainWindow::refreshCameras() {
    if (!m_module)
        return;
    // A camera open in this window is listed by no one else but stays selectable.
    QString error;
    QStringList keys = enumerateCameras(*m_module, m_family, &error);
    if (m_session && !keys.contains(m_session->key()))
        keys.prepend(m_session->key());
    m_bar->setKeys(keys);
    m_moduleProblem = error;
    if (!error.isEmpty())
        showBanner(tr("The camera module cannot be used: %1").arg(error));
    // The stand-in's device file is the likely reason when a list is short of simulated cameras.
    else if (const QString reason = m_controls->deviceFileError(); !reason.isEmpty())
        showBanner((keys.isEmpty() ? tr("No cameras found: ") : QString()) +
                   tr("the simulated cameras' device file is unusable, so there are none: %1")
                       .arg(reason));
    else if (keys.isEmpty())
        showBanner(tr("No cameras found."));
    updateActions();
}

// keyOrNumber is a camera key or its number in the list, counted from 1, as lxcam takes it.
bool MainWindow::openCamera(const QString& keyOrNumber) {
    if (!m_module)
        return false;
    closeCamera();
    QString key = lxcam::findCameraKey(keyOrNumber, m_bar->keys());
    if (key.isEmpty()) {
        refreshCameras();
        key = lxcam::findCameraKey(keyOrNumber, m_bar->keys());
    }
    if (key.isEmpty()) {
        if (m_moduleProblem.isEmpty())  // else the banner already says why there are none
            showBanner(tr("No camera with the key '%1'.").arg(keyOrNumber));
        return false;
    }
    QString error;
    m_session = ViewerCamera::open(*m_module, m_family, key, &error);
    if (!m_session) {
        const QStringList lines = takeLog();
        QString banner = error;
        if (const QString reason = lastWarning(lines); !reason.isEmpty())
            banner += tr(" The module says: %1.").arg(reason);
        if (const auto holder = m_controls->refusalSince(key, 0); holder && !holder->isEmpty())
            banner += tr(" The SDK says: %1.").arg(*holder);
        showBanner(banner);
        updateActions();
        return false;
    }
    beginSession(key);
    return true;
}

// A camera just opened: its figures start afresh, over a blank picture.
void MainWindow::beginSession(const QString& key) {
    m_bar->selectKey(key);
    // The stand-in counts some figures over all its cameras and its whole life: this
    // session's share is what they gain from here on.
    m_counting.begin(figuresOf(*m_controls, key));
    m_lost = false;
    m_quiet.reset();
    m_frame = {};
    m_view->clear();
    m_view->setDimmed(false);
    m_histogramBox->reset();
    m_panel->cameraOpened();
    showBanner({});
    updateActions();
}

// Stops the trigger sources first, then the camera; the mailbox goes with the session, after
// the last callback.
void MainWindow::closeCamera() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    if (m_closer.finished(true))
        showClosed();
    if (m_session) {
        const ViewerCounters last = counters();
        m_session.reset();
        m_counting.close(last);
    }
    if (m_bar) {
        m_bar->setStartChecked(false);
        updateActions();
    }
}

bool MainWindow::startStreaming(TriggerMode mode) {
    if (!m_session)
        return false;
    m_softwareTimer.stop();
    m_lineTimer.stop();
    m_panel->selectMode(mode);
    const bool started = m_session->start(mode);
    if (!started) {
        const QString reason = lastWarning(takeLog());
        showBanner(tr("The camera refused to start in %1 mode. %2")
                       .arg(m_panel->selectedModeText(), reason));
    } else {
        m_quiet.restart();
        if (!m_lost)
            showBanner({});
    }
    m_bar->setStartChecked(started);
    updateTriggerControls();
    updateActions();
    return started;
}

void MainWindow::stopStreaming() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    if (m_session)
        m_session->stop();
    m_bar->setStartChecked(false);
    updateActions();
}

// Space and the button: a software trigger, or in hardware mode one pulse on a simulated
// camera's line 0.
void MainWindow::fireTrigger() {
    if (!m_session || !m_session->grabbing())
        return;
    if (m_session->mode() == TriggerMode::Software)
        m_session->snap();
    else if (m_session->mode() == TriggerMode::Hardware)
        m_controls->pulseLine0(m_session->key());
}

bool MainWindow::saveSnapshot(const QString& path, QString* error) {
    if (m_frame.bytes.empty()) {
        *error = tr("no frame shown yet");
        return false;
    }
    return lxcam::savePng(m_frame, path, error);
}

// The frame on screen when Ctrl+S was pressed is saved, not the one shown when the dialog
// closes: the stream goes on meanwhile.
void MainWindow::saveSnapshotInteractively() {
    if (m_frame.bytes.empty())
        return;
    const lxcam::FrameCopy shot = m_frame;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save snapshot"), QStringLiteral("frame_%1.png").arg(shot.index),
        tr("PNG images (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    if (lxcam::savePng(shot, path, &error))
        statusBar()->showMessage(tr("Saved %1").arg(QFileInfo(path).absoluteFilePath()), 5000);
    else
        showBanner(tr("Snapshot not saved: %1").arg(error));
}

ViewerCounters MainWindow::counters() const {
    if (!m_session)
        return m_counting.closed(m_lost);
    return m_counting.open(m_session->mailbox(), figuresOf(*m_controls, m_session->key()), m_lost);
}

QString MainWindow::bannerText() const {
    return m_picture->bannerText();
}

bool MainWindow::streaming() const {
    return m_session && m_session->grabbing();
}

// On the display's clock: the frame the camera copied since the last collection, if any, is
// converted and shown, and the next one is asked for.
void MainWindow::collectFrame() {
    if (!m_session)
        return;
    FrameMailbox& box = m_session->mailbox();
    if (!box.take(m_frame))
        return;
    box.want();
    if (showFrame())
        m_counting.countDisplayed();
}

// The frame last taken, over the display range chosen (or its format's default, shown in the
// chooser), with its histogram over the same range; answers whether it could be shown.
bool MainWindow::showFrame() {
    if (m_frame.bytes.empty())
        return false;
    QString error;
    const QImage image = m_display.show(m_frame, m_histogramBox->chosenRange(), &error);
    if (image.isNull()) {
        statusBar()->showMessage(tr("Frame %1 not shown: %2").arg(m_frame.index).arg(error));
        return false;
    }
    m_histogramBox->showRange(m_display.choice());
    m_view->setImage(image);
    histogramView()->setHistogram(m_display.histogram());
    m_pixelLabel->setText(pixelText(m_frame, m_hovered.x(), m_hovered.y()));  // a still cursor
    return true;
}

bool MainWindow::setCameraProperty(CameraPropertyId id, std::int32_t value) {
    m_panel->setField(id, value);
    return applyProperty(id, value);
}

// The camera's answer goes under the property's field, with the module's reason for a refusal.
bool MainWindow::applyProperty(CameraPropertyId id, std::int32_t value) {
    if (!m_session) {
        m_panel->showAnswer(id, ControlsPanel::Answer::NotAsked, tr("open a camera first"));
        return false;
    }
    // Lines logged before the call go to the pane first, so that the reason is this call's.
    const QStringList earlier = logcollector::takeLines();
    if (!earlier.isEmpty())
        m_log->append(earlier);
    const bool accepted = m_session->setProperty(id, value);
    const QStringList lines = takeLog();
    if (accepted) {
        m_panel->showAnswer(id, ControlsPanel::Answer::Taken, tr("set to %1").arg(value));
    } else {
        const QString reason = lastWarning(lines);
        m_panel->showAnswer(id, ControlsPanel::Answer::Refused,
                            reason.isEmpty() ? tr("refused %1").arg(value)
                                             : tr("refused %1: %2").arg(value).arg(reason));
    }
    return accepted;
}

void MainWindow::updateTriggerControls() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    if (!streaming())
        return;
    const double softwareRate = m_panel->softwareRate();
    const double lineRate = m_panel->lineRate();
    if (m_session->mode() == TriggerMode::Software && softwareRate > 0)
        m_softwareTimer.start(std::max(1, static_cast<int>(1000 / softwareRate)));
    if (m_session->mode() == TriggerMode::Hardware && lineRate > 0 &&
        canPulseLine0(*m_controls, m_session->key()))
        m_lineTimer.start(std::max(1, static_cast<int>(1000 / lineRate)));
}

void MainWindow::updateActions() {
    const bool open = m_session != nullptr;
    const bool grabbing = streaming();
    const TriggerMode selected = m_panel->selectedMode();
    const TriggerMode mode = open ? m_session->mode() : selected;
    m_bar->enableOpen(m_module && !m_bar->keys().isEmpty());
    m_bar->enableClose(open);
    m_bar->showStreaming(open, grabbing);
    const bool pulsable =
        open && mode == TriggerMode::Hardware && canPulseLine0(*m_controls, m_session->key());
    const bool triggerable = grabbing && (mode == TriggerMode::Software || pulsable);
    m_bar->enableTrigger(triggerable);
    m_panel->enableTrigger(triggerable);
    m_panel->enableRates(selected == TriggerMode::Software,
                         selected == TriggerMode::Hardware &&
                             (!open || canPulseLine0(*m_controls, m_session->key())));
    m_countersPanel->showState(m_lost     ? tr("lost")
                               : !open    ? tr("closed")
                               : grabbing ? tr("grabbing")
                                          : tr("open"));
}

void MainWindow::showBanner(const QString& text) {
    m_picture->showBanner(text);
}

void MainWindow::refreshStatus() {
    const QStringList lines = logcollector::takeLines();
    if (!lines.isEmpty())
        m_log->append(lines);
    m_log->showFrameLines(logcollector::frameLines());

    const ViewerCounters c = counters();
    m_counting.tick(c.received);
    m_countersPanel->showCounters(c, m_counting.fps());
    checkCamera();
    updateActions();
}

// Loss as the stand-in reports it; otherwise a free-running stream that went quiet.
void MainWindow::checkCamera() {
    if (m_closer.finished(false))
        showClosed();
    if (!m_session || m_lost)
        return;
    const StandInFigures f = figuresOf(*m_controls, m_session->key());
    if (f.lost) {
        handleLoss();
        return;
    }
    const bool watched = streaming() && m_session->mode() == TriggerMode::FreeRun;
    switch (m_quiet.check(
        m_session->mailbox().received(), [this] { return counters().sessionFps; }, watched)) {
        case QuietStreamWatch::Verdict::Unchanged:
            break;
        case QuietStreamWatch::Verdict::Back:
            showBanner({});
            break;
        case QuietStreamWatch::Verdict::Quiet:
            showBanner(tr("No frame from %1 for %2 s.")
                           .arg(m_session->key())
                           .arg(m_quiet.quietMs() / 1000));
            break;
    }
}

// The last frame stays, greyed. The session is closed on a thread of its own, so that the
// window stays responsive while the SDK gives up on the camera; Open reconnects afterwards.
void MainWindow::handleLoss() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    m_lost = true;
    m_counting.close(counters());
    m_closer.close(std::move(m_session));
    m_bar->setStartChecked(false);
    m_view->setDimmed(true);
    showBanner(tr("Camera lost: %1 stopped answering. Closing it…").arg(m_closer.key()));
    // Also for whoever started the viewer from a terminal or a script.
    std::fprintf(stderr, "lxcam-view: camera lost: %s\n", qPrintable(m_closer.key()));
    updateActions();
}

// The lost session has been closed.
void MainWindow::showClosed() {
    showBanner(
        tr("Camera lost: %1 stopped answering. Open it again to reconnect.").arg(m_closer.key()));
}

// The window goes at once; closing the camera may take the SDK's timeouts on a camera that
// stopped answering.
void MainWindow::closeEvent(QCloseEvent* event) {
    hide();
    closeCamera();
    event->accept();
}

}  // namespace lxview
