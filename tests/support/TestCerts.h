#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kvtest {

struct CertFiles {
    QString cert; // PEM certificate
    QString key; // PEM private key, unencrypted
};

// Throw-away certificates for HTTPS tests, written into a temporary folder that disappears with
// the object: a CA, a server certificate it signed for 127.0.0.1, ::1 and localhost, and the
// broken variants a client must refuse.
class TestCerts {
public:
    TestCerts();
    TestCerts(const TestCerts&) = delete;
    TestCerts& operator=(const TestCerts&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString dir() const { return m_dir.path(); }

    QString caFile() const { return m_caFile; } // trust this to accept server()
    QString otherCaFile() const { return m_otherCaFile; } // a CA that signed none of these
    CertFiles server() const { return m_server; } // valid now, right names, signed by caFile()
    CertFiles expired() const { return m_expired; } // signed by caFile(), right names, expired yesterday
    CertFiles wrongHost() const { return m_wrongHost; } // signed by caFile(), only for wrong-host.invalid
    CertFiles selfSigned() const { return m_selfSigned; } // right names and dates, signed by itself

private:
    bool generate();

    QTemporaryDir m_dir;
    QString m_error;
    QString m_caFile, m_otherCaFile;
    CertFiles m_server, m_expired, m_wrongHost, m_selfSigned;
};

} // namespace kvtest
