#pragma once
// Certificates made at run time for the TLS tests, never committed: a CA, and
// server certificates for 127.0.0.1 and localhost (subject alternative names)
// signed by it, self-signed, expired, and one for another host. They live in
// a private temporary folder (keys mode 0600) that goes with the object.
//
//   kx::test::TestCertificates certs;
//   ASSERT_TRUE(certs.isValid()) << certs.error().toStdString();
//   TestServerOptions o;
//   o.tlsCert = certs.certFile(TestCertificates::SignedByCa);
//   o.tlsKey = certs.keyFile(TestCertificates::SignedByCa);

#include <QString>
#include <QTemporaryDir>

namespace kx::test {

class TestCertificates
{
public:
    enum Kind
    {
        SignedByCa, // CN localhost, names localhost and 127.0.0.1, valid now
        SelfSigned, // the same names, signed by its own key
        Expired,    // signed by the CA, ended yesterday
        OtherHost,  // signed by the CA for other.invalid only
        NameOnly,   // signed by the CA for localhost, without the IP address
    };

    TestCertificates();
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString caFile() const; // the CA's certificate (PEM)
    QString certFile(Kind kind) const;
    QString keyFile(Kind kind) const;
    QString folder() const { return m_dir.path(); }
    static const char* name(Kind kind);

private:
    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace kx::test
