#include "service/Failure.h"

#include <new>
#include <stdexcept>

namespace kv {

QString outOfMemoryMessage(qint64 answerBytes)
{
    if (answerBytes <= 0)
        return QStringLiteral("memória insuficiente");
    // Decimal megabytes, as the sizes the operator sees elsewhere; at least 1.
    const qint64 mb = std::max<qint64>(1, (answerBytes + 500000) / 1000000);
    return QStringLiteral("memória insuficiente para a resposta (%1 MB)").arg(mb);
}

Failure failureFrom(std::exception_ptr error, qint64 answerBytes) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const Failure& failure) {
            return failure;
        } catch (const std::bad_alloc&) {
            return Failure(outOfMemoryMessage(answerBytes));
        } catch (const std::length_error&) {
            // A container asked for more than it can hold: the same shortage, told the same way.
            return Failure(outOfMemoryMessage(answerBytes));
        } catch (const std::exception& other) {
            return Failure(QStringLiteral("erro inesperado: %1").arg(QString::fromLocal8Bit(other.what())));
        } catch (...) {
            // What is thrown is not ours to name; the operator still learns that it failed.
            return Failure(QStringLiteral("erro inesperado"));
        }
    } catch (...) {
        // Not even the message could be made (memory is that short): an empty message, which
        // allocates nothing, still lets the caller end the flow.
        return Failure(QString());
    }
}

} // namespace kv
