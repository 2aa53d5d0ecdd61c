#pragma once

#include <QImage>
#include <QString>

#include "host/FrameImage.h"

namespace lxcam {

// The image a frame's PNG is encoded from. Where Qt reads the frame's rows as they are (grey 8
// and 16 bits, RGB24), a view of the frame's own bytes, so that no writer holds a second copy
// of a frame: the frame must outlive the image. Otherwise frameToImage's conversion; a null
// image, with the reason in *error, for a frame it cannot picture.
QImage pngImageOf(const FrameCopy& frame, QString* error);

}  // namespace lxcam
