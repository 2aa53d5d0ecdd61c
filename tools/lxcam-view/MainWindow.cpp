#include "MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "CameraKey.h"
#include "CameraModule.h"
#include "CameraNames.h"
#include "FrameAnalysis.h"
#include "HistogramView.h"
#include "ImageView.h"
#include "LogCollector.h"

namespace lxview {

namespace {

// A free-running stream that stops without a word from the SDK is reported after this long,
// or after three of its frame periods where those are longer.
constexpr qint64 kStallMs = 2000;

QString figureText(const std::optional<std::uint64_t>& value) {
    return value ? QString::number(*value) : QStringLiteral("n/a");
}

// The module's reason for a refusal: its latest warning among lines, without the level.
QString lastWarning(const QStringList& lines) {
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(QLatin1String("warning: ")))
            return it->mid(9);
    }
    return {};
}

// Missed triggers come from the stand-in's counters of all its cameras (the viewer drives one);
// incomplete frames from the camera's own stream where the stand-in keeps them per device.
StandInFigures figuresOf(const lxcam::StandInControl& control, const QString& key) {
    StandInFigures f;
    if (const auto c = control.counters()) {
        f.triggersMissed = c->triggersMissed;
        f.framesIncomplete = c->framesIncomplete;
    }
    if (const auto s = control.streamStats(key)) {
        f.framesIncomplete = static_cast<std::uint64_t>(s->incomplete);
        f.packetsMissing = static_cast<std::uint64_t>(s->missingPackets);
        f.underruns = static_cast<std::uint64_t>(s->underruns);
    }
    f.lost = control.loss(key).has_value();
    return f;
}

// A file beneath the working folder is named relative to it (plugins/... in a build tree).
QString shownPath(const QString& path) {
    const QString relative = QDir::current().relativeFilePath(path);
    return relative.startsWith(QLatin1String("../")) ? path : relative;
}

// Only the stand-in's simulated cameras have a line 0 the viewer can reach.
bool canPulseLine0(const lxcam::StandInControl& control, const QString& key) {
    return control.canPulseLine0() && control.hasLine0(key).value_or(false);
}

QSpinBox* numberBox(int minimum, int maximum, int value) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setKeyboardTracking(false);
    return box;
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
    QToolBar* bar = addToolBar(tr("Camera"));
    bar->setObjectName(QStringLiteral("cameraBar"));
    bar->setMovable(false);
    m_cameraBox = new QComboBox;
    m_cameraBox->setObjectName(QStringLiteral("cameraList"));
    m_cameraBox->setMinimumContentsLength(24);
    bar->addWidget(new QLabel(tr("Camera ")));
    bar->addWidget(m_cameraBox);
    bar->addAction(tr("Refresh"), this, &MainWindow::refreshCameras);
    m_openAction =
        bar->addAction(tr("Open"), this, [this] { openCamera(m_cameraBox->currentText()); });
    m_closeAction = bar->addAction(tr("Close"), this, &MainWindow::closeCamera);
    bar->addSeparator();
    m_startAction = bar->addAction(tr("Start"));
    m_startAction->setCheckable(true);
    connect(m_startAction, &QAction::triggered, this, [this](bool on) {
        if (on)
            startStreaming(selectedMode());
        else
            stopStreaming();
    });
    m_triggerAction = bar->addAction(tr("Trigger"), this, &MainWindow::fireTrigger);
    m_triggerAction->setShortcut(Qt::Key_Space);
    bar->addSeparator();
    QAction* fit = bar->addAction(tr("Fit"), this, [this] { m_view->fit(); });
    fit->setShortcut(Qt::Key_F);
    QAction* actual = bar->addAction(tr("1:1"), this, [this] { m_view->setZoom(1.0); });
    actual->setShortcut(Qt::Key_1);
    m_saveAction = bar->addAction(tr("Save"), this, &MainWindow::saveSnapshotInteractively);
    m_saveAction->setShortcut(QKeySequence::Save);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_moduleLabel = new QLabel;
    m_moduleLabel->setObjectName(QStringLiteral("moduleLabel"));
    m_moduleLabel->setContentsMargins(6, 3, 6, 3);
    m_moduleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString family = CameraTypeNames.value(m_family, QString::number(m_family));
    m_moduleLabel->setText(
        m_module ? tr("Module %1  ·  family %2").arg(shownPath(m_module->path()), family)
                 : tr("No module  ·  family %1").arg(family));
    if (m_module)
        m_moduleLabel->setToolTip(m_module->path());
    m_banner = new QLabel;
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->setWordWrap(true);
    m_banner->setContentsMargins(8, 6, 8, 6);
    m_banner->setStyleSheet(QStringLiteral("background: #b3261e; color: white; font-weight: bold"));
    m_banner->hide();
    m_view = new ImageView;
    layout->addWidget(m_moduleLabel);
    layout->addWidget(m_banner);
    layout->addWidget(m_view, 1);
    setCentralWidget(central);

    auto* controlsDock = new QDockWidget(tr("Camera"), this);
    controlsDock->setObjectName(QStringLiteral("controlsDock"));
    controlsDock->setFeatures(QDockWidget::DockWidgetMovable);
    controlsDock->setWidget(buildControls());
    controlsDock->setMaximumWidth(380);
    addDockWidget(Qt::RightDockWidgetArea, controlsDock);

    auto* logDock = new QDockWidget(tr("Module log"), this);
    logDock->setObjectName(QStringLiteral("logDock"));
    logDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    auto* logPane = new QWidget;
    auto* logLayout = new QVBoxLayout(logPane);
    logLayout->setContentsMargins(2, 2, 2, 2);
    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(2000);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_frameLinesLabel = new QLabel;
    logLayout->addWidget(m_log);
    logLayout->addWidget(m_frameLinesLabel);
    logDock->setWidget(logPane);
    addDockWidget(Qt::BottomDockWidgetArea, logDock);
    resizeDocks({logDock}, {110}, Qt::Vertical);

    m_pixelLabel = new QLabel;
    statusBar()->addWidget(m_pixelLabel, 1);
    connect(m_view, &ImageView::hovered, this, [this](QPoint p) {
        m_hovered = p;
        m_pixelLabel->setText(pixelText(m_frame, p.x(), p.y()));
    });
    resize(1180, 820);
}

