// Linked into test, benchmark and fuzz programs: before main, the process gets a lock folder of
// its own for the stand-in's simulated cameras ($MVSIM_LOCK_DIR), so that suites and builds
// running side by side never find a built-in camera held by one another. It is a fresh folder
// beneath $TMPDIR (else /tmp), so nothing an earlier process left there counts; should it not
// be made, the stand-in makes it at the first opening of a simulated camera. Programs the
// process starts inherit it, so a test that wants two processes to meet on one camera starts
// them from here. The folder goes when the process ends normally.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class PrivateLockDir {
public:
    PrivateLockDir() {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/mvsim-test-" +
                 std::to_string(getpid());
        std::string fresh = m_path + "-XXXXXX";
        if (mkdtemp(fresh.data()) != nullptr)
            m_path = fresh;
        setenv("MVSIM_LOCK_DIR", m_path.c_str(), 1);
    }
    ~PrivateLockDir() {
        if (DIR* dir = opendir(m_path.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    unlink((m_path + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(m_path.c_str());
    }
    PrivateLockDir(const PrivateLockDir&) = delete;
    PrivateLockDir& operator=(const PrivateLockDir&) = delete;

private:
    std::string m_path;
};

const PrivateLockDir g_lockDir;

}  // namespace
