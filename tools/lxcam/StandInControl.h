#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "Summary.h"

namespace lxcam {

class CameraModule;

// What the SDK stand-in's control interface tells about one camera, looked up at run time so
// that the tool still runs on the maker's SDK (every answer is then empty).
class StandInControl {
public:
    StandInControl(const CameraModule& module, const QString& cameraKey);

    struct Loss {
        std::int64_t atMs;  // ms since the Unix epoch
        std::int64_t framesBefore;
    };
    std::optional<Loss> loss() const;
    // The reason of the camera's last refused opening, if it was refused at sinceMs or later.
    std::optional<QString> refusalSince(std::int64_t sinceMs) const;
    std::optional<StreamStats> streamStats() const;

private:
    QByteArray m_serial;
    void* m_state = nullptr;
    void* m_refusal = nullptr;
    void* m_stats = nullptr;
};

std::int64_t epochMs();

}  // namespace lxcam