QWidget* MainWindow::buildControls() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);

    auto* trigger = new QGroupBox(tr("Trigger"));
    auto* triggerForm = new QFormLayout(trigger);
    m_modeBox = new QComboBox;
    m_modeBox->setObjectName(QStringLiteral("triggerMode"));
    m_modeBox->addItem(tr("Free run"), int(TriggerMode::FreeRun));
    m_modeBox->addItem(tr("Software"), int(TriggerMode::Software));
    m_modeBox->addItem(tr("Hardware (line 0)"), int(TriggerMode::Hardware));
    connect(m_modeBox, QOverload<int>::of(&QComboBox::activated), this, [this] {
        if (streaming())
            startStreaming(selectedMode());
        updateActions();
    });
    m_softwareRate = new QDoubleSpinBox;
    m_softwareRate->setRange(0, 1000);
    m_softwareRate->setSuffix(tr(" Hz"));
    m_softwareRate->setSpecialValueText(tr("by hand"));
    m_lineRate = new QDoubleSpinBox;
    m_lineRate->setRange(0, 1000);
    m_lineRate->setSuffix(tr(" Hz"));
    m_lineRate->setSpecialValueText(tr("off"));
    connect(m_softwareRate, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::updateTriggerControls);
    connect(m_lineRate, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::updateTriggerControls);
    m_triggerButton = new QPushButton(tr("Fire trigger (Space)"));
    m_triggerButton->setObjectName(QStringLiteral("triggerButton"));
    connect(m_triggerButton, &QPushButton::clicked, this, &MainWindow::fireTrigger);
    triggerForm->addRow(tr("Mode"), m_modeBox);
    triggerForm->addRow(tr("Software rate"), m_softwareRate);
    triggerForm->addRow(tr("Line 0 pulses"), m_lineRate);
    triggerForm->addRow(m_triggerButton);
    layout->addWidget(trigger);

    auto* properties = new QGroupBox(tr("Properties"));
    auto* grid = new QFormLayout(properties);
    // The camera's answer goes on a line of its own under the field: refusals carry the
    // module's reason, which needs the panel's width.
    auto answer = [&](QLabel*& status) {
        status = new QLabel;
        status->setWordWrap(true);
        status->hide();  // until the camera has answered
        grid->addRow(status);
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    m_exposure = numberBox(0, kMax, 10000);
    m_exposure->setObjectName(QStringLiteral("exposure"));
    m_gain = numberBox(-1000, 1000, 0);
    m_gain->setObjectName(QStringLiteral("gain"));
    grid->addRow(tr("Exposure"), m_exposure);
    answer(m_exposureStatus);
    grid->addRow(tr("Gain"), m_gain);
    answer(m_gainStatus);
    m_exposureStatus->setObjectName(QStringLiteral("exposureStatus"));
    m_gainStatus->setObjectName(QStringLiteral("gainStatus"));
    auto* balance = new QWidget;
    auto* balanceLayout = new QHBoxLayout(balance);
    balanceLayout->setContentsMargins(0, 0, 0, 0);
    for (auto*& box : m_balance) {
        box = numberBox(0, kMax, 1024);
        balanceLayout->addWidget(box);
    }
    grid->addRow(new QLabel(tr("White balance ratios: red, green, blue")));
    grid->addRow(balance);
    answer(m_balanceStatus);
    connect(m_exposure, &QSpinBox::editingFinished, this,
            [this] { applyProperty(PropExposureTime, m_exposure->value(), m_exposureStatus); });
    connect(m_gain, &QSpinBox::editingFinished, this,
            [this] { applyProperty(PropGain, m_gain->value(), m_gainStatus); });
    const CameraPropertyId ratioIds[3] = {PropBalanceRatioRed, PropBalanceRatioGreen,
                                          PropBalanceRatioBlue};
    for (int i = 0; i < 3; ++i) {
        connect(m_balance[i], &QSpinBox::editingFinished, this, [this, i, ratioIds] {
            applyProperty(ratioIds[i], m_balance[i]->value(), m_balanceStatus);
        });
    }
    layout->addWidget(properties);

    auto* counters = new QGroupBox(tr("Counters"));
    auto* form = new QFormLayout(counters);
    auto counter = [&](const QString& name, QLabel*& label) {
        label = new QLabel(QStringLiteral("0"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(name, label);
    };
    counter(tr("State"), m_stateLabel);
    counter(tr("Frames received"), m_receivedLabel);
    counter(tr("Frames per second"), m_fpsLabel);
    counter(tr("Frames displayed"), m_displayedLabel);
    counter(tr("Missed triggers"), m_missedLabel);
    counter(tr("Incomplete frames"), m_incompleteLabel);
    counter(tr("Missing packets"), m_packetsLabel);
    counter(tr("Buffer underruns"), m_underrunLabel);
    m_incompleteLabel->setObjectName(QStringLiteral("incompleteFrames"));
    m_missedLabel->setObjectName(QStringLiteral("missedTriggers"));
    layout->addWidget(counters);

    auto* histogram = new QGroupBox(tr("Histogram"));
    auto* histogramLayout = new QFormLayout(histogram);
    m_rangeBox = new QComboBox;
    m_rangeBox->setObjectName(QStringLiteral("displayRange"));
    for (const RangeChoice choice : kRangeChoices)
        m_rangeBox->addItem(rangeChoiceName(choice), int(choice));
    m_rangeBox->setToolTip(
        tr("The sample values drawn from black to white, and the histogram's span. Auto: from "
           "the frame's darkest to its brightest thousandth. Saved frames keep the camera's "
           "values."));
    connect(m_rangeBox, QOverload<int>::of(&QComboBox::activated), this, [this] {
        m_rangeChosen = true;
        showFrame();
    });
    histogramLayout->addRow(tr("Display range"), m_rangeBox);
    m_histogram = new HistogramView;
    histogramLayout->addRow(m_histogram);
    layout->addWidget(histogram);
    layout->addStretch(1);
    return panel;
}

void MainWindow::refreshCameras() {
    if (!m_module)
        return;
    const QString current = m_cameraBox->currentText();
    // A camera open in this window is listed by no one else but stays selectable.
    QString error;
    QStringList keys = enumerateCameras(*m_module, m_family, &error);
    if (m_session && !keys.contains(m_session->key()))
        keys.prepend(m_session->key());
    m_cameraBox->clear();
    m_cameraBox->addItems(keys);
    const int index = m_cameraBox->findText(current);
    if (index >= 0)
        m_cameraBox->setCurrentIndex(index);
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
    QStringList keys;
    for (int i = 0; i < m_cameraBox->count(); ++i) keys << m_cameraBox->itemText(i);
    QString key = lxcam::findCameraKey(keyOrNumber, keys);
    if (key.isEmpty()) {
        refreshCameras();
        keys.clear();
        for (int i = 0; i < m_cameraBox->count(); ++i) keys << m_cameraBox->itemText(i);
        key = lxcam::findCameraKey(keyOrNumber, keys);
    }
    if (key.isEmpty()) {
        if (m_moduleProblem.isEmpty())  // else the banner already says why there are none
            showBanner(tr("No camera with the key '%1'.").arg(keyOrNumber));
        return false;
    }
    QString error;
    m_session = CameraSession::open(*m_module, m_family, key, &error);
    if (!m_session) {
        const QStringList lines = logcollector::takeLines();
        m_log->appendPlainText(lines.join(QLatin1Char('\n')));
        QString banner = error;
        if (const QString reason = lastWarning(lines); !reason.isEmpty())
            banner += tr(" The module says: %1.").arg(reason);
        if (const auto holder = m_controls->refusalSince(key, 0); holder && !holder->isEmpty())
            banner += tr(" The SDK says: %1.").arg(*holder);
        showBanner(banner);
        updateActions();
        return false;
    }
    m_cameraBox->setCurrentText(key);
    // The stand-in counts some figures over all its cameras and its whole life: this
    // session's share is what they gain from here on.
    m_baseline = figuresOf(*m_controls, key);
    m_lost = false;
    m_stallShown = false;
    m_displayed = 0;
    m_closed = {};
    m_lastReceived = 0;
    m_fpsBase = 0;
    m_fps = 0;
    m_fpsClock.start();
    m_frame = {};
    m_rangeChosen = false;
    m_view->clear();
    m_view->setDimmed(false);
    m_histogram->setHistogram({});
    showBanner({});
    updateActions();
    return true;
}

// Stops the trigger sources first, then the camera; the mailbox goes with the session, after
// the last callback.
void MainWindow::closeCamera() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    finishClosing(true);
    if (m_session) {
        const ViewerCounters last = counters();
        m_session.reset();
        m_closed = last;
    }
    if (m_startAction) {
        m_startAction->setChecked(false);
        updateActions();
    }
}

bool MainWindow::startStreaming(TriggerMode mode) {
    if (!m_session)
        return false;
    m_softwareTimer.stop();
    m_lineTimer.stop();
    const int index = m_modeBox->findData(int(mode));
    m_modeBox->setCurrentIndex(index);
    const bool started = m_session->start(mode);
    if (!started) {
        const QStringList lines = logcollector::takeLines();
        m_log->appendPlainText(lines.join(QLatin1Char('\n')));
        const QString reason = lastWarning(lines);
        showBanner(
            tr("The camera refused to start in %1 mode. %2").arg(m_modeBox->currentText(), reason));
    } else {
        m_sinceFrame.start();
        m_stallShown = false;
        if (!m_lost)
            showBanner({});
    }
    m_startAction->setChecked(started);
    updateTriggerControls();
    updateActions();
    return started;
}

void MainWindow::stopStreaming() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    if (m_session)
        m_session->stop();
    m_startAction->setChecked(false);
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

StandInFigures MainWindow::sessionFigures() const {
    StandInFigures f = figuresOf(*m_controls, m_session->key());
    auto since = [](std::optional<std::uint64_t>& now, const std::optional<std::uint64_t>& then) {
        if (now && then && *now >= *then)
            *now -= *then;
    };
    since(f.triggersMissed, m_baseline.triggersMissed);
    since(f.framesIncomplete, m_baseline.framesIncomplete);
    since(f.packetsMissing, m_baseline.packetsMissing);
    since(f.underruns, m_baseline.underruns);
    return f;
}

ViewerCounters MainWindow::counters() const {
    if (!m_session) {
        ViewerCounters c = m_closed;
        c.lost = m_lost;
        return c;
    }
    ViewerCounters c;
    c.displayed = m_displayed;
    c.fps = m_fps;
    c.lost = m_lost;
    {
        const FrameMailbox& box = m_session->mailbox();
        c.received = box.received();
        const double span =
            std::chrono::duration<double>(box.lastArrival() - box.firstArrival()).count();
        if (c.received >= 2 && span > 0)
            c.sessionFps = static_cast<double>(c.received - 1) / span;
        const StandInFigures f = sessionFigures();
        c.triggersMissed = f.triggersMissed;
        c.framesIncomplete = f.framesIncomplete;
        c.packetsMissing = f.packetsMissing;
        c.underruns = f.underruns;
    }
    return c;
}

QString MainWindow::bannerText() const {
    return m_banner->isVisible() || !m_banner->isHidden() ? m_banner->text() : QString();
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
        ++m_displayed;
}

// The frame last taken, over the display range chosen (or its format's default, shown in the
// chooser), with its histogram over the same range; answers whether it could be shown.
bool MainWindow::showFrame() {
    if (m_frame.bytes.empty())
        return false;
    std::optional<RangeChoice> choice;
    if (m_rangeChosen)
        choice = static_cast<RangeChoice>(m_rangeBox->currentData().toInt());
    QString error;
    const QImage image = m_display.show(m_frame, choice, &error);
    if (image.isNull()) {
        statusBar()->showMessage(tr("Frame %1 not shown: %2").arg(m_frame.index).arg(error));
        return false;
    }
    m_rangeBox->setCurrentIndex(m_rangeBox->findData(int(m_display.choice())));
    m_view->setImage(image);
    m_histogram->setHistogram(m_display.histogram());
    m_pixelLabel->setText(pixelText(m_frame, m_hovered.x(), m_hovered.y()));  // a still cursor
    return true;
}

bool MainWindow::setCameraProperty(CameraPropertyId id, std::int32_t value) {
    QSpinBox* field = id == PropExposureTime        ? m_exposure
                      : id == PropGain              ? m_gain
                      : id == PropBalanceRatioRed   ? m_balance[0]
                      : id == PropBalanceRatioGreen ? m_balance[1]
                                                    : m_balance[2];
    const QSignalBlocker quiet(field);
    field->setValue(value);
    return applyProperty(id, value,
                         id == PropExposureTime ? m_exposureStatus
                         : id == PropGain       ? m_gainStatus
                                                : m_balanceStatus);
}

bool MainWindow::applyProperty(CameraPropertyId id, std::int32_t value, QLabel* status) {
    status->show();
    if (!m_session) {
        status->setText(tr("open a camera first"));
        return false;
    }
    // Lines logged before the call go to the pane first, so that the reason is this call's.
    const QStringList earlier = logcollector::takeLines();
    if (!earlier.isEmpty())
        m_log->appendPlainText(earlier.join(QLatin1Char('\n')));
    const bool accepted = m_session->setProperty(id, value);
    const QStringList lines = logcollector::takeLines();
    m_log->appendPlainText(lines.join(QLatin1Char('\n')));
    if (accepted) {
        status->setStyleSheet({});
        status->setText(tr("set to %1").arg(value));
    } else {
        const QString reason = lastWarning(lines);
        status->setStyleSheet(QStringLiteral("color: #b3261e"));
        status->setText(reason.isEmpty() ? tr("refused %1").arg(value)
                                         : tr("refused %1: %2").arg(value).arg(reason));
    }
    return accepted;
}

TriggerMode MainWindow::selectedMode() const {
    return static_cast<TriggerMode>(m_modeBox->currentData().toInt());
}

void MainWindow::updateTriggerControls() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    if (!streaming())
        return;
    if (m_session->mode() == TriggerMode::Software && m_softwareRate->value() > 0)
        m_softwareTimer.start(std::max(1, static_cast<int>(1000 / m_softwareRate->value())));
    if (m_session->mode() == TriggerMode::Hardware && m_lineRate->value() > 0 &&
        canPulseLine0(*m_controls, m_session->key()))
        m_lineTimer.start(std::max(1, static_cast<int>(1000 / m_lineRate->value())));
}

