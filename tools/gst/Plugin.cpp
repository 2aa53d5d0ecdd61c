// The GStreamer plug-in lxcam: the source element lxcamsrc.
#include <gst/gst.h>

#include "LxcamSrc.h"

#ifndef PACKAGE
#define PACKAGE "lxcam"
#endif

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "lxcamsrc", GST_RANK_NONE, GST_TYPE_LXCAM_SRC);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lxcam,
                  "Cameras of lxCam camera modules as a live video source", pluginInit,
                  LXCAM_GST_VERSION, "Proprietary", "lxCam", "https://lxcam.example.org")
