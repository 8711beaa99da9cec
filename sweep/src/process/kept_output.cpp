/*
 * Collects a child's output from a pipe in bounded memory when an edge is set. drain feeds append,
 * which fills the head once and then keeps a sliding tail; text joins the two on demand.
 */
#include "process/kept_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace sweep {

void KeptOutput::append(const char *data, std::size_t size)
{
    total_ += size;
    if (edge_ == 0) {
        head_.append(data, size);
        return;
    }
    // With an edge of 4096 and 4000 bytes in the head, a 200-byte piece puts 96 in the head and
    // 104 in the tail.
    const std::size_t into_head = std::min(size, edge_ - std::min(edge_, head_.size()));
    head_.append(data, into_head);
    tail_.append(data + into_head, size - into_head);
    if (tail_.size() > 2 * edge_) {
        tail_.erase(0,
                    tail_.size() - edge_);  // trimmed now and then, so each byte is moved a bounded number of times
    }
}

const std::string &KeptOutput::text()
{
    if (edge_ == 0) {
        return head_;
    }
    // Nothing has been trimmed yet, so the tail is shown whole even when it is longer than the
    // edge.
    if (total_ == head_.size() + tail_.size()) {
        text_ = head_ + tail_;
        return text_;
    }
    const std::string tail = tail_.substr(tail_.size() - std::min(tail_.size(), edge_));
    text_ = head_ + fmt::format("\n[... {} bytes left out ...]\n", total_ - head_.size() - tail.size()) + tail;
    return text_;
}

bool drain(int fd, KeptOutput &into)
{
    char buffer[65536];
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);  // open but empty for now; else the end
    }
    return true;
}

}  // namespace sweep