void MainWindow::updateActions() {
    const bool open = m_session != nullptr;
    const bool grabbing = streaming();
    const TriggerMode mode = open ? m_session->mode() : selectedMode();
    m_openAction->setEnabled(m_module && m_cameraBox->count() > 0);
    m_closeAction->setEnabled(open);
    m_startAction->setEnabled(open);
    m_startAction->setText(grabbing ? tr("Stop") : tr("Start"));
    const bool pulsable =
        open && mode == TriggerMode::Hardware && canPulseLine0(*m_controls, m_session->key());
    const bool triggerable = grabbing && (mode == TriggerMode::Software || pulsable);
    m_triggerAction->setEnabled(triggerable);
    m_triggerButton->setEnabled(triggerable);
    m_lineRate->setEnabled(selectedMode() == TriggerMode::Hardware &&
                           (!open || canPulseLine0(*m_controls, m_session->key())));
    m_softwareRate->setEnabled(selectedMode() == TriggerMode::Software);
    m_stateLabel->setText(m_lost     ? tr("lost")
                          : !open    ? tr("closed")
                          : grabbing ? tr("grabbing")
                                     : tr("open"));
}

void MainWindow::showBanner(const QString& text) {
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

void MainWindow::refreshStatus() {
    const QStringList lines = logcollector::takeLines();
    if (!lines.isEmpty())
        m_log->appendPlainText(lines.join(QLatin1Char('\n')));
    m_frameLinesLabel->setText(
        tr("Per-frame lines (\"Hikvision Camera image get: ...\"): %1 (counted, not listed)")
            .arg(logcollector::frameLines()));

    const ViewerCounters c = counters();
    if (m_fpsClock.isValid() && m_fpsClock.elapsed() >= 1000) {
        m_fps = double(c.received - m_fpsBase) * 1000.0 / double(m_fpsClock.restart());
        m_fpsBase = c.received;
    }
    m_receivedLabel->setText(QString::number(c.received));
    m_fpsLabel->setText(QString::number(m_fps, 'f', 1));
    m_displayedLabel->setText(QString::number(c.displayed));
    m_missedLabel->setText(figureText(c.triggersMissed));
    m_incompleteLabel->setText(figureText(c.framesIncomplete));
    m_packetsLabel->setText(figureText(c.packetsMissing));
    m_underrunLabel->setText(figureText(c.underruns));
    checkCamera();
    updateActions();
}

// Loss as the stand-in reports it; otherwise a free-running stream that went quiet.
void MainWindow::checkCamera() {
    finishClosing(false);
    if (!m_session || m_lost)
        return;
    const StandInFigures f = figuresOf(*m_controls, m_session->key());
    if (f.lost) {
        handleLoss();
        return;
    }
    const std::int64_t received = m_session->mailbox().received();
    if (received != m_lastReceived) {
        m_lastReceived = received;
        m_sinceFrame.start();
        if (m_stallShown) {
            m_stallShown = false;
            showBanner({});
        }
        return;
    }
    qint64 stallMs = kStallMs;
    if (const ViewerCounters c = counters(); c.sessionFps > 0)
        stallMs = std::max(stallMs, static_cast<qint64>(3000 / c.sessionFps));
    if (streaming() && m_session->mode() == TriggerMode::FreeRun && m_sinceFrame.isValid() &&
        m_sinceFrame.elapsed() >= stallMs) {
        m_stallShown = true;
        showBanner(tr("No frame from %1 for %2 s.")
                       .arg(m_session->key())
                       .arg(m_sinceFrame.elapsed() / 1000));
    }
}

// The last frame stays, greyed. The session is closed on a thread of its own, so that the
// window stays responsive while the SDK gives up on the camera; Open reconnects afterwards.
void MainWindow::handleLoss() {
    m_softwareTimer.stop();
    m_lineTimer.stop();
    m_lost = true;
    m_closed = counters();
    m_closingKey = m_session->key();
    // The session ends inside the task: the task's function object itself may outlive it.
    m_closing = std::async(std::launch::async,
                           [session = std::move(m_session)]() mutable { session.reset(); });
    m_startAction->setChecked(false);
    m_view->setDimmed(true);
    showBanner(tr("Camera lost: %1 stopped answering. Closing it…").arg(m_closingKey));
    // Also for whoever started the viewer from a terminal or a script.
    std::fprintf(stderr, "lxcam-view: camera lost: %s\n", qPrintable(m_closingKey));
    updateActions();
}

// Once the lost session is closed (or, with wait, after waiting for it), says so.
void MainWindow::finishClosing(bool wait) {
    if (!m_closing.valid())
        return;
    if (!wait && m_closing.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    m_closing.get();
    showBanner(
        tr("Camera lost: %1 stopped answering. Open it again to reconnect.").arg(m_closingKey));
}

// The window goes at once; closing the camera may take the SDK's timeouts on a camera that
// stopped answering.
void MainWindow::closeEvent(QCloseEvent* event) {
    hide();
    closeCamera();
    event->accept();
}

}  // namespace lxview
