// A proxy between a client and the test server that cuts one connection at a
// chosen point of PostgreSQL's protocol, as a network gone or a server
// stopped would: both sockets closed, the server's session ended by the
// client's absence.
//
// It listens on a Unix socket of its own (a directory, port 5432: the
// client's "host=<directory>") and passes every byte on to the server's
// socket, reading the client's messages (a type byte and a length; the
// startup messages have no type) to find the point to cut at:
//   AtRollback    the client's ROLLBACK, not passed on (the undoing of a
//                 refused write);
//   BeforeCommit  the client's COMMIT, not passed on (the server never
//                 commits);
//   CommitAnswer  the client's COMMIT passed on, the server's answer read up
//                 to its ReadyForQuery and thrown away (the server has
//                 committed; the client never hears of it);
//   AfterCommit   the COMMIT and its answer passed on, then the client's
//                 next message, not passed on (whatever follows a COMMIT
//                 that succeeded).
// One cut per arm(), on the first connection that reaches the point; the
// connections made afterwards pass through, unless refuse(true) has the
// proxy close them at once (a server that does not come back).
// Statements are sent by libpq's simple protocol (PQexec: a 'Q' message)
// for COMMIT and ROLLBACK, which is what the points look at.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::test {

class CuttingProxy {
  public:
    enum class Cut { None, AtRollback, BeforeCommit, CommitAnswer, AfterCommit };

    // Listens in `directory` (made if missing) for the server listening in
    // serverDirectory, both on port 5432.
    CuttingProxy(const std::string& directory, const std::string& serverDirectory)
        : directory_(directory), server_(serverDirectory + "/.s.PGSQL.5432") {
        std::filesystem::create_directories(directory_);
        const std::string path = directory_ + "/.s.PGSQL.5432";
        ::unlink(path.c_str());
        listen_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = address(path);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0)
            throw std::runtime_error("proxy : écoute impossible sur " + path);
        if (::pipe(stop_) != 0) throw std::runtime_error("proxy : pipe impossible");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~CuttingProxy() {
        const char c = 0;
        [[maybe_unused]] auto n = ::write(stop_[1], &c, 1);
        acceptor_.join();
        std::vector<std::thread> sessions;
        {
            std::lock_guard lock(m_);
            sessions.swap(sessions_);
        }
        for (std::thread& t : sessions) t.join();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    // The directory to give libpq as host.
    const std::string& host() const { return directory_; }
    // Cuts once, at `cut` (see above).
    void arm(Cut cut) { armed_ = int(cut); }
    // How many connections were cut so far.
    int cuts() const { return cuts_; }
    // Whether new connections are closed at once.
    void refuse(bool on) { refuse_ = on; }

  private:
    static sockaddr_un address(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        return a;
    }
    static bool sendAll(int fd, const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    static uint32_t length(const std::string& b, size_t at) {
        const auto* u = reinterpret_cast<const unsigned char*>(b.data() + at);
        return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
    }
    // Takes the cut armed when it is `cut`.
    bool take(Cut cut) {
        int expected = int(cut);
        return armed_.compare_exchange_strong(expected, int(Cut::None));
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) continue;
            if (refuse_) {
                ::close(client);
                continue;
            }
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a = address(server_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            std::lock_guard lock(m_);
            sessions_.emplace_back([this, client, server] { session(client, server); });
        }
    }

    // Passes one connection on until either side closes it, or it is cut.
    void session(int client, int server) {
        std::string fromClient;   // bytes not yet passed on, whole messages only
        bool startup = true;      // the next client message has no type byte
        bool dropAnswer = false;  // CommitAnswer: the server's answer is read, not passed on
        bool cutNext = false;     // AfterCommit: the client's next message is cut
        std::string fromServer;
        bool cut = false;
        bool closed = false;  // the server went first
        char buf[65536];
        while (!cut) {
            pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) continue;
            if (fds[2].revents) break;
            if (fds[1].revents) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0) break;
                if (!dropAnswer) {
                    if (!sendAll(client, buf, size_t(n))) break;
                } else {
                    // Read up to ReadyForQuery ('Z'), then cut.
                    fromServer.append(buf, size_t(n));
                    size_t at = 0;
                    while (!cut && fromServer.size() - at >= 5) {
                        const uint32_t len = length(fromServer, at + 1);
                        if (fromServer.size() - at < 1 + len) break;
                        if (fromServer[at] == 'Z') cut = true;
                        at += 1 + len;
                    }
                    fromServer.erase(0, at);
                }
            }
            if (cut || !fds[0].revents) continue;
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            fromClient.append(buf, size_t(n));
            size_t at = 0;
            while (!cut) {
                const size_t head = startup ? 0 : 1;
                if (fromClient.size() - at < head + 4) break;
                const uint32_t len = length(fromClient, at + head);
                if (fromClient.size() - at < head + len) break;
                const std::string message = fromClient.substr(at, head + len);
                if (startup) {
                    // An SSL or GSS request (8 bytes, codes 80877103/4) is
                    // followed by the real startup message.
                    const uint32_t code = len == 8 ? length(fromClient, at + 4) : 0;
                    startup = code == 80877103 || code == 80877104;
                } else {
                    const std::string query =
                        message[0] == 'Q' ? std::string(message.c_str() + 5) : std::string();
                    if (cutNext || (query == "ROLLBACK" && take(Cut::AtRollback)) ||
                        (query == "COMMIT" && take(Cut::BeforeCommit))) {
                        cut = true;
                        break;
                    }
                    if (query == "COMMIT" && take(Cut::CommitAnswer)) dropAnswer = true;
                    // The answer passes; the next message is cut.
                    if (query == "COMMIT" && take(Cut::AfterCommit)) cutNext = true;
                }
                if (!sendAll(server, message.data(), message.size())) {
                    closed = true;
                    break;
                }
                at += message.size();
            }
            fromClient.erase(0, at);
            if (closed) break;
        }
        if (cut) ++cuts_;
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    std::string directory_;
    std::string server_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread acceptor_;
    std::mutex m_;
    std::vector<std::thread> sessions_;
    std::atomic<int> armed_{int(Cut::None)};
    std::atomic<int> cuts_{0};
    std::atomic<bool> refuse_{false};
};

}  // namespace corvanel::test
