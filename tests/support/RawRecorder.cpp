/*
 * Answers HTTP requests on a loopback port from a background thread and keeps their raw bytes, so
 * a test can check what a client really sent. run() accepts one connection at a time, and serve()
 * reads, records, optionally waits and replies; the static helpers build a response or take a
 * recorded request apart. The records and the reply settings are shared under m_mutex, and the
 * destructor ends waits through a pipe and a condition variable.
 */
#include "RawRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kvtest {

RawRecorder::RawRecorder()
{
    m_response = httpResponse(200, "OK", "{\"ok\":true}");
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel picks a free port, which getsockname() reads back for baseUrl().
    addr.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listen, 16) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    if (::pipe(m_wake) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, since the thread uses the listener, the pipe and the default response.
    m_thread = std::thread([this] { run(); });
}

RawRecorder::~RawRecorder()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a hold in serve() cannot miss it between its check and its
        // wait. The notify ends a hold and the pipe byte ends a poll; the thread may be in either.
        m_stop = true;
    }
    m_stopped.notify_all();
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

QString RawRecorder::baseUrl(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArray RawRecorder::httpResponse(int status, const QByteArray& reason, const QByteArray& body,
    const QByteArray& contentType, const QByteArray& extraHeaders)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty())
        r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Goes in as it stands, so the caller's header lines must bring their own CRLF; without the
    // last one, the Connection header would run into the line before it.
    r += extraHeaders;
    r += "Connection: close\r\n\r\n";
    r += body;
    return r;
}

void RawRecorder::setResponse(const QByteArray& raw)
{
    std::lock_guard lock(m_mutex);
    m_response = raw;
    // serve() prefers a responder, so an earlier one must go or the fixed response would not be
    // used.
    m_responder = nullptr;
}

void RawRecorder::setResponder(std::function<QByteArray(const QByteArray&)> responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void RawRecorder::setHoldMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_holdMs = ms;
}

QList<QByteArray> RawRecorder::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int RawRecorder::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

QByteArray RawRecorder::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.isEmpty() ? QByteArray() : m_requests.last();
}

QByteArray RawRecorder::requestLine(const QByteArray& request) { return request.left(request.indexOf("\r\n")); }

QList<QByteArray> RawRecorder::headerLines(const QByteArray& request)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    // Without a blank line the whole input is taken as headers.
    QList<QByteArray> lines = request.left(end < 0 ? request.size() : end).split('\n');
    for (auto& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

QList<QByteArray> RawRecorder::headerValues(const QByteArray& request, const QByteArray& name)
{
    QList<QByteArray> values;
    for (const QByteArray& line : headerLines(request)) {
        const qsizetype colon = line.indexOf(':');
        // Repeated headers give one value each, in the order they came. Case is ignored, so a line
        // "content-length: 12" yields "12" for Content-Length.
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            values << line.mid(colon + 1).trimmed();
    }
    return values;
}

QByteArray RawRecorder::body(const QByteArray& request)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : request.mid(end + 4);
}

void RawRecorder::run()
{
    for (;;) {
        pollfd fds[2] = { { m_listen, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // There is no time limit here, so ending an idle recorder depends on the wake byte. It can
        // stay unread, since the loop returns once m_stop is seen.
        if (::poll(fds, 2, -1) < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        const bool goOn = serve(fd);
        ::close(fd);
        if (!goOn)
            return;
    }
}

// Reads one request (headers, then Content-Length bytes), records it, answers, closes.
bool RawRecorder::serve(int fd)
{
    QByteArray data;
    qsizetype headerEnd = -1;
    qsizetype need = -1;
    char buf[65536];
    while (true) {
        if (headerEnd >= 0 && data.size() >= need)
            break;
        pollfd p { fd, POLLIN, 0 };
        pollfd w { m_wake[0], POLLIN, 0 };
        pollfd fds[2] = { p, w };
        // A wake byte returns false and ends run(). Ten seconds of silence returns true: the
        // unfinished request is dropped unrecorded and the thread goes on to the next connection.
        if (::poll(fds, 2, 10000) <= 0 || (fds[1].revents & POLLIN))
            return !(fds[1].revents & POLLIN);
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        data.append(buf, n);
        // Searched only until found, so a blank line in the body changes nothing. Headers ending
        // at offset 80 with a length of 15 make need 80 + 4 + 15 = 99; without a Content-Length
        // the body counts as empty.
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            qsizetype length = 0;
            const QList<QByteArray> lengths = headerValues(data, "Content-Length");
            if (!lengths.isEmpty())
                length = lengths.first().toLongLong();
            need = headerEnd + 4 + length;
        }
    }
    // A connection closed without sending a byte is not recorded as a request.
    if (data.isEmpty())
        return true;

    QByteArray answer;
    int hold = 0;
    {
        std::lock_guard lock(m_mutex);
        m_requests << data;
        // The responder runs with m_mutex held, so it must not call this object's locking methods,
        // such as requests(); that would deadlock.
        answer = m_responder ? m_responder(data) : m_response;
        hold = m_holdMs;
    }
    if (hold > 0) {
        std::unique_lock lock(m_mutex);
        // The request is already recorded and the wait releases the mutex, so a test can inspect
        // it during the hold. A true result means the recorder is being destroyed, and no answer
        // is sent.
        if (m_stopped.wait_for(lock, std::chrono::milliseconds(hold), [this] { return m_stop; }))
            return false;
    }
    qsizetype sent = 0;
    while (sent < answer.size()) {
        const ssize_t n = ::send(fd, answer.constData() + sent, std::size_t(answer.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    return true;
}

} // namespace kvtest
