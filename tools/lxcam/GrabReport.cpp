// The grab command's report, once the cameras stopped: each camera's summary (a one-camera
// grab's alone; a station's with its sets), the notes before it, the saved frame, and the exit
// code.

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "GrabRun.h"
#include "SaveTarget.h"
#include "StationSummary.h"
#include "host/StandInControl.h"

namespace lxcam {

namespace {

// A camera's own reason: the run's when it applies to all (the plan met, an interrupt, a
// failed write), else what befell this camera (lost, or no frame for the timeout), else that
// it stopped with the others.
StopReason ownReason(const LoopOutcome& outcome, std::size_t camera, bool lost) {
    if (lost)
        return StopReason::Lost;
    if (outcome.stopReason == StopReason::Timeout &&
        std::find(outcome.timedOut.begin(), outcome.timedOut.end(), camera) !=
            outcome.timedOut.end())
        return StopReason::Timeout;
    if (outcome.stopReason == StopReason::Lost || outcome.stopReason == StopReason::Timeout)
        return StopReason::Station;
    return outcome.stopReason;
}

}  // namespace

// Each camera's part as a one-camera grab has it; a station's sets as they were matched.
void GrabRun::summarize(const LoopOutcome& outcome) {
    const StandInControl& control = m_station.control();
    m_report = m_station.sets(outcome.triggersSent);
    if (m_report)
        m_report->stopReason = outcome.stopReason;
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        GrabCamera& camera = m_cameras[i];
        const QString& key = camera.session->key();
        GrabSummary& s = camera.summary;
        fillFrameFigures(s, camera.session->timing());
        s.elapsedSeconds = outcome.elapsedSeconds;
        s.triggersSent = outcome.triggersSent;
        s.stream = control.streamStats(key);
        // Asked after the close, so that a loss noticed while the loop gave up (a timeout, an
        // interrupt) still counts; a run that met its plan is not undone by a later loss.
        std::optional<StandInControl::Loss> loss;
        if (!planMet(outcome.stopReason))
            loss = control.loss(key);
        if (loss) {
            s.loss = LossReport{s.frames,
                                static_cast<double>(loss->atMs - m_station.grabStartMs()) / 1000.0};
            if (m_report && !m_report->lostCamera)
                m_report->lostCamera = key;
        }
        s.stopReason =
            m_drainInterrupted ? StopReason::Interrupted : ownReason(outcome, i, loss.has_value());
        summarizeSaves(camera);
    }
}

// What the recording or the saves of a camera came to.
void GrabRun::summarizeSaves(GrabCamera& camera) {
    GrabSummary& s = camera.summary;
    if (m_recording && m_o.command == Command::Record) {
        s.recording = recordingReport(m_o, m_recorded);
    } else if (m_recording) {
        s.saved = m_recorded.files;
        s.savesSkipped = m_recorded.dropped;
        s.savesDue = s.frames / m_o.saveEvery;
    }
    s.savesWithoutFormat = camera.every ? camera.every->savesWithoutFormat() : 0;
}

// A frame announced as None is a frame received, not a failed save: it says so and the run
// goes on to its own exit code.
void GrabRun::unformatted(const QString& which) const {
    m_output.err(QStringLiteral("lxcam: %1 announced as None (%2 bits per pixel): no layout to "
                                "save by, not saved\n")
                     .arg(which)
                     .arg(m_cameras.front().session->timing().lastFormat().bitsPerPixel));
}

