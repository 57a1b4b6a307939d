/*
 * Serves HTTP connections one after another on a background thread, relaying requests to an
 * upstream port or playing a scripted fault instead. run() accepts, serve() reads and records the
 * request, then hands the socket to play() or forward(). The settings and the listening socket are
 * shared with the calling threads under m_mutex, which is held for copies and for the accept but
 * not while bytes are moved. A pipe wakes the thread's polls, so the destructor can end a wait
 * early.
 */
#include "RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kvtest {

namespace {

QByteArray readRequest(int fd, int wakeFd)
{
    QByteArray data;
    // Stays -1 until the blank line is found, then holds the full size: headers ending at offset
    // 100 with a Content-Length of 20 need 100 + 4 + 20 = 124 bytes.
    qsizetype need = -1;
    char buf[65536];
    while (need < 0 || data.size() < need) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        // Ten seconds without data, or a wake byte, gives up what has been read so far; serve()
        // takes the empty result as no request and closes the connection.
        if (::poll(fds, 2, 10000) <= 0 || (fds[1].revents & POLLIN))
            return {};
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // When the client closes early, whatever came before is still returned.
        if (n <= 0)
            break;
        data.append(buf, n);
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        if (need < 0 && headerEnd >= 0) {
            qsizetype length = 0;
            for (const QByteArray& line : data.left(headerEnd).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            need = headerEnd + 4 + length;
        }
    }
    return data;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, sending to a client that hung up would raise SIGPIPE, which by
        // default ends the whole test program.
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// The upstream must close the connection after its answer, so the relay knows where it ends.
QByteArray withConnectionClose(const QByteArray& request)
{
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return request;
    QList<QByteArray> lines = request.left(headerEnd).split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // The request line at index 0 is kept whatever it says. The client's own Connection header
        // goes, so that the one added below is the only one.
        if (i > 0 && line.toLower().startsWith("connection:"))
            continue;
        out += line + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += request.mid(headerEnd + 4);
    return out;
}

} // namespace

RawPeer::Script RawPeer::trickle(const QByteArray& bytes, int piece, int ms)
{
    Script script;
    // The piece size must be positive, since i advances by it. Ten bytes in pieces of 4 give sends
    // of 4, 4 and 2, with a pause between neighbours and none at the end.
    for (qsizetype i = 0; i < bytes.size(); i += piece) {
        if (i > 0)
            script << pause(ms);
        script << send(bytes.mid(i, piece));
    }
    return script;
}

RawPeer::RawPeer(const QByteArray& address)
    : m_address(address)
{
    // poll() ignores negative descriptors, so without a pipe the loops fall back on their
    // timeouts.
    if (::pipe(m_wake) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Port 0 lets the kernel choose a free port. Listening comes before the thread starts, so the
    // port is known once the object is constructed.
    listenOn(0);
    m_thread = std::thread([this] { run(); });
}

RawPeer::~RawPeer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The flag is set before the byte is written, so the thread woken by it finds m_stop true. The
    // waits inside a connection see the byte without reading it, which leaves it there to end
    // later waits too.
    if (m_wake[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : { m_listen, m_wake[0], m_wake[1] })
        if (fd >= 0)
            ::close(fd);
}

bool RawPeer::listenOn(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, m_address.constData(), &addr.sin_addr);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    // Reads back the port actually bound, which matters when 0 was asked for; setRefusing() later
    // binds this same number again.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::lock_guard lock(m_mutex);
    m_port = ntohs(addr.sin_port);
    m_listen = fd;
    return true;
}

bool RawPeer::isListening() const
{
    std::lock_guard lock(m_mutex);
    return m_listen >= 0;
}

QString RawPeer::baseUrl(const QString& path) const
{
    return QStringLiteral("http://%1:%2%3").arg(QString::fromLatin1(m_address)).arg(m_port).arg(path);
}

void RawPeer::setUpstream(quint16 port)
{
    std::lock_guard lock(m_mutex);
    m_upstream = port;
}

void RawPeer::setFault(const QByteArray& match, const Script& script, bool sticky)
{
    std::lock_guard lock(m_mutex);
    m_match = match;
    m_script = script;
    m_sticky = sticky;
}

// An empty match disarms the fault, as serve() checks for one before it compares.
void RawPeer::clearFault() { setFault({}, {}); }

bool RawPeer::setRefusing(bool refusing)
{
    // The serving thread polls the listening socket, so it is closed while that thread is
    // parked: between connections, holding the lock.
    std::unique_lock lock(m_mutex);
    if (refusing) {
        if (m_listen >= 0) {
            // shutdown wakes a poll() on it; the serving thread then sees -1 and stops using it.
            ::shutdown(m_listen, SHUT_RDWR);
            ::close(m_listen);
            m_listen = -1;
        }
        return true;
    }
    if (m_listen >= 0)
        return true;
    const quint16 port = m_port;
    // Released first because listenOn() takes the same non-recursive mutex and would otherwise
    // deadlock.
    lock.unlock();
    return listenOn(port);
}

QList<QByteArray> RawPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int RawPeer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

int RawPeer::faultsServed() const
{
    std::lock_guard lock(m_mutex);
    return m_faultsServed;
}

// Waits `ms`, cut short when the peer is destroyed or the client has hung up (so a client
// that gave up does not keep the next one waiting).
bool RawPeer::waitOrStop(int fd, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Recomputed from a fixed deadline on each turn, so a poll that returns early without a
        // reason to stop does not lengthen the pause.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // POLLRDHUP reports the client closing its sending side; further data from it does not end
        // the pause.
        pollfd fds[2] = { { fd, POLLRDHUP, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, int(left.count())) > 0
            && ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) || (fds[1].revents & POLLIN)))
            return false;
    }
}

