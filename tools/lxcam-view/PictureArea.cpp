#include "PictureArea.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include "ImageView.h"
#include "contract/CameraNames.h"
#include "host/CameraModule.h"

namespace lxview {

namespace {

// A file beneath the working folder is named relative to it (plugins/... in a build tree).
QString shownPath(const QString& path) {
    const QString relative = QDir::current().relativeFilePath(path);
    // With /work as the working folder, /work/plugins/a.so becomes plugins/a.so, while /opt/a.so
    // gives ../opt/a.so and is shown in full.
    return relative.startsWith(QLatin1String("../")) ? path : relative;
}

}  // namespace

PictureArea::PictureArea(const lxcam::CameraModule* module, int family, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_moduleLabel = new QLabel;
    m_moduleLabel->setObjectName(QStringLiteral("moduleLabel"));
    m_moduleLabel->setContentsMargins(6, 3, 6, 3);
    m_moduleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString familyName = CameraTypeNames.value(family, QString::number(family));
    m_moduleLabel->setText(
        module ? tr("Module %1  ·  family %2").arg(shownPath(module->path()), familyName)
               : tr("No module  ·  family %1").arg(familyName));
    if (module)
        m_moduleLabel->setToolTip(module->path());
    // A long path is cut at the window's edge (whole in the tooltip) rather than widening the
    // window beyond a small screen.
    m_moduleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
}

void PictureArea::showBanner(const QString& text) {
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

// Also while the window itself is hidden (tests, a window closing): what the banner would show.
QString PictureArea::bannerText() const {
    return m_banner->isVisible() || !m_banner->isHidden() ? m_banner->text() : QString();
}

}  // namespace lxview
