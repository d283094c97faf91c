// Owning wrapper of a POSIX file descriptor (files, folders, sockets, pipes).
#pragma once

#include <unistd.h>

namespace zelkor {

// Closes the descriptor it holds when destroyed or reset, unless it was released or moved away; -1
// means empty, while 0 is a real descriptor.
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.release()) {}
    // Releasing first lets a self-move keep its descriptor: the member is already -1 when reset
    // looks.
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    ~CUniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

}  // namespace zelkor
