#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <optional>

#include "DisplayRange.h"
#include "LostSessionCloser.h"
#include "QuietStreamWatch.h"
#include "ViewerCamera.h"
#include "ViewerCounters.h"
#include "host/FrameImage.h"
#include "host/StandInControl.h"

class QLabel;

namespace lxcam {
class CameraModule;
}

namespace lxview {

class CameraBar;
class ControlsPanel;
class CountersPanel;
class HistogramBox;
class HistogramView;
class ImageView;
class LogPane;
class PictureArea;

// The viewer's window: it composes the camera bar, the live picture, the controls dock
// (trigger and property controls, counters, histogram) and the module's log, and drives the
// camera session behind them. Camera calls are made from the GUI thread; frames reach it only
// through the session's mailbox, collected once per screen refresh.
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
    HistogramView* histogramView() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void buildParts();
    void connectControls();
    QStringList takeLog();
    bool applyProperty(CameraPropertyId id, std::int32_t value);
    void updateTriggerControls();
    void updateActions();
    void showBanner(const QString& text);
    void refreshStatus();
    void collectFrame();
    bool showFrame();
    void checkCamera();
    void handleLoss();
    void showClosed();
    void beginSession(const QString& key);
    void saveSnapshotInteractively();

    std::unique_ptr<lxcam::CameraModule> m_module;
    std::unique_ptr<lxcam::StandInControl> m_controls;
    std::unique_ptr<ViewerCamera> m_session;
    LostSessionCloser m_closer;  // a lost camera's session, closed off the GUI thread
    QString m_moduleProblem;     // why the module's cameras cannot be listed, or empty
    int m_family;

    lxcam::FrameCopy m_frame;
    DisplayMapping m_display;
    SessionCounting m_counting;
    QuietStreamWatch m_quiet;
    QPoint m_hovered{-1, -1};  // the frame pixel under the cursor
    bool m_lost = false;

    QTimer m_statusTimer;
    QTimer m_frameTimer;
    QTimer m_softwareTimer;
    QTimer m_lineTimer;
    int m_displayIntervalMs = 16;

    CameraBar* m_bar = nullptr;
    ImageView* m_view = nullptr;
    PictureArea* m_picture = nullptr;
    ControlsPanel* m_panel = nullptr;
    CountersPanel* m_countersPanel = nullptr;
    HistogramBox* m_histogramBox = nullptr;
    LogPane* m_log = nullptr;
    QLabel* m_pixelLabel = nullptr;
};

}  // namespace lxview
