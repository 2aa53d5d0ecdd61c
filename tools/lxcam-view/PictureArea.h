#pragma once

#include <QWidget>

class QLabel;

namespace lxcam {
class CameraModule;
}

namespace lxview {

class ImageView;

// The window's centre: the module's file and family on a line of their own, the red banner
// under it (hidden while there is nothing to say), and the live picture.
class PictureArea : public QWidget {
    Q_OBJECT
public:
    // module may be null (the window then says why in the banner); family is the host's
    // camera type the module was loaded for.
    PictureArea(const lxcam::CameraModule* module, int family, QWidget* parent = nullptr);

    // An empty text hides the banner.
    void showBanner(const QString& text);
    QString bannerText() const;
    ImageView* view() const { return m_view; }

private:
    QLabel* m_moduleLabel = nullptr;
    QLabel* m_banner = nullptr;
    ImageView* m_view = nullptr;
};

}  // namespace lxview
