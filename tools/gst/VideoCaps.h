#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QString>

#include "contract/CameraVocabulary.h"

namespace lxcam::gst {

// The raw video format whose rows read a frame of the announced format as the module lends it
// (no row padding, 16-bit samples little-endian, the fourth byte of RGB32 / BGR32 padding);
// GST_VIDEO_FORMAT_UNKNOWN where GStreamer has none (RGB48, None).
GstVideoFormat videoFormatOf(PixelFormat format);

// What a frame of width x height in format is to GStreamer: the caps (frame rate 0/1, as the
// host cannot know when the next frame comes: a trigger, or a rate the camera keeps to itself)
// and the video info of its default stride. False, with the reason in why, for a format
// GStreamer has no raw video format for, or an empty frame.
bool videoInfoOf(PixelFormat format, int width, int height, GstVideoInfo* info, QString* why);

}  // namespace lxcam::gst