void RawPeer::run()
{
    for (;;) {
        int listenFd;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            listenFd = m_listen;
        }
        // While refusing there is nothing to accept: wait for the wake pipe alone.
        pollfd fds[2] = { { listenFd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // The 100 ms limit lets the loop pick up a changed m_listen, as setRefusing() writes
        // nothing to the pipe.
        const int ready = listenFd >= 0 ? ::poll(fds, 2, 100) : ::poll(fds + 1, 1, 100);
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char c[16];
            [[maybe_unused]] auto n = ::read(m_wake[0], c, sizeof c);
            continue;
        }
        int fd = -1;
        {
            std::lock_guard lock(m_mutex);
            // setRefusing() may have closed or replaced the listener since the poll, so it is
            // compared again under the lock, which stays held through the accept.
            if (m_listen != listenFd || listenFd < 0)
                continue;
            fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK);
        }
        if (fd < 0)
            continue;
        // Blocking from here on; the accept was non-blocking only so a closed listener cannot hang it.
        const int flags = 0;
        ::ioctl(fd, FIONBIO, &flags);
        serve(fd);
    }
}

void RawPeer::serve(int fd)
{
    const QByteArray request = readRequest(fd, m_wake[0]);
    if (request.isEmpty()) {
        ::close(fd);
        return;
    }
    Script script;
    bool faulted = false;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the answer starts, so a test can see the request while a script is still
        // pausing.
        m_requests << request;
        const QByteArray line = request.left(request.indexOf("\r\n"));
        if (!m_match.isEmpty() && line.contains(m_match)) {
            faulted = true;
            // The script is copied out and a one-time fault disarmed under the lock. It is played
            // after the lock is released, so its pauses do not block the setters.
            script = m_script;
            ++m_faultsServed;
            if (!m_sticky) {
                m_match.clear();
                m_script.clear();
            }
        }
    }
    // False means play() has already closed the socket; closing it again could hit an unrelated
    // descriptor that was given the same number.
    const bool open = faulted ? play(fd, script) : forward(fd, request);
    if (open) {
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

// Returns whether the connection is still open.
bool RawPeer::play(int fd, const Script& script)
{
    for (const Step& step : script) {
        switch (step.kind) {
        case Step::Kind::Send:
            // A failed send returns true because the descriptor is still open and serve() has to
            // close it.
            if (!sendAll(fd, step.bytes))
                return true;
            break;
        case Step::Kind::Pause:
            if (!waitOrStop(fd, step.ms))
                return true;
            break;
        case Step::Kind::Reset: {
            // Lingering switched on with a time of zero makes close() send RST instead of the
            // orderly FIN.
            linger hard { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(fd);
            return false;
        }
        case Step::Kind::Close:
            return true;
        }
    }
    return true;
}

bool RawPeer::forward(int fd, const QByteArray& request)
{
    quint16 upstream;
    {
        std::lock_guard lock(m_mutex);
        upstream = m_upstream;
    }
    // Upstream port 0 means none is set: up stays -1 and the client gets the 502 below.
    const int up = upstream ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(upstream);
    if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || !sendAll(up, withConnectionClose(request))) {
        if (up >= 0)
            ::close(up);
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return true;
    }
    char buf[65536];
    for (;;) {
        pollfd fds[2] = { { up, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // The relay ends when the upstream closes, as withConnectionClose() asked, after 30
        // seconds of silence, on a wake byte, or when the client stops taking data.
        if (::poll(fds, 2, 30000) <= 0 || (fds[1].revents & POLLIN))
            break;
        const ssize_t n = ::recv(up, buf, sizeof buf, 0);
        // Chunks are passed on as they arrive rather than collected: an answer of 200000 bytes
        // takes at least four turns through the 65536-byte buffer.
        if (n <= 0 || !sendAll(fd, QByteArray(buf, n)))
            break;
    }
    ::close(up);
    return true;
}

} // namespace kvtest
