#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace peers {

// A certificate authority made at test time, so no key or certificate is ever checked in.
class TestCa {
public:
    explicit TestCa(const QString& commonName = QStringLiteral("Suite Test CA"));
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    struct ServerCertificate {
        QByteArray certificatePem;
        QByteArray keyPem;
    };

    QByteArray caPem() const;
    // Writes the CA certificate as PEM; a client trusts this CA through that file.
    bool writeCaFile(const QString& path) const;
    // A server certificate for the IP address 127.0.0.1 and the name localhost, signed by this CA.
    ServerCertificate issueServerCertificate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace peers
