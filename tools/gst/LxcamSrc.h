#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

// lxcamsrc: a live push source of one camera of a camera module (LxcamSrc.cpp).
#define GST_TYPE_LXCAM_SRC (gst_lxcam_src_get_type())
G_DECLARE_FINAL_TYPE(GstLxcamSrc, gst_lxcam_src, GST, LXCAM_SRC, GstPushSrc)

G_END_DECLS
