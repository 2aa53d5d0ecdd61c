#include "ListDetails.h"

#include <QJsonObject>

namespace lxcam {

namespace {

// The details of each key, in order: a key listed twice takes the SDK's records of that key
// one after the other. Null where the SDK told nothing of it.
std::vector<const DeviceDetails*> detailsOfKeys(const QStringList& keys,
                                                const std::vector<DeviceDetails>& details) {
    std::vector<const DeviceDetails*> found;
    std::vector<bool> used(details.size(), false);
    for (const QString& key : keys) {
        const DeviceDetails* match = nullptr;
        for (std::size_t i = 0; i < details.size() && !match; ++i) {
            if (!used[i] && details[i].key == key) {
                used[i] = true;
                match = &details[i];
            }
        }
        found.push_back(match);
    }
    return found;
}

// "GigE 192.168.1.20, 1280 x 1024 Mono8", "USB, held by another process (pid 42)"
QString describe(const DeviceDetails& d) {
    QString text = d.transport;
    if (d.address)
        text += QLatin1Char(' ') + addressText(*d.address);
    if (!d.notOpened.isEmpty())
        return text + QStringLiteral(", ") + d.notOpened;
    if (d.width && d.height)
        text += QStringLiteral(", %1 x %2").arg(*d.width).arg(*d.height);
    if (d.pixelType)
        text += QLatin1Char(' ') + pixelTypeName(*d.pixelType);
    return text;
}

}  // namespace

QString detailedKeys(const QStringList& keys, const std::vector<DeviceDetails>& details) {
    if (keys.isEmpty())
        return QStringLiteral("  (no cameras)\n");
    const std::vector<const DeviceDetails*> found = detailsOfKeys(keys, details);
    QString text;
    for (int i = 0; i < keys.size(); ++i) {
        const DeviceDetails* d = found[static_cast<std::size_t>(i)];
        text +=
            QStringLiteral("%1  %2  %3\n")
                .arg(i + 1, 3)
                .arg(keys[i], d ? describe(*d) : QStringLiteral("(the SDK tells nothing more)"));
    }
    return text;
}

QJsonArray detailsJson(const QStringList& keys, const std::vector<DeviceDetails>& details) {
    const std::vector<const DeviceDetails*> found = detailsOfKeys(keys, details);
    QJsonArray devices;
    for (int i = 0; i < keys.size(); ++i) {
        const DeviceDetails* d = found[static_cast<std::size_t>(i)];
        auto number = [](const std::optional<std::uint32_t>& v) {
            return v ? QJsonValue(static_cast<double>(*v)) : QJsonValue();
        };
        QJsonObject o{{QStringLiteral("camera"), keys[i]}};
        o.insert(QStringLiteral("transport"), d ? QJsonValue(d->transport) : QJsonValue());
        o.insert(QStringLiteral("address"),
                 d && d->address ? QJsonValue(addressText(*d->address)) : QJsonValue());
        o.insert(QStringLiteral("width"), d ? number(d->width) : QJsonValue());
        o.insert(QStringLiteral("height"), d ? number(d->height) : QJsonValue());
        o.insert(QStringLiteral("pixelType"),
                 d && d->pixelType ? QJsonValue(pixelTypeName(*d->pixelType)) : QJsonValue());
        o.insert(QStringLiteral("notOpened"),
                 d && !d->notOpened.isEmpty() ? QJsonValue(d->notOpened) : QJsonValue());
        devices.append(o);
    }
    return devices;
}

}  // namespace lxcam
