#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <thread>

namespace kvtest {

// A raw HTTP/1.1 peer that misbehaves on request. It sits in front of an upstream service
// (the sandbox) and passes every request through to it, except those whose request line holds
// the armed fault's text: those get the fault's script instead, byte by byte. It can also stop
// listening, so that connections are refused, and listen again on the same port.
// One connection at a time, on its own thread; each connection serves one request.
class RawPeer {
public:
    struct Step {
        enum class Kind { Send, Pause, Reset, Close };
        Kind kind = Kind::Send;
        QByteArray bytes; // Send
        int ms = 0; // Pause
    };
    using Script = QList<Step>;

    static Step send(const QByteArray& bytes) { return { Step::Kind::Send, bytes, 0 }; }
    static Step pause(int ms) { return { Step::Kind::Pause, {}, ms }; }
    static Step reset() { return { Step::Kind::Reset, {}, 0 }; } // RST, data unsent is dropped
    static Step close() { return { Step::Kind::Close, {}, 0 }; } // orderly FIN
    // Sends `bytes` in pieces of `piece` bytes with `ms` between them.
    static Script trickle(const QByteArray& bytes, int piece, int ms);

    explicit RawPeer(const QByteArray& address = "127.0.0.1");
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool isListening() const;
    quint16 port() const { return m_port; }
    QString baseUrl(const QString& path = QStringLiteral("/api/v1")) const;

    // Requests without a fault go to this port on 127.0.0.1; without one they get a 502.
    void setUpstream(quint16 port);
    // Requests whose request line contains `match` get `script`; a script that does not end
    // the connection is followed by a close. Once, unless sticky.
    void setFault(const QByteArray& match, const Script& script, bool sticky = false);
    void clearFault();
    // Closes the listening socket (connections are refused) or binds the same port again.
    bool setRefusing(bool refusing);

    // Every request received, as its bytes (faulted ones included).
    QList<QByteArray> requests() const;
    int requestCount() const;
    int faultsServed() const;

private:
    bool listenOn(quint16 port);
    void run();
    void serve(int fd);
    bool play(int fd, const Script& script);
    bool forward(int fd, const QByteArray& request);
    bool waitOrStop(int fd, int ms);

    QByteArray m_address;
    int m_wake[2] = { -1, -1 };
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    int m_listen = -1;
    bool m_stop = false;
    quint16 m_upstream = 0;
    QByteArray m_match;
    Script m_script;
    bool m_sticky = false;
    int m_faultsServed = 0;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

} // namespace kvtest
