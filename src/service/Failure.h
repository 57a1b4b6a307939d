#pragma once

#include <QString>

#include <exception>

namespace kv {

// A failure with a message meant for the operator; flows catch it and append the
// message to the response pane.
class Failure : public std::exception {
public:
    // NoAnswer: the request got no answer (transport error, cancellation, an answer that could
    // not be taken in); the response still holds the previous answer, so its status line says
    // nothing about this failure.
    enum class Kind { Other, NoAnswer };

    explicit Failure(QString message, Kind kind = Kind::Other)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
        , m_kind(kind)
    {
    }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    Kind kind() const noexcept { return m_kind; }
    bool noAnswer() const noexcept { return m_kind == Kind::NoAnswer; }

private:
    QString m_message;
    QByteArray m_utf8;
    Kind m_kind;
};

// "memória insuficiente para a resposta (N MB)"; without a size, "memória insuficiente".
QString outOfMemoryMessage(qint64 answerBytes);

// What an exception that reached a flow's or an action's boundary means to the operator:
// a Failure keeps its message and kind; running out of memory (std::bad_alloc,
// std::length_error) gives outOfMemoryMessage(answerBytes); anything else "erro inesperado"
// with what the exception says. Never throws: when even that text cannot be made, the
// returned Failure carries an empty message.
Failure failureFrom(std::exception_ptr error, qint64 answerBytes = 0) noexcept;

} // namespace kv
