// The update server's check reply, taken over HTTPS from a test server that answers with the fuzzer's bytes;
// a usable offer goes on to its download and the scan of the local repository.

#include "platform/VersionBlock.h"
#include "shared/SwUpdatr.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/peers/TestCertificates.h"
#include "tests/peers/UpdateServerPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Makes the check, gather and scan steps callable directly from the driver.
class Updater : public TSoftwareUpdaterThread {
public:
    using TSoftwareUpdaterThread::CheckRemote;
    using TSoftwareUpdaterThread::GatherProductInfo;
    using TSoftwareUpdaterThread::ScanLocalRepository;
};

// Built once per process: temporary folder, certificate authority, HTTPS peer, program description
// and installer bytes.
struct Setup {
    Setup()
    {
        EnsureFuzzApplication();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        QDir(dir.path()).mkdir(QStringLiteral("swupdate"));
        ca.writeCaFile(dir.filePath(QStringLiteral("ca.pem")));
        program.companyName = QStringLiteral("Tevra");
        program.publisherName = QStringLiteral("Tevra");
        program.productName = QStringLiteral("Tolvane");
        program.productId = 7;
        program.productUpdateKey = QStringLiteral("tolvane");
        program.productVersion = QStringLiteral("1.17.00");
        program.repositoryDir = dir.filePath(QStringLiteral("swupdate"));
        program.executablePath = dir.filePath(QStringLiteral("tolvane"));
        platform::VersionBlock block;
        block.set(QStringLiteral("FixedFileVersion"), QStringLiteral("1.17.0.0"));
        block.set(QStringLiteral("FixedProductVersion"), QStringLiteral("1.17.0.0"));
        block.set(QStringLiteral("InternalName"), QStringLiteral("Tevra;tolvane"));
        QFile exe(program.executablePath);
        if (exe.open(QIODevice::WriteOnly))
            exe.write("#!/bin/sh\n" + platform::encodeVersionBlock(block));
        block.set(QStringLiteral("FixedFileVersion"), QStringLiteral("1.18.0.0"));
        block.set(QStringLiteral("FixedProductVersion"), QStringLiteral("1.18.0.0"));
        installer = "#!/bin/sh\n" + platform::encodeVersionBlock(block);
        server.baseAddress = peer.baseAddress();
        server.caFile = dir.filePath(QStringLiteral("ca.pem"));
        // No retry delay and a 300 ms read time-out keep each run short when the fuzzed reply
        // fails.
        server.retryDelayMs = 0;
        server.readTimeoutMs = 300;
    }

    QTemporaryDir dir;
    peers::TestCa ca;
    // Declared after ca, so the certificate authority exists when the peer's certificate is issued
    // during construction.
    peers::UpdateServerPeer peer{ca.issueServerCertificate()};
    TUpdaterProgramInfo program;
    TUpdateServerSettings server;
    QByteArray installer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on first use and never freed, so the server stays up across every input.
    static Setup* setup = new Setup;
    peers::HttpReply download;
    download.headers = {{"Content-Type", "application/octet-stream"}};
    download.body = setup->installer;
    setup->peer.setReplies("update/check", {peers::HttpReply::json(FuzzBytes(data, size))});
    setup->peer.setReplies("update/download", {download});
    Updater updater;
    updater.SetProgram(setup->program);
    updater.SetServer(setup->server);
    // Both steps run only once product information is gathered; the scan then sees whatever the
    // check left in the repository.
    if (updater.GatherProductInfo()) {
        updater.CheckRemote();
        updater.ScanLocalRepository(true);
    }
    return 0;
}
