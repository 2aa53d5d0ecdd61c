#include "VideoCaps.h"

#include "contract/CameraNames.h"

namespace lxcam::gst {

GstVideoFormat videoFormatOf(PixelFormat format) {
    switch (format) {
        case GRAY8:
            return GST_VIDEO_FORMAT_GRAY8;
        case GRAY16:
            return GST_VIDEO_FORMAT_GRAY16_LE;
        case RGB24:
            return GST_VIDEO_FORMAT_RGB;
        case BGR24:
            return GST_VIDEO_FORMAT_BGR;
        case RGB32:
            return GST_VIDEO_FORMAT_RGBx;
        case BGR32:
            return GST_VIDEO_FORMAT_BGRx;
        default:
            return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

bool videoInfoOf(PixelFormat format, int width, int height, GstVideoInfo* info, QString* why) {
    const GstVideoFormat video = videoFormatOf(format);
    if (video == GST_VIDEO_FORMAT_UNKNOWN) {
        const QString name = PixelFormatNames.value(format, QString::number(format));
        *why = QStringLiteral(
                   "the camera announces %1 frames, for which GStreamer has no raw "
                   "video format")
                   .arg(name);
        return false;
    }
    if (width < 1 || height < 1) {
        *why =
            QStringLiteral("the camera announces frames of %1 x %2 pixels").arg(width).arg(height);
        return false;
    }
    gst_video_info_init(info);
    if (!gst_video_info_set_format(info, video, static_cast<guint>(width),
                                   static_cast<guint>(height))) {
        *why = QStringLiteral("GStreamer refuses frames of %1 x %2 pixels").arg(width).arg(height);
        return false;
    }
    GST_VIDEO_INFO_FPS_N(info) = 0;
    GST_VIDEO_INFO_FPS_D(info) = 1;
    return true;
}

}  // namespace lxcam::gst
