#include "FrameCheck.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/SimControl.h"

namespace lxtest {

// The 8-bit level of the red (grey) sample at x, y: the top byte of a 12-bit sample.
namespace {

int level(const GstVideoFrame& frame, const Layout& layout, int x, int y) {
    const auto* row = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                      y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const guint8* sample = row + x * layout.pixelBytes + layout.redOffset;
    if (layout.pixelBytes == 2)
        return (sample[0] | sample[1] << 8) >> 4;
    return sample[0];
}

}  // namespace

// One buffer as the test sees it: the stamp of row 0, and whether every row below is the
// pattern's diagonal gradient (a row copied at the wrong place or cut short breaks it).
Pulled inspect(GstSample* sample, const Layout& layout) {
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    Pulled pulled;
    pulled.offset = GST_BUFFER_OFFSET(buffer);
    pulled.pts = GST_BUFFER_PTS(buffer);
    pulled.discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ));
    const auto* row0 = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    pulled.stamp = lxtest::frameStamp(row0 + layout.redOffset, kWidth,
                                      static_cast<std::uint32_t>(layout.pixelBytes));
    for (int y = 1; y + 1 < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x + 1 < static_cast<int>(kWidth); ++x) {
            if (level(frame, layout, x + 1, y) != level(frame, layout, x, y + 1))
                pulled.whole = false;
        }
    }
    if (layout.pixelBytes == 2) {
        const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            const guint8* row = data + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            for (std::uint32_t x = 0; x < kWidth; ++x)
                pulled.maxSample = std::max(pulled.maxSample, row[2 * x] | row[2 * x + 1] << 8);
        }
    }
    gst_video_frame_unmap(&frame);
    return pulled;
}

}  // namespace lxtest
