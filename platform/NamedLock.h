#pragma once

#include <QString>

namespace platform {

// A lock shared by all processes of one user: an flock on a file of that name in privateRuntimeDir(). It is never
// waited on, and the kernel drops it when its holder dies, so a crashed program leaves nothing that blocks.
// Each object is one holder, also against other objects of the same process. Not thread-safe itself.
class NamedLock {
public:
    enum class Result { Acquired, Busy, Unavailable };

    explicit NamedLock(QString name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Busy when another holder has it; Unavailable when the lock file cannot be made at all.
    Result tryLock();
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    QString m_name;
    int m_fd = -1;
};

} // namespace platform
