#include "PictureArea.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ImageView.h"

namespace lxview {

PictureArea::PictureArea(const QString& moduleText, const QString& modulePath, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_moduleLabel = new QLabel;
    m_moduleLabel->setObjectName(QStringLiteral("moduleLabel"));
    m_moduleLabel->setContentsMargins(6, 3, 6, 3);
    m_moduleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_moduleLabel->setText(moduleText);
    if (!modulePath.isEmpty())
        m_moduleLabel->setToolTip(modulePath);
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
