#pragma once

#include <string>

namespace lxcam::test {

// While one lives, one kind of call on a folder fails with EIO, as a disk that lost a write
// answers: the fsync of the folder itself (its entries), or the close of a file in it whose
// name ends with ".part" (where a network file system reports a write it could not make). The
// call is made all the same; other calls are the system's. (The test binary's own fsync and
// close, FailingCalls.cpp.) Arm it before the recording's threads start and let it go after
// they have ended.
class FailingCall {
public:
    enum Call { FolderSync, PartClose };

    FailingCall(Call call, const std::string& dir);
    ~FailingCall();
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;

    Call call() const { return m_call; }
    const std::string& dir() const { return m_dir; }

private:
    const Call m_call;
    std::string m_dir;  // without symbolic links, as /proc/self/fd shows it
};

}  // namespace lxcam::test
