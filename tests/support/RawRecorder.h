#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kvtest {

// A bare HTTP/1.1 endpoint on 127.0.0.1 that records the exact bytes of every request and
// answers each with a canned response, then closes the connection. It runs on its own
// thread, so a test may block in a synchronous request while it answers.
class RawRecorder {
public:
    RawRecorder();
    ~RawRecorder();
    RawRecorder(const RawRecorder&) = delete;
    RawRecorder& operator=(const RawRecorder&) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl(const QString& path = QStringLiteral("/api/v1")) const;

    // A complete response with Content-Length and "Connection: close".
    static QByteArray httpResponse(int status, const QByteArray& reason, const QByteArray& body,
        const QByteArray& contentType = "application/json; charset=utf-8", const QByteArray& extraHeaders = {});

    // The bytes sent back to every request (default: 200 with {"ok":true}).
    void setResponse(const QByteArray& raw);
    // Builds the answer from the request instead.
    void setResponder(std::function<QByteArray(const QByteArray& request)> responder);
    // Waits this long before answering (cut short when the recorder is destroyed).
    void setHoldMs(int ms);

    QList<QByteArray> requests() const;
    int requestCount() const;
    QByteArray lastRequest() const;

    // Pieces of a recorded request.
    static QByteArray requestLine(const QByteArray& request);
    static QList<QByteArray> headerLines(const QByteArray& request); // without the request line
    static QList<QByteArray> headerValues(const QByteArray& request, const QByteArray& name);
    static QByteArray body(const QByteArray& request);

private:
    void run();
    bool serve(int fd);

    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    QByteArray m_response;
    std::function<QByteArray(const QByteArray&)> m_responder;
    int m_holdMs = 0;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

} // namespace kvtest
