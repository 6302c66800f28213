// Reading over https while connecting to an already checked address: the
// certificate must still be verified against the page's own host name. A
// loopback TLS server with a certificate made for the test (and trusted only
// by this test process) plays the site.
#include "base/network/Addresses.h"
#include "notes/web/LinkTestSupport.h"
#include "notes/web/WebPage.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace kestrin;

namespace {

// Both parts go to disk for the server; the certificate alone is also given to the client side as
// an authority.
struct Credentials {
    QByteArray certificate;
    QByteArray key;
};

// A self-signed certificate for `host` and its key, in PEM.
Credentials makeCertificate(const char* host)
{
    Credentials out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the one that may carry extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago until a day from now, in seconds relative to the present.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host), -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const QByteArray san = QByteArray("DNS:") + host;
    // The host name is checked against the alternative name, and CA:TRUE lets the certificate
    // serve as its own authority.
    const std::pair<int, const char*> extensions[] = {{NID_subject_alt_name, san.constData()},
                                                      {NID_basic_constraints, "critical,CA:TRUE"}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // Adding stores a copy, so the extension made here must still be freed.
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above.
    X509_sign(x, key, EVP_sha256());

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The pointer refers to memory the BIO owns, so the bytes are copied before it is freed.
    out.certificate = QByteArray(data, qsizetype(size));
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    // With no cipher given the key is written unencrypted, and the server can load it without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    size = BIO_get_mem_data(bio, &data);
    out.key = QByteArray(data, qsizetype(size));
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

class TlsSite {
public:
    TlsSite(const char* host, const test::TempDir& dir)
    {
        const Credentials c = makeCertificate(host);
        certificate = c.certificate;
        // Both files must be complete before the server is made, since it loads them by path.
        write(dir.file("cert.pem"), c.certificate);
        write(dir.file("key.pem"), c.key);
        server = std::make_unique<httplib::SSLServer>(dir.file("cert.pem").toUtf8().constData(),
                                                      dir.file("key.pem").toUtf8().constData());
        server->Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>Secure page</title>", "text/html");
        });
        // One request per connection, so a second fetch has to make a TLS handshake of its own.
        server->set_keep_alive_max_count(1);
        // Binding before the thread starts makes the port known to the test at once.
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        // Wait until the server accepts connections, so that the first fetch does not come too
        // early.
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TlsSite()
    {
        server->stop();
        // The thread must be joined after the stop: destroying a running std::thread ends the
        // process.
        thread.join();
    }

    QByteArray certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

private:
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

WebPage::Reach loopbackAs(const QStringList& names)
{
    WebPage::Reach r;
    r.allows = [](const QHostAddress& a) { return a.isLoopback() || Network::isPublic(a); };
    for (const QString& n : names)
        r.hosts.insert(n, {QHostAddress(QHostAddress::LocalHost)});
    return r;
}

} // namespace

TEST(WebPageTls, VerifiesTheCertificateAgainstThePagesOwnName)
{
    test::TempDir dir;
    TlsSite site("secure.example", dir);
    ASSERT_GT(site.port, 0);
    // The default configuration is shared by the whole process, so it is kept here and put back at
    // the end.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    // The certificate is its own issuer, so adding it as an authority completes the chain. That
    // leaves the host name as the one thing that differs between the two fetches.
    trusting.addCaCertificate(QSslCertificate(site.certificate));
    QSslConfiguration::setDefaultConfiguration(trusting);

    const WebPage::Reach reach = loopbackAs({"secure.example", "impostor.example"});
    const auto page =
        test::awaitTask(WebPage::fetch(QUrl(QString("https://secure.example:%1/").arg(site.port)), 4000, 2, 10, reach));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title, "Secure page");
    // The site is the host name without the port, and not the address that was connected to.
    EXPECT_EQ(page->site, "secure.example");

    // The same server under another name: its certificate does not fit.
    EXPECT_FALSE(test::awaitTask(
        WebPage::fetch(QUrl(QString("https://impostor.example:%1/").arg(site.port)), 4000, 2, 10, reach)));
    QSslConfiguration::setDefaultConfiguration(before);
}