// A grab of one camera's notes on frames that were not saved, or not delivered, before the
// summary.
void GrabRun::reportNotes() const {
    const GrabSummary& s = m_cameras.front().summary;
    if (s.savesWithoutFormat > 0) {
        unformatted(
            QStringLiteral("%1 of the frames to save %2")
                .arg(s.savesWithoutFormat)
                .arg(s.savesWithoutFormat == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    }
    if (s.triggersSent && s.stream && s.stream->incomplete > 0) {
        m_output.err(QStringLiteral("lxcam: %1 of the %2 triggers brought an incomplete frame, "
                                    "which the SDK does not deliver\n")
                         .arg(s.stream->incomplete)
                         .arg(*s.triggersSent));
    }
    if (!m_o.saveDir.isEmpty() && s.frames == 0) {
        m_output.err(QStringLiteral("lxcam: no frame arrived, so nothing was saved in %1\n")
                         .arg(m_o.saveDir));
    } else if (!m_o.saveDir.isEmpty() && s.frames < m_o.saveEvery) {
        m_output.err(QStringLiteral("lxcam: %1 %2, fewer than --save-every %3, so nothing was "
                                    "saved in %4\n")
                         .arg(s.frames)
                         .arg(s.frames == 1 ? QStringLiteral("frame arrived")
                                            : QStringLiteral("frames arrived"))
                         .arg(m_o.saveEvery)
                         .arg(m_o.saveDir));
    }
}

// --save (a grab of one camera): the last frame, in the format its suffix picked.
void GrabRun::saveLast(const QByteArray& saveFormat) {
    GrabCamera& camera = m_cameras.front();
    if (camera.keepLast == nullptr)  // composed for --save only
        return;
    GrabSummary& s = camera.summary;
    FrameCopy last;
    QString error;
    const QString path = QFileInfo(m_o.savePath).absoluteFilePath();
    if (s.frames > 0 && camera.session->timing().lastFormat().pixelFormat == None) {
        unformatted(QStringLiteral("the last frame was"));
        ++s.savesWithoutFormat;
    } else if (!camera.keepLast->takeLastFrame(last)) {
        if (s.frames > 0) {
            m_output.err(QStringLiteral("lxcam: the last frame could not be copied\n"));
            m_outputFailed = true;
        } else {
            m_output.err(
                QStringLiteral("lxcam: no frame arrived, so nothing was saved to %1\n").arg(path));
        }
    } else if (const QString unfit = formatHoldsFrames(saveFormat, last.format.pixelFormat);
               !unfit.isEmpty()) {
        m_output.err(QStringLiteral("lxcam: %1 not saved: %2\n").arg(path, unfit));
        m_outputFailed = true;
    } else if (!saveImage(last, path, saveFormat, &error)) {
        m_output.err(QStringLiteral("lxcam: %1\n").arg(error));
        m_outputFailed = true;
    } else {
        s.saved << path;
    }
}

// One camera: its summary alone. A station: each camera's summary as a one-camera grab prints
// it (a blank line between them), then the station's part.
void GrabRun::print() const {
    if (single()) {
        const GrabSummary& s = m_cameras.front().summary;
        m_output.out(m_o.json ? QString::fromUtf8(summaryJson(s)) + QLatin1Char('\n')
                              : summaryText(s));
        return;
    }
    if (m_o.json) {
        QJsonArray cameras;
        for (const GrabCamera& c : m_cameras) cameras.append(summaryObject(c.summary));
        const QJsonObject o{
            {QStringLiteral("cameras"), cameras},
            {QStringLiteral("station"), stationJson(m_report.value_or(StationReport{}))}};
        m_output.out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) +
                     QLatin1Char('\n'));
        return;
    }
    QString text;
    for (const GrabCamera& c : m_cameras) text += summaryText(c.summary) + QLatin1Char('\n');
    m_output.out(text + stationText(m_report.value_or(StationReport{})));
}

// What ended a run without the frames due: a timeout, or a camera that sent none.
void GrabRun::noFrameNotes(bool timedOut) const {
    const auto none = std::find_if(m_cameras.begin(), m_cameras.end(),
                                   [](const GrabCamera& c) { return c.summary.frames == 0; });
    if (timedOut) {
        m_output.err(single() && none != m_cameras.end()
                         ? QStringLiteral("lxcam: no frame within %1 ms\n").arg(m_o.timeoutMs)
                         : QStringLiteral("lxcam: frames stopped coming (%1 ms without the one "
                                          "due)\n")
                               .arg(m_o.timeoutMs));
    } else if (none != m_cameras.end()) {  // a run shorter than the first frame is no success
        m_output.err(single() ? QStringLiteral("lxcam: no frame within the run\n")
                              : QStringLiteral("lxcam: no frame from %1 within the run\n")
                                    .arg(none->session->key()));
    }
    // Nothing pulses the line of a simulated camera unless the tool does.
    const StandInControl& control = m_station.control();
    if (single() && none != m_cameras.end() && m_o.mode == TriggerMode::Hardware && !m_o.lineRate &&
        control.canPulseLine0() && isSimulatedCamera(control, none->session->key())) {
        m_output.err(
            QStringLiteral("lxcam: nothing pulses the line 0 of a simulated camera "
                           "unless asked: add --line-rate HZ\n"));
    }
}

// After the summary: the closing notes, and the exit code, the gravest reason first: a lost
// camera, an interrupt, a set that is not complete or frames that did not come, an output that
// failed, frames not recorded, a refused property.
ExitCode GrabRun::exitCode(const LoopOutcome& outcome) const {
    for (const GrabCamera& c : m_cameras) {
        if (!c.summary.loss)
            continue;
        const QString loss = lossText(*c.summary.loss);
        m_output.err(single() ? QStringLiteral("lxcam: %1\n").arg(loss)
                              : QStringLiteral("lxcam: %1: %2\n").arg(c.session->key(), loss));
        return ExitCameraLost;
    }
    const StopReason stop = m_drainInterrupted ? StopReason::Interrupted : outcome.stopReason;
    if (stop == StopReason::Interrupted)
        return ExitInterrupted;
    if (m_report && m_report->incompleteSets > 0) {
        m_output.err(QStringLiteral("lxcam: %1 of the %2 triggers did not bring a frame from "
                                    "every camera\n")
                         .arg(m_report->incompleteSets)
                         .arg(m_report->triggers.value_or(0)));
        return ExitNoFrame;
    }
    const bool timedOut = stop == StopReason::Timeout;
    const bool noFrame = std::any_of(m_cameras.begin(), m_cameras.end(),
                                     [](const GrabCamera& c) { return c.summary.frames == 0; });
    noFrameNotes(timedOut);
    if (timedOut || noFrame)
        return ExitNoFrame;
    if (m_outputFailed)
        return ExitOutputFailed;
    if (m_recorded.dropped > 0)
        return ExitNotRecorded;
    for (const GrabCamera& c : m_cameras) {
        for (const PropertyOutcome& p : c.summary.properties) {
            if (!p.accepted)
                return ExitPropertyRefused;
        }
    }
    return ExitOk;
}

}  // namespace lxcam
