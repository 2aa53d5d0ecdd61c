#pragma once

#include "FrameWriter.h"

namespace lxcam {

// The frames back to back in one file, DIR/frames.raw, in the order they are written: one
// thread writes, since the file is sequential. A frame taken back is cut off the end.
class RawWriter final : public FrameWriter {
public:
    explicit RawWriter(const RecordFolder& folder) : m_folder(folder) {}
    ~RawWriter() override;

    bool create(QString* error) override;
    int threads(int /*asked*/) const override { return 1; }
    // Frames without a layout are kept as the bytes they are.
    bool takesUnformatted() const override { return true; }
    WrittenFrame write(const FrameCopy& frame, Writeback& writeback) override;
    // One thread: no later frame holds room this one could have.
    bool lackedRoom(const WrittenFrame& /*written*/) const override { return false; }
    void undo(const WrittenFrame& written) override;
    int sync() override;
    void removeOwnFiles() override;

private:
    const RecordFolder m_folder;
    int m_fd = -1;
    std::uint64_t m_bytes = 0;  // the writing thread's own, read by no other thread
};

}  // namespace lxcam
