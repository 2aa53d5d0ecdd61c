#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <future>
#include <memory>
#include <optional>

#include "CameraSession.h"
#include "DisplayRange.h"
#include "FrameImage.h"
#include "StandInControl.h"

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace lxcam {
class CameraModule;
}

namespace lxview {

// What the SDK stand-in tells about one camera beyond the module's fields. Each figure is
// empty when the SDK in use cannot tell it (the maker's SDK tells none).
struct StandInFigures {
    std::optional<std::uint64_t> triggersMissed;
    std::optional<std::uint64_t> framesIncomplete;
    std::optional<std::uint64_t> packetsMissing;
    std::optional<std::uint64_t> underruns;
    bool lost = false;
};

class HistogramView;
class ImageView;

// What the window counts, for the status pane and for --report.
// With no camera open, the figures of the session last closed.
struct ViewerCounters {
    std::int64_t received = 0;   // frames OnImageReady saw in the session
    std::int64_t displayed = 0;  // frames copied and shown
    double fps = 0;              // over the last second or so
    double sessionFps = 0;       // first to latest frame of the session
    std::optional<std::uint64_t> triggersMissed;
    std::optional<std::uint64_t> framesIncomplete;
    std::optional<std::uint64_t> packetsMissing;
    std::optional<std::uint64_t> underruns;
    bool lost = false;
};

// The viewer's window: camera list, live picture, trigger and property controls, counters,
// histogram and the module's log. Camera calls are made from the GUI thread; frames reach it
// only through the session's mailbox, collected once per screen refresh.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // module may be null: moduleError then says why, in the window.
    MainWindow(std::unique_ptr<lxcam::CameraModule> module, const QString& moduleError, int family);
    ~MainWindow() override;

    // The same steps as the controls; each answers whether it worked.
    void refreshCameras();
    bool openCamera(const QString& keyOrNumber);
    void closeCamera();
    bool startStreaming(TriggerMode mode);
    void stopStreaming();
    void fireTrigger();
    // As if typed into the property's field: answers whether the camera took it.
    bool setCameraProperty(CameraPropertyId id, std::int32_t value);
    bool saveSnapshot(const QString& path, QString* error);

    ViewerCounters counters() const;
    const lxcam::FrameCopy& displayedFrame() const { return m_frame; }
    QString bannerText() const;
    bool streaming() const;
    ImageView* imageView() const { return m_view; }
    HistogramView* histogramView() const { return m_histogram; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    QWidget* buildControls();
    bool applyProperty(CameraPropertyId id, std::int32_t value, QLabel* status);
    void updateTriggerControls();
    void updateActions();
    void showBanner(const QString& text);
    void refreshStatus();
    void collectFrame();
    bool showFrame();
    void checkCamera();
    void handleLoss();
    void finishClosing(bool wait);
    TriggerMode selectedMode() const;
    void saveSnapshotInteractively();
    StandInFigures sessionFigures() const;

    std::unique_ptr<lxcam::CameraModule> m_module;
    std::unique_ptr<lxcam::StandInControl> m_controls;
    std::unique_ptr<CameraSession> m_session;
    // A lost camera's session, being closed off the GUI thread: against a camera that does not
    // answer, each stop waits for the SDK's own timeouts.
    std::future<void> m_closing;
    QString m_closingKey;
    QString m_moduleProblem;  // why the module's cameras cannot be listed, or empty
    int m_family;

    lxcam::FrameCopy m_frame;
    DisplayMapping m_display;
    bool m_rangeChosen = false;  // else each frame gets its format's default range
    ViewerCounters m_closed;     // the figures of the session last closed
    StandInFigures m_baseline;   // the stand-in's figures when this session opened
    std::int64_t m_displayed = 0;
    std::int64_t m_lastReceived = 0;
    std::int64_t m_fpsBase = 0;
    double m_fps = 0;
    QElapsedTimer m_fpsClock;
    QElapsedTimer m_sinceFrame;
    QPoint m_hovered{-1, -1};  // the frame pixel under the cursor
    bool m_lost = false;
    bool m_stallShown = false;

    QTimer m_statusTimer;
    QTimer m_frameTimer;
    QTimer m_softwareTimer;
    QTimer m_lineTimer;
    int m_displayIntervalMs = 16;

    ImageView* m_view = nullptr;
    HistogramView* m_histogram = nullptr;
    QLabel* m_banner = nullptr;
    QLabel* m_moduleLabel = nullptr;
    QComboBox* m_cameraBox = nullptr;
    QComboBox* m_modeBox = nullptr;
    QComboBox* m_rangeBox = nullptr;
    QDoubleSpinBox* m_softwareRate = nullptr;
    QDoubleSpinBox* m_lineRate = nullptr;
    QPushButton* m_triggerButton = nullptr;
    QSpinBox* m_exposure = nullptr;
    QSpinBox* m_gain = nullptr;
    QSpinBox* m_balance[3] = {};
    QLabel* m_exposureStatus = nullptr;
    QLabel* m_gainStatus = nullptr;
    QLabel* m_balanceStatus = nullptr;
    QLabel* m_receivedLabel = nullptr;
    QLabel* m_fpsLabel = nullptr;
    QLabel* m_displayedLabel = nullptr;
    QLabel* m_missedLabel = nullptr;
    QLabel* m_incompleteLabel = nullptr;
    QLabel* m_packetsLabel = nullptr;
    QLabel* m_underrunLabel = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_pixelLabel = nullptr;
    QLabel* m_frameLinesLabel = nullptr;
    QPlainTextEdit* m_log = nullptr;

    QAction* m_openAction = nullptr;
    QAction* m_closeAction = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_triggerAction = nullptr;
    QAction* m_saveAction = nullptr;
};

}  // namespace lxview
